// SCU record: interrupt status and mask, the three DMA channels and the two
// timers. Saved raw inside the machine's section, so the layout is fixed.
#pragma once

#include <cstddef>

#include "machine/types.h"

namespace morvane::machine {

struct ScuDma {
    u32 source;       // DnR & 0x7FFFFFF
    u32 destination;  // DnW & 0x7FFFFFF; table address in indirect mode
    u32 count;        // DnC & 0xFFFFF (level 0) or & 0xFFF; 0 = maximum
    u32 readAdd;      // 4 or 0
    u32 writeAdd;     // 1 << (DnAD & 7), or 0
    u8 enabled;       // DnEN bit 8
    u8 indirect;      // DnMD bit 24
    u8 readUpdate;    // DnMD bit 16
    u8 writeUpdate;   // DnMD bit 8
    u8 factor;        // DnMD & 7
    u8 reserved[27];
};
static_assert(sizeof(ScuDma) == 52);

struct ScuState {
    u32 ist;
    u32 ims;
    u8 inService;  // (bit << 4) | level internal, level alone external, 0 none
    u8 pad0[3];
    ScuDma dma[3];
    u8 timerEnable;
    u8 timer1Mode;
    u16 timer0Count;
    u16 timer0Compare;
    u16 timer1Reload;
    u64 timer1Due;
    u32 regs[64];
};
static_assert(sizeof(ScuState) == 440);
static_assert(offsetof(ScuState, inService) == 8);
static_assert(offsetof(ScuState, dma) == 12);
static_assert(offsetof(ScuState, timerEnable) == 168);
static_assert(offsetof(ScuState, timer0Count) == 170);
static_assert(offsetof(ScuState, timer1Due) == 176);
static_assert(offsetof(ScuState, regs) == 184);

}  // namespace morvane::machine
