// The scheduler: runs the processors up to the next due event, then carries
// out every event that has come (video phases, audio samples, SMPC command
// completion, SCU timer 1, VDP1 draw end, the CD block's periodic work).
#include <algorithm>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

constexpr u64 kInterleaveSlice = 32;
constexpr u64 kM68kCyclesPerSample = 256;

// Folds a pending event time (0 = none) into the next event time.
inline void Earliest(u64& next, u64 due) {
    if (due && due < next) next = due;
}

}  // namespace

void Machine::RunFrame() {
    frameDone = false;
    do Run();
    while (!frameDone);
}

void Machine::Run() {
    u64 next = std::min(vdp.nextEvent, nextSample);
    Earliest(next, smpc.commandDue);
    Earliest(next, scu.timer1Due);
    Earliest(next, vdp.drawEnd);
    Earliest(next, cd.nextPeriodic);

    if (cycles < next) {
        // Local times run from stepStart; the master may end past the span.
        const u64 span = next - cycles;
        u64 t = stepStart;
        stepStart = 0;
        if (!slaveRunning) {
            while (t < span) t = master.Advance(span, t);
        } else {
            // Fine slices while one processor idles and the other does not, or
            // while the two hand each other input-capture signals.
            u64 s = slaveLag > 0 ? u64(slaveLag) : 0;
            do {
                u64 slice = (master.idle != slave.idle || interleave) ? kInterleaveSlice : span;
                u64 reached = master.Advance(std::min(t + slice, span), t);
                s = slave.Advance(reached, s);
                interleave -= std::min(interleave, reached - t);
                t = reached;
            } while (t < span);
            while (s < t) s = slave.Advance(t, s);
            slaveLag = i64(s - t);
        }
        cycles += t;
    } else {
        cycles += stepStart;
        stepStart = 0;
    }

    while (cycles >= vdp.nextEvent) VdpPhase();

    while (cycles >= nextSample) {
        if (m68kRunning) {
            u64 c = m68kCarry;
            while (c < kM68kCyclesPerSample) c += m68k.Step();
            m68kCarry = c - kM68kCyclesPerSample;
        }
        chip->RunSample();
        u64 a = clockHz + sampleRemainder;
        nextSample += a / kSampleRate;
        sampleRemainder = a % kSampleRate;
    }

    if (smpc.commandDue && smpc.commandDue <= cycles) {
        smpc.commandDue = 0;
        SmpcCommand();
    }
    if (scu.timer1Due && scu.timer1Due <= cycles) ScuTimer1();
    if (vdp.drawEnd && vdp.drawEnd <= cycles) {
        vdp.drawEnded = 1;
        vdp.drawEnd = 0;
        ScuRaise(13);
        ScuTriggerDma(6);
    }
    if (cd.nextPeriodic && cd.nextPeriodic <= cycles) CdPeriodic();
}

}  // namespace morvane::machine
