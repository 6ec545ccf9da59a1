// One voice of the sound chip and the constant tables of the voice stages.
// The slot record is stored raw in save states, so its layout is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "machine/types.h"

namespace morvane::sound {

// Value XORed into each fetched sample, by the sample-format bits (reg 0 bits 9-10).
inline constexpr u16 kSampleXOR[4] = {0x0000, 0x7FFF, 0x8000, 0xFFFF};

// Readable bits of each slot register.
inline constexpr u16 kKept[12] = {0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                  0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x00FF, 0xFFFF};

// Output samples per LFO phase step, by LFO frequency.
inline constexpr u32 kLfoStepIntervals[32] = {1020, 892, 764, 636, 508, 444, 380, 316, 252, 220, 188,
                                              156,  124, 108, 92,  76,  60,  52,  44,  36,  28,  24,
                                              20,   16,  12,  10,  8,   6,   4,   3,   2,   1};

inline constexpr u8 kPatterns[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr u8 kFast[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {2, 1, 2, 1, 2, 1, 2, 1}, {1, 2, 2, 2, 1, 2, 2, 2}};

// One envelope rate: the level moves on samples n (1-based) with (n & mask) == 0,
// by step[(n >> shift) & 7].
struct RateRow {
    i32 shift;
    i32 mask;
    u8 step[8];
};

constexpr std::array<RateRow, 64> MakeRates() {
    std::array<RateRow, 64> rows{};
    for (int row = 0; row < 64; ++row) {
        RateRow& r = rows[row];
        if (row < 2) {
            r = {12, 4095, {}};
        } else if (row < 44) {
            r.shift = 12 - row / 4;
            r.mask = (1 << r.shift) - 1;
            for (int k = 0; k < 8; ++k) r.step[k] = kPatterns[row & 3][k];
        } else if (row < 48) {
            r.shift = 1;
            r.mask = 1;
            for (int k = 0; k < 8; ++k) r.step[k] = kPatterns[row & 3][k];
        } else if (row < 60) {
            r.shift = 1;
            r.mask = 1;
            for (int k = 0; k < 8; ++k) r.step[k] = u8(kFast[row & 3][k] << (row / 4 - 12));
        } else {
            r.shift = 1;
            r.mask = 1;
            for (int k = 0; k < 8; ++k) r.step[k] = 8;
        }
    }
    return rows;
}

inline constexpr std::array<RateRow, 64> kRates = MakeRates();

// Slot registers (16 bits each, at slot * 0x20 + reg * 2):
//   0  bits 0-3 start 16-19, 4 pcm8, 5-6 loop mode, 7-8 source, 9-10 sample format,
//      11 key on, 12 key-on execute (any slot: applies to all at the next pass)
//   1  start 0-15          2  loop start          3  loop end (and the address mask)
//   4  0-4 attack, 5 hold, 6-10 decay 1, 11-15 decay 2
//   5  0-4 release, 5-9 decay level, 10-13 key scale, 14 loop link, 15 envelope bypass
//   6  0-7 total level, 8 sound direct, 9 stack inhibit
//   7  0-5 modulation Y, 6-11 modulation X, 12-15 modulation level
//   8  0-10 pitch, 11-14 octave, 15 mask enable
//   9  0-2 amp LFO depth, 3-4 amp wave, 5-7 pitch depth, 8-9 pitch wave, 10-14 LFO freq, 15 LFO reset
//   10 0-2 DSP send level, 3-6 DSP send input
//   11 0-4 effect pan, 5-7 effect level, 8-12 direct pan, 13-15 direct level
struct Slot {
    u32 index;
    u16 regs[12];
    u32 start;  // 20-bit byte address
    u16 loopStart;
    u16 loopEnd;
    u8 pcm8;
    u8 keyOn;
    u8 reserved26[2];
    u32 loopMode;  // 0 one-shot, 1 forward, 2 reverse, 3 alternating
    u16 sampleXor;
    u8 reserved2e[2];
    u32 source;  // 0 sound RAM, 1 noise, 2 and 3 silence
    u8 attackRate;
    u8 decay1Rate;
    u8 decay2Rate;
    u8 releaseRate;
    u8 decayLevel;
    u8 keyScale;
    u8 egHold;
    u8 loopLink;
    u8 egBypass;
    u8 modLevel;
    u8 modXSelect;
    u8 modYSelect;
    u8 stackInhibit;
    u8 totalLevel;
    u8 soundDirect;
    u8 octave;  // 4-bit two's complement
    u16 pitchBase;
    u8 maskEnable;
    u8 reserved47;
    u32 addressMask;
    u8 lfoReset;
    u8 lfoFreq;
    u8 reserved4e[2];
    u32 lfoInterval;
    u8 ampLfoDepth;
    u8 pitchLfoDepth;
    u8 ampLfoWave;
    u8 pitchLfoWave;
    u8 dspSendLevel;
    u8 dspSendSelect;
    u8 directLevel;
    u8 directPan;
    u8 effectLevel;
    u8 effectPan;
    u8 active;
    u8 egPhase;  // 0 attack, 1 decay 1, 2 decay 2, 3 release
    u16 egLevel;
    u8 egRate;
    u8 reserved63;
    u16 egOut;
    u8 attackBug;
    u8 reserved67;
    u32 position;   // negated while playing in reverse
    u32 phaseStep;  // phase before this sample's increment
    u32 phase;      // 14 fraction bits
    i16 modSampleX;
    i16 modSampleY;
    i32 modOffset;
    u8 reverse;
    u8 looped;
    u8 reserved7e[2];
    u32 lfoCount;
    u8 lfoPhase;
    u8 ampLfoOut;
    i16 sample0;
    i16 sample1;
    i16 out;
    u32 attenuation;

    // Zero except `index` and `egOut`, with the register defaults.
    void Reset();
    // Decodes register `reg` from `regs` after a write covering the given bytes.
    void Written(u32 reg, bool lowByte, bool highByte);
    u16 Read(u32 reg) const { return reg < 12 ? u16(regs[reg] & kKept[reg]) : 0; }
    void UpdateMask();
    void CheckAttackBug();
};

static_assert(std::is_trivially_copyable_v<Slot> && std::is_standard_layout_v<Slot>);
static_assert(sizeof(Slot) == 144);
static_assert(offsetof(Slot, start) == 0x1C && offsetof(Slot, loopMode) == 0x28 && offsetof(Slot, source) == 0x30);
static_assert(offsetof(Slot, pitchBase) == 0x44 && offsetof(Slot, addressMask) == 0x48);
static_assert(offsetof(Slot, lfoInterval) == 0x50 && offsetof(Slot, egLevel) == 0x60 && offsetof(Slot, egOut) == 0x64);
static_assert(offsetof(Slot, position) == 0x68 && offsetof(Slot, modOffset) == 0x78 &&
              offsetof(Slot, lfoCount) == 0x80);
static_assert(offsetof(Slot, sample0) == 0x86 && offsetof(Slot, out) == 0x8A && offsetof(Slot, attenuation) == 0x8C);

}  // namespace morvane::sound
