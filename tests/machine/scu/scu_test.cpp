// SCU interrupt delivery, DMA and timers, driven through the machine's SCU
// members and the master's external interrupt line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/parked_machine.h"

namespace morvane::machine {
namespace {

class ScuTest : public ParkedMachineTest {
  protected:
    u32 Ims() { return m->ScuRead(0xA0); }
    u32 Ist() { return m->ScuRead(0xA4); }
};

struct DeliveryCase {
    const char* name;
    u32 ims;                 // written first
    std::vector<u32> raise;  // status bits raised in order
    i64 imsAfter;            // written last, or -1
    u8 level, vector, inService;
    u32 ist;
};

TEST_F(ScuTest, DeliveryChoosesByLevelAndInService) {
    const DeliveryCase cases[] = {
        {"IMS bit 15 clear holds A-bus 0 back", 0x7FFF, {16}, -1, 0, 0, 0, 0x10000},
        {"IMS 0xBFFF lets A-bus 0 through", 0x7FFF, {16}, 0xBFFF, 7, 0x50, 0x07, 0},
        {"V-blank in pre-empts H-blank in", 0, {2, 0}, -1, 15, 0x40, 0x0F, 0x4},
        {"H-blank in waits behind V-blank in", 0, {0, 2}, -1, 15, 0x40, 0x0F, 0x4},
        {"A-bus interrupt in service blocks every internal one", 0x8000, {16, 0}, -1, 7, 0x50, 0x07, 0x1},
        {"A-bus level 7 beats sprite end at level 2", 0x3FFF, {13, 16}, 0x8000, 7, 0x50, 0x07, 0x2000},
        {"level-1 DMA end at 6 beats A-bus 4 at 4", 0x3FFF, {10, 20}, 0x8000, 6, 0x4A, 0xA6, 0x100000},
        {"masked internal source stays in IST", 0xBFFF, {2}, -1, 0, 0, 0, 0x4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m->ScuWrite(0xA0, c.ims);
        for (u32 bit : c.raise) m->ScuRaise(bit);
        if (c.imsAfter >= 0) m->ScuWrite(0xA0, u32(c.imsAfter));
        EXPECT_EQ(m->master.externalLevel, c.level);
        EXPECT_EQ(m->master.externalVector, c.vector);
        EXPECT_EQ(m->scu.inService, c.inService);
        EXPECT_EQ(Ist(), c.ist);
    }
}

TEST_F(ScuTest, ImsKeepsOnlyItsWritableBits) {
    m->ScuWrite(0xA0, 0xFFFFFFFF);
    EXPECT_EQ(Ims(), 0xBFFFu);
    m->ScuWrite(0xA0, 0x7FFF);
    EXPECT_EQ(Ims(), 0x3FFFu);
}

TEST_F(ScuTest, RaisingASetBitDoesNothing) {
    m->ScuRaise(2);  // masked: stays in IST
    m->scu.ims = 0;  // unmasked without a delivery
    m->ScuRaise(2);
    EXPECT_EQ(m->master.externalLevel, 0);
    m->ScuUpdateInterrupt();
    EXPECT_EQ(m->master.externalLevel, 13);
    EXPECT_EQ(m->master.externalVector, 0x42);
}

TEST_F(ScuTest, AcceptanceEndsServiceAndMasksInternalSources) {
    m->ScuWrite(0xA0, 0);
    m->ScuRaise(2);
    m->ScuRaise(0);  // pre-empts: bit 2 comes back to IST
    m->AcknowledgeExternalInterrupt(m->master);
    EXPECT_EQ(Ims(), 0xBFFFu);
    EXPECT_EQ(m->scu.inService, 0);
    EXPECT_EQ(m->master.externalLevel, 0);
    // Nothing more until the mask is written again.
    m->ScuUpdateInterrupt();
    EXPECT_EQ(m->master.externalLevel, 0);
    m->ScuWrite(0xA0, 0);
    EXPECT_EQ(m->master.externalLevel, 13);
    EXPECT_EQ(m->master.externalVector, 0x42);

    // The slave's acceptance drops only the slave's line.
    m->slave.SetExternalInterrupt(6, 0x43);
    m->AcknowledgeExternalInterrupt(m->slave);
    EXPECT_EQ(m->slave.externalLevel, 0);
    EXPECT_EQ(m->scu.inService, 0x2D);
    EXPECT_EQ(Ims(), 0u);
}

TEST_F(ScuTest, IstWritesClearWhereTheValueHasZeros) {
    const struct { u32 value, ist; } cases[] = {{0, 0}, {0xFFFFFFFE, 0x10006}, {0xFFFFFFFF, 0x10007}};
    for (const auto& c : cases) {
        SetUp();
        m->ScuWrite(0xA0, 0x3FFF);
        for (u32 bit : {0u, 1u, 2u, 16u}) m->ScuRaise(bit);
        m->ScuWrite(0xA4, c.value);
        EXPECT_EQ(Ist(), c.ist) << std::hex << c.value;
    }
}

TEST_F(ScuTest, RegisterReadsServeStatusAndStoredValues) {
    m->ScuWrite(0x80, 0x12345678);  // DSP: storage only
    m->ScuWrite(0x7C, 0xFFFFFFFF);  // DMA status reads 0
    m->ScuWrite(0xC8, 0);           // version reads 4
    EXPECT_EQ(m->ScuRead(0x80), 0x12345678u);
    EXPECT_EQ(m->ScuRead(0x7C), 0u);
    EXPECT_EQ(m->ScuRead(0xC8), 4u);
}

// Programs channel `level` for a direct transfer between two unmapped ranges
// with both update bits, so the final addresses show the bytes moved.
void ProgramDma(Machine& m, u32 level, u32 count, u32 factor) {
    u32 base = level * 0x20;
    m.ScuWrite(base + 0x00, 0x2000000);
    m.ScuWrite(base + 0x04, 0x3000000);
    m.ScuWrite(base + 0x08, count);
    m.ScuWrite(base + 0x0C, 0x101);  // read add 4, write add 2
    m.ScuWrite(base + 0x14, 0x00010100 | factor);
}

// MORVANE_DMA_TRACE is read once per process: the case runs in a child of
// its own that sets it before the first transfer. Transfers are reported
// only after the first 60 emulated seconds.
TEST(ScuDiagnostics, DmaTraceText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MORVANE_DMA_TRACE", "1", 1);
            auto m = std::make_unique<Machine>();
            m->Reset(true);
            ProgramDma(*m, 1, 8, 7);
            m->ScuWrite(0x30, 0x101);  // in the first minute: not reported
            m->cycles = 60ull * m->clockHz;
            ProgramDma(*m, 1, 0x10, 7);
            m->ScuWrite(0x30, 0x101);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::Eq(std::string("dma1 direct 02000000 -> 03000000, 10 bytes (+4/+2) trigger 7\n")));
}

TEST_F(ScuTest, DmaCountZeroMeansTheMaximum) {
    const struct {
        u32 level, count, bytes;
    } cases[] = {{0, 0, 0x100000}, {1, 0, 0x1000}, {2, 0, 0x1000}, {1, 6, 6}, {1, 0x1234, 0x234}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " count " << c.count);
        SetUp();
        ProgramDma(*m, c.level, c.count, 7);
        m->ScuWrite(c.level * 0x20 + 0x10, 0x101);
        EXPECT_EQ(m->scu.dma[c.level].source, 0x2000000 + c.bytes);
        EXPECT_EQ(m->scu.dma[c.level].destination, 0x3000000 + c.bytes);
        EXPECT_EQ(Ist(), 1u << (11 - c.level));
    }
}

TEST_F(ScuTest, StartBitRunsOnlyWithFactorSeven) {
    ProgramDma(*m, 2, 8, 7);
    m->ScuWrite(0x50, 0x100);  // enable without the start bit
    EXPECT_EQ(Ist(), 0u);
    m->ScuWrite(0x50, 0x101);
    EXPECT_EQ(Ist(), 1u << 9);

    SetUp();
    ProgramDma(*m, 2, 8, 2);  // started by H-blank in
    m->ScuWrite(0x50, 0x101);
    EXPECT_EQ(Ist(), 0u);
    EXPECT_EQ(m->scu.dma[2].enabled, 1);
    m->ScuTriggerDma(2);
    EXPECT_EQ(Ist(), 1u << 9);
    EXPECT_EQ(m->scu.dma[2].destination, 0x3000008u);
}

// A transfer into its own DnEN with the start bit would start itself again
// inside the transfer, without end: the nested start is ignored.
TEST_F(ScuTest, DmaWritingItsOwnStartBitDoesNotReenter) {
    m->ScuWrite(0x18, 0x101);  // channel 0's spare register holds the DnEN value
    m->ScuWrite(0x00, 0x5FE0018);
    m->ScuWrite(0x04, 0x5FE0010);
    m->ScuWrite(0x08, 4);
    m->ScuWrite(0x0C, 0x102);
    m->ScuWrite(0x14, 0x7);
    m->ScuWrite(0x10, 0x101);
    EXPECT_EQ(Ist(), 1u << 11);
    EXPECT_EQ(m->ScuRead(0x10), 0x101u);
    // Started again from outside, it runs as before.
    m->ScuWrite(0xA4, 0);
    m->ScuWrite(0x10, 0x101);
    EXPECT_EQ(Ist(), 1u << 11);
}

TEST_F(ScuTest, SoundRequestFollowsTheLine) {
    m->ScuWrite(0xA0, 0);
    m->chip->scuInterrupt(true);
    EXPECT_EQ(m->master.externalLevel, 9);
    EXPECT_EQ(m->master.externalVector, 0x46);
    m->AcknowledgeExternalInterrupt(m->master);
    m->ScuWrite(0xA0, 0);
    m->chip->scuInterrupt(true);  // bit 6 was cleared by the delivery: raised again
    EXPECT_EQ(m->master.externalLevel, 9);
    m->ScuWrite(0xA0, 0xBFFF);
    m->chip->scuInterrupt(false);
    EXPECT_EQ(Ist(), 0u);
}

TEST_F(ScuTest, TimersCountLinesAndFireTimerOneInTheLine) {
    // H-blank in of line k falls at 1,280 + 1,708 k cycles after the reset.
    m->ScuWrite(0x90, 3);      // T0C
    m->ScuWrite(0x94, 100);    // T1S: 100 * 4 + 4 cycles after H-blank in
    m->ScuWrite(0x98, 0x101);  // enable; timer 1 only on timer 0's match line
    RunWhile([&] { return !(Ist() & 0x8); });
    EXPECT_EQ(m->cycles, 1280u + 2 * 1708);
    EXPECT_EQ(Ist() & 0x10, 0u);
    RunWhile([&] { return !(Ist() & 0x10); });
    EXPECT_EQ(m->cycles, 1280u + 2 * 1708 + 404);

    SetUp();
    m->ScuWrite(0x94, 100);
    m->ScuWrite(0x98, 0x1);  // every line
    RunWhile([&] { return !(Ist() & 0x10); });
    EXPECT_EQ(m->cycles, 1280u + 404);
}

TEST_F(ScuTest, TimerZeroCompareZeroFiresAtVblankOut) {
    m->ScuWrite(0x90, 0);
    m->ScuWrite(0x98, 1);
    RunWhile([&] { return !(Ist() & 0x8); });
    EXPECT_EQ(m->vdp.line, 262);  // V-blank out
    EXPECT_EQ(m->scu.timer0Count, 0);
}

// Starts a direct transfer on channel `level` with both update bits.
void DirectDma(Machine& m, u32 level, u32 source, u32 destination, u32 count, u32 addressAdd) {
    u32 base = level * 0x20;
    m.ScuWrite(base + 0x00, source);
    m.ScuWrite(base + 0x04, destination);
    m.ScuWrite(base + 0x08, count);
    m.ScuWrite(base + 0x0C, addressAdd);
    m.ScuWrite(base + 0x14, 0x00010107);
    m.ScuWrite(base + 0x10, 0x101);
}

// A transfer waiting for its start factor moves its bytes at that event and
// not before: H-blank in, V-blank out, timer 1, the sound request and the
// VDP1 draw end.
TEST_F(ScuTest, DmaStartFactors) {
    struct Row {
        const char* name;
        u32 factor;
        void (*arm)(Machine&);  // makes the event come
        bool (*atEvent)(Machine&);
    } rows[] = {
        {"V-blank out", 1, [](Machine&) {}, [](Machine& m) { return m.vdp.line == 262 && !m.vdp.vblank; }},
        {"H-blank in", 2, [](Machine&) {}, [](Machine& m) { return m.cycles == 1280 && m.vdp.hblank; }},
        {"timer 1", 4,
         [](Machine& m) {
             m.ScuWrite(0x94, 100);  // 100 * 4 + 4 cycles after each H-blank in
             m.ScuWrite(0x98, 1);
         },
         [](Machine& m) { return m.cycles == 1280 + 404; }},
        {"sound request", 5,
         [](Machine& m) {
             m.Run();
             m.Run();
             EXPECT_EQ(m.ramLow[0], 0);  // nothing before the request
             m.chip->scuInterrupt(true);
         },
         [](Machine& m) { return (m.ScuRead(0xA4) & 0x40) != 0; }},
        {"VDP1 draw end", 6, [](Machine& m) { m.vdp.drawEnd = 5000; },
         [](Machine& m) { return m.cycles == 5000 && m.vdp.drawEnded; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        for (u32 i = 0; i < 16; ++i) m->ramHigh[0x10000 + i] = u8(0xA0 + i);
        m->ScuWrite(0x00, 0x06010000);
        m->ScuWrite(0x04, 0x00200000);
        m->ScuWrite(0x08, 16);
        m->ScuWrite(0x0C, 0x101);
        m->ScuWrite(0x14, row.factor);
        m->ScuWrite(0x10, 0x100);  // enabled; no start bit
        auto moved = [&] { return m->ramLow[0] == 0xA0 && m->ramLow[15] == 0xAF; };
        row.arm(*m);
        RunWhile([&] { return !moved(); });
        EXPECT_TRUE(row.atEvent(*m)) << "cycle " << m->cycles << ", line " << m->vdp.line;
    }
}

TEST_F(ScuTest, DmaToVdp2VramWritesWordsStepByTheWriteAdd) {
    const struct {
        u32 addressAdd;
        std::vector<u8> vram;  // the first 8 bytes of VDP2 VRAM
        u32 end;
    } cases[] = {
        {0x101, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0}, 0x5E00006},  // add 2
        {0x100, {0x55, 0x66, 0, 0, 0, 0, 0, 0}, 0x5E00000},              // add 0: one word, three times
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DnAD " << std::hex << c.addressAdd);
        SetUp();
        const u8 data[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        std::copy(std::begin(data), std::end(data), m->ramHigh.begin() + 0x1000);
        DirectDma(*m, 0, 0x06001000, 0x05E00000, 6, c.addressAdd);
        EXPECT_EQ(std::vector<u8>(m->vdp2Ram.begin(), m->vdp2Ram.begin() + 8), c.vram);
        EXPECT_EQ(m->scu.dma[0].destination, c.end);
    }
}

// Work RAM takes 32-bit units while the destination is aligned and 4 bytes
// remain, bytes otherwise. The code-change counter shows the units: a 32-bit
// unit is two 16-bit bus writes, a byte one.
TEST_F(ScuTest, DmaToWorkRamSplitsIntoWordsAndBytes) {
    std::vector<u8> map(1 << 14, 1);
    g_codeBase = m->ramHigh.data();
    g_codeSize = m->ramHigh.size();
    g_codeMap = map.data();
    const struct {
        u32 offset;
        u64 writes;
    } cases[] = {{0x2000, 2 + 3}, {0x2001, 3 + 2}};
    for (const auto& c : cases) {
        SetUp();
        g_codeBase = m->ramHigh.data();
        for (u32 i = 0; i < 7; ++i) m->ramLow[i] = u8(i + 1);
        u64 epoch = g_codeEpoch;
        DirectDma(*m, 0, 0x00200000, 0x06000000 + c.offset, 7, 0x101);
        EXPECT_EQ(g_codeEpoch - epoch, c.writes);
        for (u32 i = 0; i < 7; ++i) EXPECT_EQ(m->ramHigh[c.offset + i], i + 1);
        EXPECT_EQ(m->ramHigh[c.offset + 7], 0);
        EXPECT_EQ(m->scu.dma[0].destination, 0x6000000 + c.offset + 7);
        EXPECT_EQ(m->scu.dma[0].source, 0x0200007u);
    }
    g_codeSize = 0;
    g_codeBase = nullptr;
    g_codeMap = nullptr;
}

// The input-capture range takes each 32-bit unit as one 16-bit write of the
// low half: one signal per unit, not two; the bytes after the last unit are a
// signal each.
TEST_F(ScuTest, DmaToTheInputCaptureRangeWritesOnlyTheLowHalf) {
    const struct {
        u32 destination, count, addressAdd;
        u64 slave, master;  // signals
    } cases[] = {
        {0x01000000, 4, 0x101, 1, 0}, {0x01000000, 8, 0x101, 2, 0}, {0x01000000, 8, 0x100, 2, 0},
        {0x017FFFFC, 4, 0x101, 1, 0}, {0x01800000, 4, 0x101, 0, 1}, {0x01FFFFF8, 8, 0x101, 0, 2},
        {0x01000000, 6, 0x101, 3, 0},  // a unit, then two bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.destination << " count " << std::dec << c.count);
        SetUp();
        const u64 before[2] = {m->inputCaptureCounts[0], m->inputCaptureCounts[1]};
        DirectDma(*m, 0, 0x06001000, c.destination, c.count, c.addressAdd);
        EXPECT_EQ(m->inputCaptureCounts[0] - before[0], c.slave);
        EXPECT_EQ(m->inputCaptureCounts[1] - before[1], c.master);
        EXPECT_EQ(m->interleave, 20000u);
    }
}

void Put32(std::vector<u8>& ram, u32 offset, u32 value) {
    for (int i = 0; i < 4; ++i) ram[offset + i] = u8(value >> (24 - 8 * i));
}

TEST_F(ScuTest, IndirectDmaStopsAfterTheMarkedEntry) {
    for (u32 i = 0; i < 16; ++i) m->ramHigh[0x1000 + i] = u8(0xA0 + i);
    const u32 table[3][3] = {
        {4, 0x06004000, 0x06001000},
        {2, 0x05E00010, 0x86001004},  // bit 31: the last entry
        {4, 0x06004010, 0x06001008},  // never reached
    };
    for (u32 e = 0; e < 3; ++e)
        for (u32 w = 0; w < 3; ++w) Put32(m->ramHigh, 0x3000 + 12 * e + 4 * w, table[e][w]);
    m->ScuWrite(0x24, 0x06003000);
    m->ScuWrite(0x2C, 0x101);
    m->ScuWrite(0x34, 0x01000107);  // indirect, write update, start bit
    m->ScuWrite(0x30, 0x101);
    EXPECT_EQ(std::vector<u8>(m->ramHigh.begin() + 0x4000, m->ramHigh.begin() + 0x4004),
              (std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(m->vdp2Ram[0x10], 0xA4);
    EXPECT_EQ(m->vdp2Ram[0x11], 0xA5);
    EXPECT_EQ(m->ramHigh[0x4010], 0);
    EXPECT_EQ(m->scu.dma[1].destination, 0x6003018u);
    EXPECT_EQ(Ist(), 1u << 10);
}

TEST_F(ScuTest, CheckRefusesOrMasksLoadedRecords) {
    ScuState s = m->scu;
    s.dma[1].count = 0xFFFFFFFF;
    s.dma[0].source = 0xFFFFFFFF;
    s.timer0Count = 0xFFFF;
    s.dma[2].factor = 0xFF;
    ASSERT_TRUE(Machine::ScuCheck(s));
    EXPECT_EQ(s.dma[1].count, 0xFFFu);
    EXPECT_EQ(s.dma[0].source, 0x7FFFFFFu);
    EXPECT_EQ(s.timer0Count, 0x1FF);
    EXPECT_EQ(s.dma[2].factor, 7);

    const auto refused = [&](auto change) {
        ScuState r = m->scu;
        change(r);
        return !Machine::ScuCheck(r);
    };
    EXPECT_TRUE(refused([](ScuState& r) { r.inService = 0xEF; }));
    EXPECT_TRUE(refused([](ScuState& r) { r.dma[0].readAdd = 3; }));
    EXPECT_TRUE(refused([](ScuState& r) { r.dma[1].writeAdd = 6; }));
    EXPECT_TRUE(refused([](ScuState& r) { r.dma[2].writeAdd = 256; }));
    EXPECT_FALSE(refused([](ScuState& r) { r.inService = 0xD2; }));
}

}  // namespace
}  // namespace morvane::machine
