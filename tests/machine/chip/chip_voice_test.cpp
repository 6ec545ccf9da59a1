// Sound chip voices: tables, pitch, loops, envelope, noise, modulation and the
// pipeline's fixed latency.
#include <array>

#include "chip_fixture.h"

namespace chiptest {
namespace {

using sound::kRates;

TEST(ChipTables, RateRows) {
    struct Row {
        int row, shift, mask;
        std::array<int, 8> step;
    };
    const Row rows[] = {
        {0, 12, 4095, {0, 0, 0, 0, 0, 0, 0, 0}}, {1, 12, 4095, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 12, 4095, {0, 1, 1, 1, 0, 1, 1, 1}}, {4, 11, 2047, {0, 1, 0, 1, 0, 1, 0, 1}},
        {43, 2, 3, {0, 1, 1, 1, 1, 1, 1, 1}},    {44, 1, 1, {0, 1, 0, 1, 0, 1, 0, 1}},
        {47, 1, 1, {0, 1, 1, 1, 1, 1, 1, 1}},    {48, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {52, 1, 1, {2, 2, 2, 2, 2, 2, 2, 2}},    {59, 1, 1, {4, 8, 8, 8, 4, 8, 8, 8}},
        {60, 1, 1, {8, 8, 8, 8, 8, 8, 8, 8}},    {63, 1, 1, {8, 8, 8, 8, 8, 8, 8, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(kRates[r.row].shift, r.shift);
        EXPECT_EQ(kRates[r.row].mask, r.mask);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(kRates[r.row].step[k], r.step[k]) << k;
    }
}

using ChipVoice = ChipFixture;

// Samples advanced per output sample = ((pitch ^ 0x400) << (octave ^ 8)) / 2^18.
TEST_F(ChipVoice, PitchAndOctaveSetTheStep) {
    struct Case {
        u16 octave, pitch;
        u32 after256;  // position after 256 steps
    };
    const Case cases[] = {
        {0, 0x000, 256}, {1, 0x000, 512}, {7, 0x000, 32768}, {0xF, 0x000, 128}, {8, 0x000, 1},
        {0, 0x200, 384}, {0, 0x3FF, 511}, {0, 0x400, 0},     {0xE, 0x200, 96},  {2, 0x100, 1280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "octave " << c.octave << " pitch " << c.pitch);
        chip.Reset();
        Voice(0, 0x1000, 0, 0xFFFF, 1, u16(c.octave << 11 | c.pitch));
        KeyExecute(0);
        Samples(257);  // the key-on sample does not move
        EXPECT_EQ(chip.slots[0].position, c.after256);
    }
}

// Sample values 0x100 * (index + 1): a reverse step reads between index and
// index + 1 at 63/64, which the ramp turns into + 0xFC.
TEST_F(ChipVoice, LoopModesOverASmallLoop) {
    constexpr u32 kStart = 0x2000;
    for (u32 i = 0; i < 16; ++i) Poke16(kStart + 2 * i, u16(0x100 * (i + 1)));
    auto fwd = [](int i) { return 0x100 * (i + 1); };
    auto rev = [](int i) { return 0x100 * (i + 1) + 0xFC; };
    struct Case {
        u32 mode;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {0, {fwd(0), fwd(1), fwd(2), fwd(3), fwd(4), 0, 0, 0, 0}},
        {1, {fwd(0), fwd(1), fwd(2), fwd(3), fwd(4), fwd(2), fwd(3), fwd(4), fwd(2), fwd(3)}},
        {2, {fwd(0), fwd(1), rev(4), rev(3), rev(2), rev(4), rev(3), rev(2), rev(4)}},
        {3, {fwd(0), fwd(1), fwd(2), fwd(3), fwd(4), rev(4), rev(3), rev(2), fwd(2), fwd(3), fwd(4), rev(4), rev(3)}},
    };
    chip.Write(0x400, 15, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        chip.Reset();
        chip.Write(0x400, 15, true);
        Voice(0, kStart, 2, 5, c.mode);
        KeyExecute(0);
        out.clear();
        Samples(int(c.expect.size()) + 1);
        for (size_t k = 0; k < c.expect.size(); ++k) {
            EXPECT_EQ(out[k + 1].first, c.expect[k]) << "sample " << k;
            EXPECT_EQ(out[k + 1].second, c.expect[k]) << "sample " << k;
        }
    }
}

// Every voice's first sample leaves the chip in the output pair after the
// pass in which it was keyed on, whatever its slot.
TEST_F(ChipVoice, ImpulseLatencyIsOneSampleForEverySlot) {
    chip.Write(0x400, 15, true);
    const u32 slot[] = {0, 10, 31};
    const u16 value[] = {0x1000, 0x0200, 0x0030};
    for (int i = 0; i < 3; ++i) {
        Poke16(0x4000 + 0x100 * i, value[i]);
        Voice(slot[i], 0x4000 + 0x100 * i, 0, 8, 0);
    }
    KeyExecute(31);
    Samples(12);
    ASSERT_EQ(out.size(), 12u);
    for (size_t k = 0; k < out.size(); ++k) {
        const int expect = k == 1 ? 0x1230 : 0;
        EXPECT_EQ(out[k].first, expect) << k;
        EXPECT_EQ(out[k].second, expect) << k;
    }
}

TEST_F(ChipVoice, AttackCheck) {
    struct Case {
        u16 attack, keyScale, octave;
        bool bug;
    };
    const Case cases[] = {
        {31, 15, 0, false},                       // key scaling off
        {20, 14, 0, true},                        // 20 + 14 > 31
        {17, 0, 8, true},                         // octave -8: the negative sum counts as 15
        {16, 0, 8, false},                        // 16 + 15 is not above 31
        {31, 0, 0, false},                        // 31 + 0
        {31, 1, 0, true},   {10, 0, 0xF, false},  // octave -1: sum 255 as a byte, read as 15
        {17, 0, 0xF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attack << " " << c.keyScale << " " << c.octave);
        chip.Reset();
        Reg(0, 0, kKeyOn);
        Reg(0, 4, c.attack);
        Reg(0, 5, u16(c.keyScale << 10));
        Reg(0, 8, u16(c.octave << 11));
        EXPECT_EQ(chip.slots[0].attackBug, c.bug);
        KeyExecute(0);
        chip.Step(0);  // key on
        EXPECT_EQ(chip.slots[0].egLevel, c.bug ? 0 : 0x280);
        for (u32 a = 1; a < 32; ++a) chip.Step(a);
        // A skipped attack enters decay 1 on the first envelope step.
        EXPECT_EQ(chip.slots[0].egPhase, c.bug ? 1 : 0);
    }
}

// Attack rate 31 (row 62): the level moves on even sample numbers to
// L + floor(-(L + 1) * 8 / 16); the first sample of the chip is number 1.
TEST_F(ChipVoice, AttackFromKeyOnLevelToZero) {
    Voice(0, 0x1000, 0, 0xFFFF, 1);
    Reg(0, 5, 15 << 10);  // envelope on, key scaling off
    KeyExecute(0);
    const int expect[] = {640, 319, 319, 159, 159, 79, 79, 39, 39, 19, 19, 9, 9, 4, 4, 1, 1, 0};
    for (int k = 0; k < 18; ++k) {
        Sample();
        EXPECT_EQ(chip.slots[0].egLevel, expect[k]) << k;
        EXPECT_EQ(chip.slots[0].egPhase, 0) << k;
    }
    Sample();
    EXPECT_EQ(chip.slots[0].egPhase, 1);
}

// Release rate 30 (row 60): +8 on even sample numbers. The voice stops in the
// sample after the one whose envelope output first passes 959.
TEST_F(ChipVoice, ReleaseToSilenceStopsTheVoice) {
    Voice(0, 0x1000, 0, 0xFFFF, 1);
    Reg(0, 5, 15 << 10 | 30);
    KeyExecute(0);
    Samples(32);  // attack done by sample 17; decay rates 0 hold level 0
    ASSERT_EQ(chip.slots[0].egLevel, 0);
    ASSERT_EQ(chip.slots[0].egPhase, 2);
    Reg(0, 0, 1 << 5);  // key off, still looping
    KeyExecute(0);
    Sample();  // sample 32 (number 33): release begins, no step
    EXPECT_EQ(chip.slots[0].egPhase, 3);
    EXPECT_EQ(chip.slots[0].egLevel, 0);
    Samples(270 - 32);  // through sample 270: 119 steps
    EXPECT_EQ(chip.slots[0].egLevel, 952);
    Sample();  // 271: the 120th step
    EXPECT_EQ(chip.slots[0].egLevel, 960);
    Sample();  // 272: output 960
    EXPECT_EQ(chip.slots[0].egOut, 960);
    EXPECT_EQ(chip.slots[0].active, 1);
    Sample();  // 273: the output above 959 stops the voice
    EXPECT_EQ(chip.slots[0].active, 0);
    Samples(20);
    EXPECT_EQ(chip.slots[0].egLevel, 0x3FF);
}

TEST_F(ChipVoice, BypassedEnvelopeNeverStops) {
    Voice(0, 0x1000, 0, 0xFFFF, 1);
    Reg(0, 5, kEgBypass | 15 << 10 | 31);
    KeyExecute(0);
    Sample();
    Reg(0, 0, 1 << 5);
    KeyExecute(0);
    Samples(400);
    EXPECT_EQ(chip.slots[0].egPhase, 3);
    EXPECT_EQ(chip.slots[0].egLevel, 0x3FF);
    EXPECT_EQ(chip.slots[0].egOut, 0);
    EXPECT_EQ(chip.slots[0].active, 1);
}

// An idle voice outputs its format's XOR value while its envelope output is
// at most 959, and 0 above it.
TEST_F(ChipVoice, IdleOutputPerSampleFormat) {
    const int expect[] = {0, 0x7FFF, -0x8000, -1};
    for (u16 format = 0; format < 4; ++format) {
        SCOPED_TRACE(format);
        chip.Reset();
        out.clear();
        chip.Write(0x400, 15, true);
        Reg(0, 0, u16(format << 9));
        Reg(0, 5, kEgBypass);
        Reg(0, 11, 7 << 13);
        Samples(3);
        EXPECT_EQ(out[1].first, expect[format]);
        EXPECT_EQ(out[2].second, expect[format]);
        Reg(0, 5, 0);  // the envelope output rises to 0x3FF
        Samples(3);
        EXPECT_EQ(out[5].first, 0);
    }
}

TEST_F(ChipVoice, KeyExecuteInAnySlotAppliesToAllAtTheNextPass) {
    Reg(0, 0, kKeyOn);
    Reg(3, 0, kKeyOn);
    Sample();
    EXPECT_EQ(chip.slots[0].active, 0);
    EXPECT_EQ(chip.slots[3].egPhase, 3);
    Reg(5, 0, kKeyExecute);
    EXPECT_EQ(chip.slots[0].active, 0);
    Sample();
    EXPECT_EQ(chip.slots[0].active, 1);
    EXPECT_EQ(chip.slots[3].active, 1);
    EXPECT_EQ(chip.slots[5].active, 0);
    EXPECT_EQ(chip.slots[3].egPhase, 0);
    Reg(3, 0, kKeyExecute);  // key off for slot 3 only
    Sample();
    EXPECT_EQ(chip.slots[3].egPhase, 3);
    EXPECT_EQ(chip.slots[0].egPhase, 0);
}

// 17-bit generator: bit 16 takes bit 0 XOR bit 5, one step per slot step.
TEST_F(ChipVoice, NoiseSequence) {
    chip.Step(0);
    EXPECT_EQ(chip.noise, 0x10000u);
    for (u32 a = 1; a < 12; ++a) chip.Step(a);
    EXPECT_EQ(chip.noise, 0x20u);
    chip.Step(12);
    EXPECT_EQ(chip.noise, 0x10010u);
}

// x^17 + x^5 + 1 is primitive: the state returns to 1 after 2^17 - 1 steps and
// not before. 32 steps a sample is coprime to that period.
TEST_F(ChipVoice, NoisePeriodIsMaximal) {
    chip.Step(0);
    for (u32 a = 1; a < 32; ++a) chip.Step(a);
    for (int k = 1; k < 131071; ++k) {
        ASSERT_NE(chip.noise, 1u) << k;
        Sample();
    }
    EXPECT_EQ(chip.noise, 1u);
}

// A noise voice plays (noise & 0xFF) << 8, read in its fetch stage: after the
// pitch stage of slot 2 in its pass.
TEST_F(ChipVoice, NoiseSourceOutput) {
    chip.Write(0x400, 15, true);
    Reg(0, 0, 1 << 7);  // source 1
    Reg(0, 6, kDirect);
    Reg(0, 11, 7 << 13);
    Samples(6);
    u32 n = 1;
    auto step = [&n] { n = (((n >> 5) ^ n) & 1) << 16 | n >> 1; };
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 3; ++i) step();  // Steps 0 to 2 of sample k
        EXPECT_EQ(out[k + 1].first, i16((n & 0xFF) << 8)) << k;
        for (int i = 3; i < 32; ++i) step();
    }
}

// Slot 31 reads its modulation inputs in step 0 of the next pass, when the
// stack position is 32 or 0: offsets 40 and 33 wrap to 7 and 0, or give 39
// and 32. The inputs (sum 0x40 or -0x40) at level 15 move the read by +-32.
TEST_F(ChipVoice, ModulationReadsTheSoundStackWithWrap) {
    chip.Write(0x400, 15, true);
    for (u32 s = 0; s < 32; ++s) Reg(s, 6, kInhibit | kDirect);
    chip.Write(0x600 + 2 * 7, 0x20, true);
    chip.Write(0x600 + 2 * 0, 0x20, true);
    chip.Write(0x600 + 2 * 39, u16(-0x20), true);
    chip.Write(0x600 + 2 * 32, u16(-0x20), true);
    constexpr u32 kStart = 0x10000;
    for (int j = -64; j < 128; ++j) Poke16(u32(kStart + 2 * j), u16(j * 16));
    Voice(31, kStart, 0, 0xFFFF, 1);
    Reg(31, 6, kInhibit | kDirect);
    Reg(31, 7, 15 << 12 | 40 << 6 | 33);
    KeyExecute(31);
    Samples(12);
    for (int j = 0; j < 10; ++j) {
        const int offset = j % 2 == 0 ? j + 32 : j - 32;
        EXPECT_EQ(out[j + 1].first, offset * 16) << j;
    }
    EXPECT_EQ(chip.Read(0x600 + 2 * 39, true), 0xFFE0);
}

}  // namespace
}  // namespace chiptest
