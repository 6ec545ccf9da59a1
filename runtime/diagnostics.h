// The runtime's messages and diagnostic switches: block-rule refusals, the
// register line, the watch stop, the per-run records (MORVANE_CALLS, history
// ring, PC ring, trace) and the calls report.
#pragma once

#include "runtime/runtime.h"

namespace morvane {

void ReportBlockRules(u32 address);
void ReportTrackingOff();
void ReportUnnoticed(u32 address);

// "PC=... PR=... SR=... GBR=... R: ..." on standard error.
void RegisterLine(const machine::SH2& cpu);

// MORVANE_WATCH_PC reached: history ring, watch and register lines, the dump,
// then the program ends with exit code 3.
[[noreturn]] void WatchStop(Runtime& rt, const machine::SH2& cpu);

// After each run while any per-run diagnostic is on; `pc` is the address dispatched.
void AfterRun(Runtime& rt, const machine::SH2& cpu, u32 pc);

// Whether MORVANE_PC_RING is set (read once).
bool BlockRingOn();

void ReportCalls(const Runtime& rt);

}  // namespace morvane
