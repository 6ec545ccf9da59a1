// VDP1 register decode.
#include "video/vdp1.h"

namespace morvane::video {

void Vdp1Regs::Write(u32 offset, u16 value) {
    switch (offset & 0x1E) {
        case 0x00: {
            vblankErase = value & 8;
            hdtv = value & 4;
            rotation = value & 2;
            eightBit = value & 1;
            width = kSizesH[value & 7];
            height = kSizesV[value & 7];
            eraseShift = kEraseShifts[value & 7];
            break;
        }
        case 0x02:
            frameChange = value & 1;
            frameChangeMode = value & 2;
            drawInterlaceLine = value & 4;
            doubleInterlace = value & 8;
            evenOdd = value & 16;
            break;
        case 0x06: eraseColor = value; break;
        case 0x08:
            eraseX1 = u16(((value >> 9) & 0x3F) * 8);
            eraseY1 = value & 0x1FF;
            break;
        case 0x0A:
            eraseX3 = u16(((value >> 9) & 0x7F) * 8);
            eraseY3 = value & 0x1FF;
            break;
        default: break;  // PTMR and the read-only registers
    }
}

}  // namespace morvane::video
