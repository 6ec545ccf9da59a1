// Rotation-screen line state of one rotation parameter set (A, B).
#pragma once

#include <vector>

#include "machine/types.h"

namespace morvane::video {

// Colour and priority by dot value of a 16- or 256-colour RBG0 bitmap line,
// with what they were made from: the settings read and the colour table's
// count of changes. Kept from line to line while both stay the same.
struct DotShades {
    u32 key[4] = {~0u, ~0u, ~0u, ~0u};
    u64 changes = ~0ull;  // ColourTable::Changes() when made
    u32 colour[256];
    u8 priority[256];
    u64 entry[256];  // colour | priority << 32: both in one load
};

struct Rotation {
    i32 xst = 0;  // start values of the line, 1/1024 units
    i32 yst = 0;
    i32 ka = 0;  // coefficient address of the line, 10 fraction bits
    bool readXst = false;
    bool readYst = false;
    bool readKa = false;
    std::vector<i32> x;  // plane coordinates of every dot, margins included
    std::vector<i32> y;
    std::vector<u8> transparent;
    double start[2] = {};  // plane coordinates of the first and last picture dot
    double end[2] = {};
    bool linear = true;
    DotShades shades;
};

}  // namespace morvane::video
