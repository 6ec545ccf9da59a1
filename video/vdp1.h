// The VDP1 command words by name and the small value types the rasterizer
// shares with the GPU path (the register record and the command record are
// the hub's, in vdp1_regs.h).
#pragma once

#include "machine/types.h"
#include "video/vdp1_regs.h"

namespace morvane::video {

// Command word indices.
enum CommandWord : u32 {
    kCmdCtrl = 0,
    kCmdLink = 1,
    kCmdPmod = 2,
    kCmdColr = 3,
    kCmdSrca = 4,
    kCmdSize = 5,
    kCmdXA = 6,
    kCmdYA = 7,
    kCmdXB = 8,
    kCmdYB = 9,
    kCmdXC = 10,
    kCmdYC = 11,
    kCmdXD = 12,
    kCmdYD = 13,
    kCmdGrda = 14,
};

// A vertex.
struct CoordS32 {
    i32 x = 0;
    i32 y = 0;
};

// A 16-bit VDP1 colour: bits 4-0 red, 9-5 green, 14-10 blue, bit 15 MSB.
using Color555 = u16;

// Reads the low 13 bits of a value as a signed number (bit 12 the sign); the
// one place where VDP1 coordinates and their wrapping arithmetic are narrowed.
inline i32 SignExtend13(u32 value) {
    return i32(value << 19) >> 19;
}

}  // namespace morvane::video
