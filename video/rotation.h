// Rotation-screen line state of one rotation parameter set (A, B).
#pragma once

#include <vector>

#include "machine/types.h"

namespace morvane::video {

// Colour and priority by dot value of a 16- or 256-colour RBG0 bitmap line,
// with what they were made from: the colour RAM words and the settings read.
// Kept from line to line while both stay the same.
struct DotShades {
    u32 key[4] = {~0u, ~0u, ~0u, ~0u};
    u8 words[1024];  // colour RAM bytes read (mode 2: upper halves, then lower halves)
    u32 colour[256];
    u8 priority[256];
};

// Colour RAM as picture colours by entry, with the bytes and mode it was
// made from. Made on a line that finds colour RAM as the line before left
// it, and used while it stays so.
struct ColourTable {
    u32 mode = ~0u;
    bool made = false;
    u8 bytes[4096];
    u32 colour[2048];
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
    ColourTable colours;
};

}  // namespace morvane::video
