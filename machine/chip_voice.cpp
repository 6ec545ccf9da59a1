// Sound chip voices: slot registers, the per-sample pipeline and the voice
// stages (key on/off, pitch, address, fetch, interpolation, envelope, level).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "machine/chip.h"

namespace morvane::sound {
namespace {

constexpr i32 SignExtend17(i32 v) {
    return SignExtend(u32(v), 17);
}

// The slot as a value the compiler keeps in a register: without this it
// recomputes the slot's address (index * 144 + base) at every use inside the
// inlined stages.
Slot& Pinned(Slot& s) {
    Slot* p = &s;
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return *p;
}

// LFO waveforms by phase, for saw, square and triangle (the noise wave comes
// from the noise generator): the pitch LFO's signed value and the amplitude
// LFO's value before its depth shift.
struct LfoWaves {
    i8 pitch[4][256];
    u8 amp[4][256];
};

constexpr LfoWaves MakeLfoWaves() {
    LfoWaves w{};
    for (int l = 0; l < 256; ++l) {
        const int t = (l + 0x40) & 0xFF;
        w.pitch[0][l] = i8(l & 0xFE);
        w.pitch[1][l] = i8((l & 0x80) ? -128 : 126);
        w.pitch[2][l] = i8(t < 0x80 ? 2 * t - 128 : 382 - 2 * t);
        w.amp[0][l] = u8(l & 0xFE);
        w.amp[1][l] = u8((l & 0x80) ? 0xFE : 0);
        w.amp[2][l] = u8(((l & 0x80) ? ~l & 0xFF : l) * 2);
    }
    return w;
}

constexpr LfoWaves kLfoWaves = MakeLfoWaves();

}  // namespace

void Slot::Reset() {
    const u32 keepIndex = index;
    const u16 keepOut = egOut;
    *this = Slot{};
    index = keepIndex;
    egOut = keepOut;
    pitchBase = 0x400;
    addressMask = 0xFFFFFFFF;
    lfoInterval = kLfoStepIntervals[0];
    egPhase = 3;
    egLevel = 0x3FF;
}

void Slot::UpdateMask() {
    if (!maskEnable) {
        addressMask = 0xFFFFFFFF;
        return;
    }
    u32 mask = 0xFFFFFFFF;
    if (loopEnd & 0x080) mask &= 0x7F;
    if (loopEnd & 0x100) mask &= 0xFF;
    if (loopEnd & 0x200) mask &= 0x1FF;
    if (loopEnd & 0x400) mask &= 0x3FF;
    addressMask = mask;
}

// The attack is skipped when the scaled rate passes 31. The key-scale sum is
// taken as an unsigned byte, so a negative sum counts as 15.
void Slot::CheckAttackBug() {
    if (keyScale == 15) {
        attackBug = 0;
        return;
    }
    u32 k = u8(keyScale + (octave ^ 8) - 8);
    if (k > 15) k = 15;
    attackBug = attackRate + k > 31;
}

void Slot::Written(u32 reg, bool lowByte, bool highByte) {
    const u16 v = regs[reg];
    switch (reg) {
        case 0:
            start = (start & 0xFFFF) | u32(v & 15) << 16;
            pcm8 = (v >> 4) & 1;
            loopMode = (v >> 5) & 3;
            source = (v >> 7) & 3;
            if (highByte) {
                keyOn = (v >> 11) & 1;
                sampleXor = kSampleXOR[(v >> 9) & 3];
            }
            break;
        case 1: start = (start & 0xF0000) | v; break;
        case 2: loopStart = v; break;
        case 3:
            loopEnd = v;
            UpdateMask();
            break;
        case 4:
            attackRate = v & 31;
            egHold = (v >> 5) & 1;
            decay1Rate = (v >> 6) & 31;
            decay2Rate = (v >> 11) & 31;
            if (lowByte) {
                CheckAttackBug();
                if (egPhase == 0) egRate = attackRate;
            }
            if (egPhase == 1)
                egRate = decay1Rate;
            else if (egPhase == 2 && highByte)
                egRate = decay2Rate;
            break;
        case 5:
            releaseRate = v & 31;
            decayLevel = (v >> 5) & 31;
            keyScale = (v >> 10) & 15;
            loopLink = (v >> 14) & 1;
            egBypass = (v >> 15) & 1;
            if (lowByte && egPhase == 3) egRate = releaseRate;
            if (highByte) CheckAttackBug();
            break;
        case 6:
            totalLevel = u8(v);
            soundDirect = (v >> 8) & 1;
            stackInhibit = (v >> 9) & 1;
            break;
        case 7:
            modYSelect = v & 63;
            modXSelect = (v >> 6) & 63;
            modLevel = (v >> 12) & 15;
            break;
        case 8:
            pitchBase = (v & 0x7FF) ^ 0x400;
            octave = (v >> 11) & 15;
            maskEnable = (v >> 15) & 1;
            if (highByte) {
                UpdateMask();
                CheckAttackBug();
            }
            break;
        case 9:
            ampLfoDepth = v & 7;
            ampLfoWave = (v >> 3) & 3;
            pitchLfoDepth = (v >> 5) & 7;
            pitchLfoWave = (v >> 8) & 3;
            lfoFreq = (v >> 10) & 31;
            lfoReset = (v >> 15) & 1;
            lfoInterval = kLfoStepIntervals[lfoFreq];
            break;
        case 10:
            dspSendLevel = v & 7;
            dspSendSelect = (v >> 3) & 15;
            break;
        case 11:
            effectPan = v & 31;
            effectLevel = (v >> 5) & 7;
            directPan = (v >> 8) & 31;
            directLevel = (v >> 13) & 7;
            break;
        default: break;
    }
}

// Byte address of the sample at `offset` (samples from the start address).
u32 Chip::SampleAddress(const Slot& s, i32 offset) {
    if (s.pcm8) return (s.start + u32(offset)) & 0x7FFFF;
    return ((s.start & ~1u) + 2 * u32(offset)) & 0x7FFFE;
}

// The sample at byte address `a`, as stored. 16-bit samples lie at even
// addresses; the mask also keeps a format change between the address and the
// read stage inside sound RAM.
i16 Chip::SampleAt(u32 a, bool pcm8) const {
    if (pcm8) return i16(u16(ram[a]) << 8);
    return i16(LoadBe16(ram + (a & 0x7FFFE)));
}

// Key on and off apply when the key state disagrees with the envelope.
[[gnu::noinline, gnu::cold]] void Chip::Trigger(Slot& s) {
    if (s.keyOn ? s.egPhase != 3 : s.egPhase == 3) return;
    if (!s.keyOn) {
        s.egPhase = 3;
        s.egRate = s.releaseRate;
        return;
    }
    s.active = 1;
    s.egPhase = 0;
    s.egRate = s.attackRate;
    s.CheckAttackBug();
    s.egLevel = s.egOut = s.attackBug ? 0 : 0x280;
    s.position = s.phaseStep = s.phase = 0;
    s.modOffset = 0;
    s.reverse = s.looped = 0;
    s.sample0 = s.sample1 = s.out = 0;
}

void Chip::StepLfo(Slot& s) {
    if (s.lfoCount + 1 < s.lfoInterval) {
        ++s.lfoCount;
    } else {
        ++s.lfoPhase;
        s.lfoCount = 0;
    }
    if (s.lfoReset) s.lfoPhase = 0;
}

void Chip::Pitch(Slot& s, u32 a) {
    NextNoise();
    if (a == 0) {
        keyOnActive = keyOnPending;
        keyOnPending = false;
    }
    if (keyOnActive) Trigger(s);

    i32 p = 0;
    if (const u32 depth = s.pitchLfoDepth) {
        const u32 wave = s.pitchLfoWave & 3;
        const i32 w = wave == 3 ? i8((noise & 0xFE) ^ 0x80) : kLfoWaves.pitch[wave][s.lfoPhase];
        p = ((s.pitchBase >> 4) * (w >> (7 - depth))) >> 6;
    }
    StepLfo(s);

    if (s.active) {
        s.phaseStep = s.phase;
        const i32 scaled = i32(u32(s.pitchBase + p) << (s.octave ^ 8)) >> 4;
        s.phase = u32(scaled) + (s.phase & 0x3FFF);
    } else {
        s.phaseStep = 0;
    }
}

void Chip::Advance(Slot& s) {
    if (s.source == 0 && !s.active) return;
    s.position += s.phaseStep >> 14;
    if (!s.looped) {
        if (s.loopStart < ((s.position + 1) & 0xFFFF)) {
            s.looped = 1;
            if (s.loopMode == 2) {
                s.reverse = 1;
                s.position -= u32(s.loopStart) + s.loopEnd;
            }
        }
        return;
    }
    // Forward: (position + 1) against the loop end. Backwards: -position
    // against the loop start (the loop end in modes 0 and 1).
    u32 c, limit;
    if (s.reverse) {
        c = (0 - s.position) & 0xFFFF;
        limit = s.loopMode >= 2 ? s.loopStart : s.loopEnd;
    } else {
        c = (s.position + 1) & 0xFFFF;
        limit = s.loopEnd;
    }
    if ((limit < c) == (s.reverse != 0)) return;
    switch (s.loopMode) {
        case 0:
            s.active = 0;
            s.reverse = s.looped = 0;
            break;
        case 1: s.position += s.reverse ? u32(s.loopEnd) - s.loopStart : u32(s.loopStart) - s.loopEnd; break;
        case 2: s.position += u32(s.loopStart) - s.loopEnd; break;
        default:
            s.reverse ^= 1;
            if (s.reverse)
                s.position -= 2 * u32(s.loopEnd);
            else
                s.position += 2 * u32(s.loopStart);
            break;
    }
}

// Modulation offset of a playing sound-RAM voice and the addresses of its
// current sample and of the next one, whose fraction comes from the next slot.
void Chip::SampleAddresses(Slot& s, const Slot& next, u32& current, u32& following) {
    i32 m = 0;
    if (s.modLevel > 4) {
        const u32 sum = u32(s.modSampleX + s.modSampleY);
        m = i16(((sum << 5) & 0x7FFFFC0) >> (16 - s.modLevel));
    }
    s.modOffset = m;
    const u32 whole = u32(m >> 5), part = u32(m * 2) & 0x3E;
    // Backwards the position and fraction count down: NOT gives the current
    // sample, and NOT + 1 (negation) the next one.
    const u32 position = s.reverse ? ~s.position : s.position;
    const u32 fraction = s.reverse ? ~s.phaseStep : s.phaseStep;
    const u32 nextFraction = next.reverse ? ~next.phaseStep : next.phaseStep;
    const u32 o0 = (position & 0xFFFF) + whole + ((((fraction >> 8) & 0x3F) + part) >> 6);
    const u32 o1 = ((position + 1) & 0xFFFF) + whole + ((((nextFraction >> 8) & 0x3F) + part) >> 6);
    current = SampleAddress(s, SignExtend17(i32(o0 & s.addressMask)));
    following = SampleAddress(s, SignExtend17(i32(o1 & s.addressMask)));
}

// Current and next sample of a voice that does not play from sound RAM.
void Chip::Generate(Slot& s) {
    s.sample0 = i16(s.source == 1 ? ((noise & 0xFF) << 8) ^ s.sampleXor : s.sampleXor);
    s.sample1 = i16(s.sample1 ^ s.sampleXor);
}

// A sound-RAM voice's output before its envelope: the current sample and the
// next one, interpolated by the fraction.
void Chip::Interpolate(Slot& s) {
    const u32 fraction = s.reverse ? ~s.phaseStep : s.phaseStep;
    const i32 f = i32(((fraction >> 8) + 2 * u32(s.modOffset)) & 0x3F);
    s.out = i16(s.sample0 + ((f * (s.sample1 - s.sample0)) >> 6));
}

void Chip::AmpLfo(Slot& s, u32 noise) {
    u32 amp = 0;
    if (const u32 depth = s.ampLfoDepth) {
        const u32 wave = s.ampLfoWave & 3;
        amp = (wave == 3 ? noise & 0xFE : kLfoWaves.amp[wave][s.lfoPhase]) >> (7 - depth);
    }
    s.ampLfoOut = u8(amp);
}

void Chip::Envelope(Slot& s) {
    if (s.source == 0)
        Interpolate(s);
    else
        s.out = s.sample0;
    AmpLfo(s, noise);

    u32 rate = s.egRate;
    if (s.keyScale < 15) rate += u32(std::clamp(s.keyScale + (s.octave ^ 8) - 8, 0, 15));
    const RateRow& row = kRates[std::min(2 * rate, 63u)];
    const u32 n = u32(sampleCount + 1);
    const u32 step = (n & u32(row.mask)) ? 0 : row.step[(n >> row.shift) & 7];

    const u32 level = s.egLevel;
    const u32 entryOut = s.egOut;
    s.egOut = s.egBypass || (s.egPhase == 0 && s.egHold) ? 0 : u16(level);

    switch (s.egPhase) {
        case 0: {
            bool decay;
            if (!s.attackBug && level != 0 && step != 0) {
                // NOT level is negative: the arithmetic shift moves the level toward 0.
                if (s.egRate) s.egLevel = u16(i32(level) + ((~i32(level) * i32(step)) >> 4));
                decay = s.loopLink && s.looped;
            } else {
                decay = s.loopLink ? s.looped != 0 : level == 0;
            }
            if (decay) {
                s.egPhase = 1;
                s.egRate = s.decay1Rate;
            }
            break;
        }
        case 1: {
            const u32 entryRate = s.egRate;
            if ((level >> 5) == s.decayLevel) {
                s.egPhase = 2;
                s.egRate = s.decay2Rate;
            }
            if (entryRate) s.egLevel = u16(std::min(level + step, 0x3FFu));
            break;
        }
        default:
            if (s.egRate) s.egLevel = u16(std::min(level + step, 0x3FFu));
            break;
    }

    if (!s.egBypass && entryOut > 0x3BF) {
        s.active = 0;
        s.reverse = s.looped = 0;
    }
}

void Chip::Level(Slot& s) {
    if (s.source == 0 && !s.active) return;
    s.attenuation = std::min(u32(s.egOut) + s.ampLfoOut + 4u * s.totalLevel, 0x3FFu);
}

void Chip::Attenuate(Slot& s) {
    if (s.source == 0 && !s.active) {
        // A silent voice outputs its format's XOR value until its envelope is down.
        s.out = s.egOut > 0x3BF ? 0 : i16(s.sampleXor);
        return;
    }
    if (s.soundDirect) return;
    s.out = i16((s.out * i32((s.attenuation & 0x3F) ^ 0x7F)) >> ((s.attenuation >> 6) + 7));
}

// Four effects steps with what must happen between them: the send of `sender`
// after the first, and the reads of the samples at `current` and `following`
// after the first and the third, where the effects memory writes of the steps
// before them are visible. Kept out of line so that the effects registers stay
// in host registers for the whole batch.
[[gnu::noinline]] void Chip::EffectsPass(const Slot& sender, bool pcm8, u32 current, u32 following, i16& sample0,
                                         i16& sample1) {
    dsp.Run<4>([&](u32 k) {
        if (k == 0) {
            dsp.Send(sender.out, sender.dspSendLevel, sender.dspSendSelect);
            sample0 = SampleAt(current, pcm8);
        } else if (k == 2) {
            sample1 = SampleAt(following, pcm8);
        }
    });
}

// Each voice moves through its stages on six consecutive slot steps (pitch,
// address, fetch, envelope, level, attenuation, sends) with four effects
// steps interleaved, so the effects program runs 128 steps per sample.
//
// The stages that neither touch the effects processor nor read sound RAM are
// moved around the four effects steps so that those run as one batch; only
// the two sample reads (after the first and the third effects step, where an
// effects memory write of those steps becomes visible) and the send into the
// mix inputs (after the first) stay in their places inside the batch.
[[gnu::flatten]] void Chip::Step(u32 a) {
    a &= 31;
    Slot& s1 = Pinned(slots[(a - 1) & 31]);
    Slot& s2 = Pinned(slots[(a - 2) & 31]);
    const u32 n6 = (a - 6) & 31;
    Slot& s6 = Pinned(slots[n6]);

    if (!s6.stackInhibit) soundStack[(stackPos - 6) & 63] = u16(s6.out);
    if (s1.modLevel > 4) {
        s1.modSampleX = i16(soundStack[(stackPos + s1.modXSelect - 1) & 63]);
        s1.modSampleY = i16(soundStack[(stackPos + s1.modYSelect - 1) & 63]);
    }
    Pitch(Pinned(slots[a]), a);
    Advance(s1);

    // A voice that does not play from sound RAM reads (and drops) address 0.
    const bool fromRam = s2.source == 0 && s2.active;
    u32 current = 0, following = 0;
    if (fromRam) SampleAddresses(s2, s1, current, following);
    i16 sample0, sample1;
    if (dsp.Empty() && idleSkip) {
        // No step runs and nothing is written: the counter moves, the send
        // lands after the first step, and the samples read as they are.
        dsp.Skip();
        dsp.Send(s6.out, s6.dspSendLevel, s6.dspSendSelect);
        dsp.Skip();
        dsp.Skip();
        dsp.Skip();
        sample0 = SampleAt(current, s2.pcm8 != 0);
        sample1 = SampleAt(following, s2.pcm8 != 0);
    } else {
        EffectsPass(s6, s2.pcm8 != 0, current, following, sample0, sample1);
    }
    if (fromRam) {
        s2.sample0 = i16(sample0 ^ s2.sampleXor);
        s2.sample1 = i16(sample1 ^ s2.sampleXor);
    } else if (s2.source != 0) {
        Generate(s2);
    }
    Envelope(Pinned(slots[(a - 3) & 31]));
    Level(Pinned(slots[(a - 4) & 31]));
    Attenuate(Pinned(slots[(a - 5) & 31]));

    Mix(s6.out, s6.directLevel, s6.directPan);
    if (n6 < 16)
        Mix(dsp.effectOut[n6], s6.effectLevel, s6.effectPan);
    else if (n6 < 18)
        Mix(dsp.extIn[n6 - 16], s6.effectLevel, s6.effectPan);
    if (n6 == 31) Finish();

    stackPos = (stackPos + 1) & 63;
    if (a == 31) SampleEnd();
}

// Every voice idle: playing from sound RAM, not active, released with its
// envelope at the bottom (so the envelope stage leaves it there and the output
// stage gives 0), no key-on request, and no effects program or pending write.
// Also tells which rarer work the idle sample has: sound-stack inhibits or
// modulation (kIdleStack, also set by modulation levels too low to act),
// amplitude LFOs (kIdleAmp).
u32 Chip::Idle() const {
    // Fields read as words: from `egBypass` on, the bypass, the modulation
    // level and (byte 4) the stack inhibit; from `active` on, active 0, phase
    // 3, level 0x3FF, the rate and a spare byte (not looked at), out 0x3FF;
    // reverse and looped.
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(Slot, modLevel) == offsetof(Slot, egBypass) + 1 &&
                  offsetof(Slot, stackInhibit) == offsetof(Slot, egBypass) + 4);
    static_assert(
        offsetof(Slot, egPhase) == offsetof(Slot, active) + 1 &&
        offsetof(Slot, egLevel) == offsetof(Slot, active) + 2 && offsetof(Slot, egRate) == offsetof(Slot, active) + 4 &&
        offsetof(Slot, egOut) == offsetof(Slot, active) + 6 && offsetof(Slot, looped) == offsetof(Slot, reverse) + 1);
    constexpr u64 kEgMask = 0xFFFF0000FFFFFFFFull, kEgIdle = 0x03FF000003FF0300ull;
    constexpr u64 kStackMask = 0xFF0000FF00ull;
    if (!idleSkip || keyOnPending || !dsp.Empty()) return 0;
    u64 stack = 0;
    u32 amp = 0;
    for (const Slot& s : slots) {
        u64 voice, eg;
        u16 loop;
        std::memcpy(&voice, &s.egBypass, sizeof voice);
        std::memcpy(&eg, &s.active, sizeof eg);
        std::memcpy(&loop, &s.reverse, sizeof loop);
        // Leaving at the first busy voice also keeps the compiler from
        // gathering the strided fields into vectors, which costs more.
        if (s.source | (voice & 0xFF) | loop | ((eg & kEgMask) ^ kEgIdle)) return 0;
        stack |= voice & kStackMask;
        amp |= s.ampLfoDepth;
    }
    return kIdle | (stack ? kIdleStack : 0) | (amp ? kIdleAmp : 0);
}

// The noise generator `k` steps on (k at most 12): the new bits come from
// the first state's bits 0 to 16 only.
constexpr u32 NoiseAfter(u32 n, u32 k) {
    return n >> k | ((n ^ n >> 5) & ((1u << k) - 1)) << (17 - k);
}
static_assert(NoiseAfter(0x1ABCD, 1) == ((((0x1ABCDu >> 5) ^ 0x1ABCDu) & 1) << 16 | 0x1ABCDu >> 1));

// An idle sample does what the 32 slot steps would do, and no more, grouped
// by what depends on what:
// - pitch: the noise and each LFO move, the phase step is 0; the address,
//   fetch and level stages do nothing;
// - envelope: the level stays at the bottom; the amplitude LFO output is
//   taken (voices 29-31 on steps 0-2, before their LFO moves); the
//   interpolated output it leaves is replaced by the output stage's 0 two
//   steps later, before anything reads it, except for voices 27 and 28,
//   whose output stage falls in the next sample;
// - so the output read on step a (that of slot a - 6) is slot 26's for a = 0
//   and 0 after: the sound stack gets it, the sends see it (a send of 0 only
//   claims its mix input), and only step 0 mixes it;
// - the effects counter makes one whole pass of 128 steps, turning over once,
//   between the sends where a full run turns it;
// - the output pair is finished on step 5, after step 0's mix and before the
//   effect returns of steps 6 to 23.
// Sends, mix and voices touch separate state, so each group runs whole.
void Chip::RunSample() {
    const u32 idle = Idle();
    if (!idle) {
        for (u32 a = 0; a < 32; ++a) Step(a);
        return;
    }
    ++idleSamples;
    keyOnActive = false;  // no key-on request: no trigger in this pass
    const u32 sp = stackPos;
    const Slot& first = slots[26];
    const i16 firstOut = first.out;
    if (idle & kIdleStack) {
        for (u32 a = 0; a < 32; ++a) {
            const u16 out6 = a == 0 ? u16(firstOut) : 0;
            if (!slots[(a - 6) & 31].stackInhibit) soundStack[(sp + a - 6) & 63] = out6;
            Slot& s1 = slots[(a - 1) & 31];
            if (s1.modLevel > 4) {
                s1.modSampleX = i16(soundStack[(sp + a + s1.modXSelect - 1) & 63]);
                s1.modSampleY = i16(soundStack[(sp + a + s1.modYSelect - 1) & 63]);
            }
        }
    } else {
        // Entries sp - 6 to sp + 25: 0 but the first.
        const u32 from = (sp - 6) & 63, end = std::min(from + 32, 64u);
        std::fill(soundStack + from, soundStack + end, u16(0));
        std::fill(soundStack, soundStack + (from + 32 - end), u16(0));
        soundStack[from] = u16(firstOut);
    }

    Mix(firstOut, first.directLevel, first.directPan);
    Finish();
    Mix(dsp.extIn[0], slots[16].effectLevel, slots[16].effectPan);
    Mix(dsp.extIn[1], slots[17].effectLevel, slots[17].effectPan);

    // The send of step a follows effects step 4a; the counter turns on
    // effects step 127 - dsp.step. Sends of 0 claim their mix input, before
    // or after the turn.
    const u32 turnAt = (130 - dsp.step) / 4;
    const u32 split = std::clamp(turnAt, 1u, 32u);
    u32 claimBefore = 0, claimAfter = 0;

    const bool amp = (idle & kIdleAmp) || noise >= 0x20000;
    u32 after[32];  // with amplitude LFOs: the noise on step a
    if (amp) {
        u32 n = noise;
        for (u32 a = 0; a < 32; ++a) {
            n = (((n >> 5) ^ n) & 1) << 16 | n >> 1;
            after[a] = n;
        }
        noise = n;
        for (u32 v = 29; v < 32; ++v) AmpLfo(slots[v], after[v - 29]);
    } else {
        noise = NoiseAfter(NoiseAfter(NoiseAfter(noise, 12), 12), 8);
    }
    for (u32 v = 0; v < 32; ++v) {
        Slot& s = slots[v];
        StepLfo(s);
        s.phaseStep = 0;
        if (!amp)
            s.ampLfoOut = 0;
        else if (v < 29)
            AmpLfo(s, after[v + 3]);
        s.out = 0;
        if (v < 16) Mix(dsp.effectOut[v], s.effectLevel, s.effectPan);
        const u32 a = (v + 6) & 31;
        const u32 bit = 1u << (s.dspSendSelect & 15);
        if (a == 0) continue;
        if (a < split)
            claimBefore |= bit;
        else
            claimAfter |= bit;
    }

    auto claim = [this](u32 inputs) {
        for (u32 m = inputs & dsp.mixFresh; m; m &= m - 1) dsp.mixIn[dsp.mixBank | std::countr_zero(m)] = 0;
        dsp.mixFresh = u16(dsp.mixFresh & ~inputs);
    };
    if (turnAt == 0) dsp.Turn();
    dsp.Send(firstOut, first.dspSendLevel, first.dspSendSelect);
    claim(claimBefore);
    if (turnAt >= 1 && turnAt < 32) dsp.Turn();
    claim(claimAfter);
    if (turnAt == 32) dsp.Turn();

    Interpolate(slots[27]);
    Interpolate(slots[28]);
    stackPos = (sp + 32) & 63;
    SampleEnd();
}

}  // namespace morvane::sound
