// The decoded VDP1 registers and the VDP1 command record, as the renderer hub
// holds them and the save state stores them.
#pragma once

#include "machine/types.h"

namespace morvane::video {

// By TVMR bits 2-0: framebuffer row length, rows, log2 of the row in words.
inline constexpr u32 kSizesH[8] = {512, 1024, 512, 512, 512, 512, 512, 512};
inline constexpr u32 kSizesV[8] = {256, 256, 256, 512, 512, 512, 512, 512};
inline constexpr u32 kEraseShifts[8] = {9, 9, 9, 8, 9, 8, 9, 8};

struct Vdp1Regs {
    bool vblankErase;  // TVMR bit 3 (VBE)
    bool hdtv;         // TVMR bit 2
    bool rotation;     // TVMR bit 1
    bool eightBit;     // TVMR bit 0
    bool frameChange;  // FBCR bit 0 (FCT)
    bool frameChangeMode;
    bool drawInterlaceLine;
    bool doubleInterlace;
    bool evenOdd;
    u8 pad0[3];
    u32 width = 512;
    u32 height = 256;
    u32 eraseShift = 9;
    u16 eraseColor;
    u16 eraseX1;  // in 16-bit words
    u16 eraseY1;
    u16 eraseX3;
    u16 eraseY3;
    u8 pad1[2];

    // One register write by byte offset (masked with 0x1E); PTMR and the
    // others change nothing.
    void Write(u32 offset, u16 value) {
        switch (offset & 0x1E) {
            case 0:
                vblankErase = (value >> 3) & 1;
                hdtv = (value >> 2) & 1;
                rotation = (value >> 1) & 1;
                eightBit = value & 1;
                width = kSizesH[value & 7];
                height = kSizesV[value & 7];
                eraseShift = kEraseShifts[value & 7];
                break;
            case 2:
                frameChange = value & 1;
                frameChangeMode = (value >> 1) & 1;
                drawInterlaceLine = (value >> 2) & 1;
                doubleInterlace = (value >> 3) & 1;
                evenOdd = (value >> 4) & 1;
                break;
            case 6: eraseColor = value; break;
            case 8:
                eraseX1 = u16(((value >> 9) & 0x3F) * 8);
                eraseY1 = value & 0x1FF;
                break;
            case 10:
                eraseX3 = u16(((value >> 9) & 0x7F) * 8);
                eraseY3 = value & 0x1FF;
                break;
            default: break;
        }
    }
};

// One VDP1 command as the command walk hands it over: its VRAM byte address
// and its 16 words in host order.
struct Command {
    u32 address = 0;
    u16 words[16] = {};
};

}  // namespace morvane::video
