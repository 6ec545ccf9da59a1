// Video timing and VDP register-side record. Saved raw inside the machine's
// section, so the layout is fixed.
#pragma once

#include <cstddef>

#include "machine/types.h"

namespace morvane::machine {

// The machine's whole timing position and register side in plain fixed-width fields, without
// pointers, so its bytes can be stored and loaded as they are.
struct VdpState {
    u16 regs[256];  // VDP2 registers as written, by offset / 2
    u16 reserved0;
    u16 line;
    u8 hblank;
    u8 vblank;
    u8 field;
    u8 phase;
    u8 section;
    u8 pad0[3];
    // Length of each phase of a line, as dots times 4, or times 2 with TVMD bit 1 set: 320 dots
    // give 1280 cycles.
    u32 phaseCycles[4];
    u32 thresholds[2][6];
    // Row of thresholds in use. It can differ from field: with TVMD bit 7 clear, a mode update
    // sets it to 0 whatever field holds.
    u32 fieldIndex;
    u32 width;
    u32 height;
    u8 modeDirty;
    u8 pad1[7];
    u64 nextEvent;
    u16 tvmr, fbcr, ptmr, ewdr, ewlr, ewrr;
    u8 reserved1[6];
    u8 changeManual;
    u8 changeRequest;
    u8 fbcrWritten;
    u8 vblankErase;
    u8 vblankEraseLatched;
    u8 eraseAtFrameEnd;
    u8 drawEnded;
    u8 drawEndedBefore;
    u8 pad2[2];
    u32 commandAddress;
    u32 latchedCommandAddress;
    u8 pad3[4];
    u64 drawEnd;
};
static_assert(sizeof(VdpState) == 664);
static_assert(offsetof(VdpState, line) == 514);
// The pads fill the alignment gaps by hand: line ends at 516, five flag bytes reach 521 and pad0
// brings this to 524.
static_assert(offsetof(VdpState, phaseCycles) == 524);
static_assert(offsetof(VdpState, thresholds) == 540);
static_assert(offsetof(VdpState, fieldIndex) == 588);
static_assert(offsetof(VdpState, modeDirty) == 600);
static_assert(offsetof(VdpState, nextEvent) == 608);
static_assert(offsetof(VdpState, tvmr) == 616);
static_assert(offsetof(VdpState, changeManual) == 634);
static_assert(offsetof(VdpState, commandAddress) == 644);
static_assert(offsetof(VdpState, drawEnd) == 656);

}  // namespace morvane::machine
