// Effects processor: float codec, program length, and small programs run
// through the chip with CD audio as their input.
#include <bit>
#include <initializer_list>

#include "chip_fixture.h"

namespace chiptest {
namespace {

using sound::FloatDecode;
using sound::FloatEncode;

// Bits 22 down to 11 that repeat the sign bit (23), counted from the top.
int RedundantSignBits(i32 s) {
    const int sign = (s >> 23) & 1;
    int z = 0;
    while (z < 12 && ((s >> (22 - z)) & 1) == sign) ++z;
    return z;
}

// The codec keeps the sign and the 11 bits below the first bit that differs
// from it: a round trip clears the bits below those, toward minus infinity.
TEST(DspFloat, RoundTripOfEvery24BitValue) {
    for (u32 v = 0; v < (1u << 24); ++v) {
        const i32 s = sound::SignExtend(v, 24);
        const int z = RedundantSignBits(s);
        const u32 keep = z >= 11 ? 0xFFFFFFu : 0xFFFFFFu & ~((1u << (11 - z)) - 1);
        const u16 w = FloatEncode(s);
        ASSERT_EQ((w >> 11) & 15, u32(z)) << std::hex << v;
        ASSERT_EQ(FloatDecode(w), v & keep) << std::hex << v;
    }
}

// Exponents 0 to 12 are canonical; 13 to 15 decode like 12 and encode as 12.
TEST(DspFloat, RoundTripOfEveryWord) {
    for (u32 w = 0; w < 0x10000; ++w) {
        const u32 e = (w >> 11) & 15;
        const u16 canonical = e > 12 ? u16((w & 0x87FF) | 12 << 11) : u16(w);
        ASSERT_EQ(FloatEncode(sound::SignExtend(FloatDecode(u16(w)), 24)), canonical) << std::hex << w;
    }
}

TEST(DspFloat, KnownWords) {
    EXPECT_EQ(FloatDecode(0x0000), 0x400000u);  // hidden bit at exponent 0
    EXPECT_EQ(FloatDecode(0x6000), 0x000000u);  // exponent 12, no hidden bit
    EXPECT_EQ(FloatDecode(0x6001), 0x000001u);
    EXPECT_EQ(FloatDecode(0x8000), 0x800000u);  // most negative
    EXPECT_EQ(FloatDecode(0xE7FF), 0xFFFFFFu);  // -1
    EXPECT_EQ(FloatEncode(0x123500), 0x111A);
    EXPECT_EQ(FloatEncode(-1), 0xE7FF);
}

// Program step fields, in bit order from the top.
struct Op {
    u32 tra = 0, twt = 0, twa = 0, xsel = 0, ysel = 0, ira = 0, iwt = 0, iwa = 0, table = 0, mwt = 0, mrd = 0, ewt = 0,
        ewa = 0, adrl = 0, frcl = 0, shift = 0, yrl = 0, negb = 0, zero = 0, bsel = 0, coef = 0, nofl = 0, masa = 0,
        adreb = 0, nxadr = 0;
};

u64 Encode(const Op& o) {
    return u64(o.tra) << 56 | u64(o.twt) << 55 | u64(o.twa) << 48 | u64(o.xsel) << 47 | u64(o.ysel) << 45 |
           u64(o.ira) << 38 | u64(o.iwt) << 37 | u64(o.iwa) << 32 | u64(o.table) << 31 | u64(o.mwt) << 30 |
           u64(o.mrd) << 29 | u64(o.ewt) << 28 | u64(o.ewa) << 24 | u64(o.adrl) << 23 | u64(o.frcl) << 22 |
           u64(o.shift) << 20 | u64(o.yrl) << 19 | u64(o.negb) << 18 | u64(o.zero) << 17 | u64(o.bsel) << 16 |
           u64(o.coef) << 9 | u64(o.nofl) << 8 | u64(o.masa) << 2 | u64(o.adreb) << 1 | u64(o.nxadr);
}

// CD-audio pairs handed to the chip, one per output sample.
std::vector<std::pair<i16, i16>> g_cd;
size_t g_cdNext = 0;
bool CdSource(i16& left, i16& right) {
    if (g_cdNext >= g_cd.size()) return false;
    left = g_cd[g_cdNext].first;
    right = g_cd[g_cdNext].second;
    ++g_cdNext;
    return true;
}

struct ChipDsp : ChipFixture {
    ChipDsp() {
        g_cd.clear();
        g_cdNext = 0;
        chip.cdAudio = &CdSource;
    }
    void Program(std::initializer_list<Op> ops) {
        u32 step = 0;
        for (const Op& op : ops) {
            const u64 bits = Encode(op);
            for (u32 k = 0; k < 4; ++k) chip.Write(0x800 + 8 * step + 2 * k, u16(bits >> (48 - 16 * k)), true);
            ++step;
        }
    }
    void Coef(u32 n, u16 written) { chip.Write(0x700 + 2 * n, written, true); }
};

TEST_F(ChipDsp, ProgramLengthGrowsWithEachWrite) {
    const u32 base = 0x800 + 8 * 10;
    const int expect[] = {12, 13, 14, 15};
    chip.Write(base, 0x0001, true);
    EXPECT_EQ(chip.dsp.length, expect[0]);
    for (u32 k = 1; k < 4; ++k) {
        chip.Write(base + 2 * k, 0, true);
        EXPECT_EQ(chip.dsp.length, expect[k]);
    }
    chip.Reset();
    chip.Write(0x800, 0, true);
    EXPECT_EQ(chip.dsp.length, 1);

    chip.Reset();
    for (u32 w = 0; w < 512; ++w) chip.Write(0x800 + 2 * w, (w & 3) == 0 ? 0x8000 : 0, true);
    EXPECT_EQ(chip.dsp.length, 128);
}

// Y = 0x800 is one half and a shift of 1 doubles again: CD left reaches
// effect output 0 unchanged, in the sample that pulled it, and leaves the
// chip through slot 0's effect send one sample later.
TEST_F(ChipDsp, PassThroughAndCoefficientMultiply) {
    g_cd = {{0, 0}, {0, 0}, {0, 0}, {0x1235, 0x1000}, {0, 0}, {0, 0}};
    Coef(0, 0x4000);  // 0x800
    Coef(1, 0x2000);  // 0x400: a quarter
    Coef(2, 0xE000);  // 0x1C00: minus a quarter
    Program({
        {.xsel = 1, .ysel = 1, .ira = 0x30, .zero = 1, .coef = 0},
        {.ewt = 1, .ewa = 0, .shift = 1},
        {.xsel = 1, .ysel = 1, .ira = 0x31, .zero = 1, .coef = 1},
        {.ewt = 1, .ewa = 1},
        {.xsel = 1, .ysel = 1, .ira = 0x31, .zero = 1, .coef = 2},
        {.ewt = 1, .ewa = 2},
    });
    EXPECT_EQ(chip.Read(0x704, true), 0xE000);
    chip.Write(0x400, 15, true);
    Reg(0, 11, 7 << 5);  // slot 0: effect level 7, centre
    for (int p = 0; p < 6; ++p) {
        Sample();
        EXPECT_EQ(chip.dsp.effectOut[0], p == 3 ? 0x1235 : 0) << p;
        EXPECT_EQ(chip.dsp.effectOut[1], p == 3 ? 0x400 : 0) << p;
        EXPECT_EQ(chip.dsp.effectOut[2], p == 3 ? -0x400 : 0) << p;
        EXPECT_EQ(out[p].first, p == 4 ? 0x1235 : 0) << p;
    }
}

// Writes at ring address 0 + counter, reads at N + counter: the counter
// falls by one a pass, so the read finds the write N samples later. Raw
// words keep 16 bits; float words keep the 11 bits below the sign run.
TEST_F(ChipDsp, DelayLineInSoundRam) {
    for (u32 raw = 0; raw < 2; ++raw) {
        SCOPED_TRACE(raw);
        chip.Reset();
        // Silence in the ring: the float word 0x0000 decodes to 0x400000.
        for (u32 a = 0; a < 0x4000; a += 2) Poke16(a, raw ? 0x0000 : 0x6000);
        g_cd = {{0, 0}, {0, 0}, {0, 0}, {0x1235, 0}};
        g_cd.resize(12);
        g_cdNext = 0;
        Coef(0, 0x4000);
        chip.Write(0x780, 0, true);  // memAddr[0]
        chip.Write(0x782, 5, true);  // memAddr[1]: five samples back
        Program({
            {.xsel = 1, .ysel = 1, .ira = 0x30, .zero = 1},
            {.mwt = 1, .shift = 1, .nofl = raw, .masa = 0},
            {.mrd = 1, .nofl = raw, .masa = 1},
            {},
            {.iwt = 1, .iwa = 0},
            {.xsel = 1, .ysel = 1, .ira = 0x00, .zero = 1},
            {.ewt = 1, .ewa = 2, .shift = 1},
        });
        for (int p = 0; p < 12; ++p) {
            Sample();
            EXPECT_EQ(chip.dsp.effectOut[2], p == 8 ? (raw ? 0x1235 : 0x1234) : 0) << p;
        }
        // Written in the fourth pass, counter 0xFFFC: word 0x1FFC of the ring.
        EXPECT_EQ(Peek16(2 * 0x1FFC), raw ? 0x1235 : 0x111A);
    }
}

// A read lands during the next step, after that step's input write: the
// first step after the request still moves the old value.
TEST_F(ChipDsp, MemoryReadTakesTwoSteps) {
    Poke16(0x200, 0x4321);
    chip.Write(0x780, 0x100, true);
    Program({
        {.table = 1, .mrd = 1, .nofl = 1, .masa = 0},
        {.iwt = 1, .iwa = 0},
        {.iwt = 1, .iwa = 1},
    });
    Sample();
    EXPECT_EQ(chip.Read(0xE02, true), 0x0000);
    EXPECT_EQ(chip.Read(0xE06, true), 0x4321);
    EXPECT_EQ(chip.Read(0xE04, true), 0x0000);
    EXPECT_EQ(chip.dsp.memIn[1], 0x432100);
}

// The input register is 24 bits: two full-scale sends into one mix input
// (0xFFFE0 << 4) wrap to -0x200 instead of reaching 2^24.
TEST_F(ChipDsp, MixInputIsCutTo24Bits) {
    chip.dsp.mixIn[5] = chip.dsp.mixIn[0x15] = 2 * 0x7FFF0;
    Coef(0, 0x4000);
    Program({
        {.xsel = 1, .ysel = 1, .ira = 0x25, .zero = 1},
        {.ewt = 1, .ewa = 3, .shift = 1},
    });
    Samples(2);
    EXPECT_EQ(chip.dsp.effectOut[3], -2);
}

// 0x7FFFFF * 4095 needs 35 bits: 0x7FF7FF001 >> 12 = 0x7FF7FF.
TEST_F(ChipDsp, ProductsUse64Bits) {
    for (u32 i = 0; i < 128; ++i) {
        chip.Write(0xC00 + 4 * i, 0xFF, true);
        chip.Write(0xC02 + 4 * i, 0x7FFF, true);
    }
    Coef(1, 0x7FF8);  // 0xFFF
    Program({
        {.ysel = 1, .zero = 1, .coef = 1},
        {.ewt = 1, .ewa = 4},
    });
    Sample();
    EXPECT_EQ(chip.dsp.effectOut[4], 0x7FF7);
}

// T = 0x7FFFFF: T/2 + T*4095/4096 = 0x3FFFFF + 0x7FF7FF = 0xBFF7FE in the
// 26-bit accumulator; shifts 0 and 1 clamp, 2 and 3 wrap to 24 bits.
TEST_F(ChipDsp, ShiftClampsOrWraps) {
    const int expect[] = {0x7FFF, 0x7FFF, 0x7FEF, -0x4009};
    for (u32 shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        chip.Reset();
        for (u32 i = 0; i < 128; ++i) {
            chip.Write(0xC00 + 4 * i, 0xFF, true);
            chip.Write(0xC02 + 4 * i, 0x7FFF, true);
        }
        Coef(0, 0x4000);
        Coef(1, 0x7FF8);
        Program({
            {.ysel = 1, .zero = 1, .coef = 0},
            {.ysel = 1, .bsel = 1, .coef = 1},
            {.ewt = 1, .ewa = 5, .shift = shift},
        });
        Sample();
        EXPECT_EQ(chip.dsp.effectOut[5], expect[shift]);
    }
}

TEST_F(ChipDsp, EmptyProgramRunsNothing) {
    chip.Write(0xEC0, 0x1234, true);
    chip.Write(0xC02, 0x0100, true);
    Samples(3);
    EXPECT_EQ(chip.dsp.length, 0);
    EXPECT_EQ(chip.dsp.effectOut[0], 0x1234);
    EXPECT_EQ(chip.dsp.acc, 0);
    EXPECT_EQ(chip.dsp.decCount, u16(-3));  // passes still count
}

}  // namespace
}  // namespace chiptest
