// The machine's save-state section: memories, scheduling values, the raw device
// records and the nested sections of the processors, the 68000, the sound chip
// and the renderer, between the tags MACH and ENDM.
#include "machine/machine.h"

namespace morvane::machine {
namespace {

// A flag stored as one byte; any non-zero byte from a file reads as set.
void Flag(Archive& ar, bool& flag) {
    u8 b = flag;
    ar.Value(b);
    if (!ar.saving) flag = b != 0;
}

// A raw device record: read into a copy, checked by its owner, and applied
// only when the check passes, so that a record that would index out of bounds
// never reaches the running machine.
template <typename T>
void Record(Archive& ar, T& record, bool (*check)(T&)) {
    if (ar.saving) {
        ar.Value(record);
        return;
    }
    T loaded = record;
    bool wasOk = ar.ok;
    ar.ok = true;
    ar.Value(loaded);
    bool readOk = ar.ok;
    ar.ok = wasOk && readOk;
    if (!readOk) return;
    if (!check(loaded)) {
        ar.ok = false;
        return;
    }
    record = loaded;
}

}  // namespace

void Machine::Serialize(Archive& ar) {
    ar.Tag(kTagMachine);
    ar.FixedVec(ramHigh);
    ar.FixedVec(ramLow);
    ar.FixedVec(soundRam);
    ar.FixedVec(vdp1Ram);
    ar.FixedVec(framebuffer[0]);
    ar.FixedVec(framebuffer[1]);
    ar.FixedVec(vdp2Ram);
    ar.FixedVec(colorRam);
    ar.Value(cycles);
    ar.Value(stepStart);
    ar.Value(slaveLag);
    ar.Value(interleave);
    // The clock divides the sample interval: a zero from a file is refused.
    u32 hz = clockHz;
    ar.Value(hz);
    if (!ar.saving) {
        if (hz == 0)
            ar.ok = false;
        else
            clockHz = hz;
    }
    Flag(ar, mode352);
    Flag(ar, slaveRunning);
    Record(ar, scu, &Machine::ScuCheck);
    Record(ar, smpc, &Machine::SmpcCheck);
    Record(ar, vdp, &Machine::VdpCheck);
    Record(ar, cd, &Machine::CdCheck);
    Flag(ar, m68kRunning);
    ar.Value(m68kCarry);
    ar.Value(nextSample);
    ar.Value(sampleRemainder);
    master.Serialize(ar);
    slave.Serialize(ar);
    m68k.Serialize(ar);
    chip->Serialize(ar);
    renderer->Serialize(ar);
    ar.Tag(kTagMachineEnd);

    if (!ar.saving) {
        ramHighData = ramHigh.data();
        ramLowData = ramLow.data();
        ++g_codeEpoch;
        ++g_activity;
    }
}

}  // namespace morvane::machine
