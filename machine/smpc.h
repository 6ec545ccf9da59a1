// SMPC record and the callbacks through which it reads pads and the clock.
// Saved raw inside the machine's section, so the layout is fixed.
#pragma once

#include <cstddef>
#include <functional>

#include "machine/types.h"

namespace morvane::machine {

// Pressed-button word of pad port 0 or 1 (set bit = pressed).
using PadReader = std::function<u16(int port)>;
// Seconds since 1970-01-01 00:00:00 UTC.
using ClockSource = std::function<i64()>;

struct SmpcState {
    u8 ireg[7];
    u8 oreg[32];
    u8 comreg;
    u8 sr;
    u8 sf;
    u8 pdr1, pdr2, ddr1, ddr2, iosel, exle;
    u64 commandDue;
    u8 peripheralPending;
    u8 peripheralAtLine;
    u8 peripheralEnabled;
    u8 resetDisabled;
    u8 port1Mode;
    u8 port2Mode;
    u8 report[32];
    u8 pad0[2];
    u32 reportLength;
    u32 reportPos;
    u8 smem[4];
    u8 pad1[4];
};
static_assert(sizeof(SmpcState) == 112);
static_assert(offsetof(SmpcState, comreg) == 39);
static_assert(offsetof(SmpcState, pdr1) == 42);
static_assert(offsetof(SmpcState, commandDue) == 48);
static_assert(offsetof(SmpcState, report) == 62);
static_assert(offsetof(SmpcState, reportLength) == 96);
static_assert(offsetof(SmpcState, smem) == 104);

}  // namespace morvane::machine
