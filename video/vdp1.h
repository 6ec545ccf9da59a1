// The VDP1 side of the video: its register decode, the command record every
// drawing command reaches the renderer in, and the small value types the
// rasterizer shares with the GPU path.
#pragma once

#include "machine/types.h"

namespace morvane::video {

// Framebuffer geometry by TVMR bits 2-0 (8-bit, rotation, HDTV).
inline constexpr u32 kSizesH[8] = {512, 1024, 512, 512, 512, 512, 512, 512};
inline constexpr u32 kSizesV[8] = {256, 256, 256, 512, 512, 512, 512, 512};
// log2 of the framebuffer row length in 16-bit words, as the erase walks it.
inline constexpr u32 kEraseShifts[8] = {9, 9, 9, 8, 9, 8, 9, 8};

// Decoded VDP1 registers.
//   TVMR (0x00): bit 3 VBE, bit 2 TVM2 (HDTV), bit 1 TVM1 (rotation), bit 0 TVM0 (8-bit pixels)
//   FBCR (0x02): bit 4 EOS, bit 3 DIE, bit 2 DIL, bit 1 FCM, bit 0 FCT
//   EWDR (0x06): erase colour; EWLR (0x08): bits 14-9 x1 / 8, bits 8-0 y1;
//   EWRR (0x0A): bits 15-9 x3 / 8, bits 8-0 y3. PTMR (0x04) and the rest decode nothing.
struct Vdp1Regs {
    bool vblankErase = false;
    bool hdtv = false;
    bool rotation = false;
    bool eightBit = false;
    bool frameChange = false;
    bool frameChangeMode = false;
    bool drawInterlaceLine = false;
    bool doubleInterlace = false;
    bool evenOdd = false;
    u32 width = kSizesH[0];
    u32 height = kSizesV[0];
    u32 eraseShift = kEraseShifts[0];
    u16 eraseColor = 0;
    u16 eraseX1 = 0;  // in 16-bit words
    u16 eraseY1 = 0;
    u16 eraseX3 = 0;  // in 16-bit words
    u16 eraseY3 = 0;

    void Write(u32 offset, u16 value);
};

// One VDP1 command as read from VRAM: its byte address and its 16 words in host order.
struct Command {
    u32 address = 0;
    u16 words[16] = {};
};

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
