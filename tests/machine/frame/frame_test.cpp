// Assembled SH-2 programs run whole frames through the scheduler: blanking
// interrupts through the SCU and on the slave's own line, the slave started by
// the SMPC, the input-capture signal between the processors and an SCU DMA
// with its end interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>

#include "guest/ping.h"
#include "guest/scu_dma.h"
#include "guest/slave_hblank.h"
#include "guest/vblank_count.h"
#include "machine/machine.h"

namespace morvane::machine {
namespace {

constexpr u32 kLoad = 0x4000;            // programs load at 0x06004000
constexpr u32 kSlaveEntry = 0x06004100;  // the slave's part of a program
constexpr u32 kMasterStack = 0x06002000;
constexpr u32 kSlaveStack = 0x06003000;

class FrameTest : public ::testing::Test {
  protected:
    // Resets a machine whose reset vector points at the slave's part, loads
    // the program and starts the master at its first instruction.
    void Start(std::span<const u8> program) {
        const u8 vectors[8] = {u8(kSlaveEntry >> 24), u8(kSlaveEntry >> 16), u8(kSlaveEntry >> 8), u8(kSlaveEntry),
                               u8(kSlaveStack >> 24), u8(kSlaveStack >> 16), u8(kSlaveStack >> 8), u8(kSlaveStack)};
        m->LoadRom(vectors, sizeof vectors);
        m->Reset(true);
        std::copy(program.begin(), program.end(), m->ramHigh.begin() + kLoad);
        m->master.pc = 0x06000000 + kLoad;
        m->master.r[15] = kMasterStack;
    }
    u32 Word(u32 offset) const {
        const u8* p = &m->ramHigh[offset];
        return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    }

    std::unique_ptr<Machine> m = std::make_unique<Machine>();
};

TEST_F(FrameTest, VblankHandlerCountsOneInterruptPerFrame) {
    Start(guest::vblank_count);
    for (u32 frame = 1; frame <= 10; ++frame) {
        m->RunFrame();
        EXPECT_EQ(Word(0x800), frame);
    }
    EXPECT_EQ(m->ScuRead(0xA0), 0xBFFEu);  // as the handler wrote it last
}

// H-blank in reaches the slave outside V-blank: lines 0-223 and the V-blank-out
// line 262. The first frame ends at line 232, so it holds 224 of them and
// every later frame 225.
TEST_F(FrameTest, SlaveStartedBySmpcCountsHblanks) {
    Start(guest::slave_hblank);
    m->RunFrame();
    EXPECT_TRUE(m->slaveRunning);
    EXPECT_EQ(m->smpcCommandCounts[0x02], 1u);
    EXPECT_EQ(Word(0x804), 224u);
    for (int i = 0; i < 10; ++i) m->RunFrame();
    EXPECT_EQ(Word(0x804), 224u + 10 * 225);
}

TEST_F(FrameTest, InputCapturePingIsAnswered) {
    Start(guest::ping);
    m->RunFrame();
    EXPECT_EQ(Word(0x810), 1u);  // the slave was ready
    EXPECT_EQ(Word(0x814), 1u);  // and answered from its input-capture handler
    EXPECT_EQ(Word(0x818), 1u);  // which the master saw
    EXPECT_EQ(m->slave.frt.ftcsr & 0x80, 0);
}

TEST_F(FrameTest, ScuDmaMovesABlockAndRaisesItsEndInterrupt) {
    Start(guest::scu_dma);
    for (u32 i = 0; i < 256; ++i) m->ramHigh[0x10000 + i] = u8(i * 7 + 1);
    m->RunFrame();
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(m->ramLow[i], u8(i * 7 + 1)) << i;
    EXPECT_EQ(m->ramLow[256], 0);
    EXPECT_EQ(Word(0x820), 1u);
    EXPECT_EQ(m->ScuRead(0xA0), 0xBFFFu);  // acceptance masked the internal sources again
}

// The master counts in a 6-cycle loop (the store lands 3 cycles into each
// round); the slave reads the count once at its first instruction and sleeps.
// A whole-span step runs the master first to the first sample at 608 cycles
// (101 stores); a 32-cycle slice lets the slave in after 5.
TEST_F(FrameTest, StepSlicesFollowIdleFlagsAndInterleave) {
    const u8 code[] = {
        0x63, 0x22, 0x73, 0x01, 0x22, 0x32, 0xAF, 0xFB, 0x00, 0x09,  // master: mov.l @r2,r3; add #1,r3;
                                                                     // mov.l r3,@r2; bra 0; nop
        0x00, 0x09, 0x00, 0x09, 0x00, 0x09,                          // padding to +0x10
        0x63, 0x22, 0x24, 0x32, 0x00, 0x1B, 0xAF, 0xFE, 0x00, 0x09,  // slave: mov.l @r2,r3; mov.l r3,@r4;
                                                                     // sleep; bra .; nop
    };
    const struct {
        const char* name;
        bool slaveRunning;
        u8 masterIdle;
        u64 interleave;
        u32 seen;
    } cases[] = {
        {"slave stopped: the master runs alone", false, 0, 0, 0},
        {"equally busy: whole span, master then slave", true, 0, 0, 101},
        {"idle flags differ: 32-cycle slices", true, 1, 0, 5},
        {"after an input-capture write: 32-cycle slices", true, 0, 100, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m = std::make_unique<Machine>();
        Start(code);
        m->slave.pc = 0x06000000 + kLoad + 0x10;
        m->master.r[2] = m->slave.r[2] = 0x06000900;
        m->slave.r[4] = 0x06000904;
        m->slaveRunning = c.slaveRunning;
        m->master.idle = c.masterIdle;
        m->interleave = c.interleave;
        m->Run();
        EXPECT_EQ(m->cycles, 608u);
        EXPECT_EQ(Word(0x900), 101u);
        EXPECT_EQ(Word(0x904), c.seen);
        EXPECT_EQ(m->interleave, 0u);
    }
}

// The slave in a 5-cycle loop (NOP, NOP, BRA, NOP) passes the first sample
// time (608) by one cycle; the scheduler keeps that as the slave's lead.
TEST_F(FrameTest, SlaveOvershootIsKeptAsItsLag) {
    const u8 code[] = {
        0x00, 0x1B, 0xAF, 0xFE, 0x00, 0x09,              // master: sleep; bra .; nop
        0x00, 0x09,                                      // padding
        0x00, 0x09, 0x00, 0x09, 0xAF, 0xFC, 0x00, 0x09,  // slave at +8: nop; nop; bra +8; nop
    };
    Start(code);
    m->slaveRunning = true;
    m->slave.pc = 0x06000000 + kLoad + 8;
    m->Run();
    EXPECT_EQ(m->cycles, 608u);
    EXPECT_EQ(m->slaveLag, 1);
}

}  // namespace
}  // namespace morvane::machine
