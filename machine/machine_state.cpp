// The machine's save-state section: memories, scheduling values, the raw device
// records and the nested sections of the processors, the 68000, the sound chip
// and the renderer, between the tags MACH and ENDM.
//
// A state file is outside input, so a load validates before it applies:
//   - a memory whose stored count is not its fixed size is skipped and leaves
//     the vector and its buffer alone (the renderer, the chip and the runtime
//     point into them);
//   - the scheduling values and the device records (items 10 to 24) are read
//     into a copy, passed through the owners' checks and the scheduling check
//     below, and applied together only when all of them were read and passed;
//   - each nested owner checks its own section.
// Whatever the outcome, the memory pointers are refreshed and the code epoch
// and activity counters move on; the caller restores its snapshot when `ok`
// comes back false.
#include <algorithm>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

// Time values of an accepted state stay far below the point where the
// scheduler's sums could wrap (2^62 cycles are thousands of years).
constexpr u64 kMaxCycles = u64(1) << 62;
// How far the next video phase and the next sample may lie from `cycles`, and
// how far the master may start into the next step. A running machine keeps
// them within one phase or one sample interval (under 1,500 cycles); a
// scheduler step never spans more than this, and a time this far behind is
// caught up in a bounded number of phases and samples.
constexpr u64 kEventWindow = u64(1) << 16;

// Items 10 to 24 of the section: the scheduling values and the device records.
struct Core {
    u64 cycles;
    u64 stepStart;
    i64 slaveLag;
    u64 interleave;
    u32 clockHz;
    bool mode352;
    bool slaveRunning;
    ScuState scu;
    SmpcState smpc;
    VdpState vdp;
    CdState cd;
    bool m68kRunning;
    u64 m68kCarry;
    u64 nextSample;
    u64 sampleRemainder;
};

// A flag stored as one byte; any non-zero byte from a file reads as set.
void Flag(Archive& ar, bool& flag) {
    u8 b = flag;
    ar.Value(b);
    if (!ar.saving) flag = b != 0;
}

void Transfer(Archive& ar, Core& c) {
    ar.Value(c.cycles);
    ar.Value(c.stepStart);
    ar.Value(c.slaveLag);
    ar.Value(c.interleave);
    ar.Value(c.clockHz);
    Flag(ar, c.mode352);
    Flag(ar, c.slaveRunning);
    ar.Value(c.scu);
    ar.Value(c.smpc);
    ar.Value(c.vdp);
    ar.Value(c.cd);
    Flag(ar, c.m68kRunning);
    ar.Value(c.m68kCarry);
    ar.Value(c.nextSample);
    ar.Value(c.sampleRemainder);
}

// The raw records' reserved and alignment bytes mean nothing and are written
// as zero, so that two saves of one state compare equal byte for byte.
template <typename T, size_t N>
void Clear(T (&bytes)[N]) {
    for (T& b : bytes) b = 0;
}
void ClearReserved(Core& c) {
    Clear(c.scu.pad0);
    for (ScuDma& d : c.scu.dma) Clear(d.reserved);
    Clear(c.smpc.pad0);
    Clear(c.smpc.pad1);
    c.vdp.reserved0 = 0;
    Clear(c.vdp.pad0);
    Clear(c.vdp.pad1);
    Clear(c.vdp.reserved1);
    Clear(c.vdp.pad2);
    Clear(c.vdp.pad3);
    Clear(c.cd.reserved0);
    Clear(c.cd.reserved1);
    Clear(c.cd.reserved2);
}

bool NotFarBehind(u64 due, u64 cycles) {
    return due >= cycles - std::min(cycles, kEventWindow);
}
bool Near(u64 due, u64 cycles) {
    return due <= cycles + kEventWindow && NotFarBehind(due, cycles);
}

// The scheduler's loops step the video phases and the samples until they pass
// `cycles`, the sample interval divides `clockHz`, and the CD block's period
// moves on by a fixed step each time it comes while no time passes: values no
// running machine holds could make a step, or the steps of a frame, run for
// ever. (The other event times fire once and clear.)
bool ScheduleCheck(const Core& c) {
    if (c.cycles >= kMaxCycles) return false;
    if (c.clockHz != kClockHz && c.clockHz != kClockHz352) return false;
    if (c.sampleRemainder >= kSampleRate || c.stepStart > kEventWindow) return false;
    if (c.cd.nextPeriodic && !NotFarBehind(c.cd.nextPeriodic, c.cycles)) return false;
    return Near(c.vdp.nextEvent, c.cycles) && Near(c.nextSample, c.cycles);
}

}  // namespace

void Machine::Serialize(Archive& ar) {
    const auto section = [&] {
        ar.Tag(kTagMachine);
        for (std::vector<u8>* memory :
             {&ramHigh, &ramLow, &soundRam, &vdp1Ram, &framebuffer[0], &framebuffer[1], &vdp2Ram, &colorRam})
            ar.FixedVec(*memory);

        Core core{cycles, stepStart, slaveLag, interleave,  clockHz,   mode352,    slaveRunning,   scu,
                  smpc,   vdp,       cd,       m68kRunning, m68kCarry, nextSample, sampleRemainder};
        if (ar.saving) {
            ClearReserved(core);
            Transfer(ar, core);
        } else {
            // Like the nested owners, the group is judged on its own reads: it
            // is applied when it was read whole and passed, whatever came before.
            const bool before = ar.ok;
            ar.ok = true;
            Transfer(ar, core);
            // Every check runs (each also brings its record's flags and
            // reserved bytes into shape); all must pass.
            bool accepted = ar.ok;
            accepted = ScuCheck(core.scu) && accepted;
            accepted = SmpcCheck(core.smpc) && accepted;
            accepted = VdpCheck(core.vdp) && accepted;
            accepted = CdCheck(core.cd) && accepted;
            accepted = ScheduleCheck(core) && accepted;
            ar.ok = before && accepted;
            if (accepted) {
                cycles = core.cycles;
                stepStart = core.stepStart;
                slaveLag = core.slaveLag;
                interleave = core.interleave;
                clockHz = core.clockHz;
                mode352 = core.mode352;
                slaveRunning = core.slaveRunning;
                scu = core.scu;
                smpc = core.smpc;
                vdp = core.vdp;
                cd = core.cd;
                m68kRunning = core.m68kRunning;
                m68kCarry = core.m68kCarry;
                nextSample = core.nextSample;
                sampleRemainder = core.sampleRemainder;
            }
        }

        master.Serialize(ar);
        slave.Serialize(ar);
        m68k.Serialize(ar);
        chip->Serialize(ar);
        renderer->Serialize(ar);
        ar.Tag(kTagMachineEnd);
    };

    if (ar.saving) {
        section();
        return;
    }
    // Nothing leaves a load by exception: an owner that cannot allocate makes
    // the load fail.
    try {
        section();
    } catch (...) {
        ar.ok = false;
    }
    ramHighData = ramHigh.data();
    ramLowData = ramLow.data();
    ++g_codeEpoch;
    ++g_activity;
}

}  // namespace morvane::machine
