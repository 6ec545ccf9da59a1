// Scroll-screen line state: the layer lines that every line fills, the
// scroll values carried from line to line, and the pattern-name caches.
#pragma once

#include <vector>

#include "machine/types.h"

namespace morvane::video {

// Whether the 16-colour NBG cell loop takes its AVX-512 form (where the AVX2
// loops are on too): set from the CPU at start. Tests clear it to check the
// AVX2 form too; both give the same dots.
extern bool useAvx512Cells;

// Fewest entries of a layer line or mask: 704 dots and two 256-dot margins.
inline constexpr u32 kMinLineEntries = 1216;
// Largest widescreen margin used (in 320-dot units); keeps a GPU row of
// 704 + 4 × 1,024 texels far below the 16,384-texel texture limit.
inline constexpr u32 kMaxWidescreenMargin = 1024;

// One layer's line: colour (red bits 0-7, green 8-15, blue 16-23, source MSB
// in bit 31) and priority (0: nothing shows).
struct LayerLine {
    std::vector<u32> colour = std::vector<u32>(kMinLineEntries);
    std::vector<u8> priority = std::vector<u8>(kMinLineEntries);
};

// What an NBG carries from line to line within a frame.
struct LayerScroll {
    u32 lineX;         // horizontal line scroll, 11.8 fixed point
    u32 y;             // vertical position, 8 fraction bits
    u32 step;          // horizontal step per dot, 8 fraction bits
    u32 tableAddress;  // VRAM address of the next line-scroll entry
};
static_assert(sizeof(LayerScroll) == 16);

struct PatternName {
    u16 character;  // 15 bits
    u8 palette;     // units of 16 colours
    bool special;
    bool flipX;
    bool flipY;
};

struct NameCache {
    i32 index = -1;   // name position within its page, -1: none
    u8 column = 255;  // sub-column of the last dot of a 2x2 character, 255: none
    PatternName shown{};
    PatternName fetched{};
};

}  // namespace morvane::video
