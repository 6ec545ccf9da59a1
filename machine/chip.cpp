// Sound chip: construction and reset, output mixer, timers, interrupt
// controllers, DMA, the common registers and the save-state section.
#include "machine/chip.h"

#include <algorithm>

namespace morvane::sound {

// The base is value-initialised before Reset runs because Reset reads the slots' egOut before it
// clears anything. The ram pointer belongs to Chip rather than ChipState, so the whole-state
// assignments in Reset and Serialize leave it alone.
Chip::Chip(u8* soundRam) : ChipState{}, ram(soundRam) {
    Reset();
}

// The whole state is replaced in one assignment, so egOut has to be copied out first and put back
// before each slot's own Reset.
void Chip::Reset() {
    u16 egOut[32];
    for (u32 i = 0; i < 32; ++i) egOut[i] = slots[i].egOut;
    static_cast<ChipState&>(*this) = ChipState{};
    for (u32 i = 0; i < 32; ++i) {
        slots[i].index = i;
        slots[i].egOut = egOut[i];  // survives a reset
        slots[i].Reset();
    }
    // The assignment above replaced the effects unit along with its pointer, so the pointer is set
    // again from the chip's own copy.
    dsp.ram = ram;
    dsp.Reset();
    noise = 1;
    // The cleared registers drop both interrupt outputs.
    UpdateM68KInterrupts();
    UpdateSCUInterrupts();
}

// Output pair: master volume (two steps halve), clipping, the sink, and the
// CD-audio pair that the next sample's sends and effects will see.
void Chip::Finish() {
    // The sum carries eight extra fraction bits while it is attenuated. An odd step takes a
    // further quarter off: volume 12 gives down = 3, so 1000 becomes 256000, is halved to 128000,
    // loses 32000 and ends as 375. Volume 0 is handled apart because the formula alone would still
    // let a faint signal through.
    auto channel = [this](i32 sum) -> i32 {
        if (!masterVolume) return 0;
        const u32 down = 15 - masterVolume;
        i64 v = (i64(sum) * 256) >> (down >> 1);
        if (down & 1) v -= v >> 2;
        i64 r = v >> 8;
        // Clipped after the wide-output shift, so loud samples saturate
        // instead of wrapping into the sign bit.
        if (wideOutput) r *= 4;
        return i32(std::clamp<i64>(r, -0x8000, 0x7FFF));
    };
    lastLeft = channel(mixLeft);
    lastRight = channel(mixRight);
    // Both values are already clamped to 16 bits, so the casts lose nothing. The sums are then
    // cleared so that the next sample starts from zero.
    if (sampleSink) sampleSink(i16(lastLeft), i16(lastRight));
    mixLeft = mixRight = 0;
    i16 left = 0, right = 0;
    // When the source reports failure, anything it left in the pair is discarded and silence goes
    // in.
    if (!cdAudio || !cdAudio(left, right)) left = right = 0;
    dsp.extIn[0] = left;
    dsp.extIn[1] = right;
}

void Chip::SampleEnd() {
    ++sampleCount;
    for (u32 t = 0; t < 3; ++t) {
        SoundTimer& timer = timers[t];
        // A timer ticks when the low prescale bits of the shared sample counter are all zero:
        // prescale 3 gives mask 7, a tick on every eighth sample. The phase therefore follows the
        // counter, not the moment the timer was written.
        if (sampleCount & timer.tickMask) continue;
        // A pending reload takes the place of one increment. With a start value of 0xFE, one tick
        // loads it and the next reaches 0xFF and raises the interrupt; a start value of 0xFF
        // raises it on the loading tick itself.
        if (timer.reload) {
            timer.value = timer.startValue;
            timer.reload = 0;
        } else {
            ++timer.value;
        }
        if (timer.value == 0xFF) SetInterrupt(u16(kIrqTimerA + t), true);
    }
    // SetInterrupt does not refresh the 68K level, so one update after the timers and the sample
    // source covers them all.
    SetInterrupt(kIrqSample, true);
    UpdateM68KInterrupts();
}

// Each source is recorded in both pending registers, which are enabled and acknowledged
// separately. The SCU output is refreshed here only if an enabled main bit really changed; the 68K
// level is left to the caller.
void Chip::SetInterrupt(u16 bit, bool on) {
    const u16 b = u16(1u << bit);
    const u16 before = mainIrqPending;
    if (on) {
        soundIrqPending |= b;
        mainIrqPending |= b;
    } else {
        soundIrqPending &= u16(~b);
        mainIrqPending &= u16(~b);
    }
    if ((before ^ mainIrqPending) & b & mainIrqEnable) UpdateSCUInterrupts();
}

// The highest 3-bit level among the pending enabled sources; sources 7 to 10
// share the level bits of source 7.
void Chip::UpdateM68KInterrupts() {
    const u32 p = soundIrqPending & soundIrqEnable;
    u32 b = (p & 0xFF) | ((p & 0x700) ? 0x80 : 0);
    u8 level = 0;
    // Each level register holds one bit of every source's level, so the maximum is found from the
    // top bit down. Once a bit is found, only the sources that have it stay in the running. With
    // levels 5 and 3 pending, bit 2 drops the second source and the result is 5; without the
    // narrowing the bits would merge into 7.
    if (b & soundIrqLevels[2]) {
        level |= 4;
        b &= soundIrqLevels[2];
    }
    if (b & soundIrqLevels[1]) {
        level |= 2;
        b &= soundIrqLevels[1];
    }
    if (b & soundIrqLevels[0]) level |= 1;
    m68kLevel = level;
    // Called on every update, including with level 0, which is how the request is dropped.
    if (m68kInterrupt) m68kInterrupt(level);
}

void Chip::UpdateSCUInterrupts() {
    if (scuInterrupt) scuInterrupt((mainIrqEnable & mainIrqPending) != 0);
}

// Runs to completion. The DMA's own registers (0x412-0x417) are not written
// by a transfer, so a DMA can neither start another one nor re-arm itself.
void Chip::ExecuteDMA() {
    // The length is tested after the subtraction, so a length of 0 wraps to 0xFFFE on the first
    // pass and 32,768 words are moved.
    while (dmaExecute) {
        // The mask keeps the address even and inside 512 KiB, so the byte at m + 1 is in range
        // too.
        const u32 m = dmaMemAddress & 0x7FFFE;
        if (!dmaToMemory) {
            // With the gate set, zeros are moved in place of the source data, which turns the
            // transfer into a fill.
            const u16 w = dmaGate ? 0 : LoadBe16(ram + m);
            if (dmaRegAddress < 0x412 || dmaRegAddress > 0x417) WriteWord(dmaRegAddress, w, 0xFFFF);
        } else {
            const u16 w = dmaGate ? 0 : ReadWord(dmaRegAddress);
            ram[m] = u8(w >> 8);
            ram[m + 1] = u8(w);
        }
        dmaMemAddress = (dmaMemAddress + 2) & 0x7FFFE;
        // The register address wraps inside the 4 KiB window. Both addresses advance even for a
        // word whose register write was skipped.
        dmaRegAddress = u16((dmaRegAddress + 2) & 0xFFE);
        dmaLength = u16(dmaLength - 2);
        if (dmaLength == 0) {
            dmaExecute = false;
            SetInterrupt(kIrqDma, true);
            UpdateM68KInterrupts();
            // SetInterrupt reports to the SCU only on a change; this call also reports when the
            // DMA bit was already pending.
            UpdateSCUInterrupts();
        }
    }
}

u16 Chip::Read(u32 offset, bool word) {
    offset &= 0xFFF;
    const u16 v = ReadWord(offset & 0xFFE);
    if (word) return v;
    // Registers are big-endian: of a word 0x0140, the even address returns 0x01 and the odd one
    // 0x40.
    return (offset & 1) ? u16(v & 0xFF) : u16(v >> 8);
}

void Chip::Write(u32 offset, u16 value, bool word) {
    offset &= 0xFFF;
    if (word) {
        WriteWord(offset & 0xFFE, value, 0xFFFF);
    } else if (offset & 1) {
        // A byte is moved to its half of the word and the mask names that half: 0x12 written to
        // 0x41E arrives as value 0x1200 with mask 0xFF00.
        WriteWord(offset & 0xFFE, u16(value & 0xFF), 0x00FF);
    } else {
        WriteWord(offset, u16(value << 8), 0xFF00);
    }
}

u16 Chip::ReadWord(u32 offset) const {
    // Each slot takes 32 bytes, or 16 words: offset 0x46 is slot 2, register 3.
    if (offset < 0x400) return slots[offset >> 5].Read((offset >> 1) & 15);
    if (offset >= 0x600) return ReadDsp(offset);
    switch (offset) {
        case 0x404: return 0x0900;
        case 0x408: {
            const Slot& s = slots[monitorSlot & 31];
            // Bits 0-4 are the top five of the ten egOut bits, bits 5-6 the envelope phase, and
            // bits 7-10 are bits 12-15 of the position.
            return u16((s.egOut >> 5) & 31) | u16((s.egPhase & 3) << 5) | u16(((s.position >> 12) & 15) << 7);
        }
        // Only the three flags read back; the length bits read as 0.
        case 0x416: return u16(dmaExecute << 12 | dmaToMemory << 13 | dmaGate << 14);
        case 0x41E: return soundIrqEnable;
        case 0x420: return soundIrqPending;
        case 0x424:
        case 0x426:
        case 0x428: return soundIrqLevels[(offset - 0x424) >> 1];
        case 0x42A: return mainIrqEnable;
        case 0x42C: return mainIrqPending;
        default: return 0;
    }
}

// `value` holds the written bits in place; `mask` tells which halves the write
// covers. Slot, stack and effects registers and the two enable registers merge
// a byte into the current value; the other common registers change only the
// fields in the written half.
void Chip::WriteWord(u32 offset, u16 value, u16 mask) {
    const bool low = mask & 0x00FF;
    const bool high = mask & 0xFF00;
    // Changes only bits that are both in the register's field and in the written half. For a
    // length of 0x124, a high-byte write of 0x08 replaces bits 8-11 and gives 0x824.
    auto field = [&](u32 old, u32 bits) { return (old & ~(bits & mask)) | (value & bits & mask); };

    if (offset < 0x400) {
        const u32 reg = (offset >> 1) & 15;
        if (reg >= 12) return;
        Slot& s = slots[offset >> 5];
        s.regs[reg] = u16((s.regs[reg] & ~mask) | (value & mask));
        // The flag is one for the whole chip, not per slot; this write only records the request.
        if (reg == 0 && high && (value & 0x1000)) keyOnPending = true;
        s.Written(reg, low, high);
        return;
    }
    if (offset >= 0x600) {
        WriteDsp(offset, value, mask);
        return;
    }
    switch (offset) {
        case 0x400:
            if (low) masterVolume = value & 15;
            if (high) {
                wideOutput = value & 0x100;
                mem4mb = value & 0x200;
            }
            break;
        case 0x402:
            if (low) {
                dsp.ringBase = value & 0x7F;
                dsp.ringBaseWords = u32(dsp.ringBase) * 4096;
            }
            // The two length bits straddle the byte boundary (bits 7 and 8), so a byte write can
            // change just one of them. Length 2 gives a ring mask of 0x7FFF.
            dsp.ringLength = u8(field(u32(dsp.ringLength) << 7, 0x180) >> 7);
            dsp.ringMask = (0x2000u << dsp.ringLength) - 1;
            break;
        case 0x408:
            if (high) monitorSlot = u8(value >> 11);
            break;
        case 0x412: dmaMemAddress = field(dmaMemAddress, 0xFFFE); break;
        case 0x414:
            dmaRegAddress = u16(field(dmaRegAddress, 0xFFE));
            // Address bits 16-19 live in the top of this register: 0x3000 here contributes
            // 0x30000.
            if (high) dmaMemAddress = (dmaMemAddress & 0xFFFF) | u32(value & 0xF000) << 4;
            break;
        case 0x416:
            dmaLength = u16(field(dmaLength, 0xFFE));
            if (high) {
                // The high half starts the transfer, which finishes before this write returns.
                // Addresses, and with byte writes the low half of the length, must therefore be in
                // place first. Writing the start bit as 0 cancels nothing.
                if (value & 0x1000) dmaExecute = true;
                dmaToMemory = value & 0x2000;
                dmaGate = value & 0x4000;
                ExecuteDMA();
            }
            break;
        case 0x418:
        case 0x41A:
        case 0x41C: {
            SoundTimer& t = timers[(offset - 0x418) >> 1];
            if (low) {
                // The count itself is untouched until the timer's next tick picks up the reload.
                t.startValue = u8(value);
                t.reload = 1;
            }
            if (high) {
                t.prescale = (value >> 8) & 7;
                t.tickMask = (u64(1) << t.prescale) - 1;
            }
            break;
        }
        case 0x41E:
            soundIrqEnable = u16(field(soundIrqEnable, 0x7FF));
            UpdateM68KInterrupts();
            break;
        case 0x420:
            if (!low) break;
            // Bit 5 is the one source software can set here; it takes the written value and the
            // other pending bits stay.
            soundIrqPending = u16((soundIrqPending & ~0x20) | (value & 0x20));
            UpdateM68KInterrupts();
            break;
        case 0x422:
            // Ones acknowledge, zeros keep. The main register's copy of the same source stays
            // pending until 0x42E clears it.
            soundIrqPending &= u16(~value);
            UpdateM68KInterrupts();
            break;
        case 0x424:
        case 0x426:
        case 0x428:
            if (!low) break;
            soundIrqLevels[(offset - 0x424) >> 1] = u8(value);
            UpdateM68KInterrupts();
            break;
        case 0x42A:
            mainIrqEnable = u16(field(mainIrqEnable, 0x7FF));
            UpdateSCUInterrupts();
            break;
        case 0x42C:
            if (!low) break;
            mainIrqPending = u16((mainIrqPending & ~0x20) | (value & 0x20));
            UpdateSCUInterrupts();
            break;
        case 0x42E:
            mainIrqPending &= u16(~value);
            UpdateSCUInterrupts();
            break;
        default: break;
    }
}

namespace {

// A bool travels as one byte, and any nonzero byte loads as true, so a file cannot put an invalid
// pattern into a bool.
void Flag(Archive& ar, bool& flag) {
    u8 b = flag;
    ar.Value(b);
    if (!ar.saving) flag = b != 0;
}

// Fields in stream order, both directions.
void Transfer(Archive& ar, ChipState& s) {
    for (Slot& slot : s.slots) ar.Value(slot);
    if (ar.saving) {
        // The pointer slot of the record is written as zeros.
        Dsp copy = s.dsp;
        // Cleared in a copy, because the live effects unit still needs its pointer.
        copy.ram = nullptr;
        ar.Value(copy);
    } else {
        // Loading overwrites the pointer as well, so the caller has to set it again before the
        // state is used.
        ar.Value(s.dsp);
    }
    ar.Value(s.soundStack);
    ar.Value(s.stackPos);
    Flag(ar, s.keyOnPending);
    Flag(ar, s.keyOnActive);
    ar.Value(s.masterVolume);
    Flag(ar, s.wideOutput);
    Flag(ar, s.mem4mb);
    ar.Value(s.monitorSlot);
    for (SoundTimer& t : s.timers) ar.Value(t);
    ar.Value(s.mainIrqEnable);
    ar.Value(s.mainIrqPending);
    ar.Value(s.soundIrqEnable);
    ar.Value(s.soundIrqPending);
    ar.Value(s.soundIrqLevels);
    ar.Value(s.m68kLevel);
    Flag(ar, s.dmaExecute);
    Flag(ar, s.dmaToMemory);
    Flag(ar, s.dmaGate);
    ar.Value(s.dmaMemAddress);
    ar.Value(s.dmaRegAddress);
    ar.Value(s.dmaLength);
    ar.Value(s.sampleCount);
    ar.Value(s.noise);
    ar.Value(s.mixLeft);
    ar.Value(s.mixRight);
    ar.Value(s.lastLeft);
    ar.Value(s.lastRight);
}

// A reserved block of 35,280 bytes and a u32, u32 and u8: zeros when saving,
// skipped when loading.
constexpr u64 kReservedBytes = 35280 + 4 + 4 + 1;

void Reserved(Archive& ar) {
    // The remaining size is tested before the position moves, so a short file fails instead of
    // being skipped past its end.
    if (ar.saving) {
        ar.Zeros(kReservedBytes);
    } else if (ar.Remaining() < kReservedBytes) {
        ar.ok = false;
    } else {
        ar.pos += kReservedBytes;
    }
}

}  // namespace

void Chip::Serialize(Archive& ar) {
    if (ar.saving) {
        ar.Tag(kTagSound);
        Transfer(ar, *this);
        Reserved(ar);
        return;
    }
    // Loading fills a copy, so a section that fails to read leaves the running chip unchanged.
    ChipState loaded = *this;
    const bool wasOk = ar.ok;
    // The flag is raised for this section so that its result can be judged alone; an earlier
    // failure is merged back in afterwards.
    ar.ok = true;
    ar.Tag(kTagSound);
    Transfer(ar, loaded);
    Reserved(ar);
    const bool readOk = ar.ok;
    ar.ok = wasOk && readOk;
    if (!readOk) return;
    loaded.dsp.ram = ram;
    Check(loaded);
    static_cast<ChipState&>(*this) = loaded;
}

// Brings every listed field into the range the register writes would give it, by masking or
// clamping rather than refusing the file. Values that follow from others are recomputed instead of
// believed.
void Chip::Check(ChipState& s) {
    for (u32 i = 0; i < 32; ++i) {
        Slot& v = s.slots[i];
        v.index = i;
        v.start &= 0xFFFFF;
        v.loopMode &= 3;
        v.source &= 3;
        v.attackRate &= 31;
        v.decay1Rate &= 31;
        v.decay2Rate &= 31;
        v.releaseRate &= 31;
        v.decayLevel &= 31;
        v.keyScale &= 15;
        v.modLevel &= 15;
        v.modXSelect &= 63;
        v.modYSelect &= 63;
        v.octave &= 15;
        v.pitchBase &= 0x7FF;
        v.lfoFreq &= 31;
        v.ampLfoDepth &= 7;
        v.pitchLfoDepth &= 7;
        v.ampLfoWave &= 3;
        v.pitchLfoWave &= 3;
        v.dspSendLevel &= 7;
        v.dspSendSelect &= 15;
        v.directLevel &= 7;
        v.directPan &= 31;
        v.effectLevel &= 7;
        v.effectPan &= 31;
        v.egPhase &= 3;
        v.egLevel &= 0x3FF;
        v.egRate &= 31;
        v.egOut &= 0x3FF;
        v.attenuation &= 0x3FF;
    }
    Dsp& d = s.dsp;
    d.step &= 127;
    // A count, so 128 is allowed, while the step above is an index and stops at 127.
    d.length = std::min<u8>(d.length, 128);
    d.ringBase &= 127;
    d.ringLength &= 3;
    // Same formulas as the write to 0x402, so base and mask agree with the loaded fields.
    d.ringBaseWords = u32(d.ringBase) * 4096;
    d.ringMask = (0x2000u << d.ringLength) - 1;
    d.mixBank &= 0x10;
    d.memAddress &= 0x7FFFF;
    for (u16& c : d.coef) c &= 0x1FFF;
    // Sums that later sends add to stay far from overflow; real sums of 32
    // voices stay below 2^24.
    for (i32& m : d.mixIn) m = std::clamp(m, -(1 << 25), 1 << 25);
    s.stackPos &= 63;
    s.masterVolume &= 15;
    s.monitorSlot &= 31;
    for (SoundTimer& t : s.timers) {
        t.prescale &= 7;
        // Derived from the prescale just masked, as in the timer register write.
        t.tickMask = (u64(1) << t.prescale) - 1;
    }
    s.m68kLevel &= 7;
    s.dmaMemAddress &= 0xFFFFE;
    s.dmaRegAddress &= 0xFFE;
    s.dmaLength &= 0xFFFE;  // an odd length would never reach 0
    s.noise &= 0x1FFFF;
    s.mixLeft = std::clamp(s.mixLeft, -(1 << 25), 1 << 25);
    s.mixRight = std::clamp(s.mixRight, -(1 << 25), 1 << 25);
}

}  // namespace morvane::sound
