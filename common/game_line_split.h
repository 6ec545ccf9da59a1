// One widescreen rule for a layer of the picture, declared by a game module in
// the game registry and applied by the renderer. Kept apart so that the
// renderer can hold the rules without the rest of the registry.
#pragma once

#include <cstdint>

namespace morvane {

// With a widescreen margin of m columns a side, a covered row keeps its first
// `keepLeft` columns at the left edge, blanks the next m entries, leaves the
// columns up to `rightFrom` where they were drawn (shifted by m), blanks m
// entries after them and moves the columns from `rightFrom` on to the right
// edge. The first rule whose layer and rows match is the only one applied.
struct LineSplit {
    std::uint32_t layer = 0;     // renderer's layer number
    std::uint32_t firstRow = 0;  // included
    std::uint32_t endRow = 0;    // excluded
    std::uint32_t keepLeft = 0;
    std::uint32_t rightFrom = 0;
};

}  // namespace morvane
