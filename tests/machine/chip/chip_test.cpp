// Sound chip mixer, output, timers, interrupt controllers, DMA, register
// window, reset and save-state section.
#include <cstring>

#include "chip_fixture.h"

namespace chiptest {
namespace {

using ChipMixer = ChipFixture;

// A voice playing a constant 0x4000 through the direct send.
TEST_F(ChipMixer, MasterVolumeLevelAndPan) {
    // Both volumes and the pan are raw register values: master is 4 bits, level 3 bits and pan 5
    // bits, where bit 4 picks the side that is turned down.
    struct Case {
        u16 master, level, pan;
        int left, right;
    };
    // Level 7 and master 15 pass the voice unchanged. A level step halves it, so level 1 gives
    // 0x4000 >> 6 = 0x100, but level 0 is silence, not one more halving. Master and pan move in
    // half steps: an even count of steps halves per pair, and an odd one adds a factor of 3/4, so
    // pan 3 gives 0x2000 * 3/4 = 0x1800. Pan 0x0F mutes the left side and 0x1F the right.
    const Case cases[] = {
        {15, 7, 0x00, 0x4000, 0x4000}, {15, 7, 0x0F, 0, 0x4000},
        {15, 7, 0x1F, 0x4000, 0},      {15, 7, 0x02, 0x2000, 0x4000},
        {15, 7, 0x03, 0x1800, 0x4000}, {15, 7, 0x12, 0x4000, 0x2000},
        {15, 6, 0x00, 0x2000, 0x2000}, {15, 1, 0x00, 0x100, 0x100},
        {15, 0, 0x00, 0, 0},           {14, 7, 0x00, 0x3000, 0x3000},
        {13, 7, 0x00, 0x2000, 0x2000}, {12, 7, 0x00, 0x1800, 0x1800},
        {1, 7, 0x00, 0x80, 0x80},      {0, 7, 0x00, 0, 0},
    };
    // A constant waveform makes the result independent of the play position, so each expected
    // value is pure gain. The words survive the Reset in the loop, so they are written once.
    for (u32 i = 0; i < 0x100; ++i) Poke16(0x1000 + 2 * i, 0x4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.master << " " << c.level << " " << c.pan);
        chip.Reset();
        out.clear();
        chip.Write(0x400, c.master, true);
        Voice(0, 0x1000, 0, 0x80, 1);
        // Direct level sits in bits 13-15 and pan in bits 8-12: level 7 with pan 0x0F writes
        // 0xEF00.
        Reg(0, 11, u16(c.level << 13 | c.pan << 8));
        KeyExecute(0);
        Samples(3);
        // out was cleared for this case, so index 2 is the third sample after the key-on; the
        // first two are left unchecked.
        EXPECT_EQ(out[2].first, c.left);
        EXPECT_EQ(out[2].second, c.right);
    }
}

// Two voices of the given value each. With wide output the sum is shifted
// left 2 and then clipped, so a loud sample saturates instead of wrapping.
TEST_F(ChipMixer, ClippingBeforeAndAfterTheWideShift) {
    struct Case {
        bool wide;
        i16 each;
        int expect;
    };
    // Worked sums: 2 * 0x7000 = 0xE000 clips to 0x7FFF. Wide, 2 * 0x0800 = 0x1000 becomes 0x4000,
    // while 2 * 0x1800 = 0x3000 becomes 0xC000 and clips; kept as 16 bits it would turn negative.
    const Case cases[] = {
        {false, 0x3000, 0x6000}, {false, 0x7000, 0x7FFF},  {false, -0x7000, -0x8000}, {true, 0x0800, 0x4000},
        {true, 0x1800, 0x7FFF},  {true, -0x1800, -0x8000}, {true, -0x0400, -0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wide << " " << c.each);
        chip.Reset();
        out.clear();
        for (u32 i = 0; i < 0x100; ++i) Poke16(0x1000 + 2 * i, u16(c.each));
        chip.Write(0x400, u16((c.wide ? 0x100 : 0) | 15), true);
        Voice(0, 0x1000, 0, 0x80, 1);
        Voice(1, 0x1000, 0, 0x80, 1);
        // One execute starts both voices, since each already has its key bit set; that is why the
        // expected sums hold twice the value.
        KeyExecute(1);
        Samples(3);
        EXPECT_EQ(out[2].first, c.expect);
        EXPECT_EQ(chip.lastRight, c.expect);
    }
}

// The CD pair pulled at the end of one output sample is mixed through slots
// 16 (left, pan 0x1F) and 17 (right, pan 0x0F) into the next one.
TEST_F(ChipMixer, CdAudioReachesTheOutputOneSampleLater) {
    // Static so that the lambda can count without a capture, and zeroed by hand because a static
    // keeps its value if the test runs again in the same process.
    static int calls;
    calls = 0;
    chip.cdAudio = [](i16& l, i16& r) {
        ++calls;
        // From the fifth call on the source reports no data and leaves l and r untouched; the chip
        // must then mix silence, not repeat the fourth pair.
        if (calls > 4) return false;
        l = i16(100 * calls);
        r = i16(-7 * calls);
        return true;
    };
    chip.Write(0x400, 15, true);
    // The effect return uses the low byte of register 11: level in bits 5-7, pan in bits 0-4. The
    // two opposite pans keep the channels apart, so a swapped or leaking side would show up.
    Reg(16, 11, 7 << 5 | 0x1F);
    Reg(17, 11, 7 << 5 | 0x0F);
    Samples(7);
    // The first sample is silent because the first pair is pulled at its end. Pair 4 therefore
    // leaves in the fifth sample, followed by zeros.
    const std::pair<int, int> expect[] = {{0, 0}, {100, -7}, {200, -14}, {300, -21}, {400, -28}, {0, 0}, {0, 0}};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], expect[k]) << k;
    EXPECT_EQ(chip.dsp.extIn[0], 0);
}

using ChipTimers = ChipFixture;

// After a start value is written the first tick loads it, and the interrupt
// comes on tick 0x100 - start, ticks falling on multiples of 2^prescale.
TEST_F(ChipTimers, FirstInterruptSample) {
    struct Case {
        u32 timer;
        u16 prescale, start;
        int fires;  // sample end, counted from 1
    };
    // The expected sample is (0x100 - start) * 2^prescale: 3 * 1 = 3, 1 * 1 = 1, 3 * 2 = 6, 2 * 4
    // = 8 and 1 * 128 = 128.
    const Case cases[] = {
        {0, 0, 0xFD, 3}, {0, 0, 0xFF, 1}, {1, 1, 0xFD, 6}, {2, 2, 0xFE, 8}, {0, 7, 0xFF, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timer << " " << c.prescale << " " << c.start);
        chip.Reset();
        // The three timers are interrupt sources 6, 7 and 8, in order.
        const u16 bit = u16(1 << (6 + c.timer));
        chip.Write(0x418 + 2 * c.timer, u16(c.prescale << 8 | c.start), true);
        // Checking every earlier sample catches an interrupt that comes too soon, which a single
        // look at the end would miss.
        for (int k = 1; k < c.fires; ++k) {
            Sample();
            ASSERT_EQ(chip.soundIrqPending & bit, 0) << k;
        }
        Sample();
        // The event is latched in both controllers, although neither has the source enabled here:
        // pending bits do not depend on the enable masks.
        EXPECT_EQ(chip.soundIrqPending & bit, bit);
        EXPECT_EQ(chip.mainIrqPending & bit, bit);
    }
}

// The start value applies to the first round alone. After the first interrupt the counter runs
// through all 256 values, so the next one comes 256 samples later, not 3.
TEST_F(ChipTimers, TimerRepeatsEvery256Ticks) {
    chip.Write(0x418, 0xFD, true);
    Samples(3);
    ASSERT_TRUE(chip.soundIrqPending & 0x40);
    // The pending bit stays set until it is acknowledged here; without this write the check after
    // 255 samples would see the old interrupt.
    chip.Write(0x422, 0x40, true);
    Samples(255);
    EXPECT_FALSE(chip.soundIrqPending & 0x40);
    Sample();
    EXPECT_TRUE(chip.soundIrqPending & 0x40);
}

using ChipInterrupts = ChipFixture;

// l0, l1 and l2 are the three level registers. Bit n of each supplies one bit of the level of
// source n, with l0 the lowest, so a source's level is l0 + 2 * l1 + 4 * l2 taken at its bit.
struct LevelCase {
    u16 pending, enable;
    u8 l0, l1, l2;
    int level;
};

// The highest 3-bit level among pending enabled sources; sources 8 to 10
// use the level bits of source 7.
TEST_F(ChipInterrupts, M68kLevelEncoding) {
    // In the third case source 6 has level 1 + 2 = 3 and source 5 has level 4, so 4 wins although
    // its source number is lower. Source 10 with l0 = 0x80 takes bit 7 and gets level 1. Enable
    // 0x07BF masks source 6, which leaves level 0.
    const LevelCase cases[] = {
        {0x0040, 0x07FF, 0x40, 0x40, 0x00, 3}, {0x0040, 0x07FF, 0x00, 0x00, 0x40, 4},
        {0x0060, 0x07FF, 0x40, 0x40, 0x20, 4}, {0x0060, 0x07FF, 0x20, 0x40, 0x60, 6},
        {0x0060, 0x07FF, 0x60, 0x60, 0x60, 7}, {0x0400, 0x07FF, 0x80, 0x00, 0x00, 1},
        {0x0100, 0x07FF, 0x00, 0x80, 0x80, 6}, {0x0040, 0x07BF, 0x40, 0x40, 0x40, 0},
        {0x0040, 0x07FF, 0x00, 0x00, 0x00, 0}, {0x0010, 0x0010, 0x10, 0x00, 0x10, 5},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pending << " " << c.enable);
        chip.Reset();
        chip.Write(0x424, c.l0, true);
        chip.Write(0x426, c.l1, true);
        chip.Write(0x428, c.l2, true);
        // The pending bits are set directly, which sends nothing. The enable write below then has
        // to work out the level by itself and send it exactly once.
        chip.soundIrqPending = c.pending;
        levels.clear();
        chip.Write(0x41E, c.enable, true);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0], c.level);
        EXPECT_EQ(chip.m68kLevel, c.level);
    }
}

// The level is sent at each sample end even when it has not changed, hence three equal entries;
// acknowledging the source sends the new level at once, without waiting for a sample. Source 10
// borrows bit 7 of the level registers, so 0x80 in the middle one gives level 2.
TEST_F(ChipInterrupts, EverySampleEndSendsTheLevel) {
    chip.Write(0x424, 0x00, true);
    chip.Write(0x426, 0x80, true);
    chip.Write(0x41E, 1 << 10, true);
    levels.clear();
    Samples(3);
    EXPECT_EQ(levels, (std::vector<int>{2, 2, 2}));
    chip.Write(0x422, 1 << 10, true);
    EXPECT_EQ(levels.back(), 0);
}

TEST_F(ChipInterrupts, ScuLine) {
    // For this controller 0x42A is the enable mask, 0x42C sets pending bits and 0x42E clears them.
    // Each of the three writes updates the line.
    chip.Write(0x42A, 0x0020, true);
    EXPECT_EQ(lines.back(), false);
    chip.Write(0x42C, 0x0020, true);
    EXPECT_EQ(chip.mainIrqPending, 0x20);
    EXPECT_EQ(lines.back(), true);
    chip.Write(0x42E, 0x0020, true);
    EXPECT_EQ(chip.mainIrqPending, 0);
    EXPECT_EQ(lines.back(), false);

    // A source raises the line only when it sets an enabled bit.
    chip.Write(0x42A, 1 << 10, true);
    lines.clear();
    Samples(3);
    // Source 10 fires in all three samples, but its bit is still pending after the first, so the
    // line is reported once. The 68000 level, by contrast, is sent every sample.
    EXPECT_EQ(lines, (std::vector<bool>{true}));
}

// Byte writes carry their byte in the low bits; an even offset is bits 8-15.
TEST_F(ChipInterrupts, ByteWritesClearOneHalf) {
    chip.Write(0x420, 0x0020, true);
    Sample();  // source 10
    ASSERT_EQ(chip.soundIrqPending, 0x0420);
    EXPECT_EQ(chip.Read(0x420, false), 0x04);
    EXPECT_EQ(chip.Read(0x421, false), 0x20);
    // An odd offset reaches bits 0-7, so this clears source 5 and leaves source 10; the even
    // offset below does the reverse, its value 0x04 standing for 0x0400.
    chip.Write(0x423, 0x20, false);
    EXPECT_EQ(chip.soundIrqPending, 0x0400);
    chip.Write(0x422, 0x04, false);
    EXPECT_EQ(chip.soundIrqPending, 0x0000);

    chip.Write(0x42A, 0x0420, true);
    chip.Write(0x42C, 0x0020, true);
    // Bit 10 was latched by the sample above, before this controller enabled it; the write to
    // 0x42C added bit 5.
    EXPECT_EQ(chip.mainIrqPending, 0x0420);
    EXPECT_EQ(lines.back(), true);
    chip.Write(0x42F, 0x20, false);
    EXPECT_EQ(chip.mainIrqPending, 0x0400);
    // The line stays up while any enabled bit is still pending, and drops with the last one.
    EXPECT_EQ(lines.back(), true);
    chip.Write(0x42E, 0x04, false);
    EXPECT_EQ(chip.mainIrqPending, 0x0000);
    EXPECT_EQ(lines.back(), false);

    // Enable registers merge a byte; a high byte alone leaves 0x420 alone.
    chip.Write(0x41E, 0x0123, true);
    chip.Write(0x41F, 0x45, false);
    EXPECT_EQ(chip.soundIrqEnable, 0x0145);
    chip.Write(0x420, 0x00, false);
    chip.Write(0x421, 0x20, false);
    EXPECT_EQ(chip.soundIrqPending, 0x0020);
    chip.Write(0x420, 0xFF, false);
    EXPECT_EQ(chip.soundIrqPending, 0x0020);
}

// Reset has to call both outputs itself: a receiver that was told level 1 and line on would
// otherwise hold them after the chip has forgotten the cause. The two ASSERTs prove that both were
// active beforehand.
TEST_F(ChipInterrupts, ResetDropsBothOutputs) {
    chip.Write(0x424, 0x20, true);
    chip.Write(0x41E, 0x20, true);
    chip.Write(0x42A, 0x20, true);
    chip.Write(0x420, 0x20, true);
    chip.Write(0x42C, 0x20, true);
    ASSERT_EQ(levels.back(), 1);
    ASSERT_EQ(lines.back(), true);
    // An arbitrary mark, different from anything Reset sets, to show that this field is left alone
    // while egLevel beside it goes back to 0x3FF.
    chip.slots[4].egOut = 0x123;
    chip.Reset();
    EXPECT_EQ(levels.back(), 0);
    EXPECT_EQ(lines.back(), false);
    EXPECT_EQ(chip.slots[4].egOut, 0x123);  // kept across a reset
    EXPECT_EQ(chip.slots[4].egLevel, 0x3FF);
    EXPECT_EQ(chip.slots[4].pitchBase, 0x400);
    EXPECT_EQ(chip.dsp.step, 104);
    EXPECT_EQ(chip.noise, 1u);
}

using ChipDma = ChipFixture;

// The address is split: its low 16 bits go to 0x412 and bits 16-19 to the top of 0x414, above the
// register offset, so 0x11000 writes 0x1000 and 0x1000 | reg. reg must stay below 0x1000. The
// write to 0x416 comes last because its execute bit runs the whole transfer before the call
// returns. length is in bytes.
void StartDma(Chip& chip, u32 mem, u32 reg, u32 length, u16 flags) {
    chip.Write(0x412, u16(mem), true);
    chip.Write(0x414, u16((mem >> 16) << 12 | reg), true);
    chip.Write(0x416, u16(flags | length), true);
}

// Control bits of 0x416, above the length: start, direction (registers to memory when set) and
// gate, which stores zeros in place of the data.
constexpr u16 kExecute = 0x1000, kToMemory = 0x2000, kGate = 0x4000;

TEST_F(ChipDma, MemoryToRegistersThenSourceFour) {
    const u16 words[] = {0x0123, 0x4567, 0x89AB, 0xCDEF};
    for (u32 i = 0; i < 4; ++i) Poke16(0x11000 + 2 * i, words[i]);
    chip.Write(0x42A, 0x10, true);
    chip.Write(0x41E, 0x10, true);
    chip.Write(0x428, 0x10, true);
    lines.clear();
    levels.clear();
    StartDma(chip, 0x11000, 0x000, 8, kExecute);
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(chip.Read(2 * r, true), words[r]) << r;
    // Proof that the words went through the real register decoding: the low 4 bits of 0x0123 are
    // the top of the start address and 0x4567 is the rest.
    EXPECT_EQ(chip.slots[0].start, 0x34567u);
    EXPECT_EQ(chip.dmaExecute, false);
    EXPECT_EQ(chip.soundIrqPending, 0x10);
    EXPECT_EQ(levels, (std::vector<int>{4}));
    EXPECT_EQ(lines, (std::vector<bool>{true, true}));  // the bit, then once more
    // Both addresses are left just past the last word moved: 4 words are 8 bytes.
    EXPECT_EQ(chip.dmaMemAddress, 0x11008u);
    EXPECT_EQ(chip.dmaRegAddress, 0x008);
}

TEST_F(ChipDma, RegistersToMemory) {
    // Register 0x404 reads 0x0900 whatever is written to it, so it serves as a known source word;
    // length 2 is a single word.
    StartDma(chip, 0x2000, 0x404, 2, kExecute | kToMemory);
    EXPECT_EQ(Peek16(0x2000), 0x0900);
    EXPECT_EQ(Peek16(0x2002), 0x0000);
}

// A length of 0 moves 32,768 words, gated or not.
TEST_F(ChipDma, LengthZeroMeans32768Words) {
    // Filling with ones makes any write visible. The gated transfer must zero exactly 0x10000
    // bytes, so the words just before and just after the block keep 0xFFFF.
    std::fill(ram.begin(), ram.end(), 0xFF);
    StartDma(chip, 0x10000, 0, 0, kExecute | kToMemory | kGate);
    EXPECT_EQ(Peek16(0x0FFFE), 0xFFFF);
    for (u32 a = 0x10000; a < 0x20000; a += 2) ASSERT_EQ(Peek16(a), 0) << std::hex << a;
    EXPECT_EQ(Peek16(0x20000), 0xFFFF);
    EXPECT_EQ(chip.dmaMemAddress, 0x20000u);

    // Ungated, the register window's image repeats every 4 KiB.
    chip.Write(0x600, 0xBEEF, true);
    StartDma(chip, 0x40000, 0, 0, kExecute | kToMemory);
    // 0x10000 bytes hold 16 images of the 0x1000-byte window. Finding both marker words in each
    // one shows that the register address wraps instead of running past the window.
    for (u32 k = 0; k < 16; ++k) {
        ASSERT_EQ(Peek16(0x40000 + 0x1000 * k + 0x404), 0x0900) << k;
        ASSERT_EQ(Peek16(0x40000 + 0x1000 * k + 0x600), 0xBEEF) << k;
    }
    EXPECT_EQ(Peek16(0x50000), 0xFFFF);
}

// Words aimed at the DMA's own registers would restart it with a new length
// and address; a transfer never writes them, so it ends after its length.
TEST_F(ChipDma, DmaOntoItsOwnRegistersEnds) {
    // From 0x410 on, the words land on 0x410, 0x412, 0x414, 0x416 and 0x418. If obeyed, the middle
    // three would set a new address and restart with length 0x0FFE. Instead the five words run out
    // normally, with memory at 0x6000 + 10 = 0x600A and registers at 0x41A.
    const u16 words[] = {0x0000, 0x3000, 0x0000, kExecute | 0x0FFE, 0x0007};
    for (u32 i = 0; i < 5; ++i) Poke16(0x6000 + 2 * i, words[i]);
    chip.Write(0x42A, 0x10, true);
    lines.clear();
    StartDma(chip, 0x6000, 0x410, 10, kExecute);
    EXPECT_EQ(chip.dmaExecute, false);
    EXPECT_EQ(chip.dmaLength, 0);
    EXPECT_EQ(chip.dmaMemAddress, 0x600Au);
    EXPECT_EQ(chip.dmaRegAddress, 0x41A);
    EXPECT_EQ(chip.Read(0x416, true), 0);
    EXPECT_EQ(chip.timers[0].startValue, 7);  // 0x418 is written as usual
    EXPECT_EQ(lines, (std::vector<bool>{true, true}));
}

using ChipRegisters = ChipFixture;

TEST_F(ChipRegisters, ReadBackPerOffset) {
    struct Case {
        u32 offset;
        u16 write;
        u16 read;
    };
    // The read column shows which bits exist: slot register 6 keeps 12 bits, and 0x700 drops the
    // low 3, so 0x1234 reads 0x1230. Values wider than 16 bits are split, with the low bits at the
    // first offset and the top 16 at the next: 0xC00 keeps 8 bits and 0xE80 keeps 4. The chip is
    // not reset between cases, so neighbouring writes add up for the checks after the loop.
    const Case cases[] = {
        {0x000, 0x07FF, 0x07FF}, {0x002, 0xFFFF, 0xFFFF}, {0x00C, 0xFFFF, 0x0FFF}, {0x014, 0xFFFF, 0x00FF},
        {0x018, 0xFFFF, 0x0000}, {0x03E, 0xFFFF, 0x0000}, {0x3F6, 0xABCD, 0xABCD}, {0x400, 0x030F, 0x0000},
        {0x402, 0xFFFF, 0x0000}, {0x404, 0x1234, 0x0900}, {0x412, 0xFFFF, 0x0000}, {0x418, 0xFFFF, 0x0000},
        {0x41E, 0xFFFF, 0x07FF}, {0x422, 0x0000, 0x0000}, {0x424, 0x12FF, 0x00FF}, {0x428, 0x0081, 0x0081},
        {0x42A, 0xFFFF, 0x07FF}, {0x430, 0xFFFF, 0x0000}, {0x500, 0xFFFF, 0x0000}, {0x600, 0xBEEF, 0xBEEF},
        {0x67E, 0x1357, 0x1357}, {0x680, 0xFFFF, 0x0000}, {0x700, 0x1234, 0x1230}, {0x77E, 0xFFFF, 0xFFF8},
        {0x780, 0xABCD, 0xABCD}, {0x7C0, 0xFFFF, 0x0000}, {0x800, 0x1111, 0x1111}, {0x806, 0x4444, 0x4444},
        {0xBFE, 0x5555, 0x5555}, {0xC00, 0xABCD, 0x00CD}, {0xC02, 0x8001, 0x8001}, {0xE00, 0x1234, 0x0034},
        {0xE7E, 0x7654, 0x7654}, {0xE80, 0xFFFF, 0x000F}, {0xE82, 0x1234, 0x1234}, {0xEC0, 0x8000, 0x8000},
        {0xEE2, 0x1111, 0x1111}, {0xEE4, 0xFFFF, 0x0000}, {0xF00, 0xFFFF, 0x0000}, {0xFFE, 0xFFFF, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset);
        chip.Write(c.offset, c.write, true);
        EXPECT_EQ(chip.Read(c.offset, true), c.read);
        EXPECT_EQ(chip.Read(c.offset, false), c.read >> 8);
        EXPECT_EQ(chip.Read(c.offset + 1, false), c.read & 0xFF);
    }
    EXPECT_EQ(chip.dsp.temp[0], -0x7FFE33);  // 0x8001CD sign-extended
    // A program step is four words with the first offset highest: 0x800 fills the top word, 0x806
    // the bottom one, and the two between were never written.
    EXPECT_EQ(chip.dsp.program[0], 0x1111000000004444u);
}

TEST_F(ChipRegisters, MonitorAndDmaStatus) {
    chip.slots[3].egOut = 0x3E0;
    chip.slots[3].egPhase = 2;
    chip.slots[3].position = 0x5000;
    chip.Write(0x408, 3 << 11, true);
    // The monitored slot is chosen by bits 11 and up. The answer packs the envelope as 0x3E0 >> 5
    // = 0x1F, the phase 2 from bit 5, and the position as 0x5000 >> 12 = 5 from bit 7.
    EXPECT_EQ(chip.Read(0x408, true), 0x1F | 2 << 5 | 5 << 7);
    // Without the execute bit nothing is transferred, so the direction and gate flags can be read
    // back as written.
    chip.Write(0x416, kToMemory | kGate, true);
    EXPECT_EQ(chip.Read(0x416, true), kToMemory | kGate);
    EXPECT_EQ(chip.Read(0x417, false), 0);
}

// Byte writes into slot, stack and effects registers merge into the word.
TEST_F(ChipRegisters, ByteWritesMerge) {
    chip.Write(0x003, 0x12, false);
    chip.Write(0x002, 0x34, false);
    EXPECT_EQ(chip.slots[0].start, 0x3412u);
    chip.Write(0x702, 0xFFF8, true);
    chip.Write(0x703, 0x00, false);
    EXPECT_EQ(chip.Read(0x702, true), 0xFF00);
    // Offset 0x801 is the low byte of the step's top word, so it lands in bits 48-55.
    chip.Write(0x801, 0xAB, false);
    EXPECT_EQ(chip.dsp.program[0], 0x00AB000000000000u);
    chip.Write(0x400, 0x01, false);  // high half: wide output only
    chip.Write(0x401, 0x0C, false);
    EXPECT_TRUE(chip.wideOutput);
    EXPECT_EQ(chip.masterVolume, 12u);
    chip.Write(0x400, 0x00, false);
    EXPECT_FALSE(chip.wideOutput);
    EXPECT_EQ(chip.masterVolume, 12u);
}

// A busy chip: voices with LFOs and modulation, an effects program with ring
// memory, timers and pending interrupts.
struct ChipSaveState : ChipFixture {
    void Busy() {
        // A varied pattern, so that a voice reading from a wrong position gives different samples.
        // Slot s starts at 0x20000 + 0x200 * s (the 2 in register 0 is the top of that address),
        // so the last one, at 0x23E00, is still inside the filled 0x4000 bytes.
        for (u32 i = 0; i < 0x4000; ++i) ram[0x20000 + i] = u8(i * 7 + (i >> 5));
        chip.Write(0x400, 15, true);
        for (u32 s = 0; s < 32; ++s) {
            Reg(s, 0, u16(kKeyOn | (s & 3) << 5 | (s == 9 ? 1 << 7 : 0) | 2));
            Reg(s, 1, u16(0x0000 + 0x200 * s));
            Reg(s, 2, u16(4 + s));
            Reg(s, 3, u16(0x80 + 3 * s));
            Reg(s, 4, u16(s | 9 << 6 | 4 << 11));
            Reg(s, 5, u16(12 | 1 << 5 | 4 << 10));
            Reg(s, 6, u16(s * 3));
            Reg(s, 7, s % 4 == 1 ? u16(6 << 12 | 7 << 6 | 40) : 0);
            Reg(s, 8, u16(((s * 37) & 0x7FF) | ((s % 5) << 11)));
            Reg(s, 9, u16(s % 8 | (s % 4) << 3 | 3 << 5 | (s % 4) << 8 | 20 << 10));
            Reg(s, 10, u16((s & 7) | (s & 15) << 3));
            Reg(s, 11, u16(0xE0 | s | 0x6000 | s << 8));
        }
        // 64 words make 16 steps of the effects program.
        for (u32 w = 0; w < 64; ++w) chip.Write(0x800 + 2 * w, u16(0x1357 * (w + 1) ^ (w << 9)), true);
        chip.Write(0x702, 0x2340, true);
        chip.Write(0x418, 0x0180, true);
        chip.Write(0x41E, 0x07FF, true);
        // Keys on all 32 voices together, so it must follow the register setup above.
        KeyExecute(0);
    }
};

TEST_F(ChipSaveState, RoundTripIsByteIdenticalAndContinuesIdentically) {
    Busy();
    Samples(300);
    std::vector<u8> first;
    Archive save{&first, 0, true, true};
    chip.Serialize(save);
    // Pins the layout: adding or resizing a saved field changes this number, and the byte offsets
    // used in LoadMasksOutOfRangeFields must then be worked out again.
    EXPECT_EQ(first.size(), 42253u);
    // The effects record's pointer slot is written as zeros.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(first[4 + 32 * 144 + 0x820 + i], 0) << i;

    // Sound RAM is not part of the chip's section, so the second chip needs a copy taken at the
    // moment of the save. It has to be a separate copy, since both chips go on writing to their
    // own.
    std::vector<u8> ramCopy = ram;
    Chip other(ramCopy.data());
    std::vector<std::pair<int, int>> otherOut;
    other.sampleSink = [&](i16 l, i16 r) { otherOut.emplace_back(l, r); };
    Archive load{&first, 0, false, true};
    other.Serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.pos, first.size());
    // The pointer cannot come from the saved zeros; loading has to leave the chip attached to its
    // own RAM.
    EXPECT_EQ(other.dsp.ram, ramCopy.data());

    std::vector<u8> second;
    Archive again{&second, 0, true, true};
    other.Serialize(again);
    EXPECT_EQ(second, first);

    out.clear();
    for (int k = 0; k < 500; ++k) {
        for (u32 a = 0; a < 32; ++a) {
            chip.Step(a);
            other.Step(a);
        }
    }
    EXPECT_EQ(otherOut, out);
    EXPECT_EQ(ramCopy, ram);
    // Two silent chips would also compare equal, so the run must contain at least one nonzero
    // sample.
    bool anySound = false;
    for (auto& p : out) anySound |= p.first != 0;
    EXPECT_TRUE(anySound);
}

// Fields that index tables, bound loops or set shifts come back into range.
TEST_F(ChipSaveState, LoadMasksOutOfRangeFields) {
    Busy();
    Samples(10);
    std::vector<u8> bytes;
    Archive save{&bytes, 0, true, true};
    chip.Serialize(save);
    // Offsets into the saved bytes: a 4-byte tag, then 144 bytes for each of the 32 slots, then
    // the effects record. They follow the layout by hand and must move with it.
    auto slot = [](u32 s, u32 field) { return 4 + 144 * s + field; };
    const u32 dsp = 4 + 32 * 144;
    bytes[slot(0, 0x43)] = 0xFF;                  // octave
    bytes[slot(1, 0x3D)] = 0xFF;                  // modLevel
    std::memset(&bytes[slot(2, 0x8C)], 0xFF, 4);  // attenuation
    bytes[slot(3, 0x59)] = 0xFF;                  // dspSendSelect
    bytes[slot(4, 0x5F)] = 0xFF;                  // egPhase
    bytes[slot(5, 0x54)] = 0xFF;                  // ampLfoDepth
    bytes[slot(6, 0x00)] = 0x77;                  // index
    bytes[dsp + 0x7E6] = 200;                     // step
    bytes[dsp + 0x7F0] = 250;                     // length
    bytes[dsp + 0x808] = 0xFF;                    // mixBank
    const u32 rest = dsp + 2088 + 128;
    std::memset(&bytes[rest], 0xFF, 4);        // stackPos
    bytes[rest + 4 + 1 + 1 + 4 + 1 + 1] = 99;  // monitorSlot
    bytes[rest + 13] = 0xFF;                   // timer A prescale
    const u32 dmaLength = rest + 13 + 72 + 8 + 3 + 1 + 3 + 4 + 2;
    // An odd byte count, which no register write in these tests produces; loading must make it
    // even again.
    bytes[dmaLength] = 0x03;
    const u32 mixLeft = dmaLength + 2 + 8 + 4;
    // Three 0xFF bytes and then 0x7F, lowest byte first.
    std::memset(&bytes[mixLeft], 0xFF, 3);
    bytes[mixLeft + 3] = 0x7F;  // INT32_MAX: one more send would overflow

    Archive load{&bytes, 0, false, true};
    chip.Serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(chip.slots[0].octave, 15);
    EXPECT_EQ(chip.slots[1].modLevel, 15);
    EXPECT_EQ(chip.slots[2].attenuation, 0x3FFu);
    EXPECT_EQ(chip.slots[3].dspSendSelect, 15);
    EXPECT_EQ(chip.slots[4].egPhase, 3);
    EXPECT_EQ(chip.slots[5].ampLfoDepth, 7);
    // The index is restored from the slot's place in the array, not taken from the saved 0x77.
    EXPECT_EQ(chip.slots[6].index, 6u);
    EXPECT_EQ(chip.dsp.step, 200 & 127);
    // The length is clamped, not masked: 128 is a valid value, and masking 250 with 127 would give
    // 122.
    EXPECT_EQ(chip.dsp.length, 128);
    EXPECT_EQ(chip.dsp.mixBank, 0x10);
    EXPECT_EQ(chip.stackPos, 63u);
    EXPECT_EQ(chip.monitorSlot, 99 & 31);
    EXPECT_EQ(chip.timers[0].prescale, 7);
    // The tick mask follows from the loaded prescale, 2^7 - 1 = 127. Busy had set prescale 1, so a
    // mask left over from before would not match.
    EXPECT_EQ(chip.timers[0].tickMask, 127u);
    EXPECT_EQ(chip.dmaLength & 1, 0);
    // The mix sum is limited to 2^25, which leaves ample room for further sends before 32 bits
    // overflow.
    EXPECT_EQ(chip.mixLeft, 1 << 25);
    Samples(50);  // runs clean under the sanitizers
    // Uses the loaded monitor slot as an index into the slots, the reason it had to be reduced to
    // 99 & 31 = 3.
    chip.Read(0x408, true);
    chip.Write(0x416, 0x10, false);  // high half only: the loaded length runs
    EXPECT_FALSE(chip.dmaExecute);
}

TEST_F(ChipSaveState, FailedLoadLeavesTheChipAlone) {
    Busy();
    Samples(20);
    std::vector<u8> bytes;
    Archive save{&bytes, 0, true, true};
    chip.Serialize(save);
    // Moves the chip on from the saved state; otherwise a load that was partly applied could put
    // back the same values and go unnoticed.
    Samples(20);
    std::vector<u8> before;
    Archive snap{&before, 0, true, true};
    chip.Serialize(snap);

    // One byte short, so every field but the end is readable: the chip must not take over anything
    // before the whole section has been read.
    std::vector<u8> cut(bytes.begin(), bytes.end() - 1);
    Archive shortLoad{&cut, 0, false, true};
    chip.Serialize(shortLoad);
    EXPECT_FALSE(shortLoad.ok);

    std::vector<u8> wrongTag = bytes;
    wrongTag[0] ^= 1;
    Archive tagLoad{&wrongTag, 0, false, true};
    chip.Serialize(tagLoad);
    EXPECT_FALSE(tagLoad.ok);

    std::vector<u8> after;
    Archive snap2{&after, 0, true, true};
    // A single comparison covers both failed loads, as neither may change a byte.
    chip.Serialize(snap2);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace chiptest
