// Diagnostics of the SH-2 interpreter, private to the processor's sources.
// Each switch is read once per process; when off it costs one check.
#pragma once

#include "machine/sh2.h"

namespace morvane::machine::detail {

// MORVANE_PC_RING: -1 before the first interpreted instruction has read it.
extern int g_pcRing;
void ReadPcRingSwitch();
inline void RecordPc(u32 pc) {
    g_recentInstructions[g_recentInstructionPos++ & 15] = pc;
    if (g_recentInstructionCount < 16) ++g_recentInstructionCount;
}

// MORVANE_CALL_GRAPH: on when the variable names a file.
extern bool g_callGraphOn;
void CountCall(bool master, u32 pc, u32 target);

// MORVANE_WATCH_WRITE and MORVANE_WRITERS, for one processor write at the
// size-aligned address A.
void CheckWrite(bool master, u32 pc, u32 pr, u32 address, u32 size, u32 value);

// The capped report of an undefined opcode (eight per process).
void ReportIllegal(bool master, u16 opcode, u32 pc, u32 pr, u32 sp, u32 sr, u64 cycles);

}  // namespace morvane::machine::detail
