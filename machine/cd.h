// CD block record and the disc's track table. The record is saved raw inside
// the machine's section, so the layout is fixed.
#pragma once

#include <cstddef>

#include "machine/types.h"

namespace morvane::machine {

struct DiscTrack {
    u8 number;   // 1 to 99
    u8 control;  // 0 audio, 4 data
    u32 start;   // first FAD
    u32 end;     // last FAD, inclusive
};

struct CdState {
    u16 hirq;
    u16 hirqMask;
    u16 answer[4];
    u16 request[4];
    u8 status;  // 1 paused, 2 standing by, 3 playing or reading
    u8 reserved0[3];
    u32 fad;
    u32 playEnd;
    u32 playStart;
    u8 playMode;
    u8 reserved1[3];
    u32 bufferCount;
    u32 bufferFad[200];
    u8 reading;
    u8 reportReady;
    u16 toc[204];
    u8 reserved2[2];
    u32 transferFad[200];
    u32 transferSectors;
    u32 transferWords;
    u32 transferPos;
    u32 actualSize;
    u32 filterStart[24];
    u32 filterRange[24];
    u8 filterMode[24];
    u64 nextPeriodic;
    u8 aux[4096];
};
static_assert(sizeof(CdState) == 6392);
static_assert(offsetof(CdState, status) == 0x14);
static_assert(offsetof(CdState, fad) == 0x18);
static_assert(offsetof(CdState, playMode) == 0x24);
static_assert(offsetof(CdState, bufferCount) == 0x28);
static_assert(offsetof(CdState, bufferFad) == 0x2C);
static_assert(offsetof(CdState, reading) == 0x34C);
static_assert(offsetof(CdState, toc) == 0x34E);
static_assert(offsetof(CdState, transferFad) == 0x4E8);
static_assert(offsetof(CdState, transferSectors) == 0x808);
static_assert(offsetof(CdState, filterStart) == 0x818);
static_assert(offsetof(CdState, filterMode) == 0x8D8);
static_assert(offsetof(CdState, nextPeriodic) == 0x8F0);
static_assert(offsetof(CdState, aux) == 0x8F8);

}  // namespace morvane::machine
