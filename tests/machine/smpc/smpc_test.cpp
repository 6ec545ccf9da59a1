// SMPC commands, their latencies, the status and peripheral reports and the
// continue/break timing, driven through register writes and the scheduler.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/parked_machine.h"

namespace morvane::machine {
namespace {

// Commands are written to the command register and take effect only when the scheduler reaches
// their due cycle, so a test pairs Command with Complete before it looks at results.
class SmpcTest : public ParkedMachineTest {
  protected:
    void Command(u8 code) { m->SmpcWrite(0x1F, code); }
    // Runs until the pending command has completed.
    void Complete() {
        // commandDue holds the absolute cycle of completion and is zero when nothing is pending.
        // The run stops once it clears, so m->cycles can then be compared with the exact latency.
        RunWhile([&] { return m->smpc.commandDue; });
    }
    std::vector<u8> Oregs(u32 first, u32 count) {
        return std::vector<u8>(m->smpc.oreg + first, m->smpc.oreg + first + count);
    }
};

TEST_F(SmpcTest, SlaveOnWrittenTwiceStartsTheSlaveOnce) {
    Command(0x02);
    Command(0x02);  // ignored: the first is still pending
    // The ignored write is not counted and does not move the due cycle, which stays at 240.
    EXPECT_EQ(m->smpcCommandCounts[0x02], 1u);
    EXPECT_EQ(m->smpc.commandDue, 240u);
    Complete();
    EXPECT_EQ(m->cycles, 240u);
    EXPECT_TRUE(m->slaveRunning);
    EXPECT_EQ(m->smpc.oreg[31], 0x02);

    // Once running, a later slave-on leaves the slave as it is.
    Park(*m, m->slave);
    // A marker that a second start of the slave would be expected to disturb, along with the
    // parked pc checked below.
    m->slave.r[5] = 0x55;
    Command(0x02);
    Complete();
    EXPECT_EQ(m->slave.r[5], 0x55u);
    EXPECT_EQ(m->slave.pc, 0x060FFFFEu);
}

TEST_F(SmpcTest, ClockChangeResetsTimingAndTakesEffectAfter200000Cycles) {
    m->slaveRunning = true;
    // Clears the SCU interrupt mask, so that the 0xBFFF read back later can only come from the
    // reset.
    m->ScuWrite(0xA0, 0);
    m->chip->masterVolume = 15;  // the sound chip is reset with the rest
    m->chip->mainIrqEnable = 0x40;
    Command(0x0E);
    // Steps by hand instead of calling Complete, to check before each run that neither the new
    // mode nor the NMI arrives ahead of the due cycle.
    while (m->smpc.commandDue) {
        EXPECT_FALSE(m->mode352);
        EXPECT_EQ(m->master.nmiRequest, 0);
        m->Run();
    }
    EXPECT_EQ(m->cycles, 200000u);
    EXPECT_EQ(m->master.nmiRequest, 1);
    EXPECT_TRUE(m->mode352);
    EXPECT_EQ(m->clockHz, 28636364u);
    EXPECT_FALSE(m->slaveRunning);
    EXPECT_EQ(m->ScuRead(0xA0), 0xBFFFu);  // SCU reset
    EXPECT_EQ(m->vdp.line, 0);             // video timing reset
    // Video timing restarts at the completion cycle, not at zero, so its first event falls 1,280
    // cycles after it.
    EXPECT_EQ(m->vdp.nextEvent, 200000u + 1280);
    EXPECT_EQ(m->smpc.sf, 0);
    EXPECT_EQ(m->chip->masterVolume, 0u);
    EXPECT_EQ(m->chip->mainIrqEnable, 0u);

    m->SmpcWrite(0x01, 0x01);
    Command(0x10);
    Complete();
    // Bit 6 of OREG10 reports the 352 mode: 0x34 | 0x40 = 0x74. The status test below sees 0x34
    // without it.
    EXPECT_EQ(m->smpc.oreg[10], 0x74);

    Command(0x0F);
    Complete();
    EXPECT_FALSE(m->mode352);
    EXPECT_EQ(m->clockHz, 26846591u);
}

// In the expected bytes OREG0 has bit 6 set while the reset button is disabled. OREG1-7 hold the
// date and time in BCD, except OREG3, which packs the weekday (Sunday is 0) above the month: 0x22
// is a Tuesday in February, 0x3C a Wednesday in December.
struct StatusCase {
    const char* name;
    bool hasClock;
    i64 clock;
    bool resetEnabled;
    std::vector<u8> oreg;  // OREG0-11
};

TEST_F(SmpcTest, StatusReportGivesClockAndSystemBytes) {
    const StatusCase cases[] = {
        {"no clock source", false, 0, false, {0xC0, 0x19, 0x96, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x34, 0x00}},
        // 2000-02-29 12:34:56 UTC, a Tuesday; reset button enabled.
        {"leap day", true, 951827696, true, {0x80, 0x20, 0x00, 0x22, 0x29, 0x12, 0x34, 0x56, 0x00, 0x04, 0x34, 0x00}},
        // 1969-12-31 23:59:59 UTC, a Wednesday.
        {"before 1970", true, -1, false, {0xC0, 0x19, 0x69, 0x3C, 0x31, 0x23, 0x59, 0x59, 0x00, 0x04, 0x34, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case: the leap-day case enables the reset button, and the one after
        // it expects the button disabled again.
        SetUp();
        if (c.hasClock) m->clockSource = [t = c.clock] { return t; };
        if (c.resetEnabled) {
            Command(0x19);
            Complete();
        }
        // SMEM bytes come back in OREG12-15.
        for (u8 i = 0; i < 4; ++i) m->SmpcWrite(0x01 + 2 * i, u8(0xA0 + i));
        Command(0x17);
        // The SMEM command must finish first, because a command written while another is pending
        // is ignored. IREG0 and IREG1 are then reused to ask for status without peripherals.
        Complete();
        m->SmpcWrite(0x01, 0x01);
        m->SmpcWrite(0x03, 0x00);
        Command(0x10);
        Complete();
        EXPECT_EQ(Oregs(0, 12), c.oreg);
        EXPECT_EQ(Oregs(12, 4), (std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3}));
        EXPECT_EQ(m->smpc.sr, 0x40);
        EXPECT_EQ(m->smpc.oreg[31], 0x10);
        // Bit 7 of the SCU interrupt status is the system manager interrupt, raised when the
        // report is ready.
        EXPECT_TRUE(m->ScuRead(0xA4) & 0x80);
    }
}

TEST_F(SmpcTest, PeripheralReportWithoutStatusComesAtOnce) {
    const struct {
        bool reader;
        std::vector<u8> oreg;
    } cases[] = {
        {true, {0xF1, 0x02, 0xF3, 0xFF, 0xF1, 0x02, 0xFF, 0xFF}},   // port 0 holds Start and A
        {false, {0xF1, 0x02, 0xFF, 0xFF, 0xF1, 0x02, 0xFF, 0xFF}},  // no reader: nothing pressed
    };
    for (const auto& c : cases) {
        SetUp();
        // The reader returns pressed buttons as ones, while the report is active low: 0x0C00
        // becomes 0xF3, 0xFF.
        if (c.reader) m->padReader = [](int port) -> u16 { return port == 0 ? 0x0C00 : 0; };
        m->SmpcWrite(0x01, 0x00);
        m->SmpcWrite(0x03, 0x08);
        Command(0x10);
        Complete();
        EXPECT_EQ(Oregs(0, 8), c.oreg);
        // The fill reaches OREG31, so a peripheral report does not leave the command code there as
        // a status report does.
        EXPECT_EQ(Oregs(8, 24), std::vector<u8>(24, 0xFF));
        EXPECT_EQ(m->smpc.sr, 0xC0);
        EXPECT_EQ(m->smpc.peripheralPending, 0);
        EXPECT_TRUE(m->ScuRead(0xA4) & 0x80);
    }
}

// IREG1 bit 1 clear at the report command makes the continuation wait for the
// report line (16 lines before V-blank in: line 208, 208 * 1,708 cycles after
// the reset); with bit 1 set it completes 1,000 cycles after the request.
TEST_F(SmpcTest, ContinueRequestTiming) {
    const struct {
        u8 ireg1;
        u64 due;
        u32 line;
    } cases[] = {{0x08, 208 * 1708, 208}, {0x0A, 240 + 1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "IREG1 " << int(c.ireg1));
        SetUp();
        m->padReader = [](int) -> u16 { return 0x8000; };
        m->SmpcWrite(0x01, 0x01);
        m->SmpcWrite(0x03, c.ireg1);
        Command(0x10);
        Complete();
        ASSERT_EQ(m->cycles, 240u);
        // Bit 5 set on top of 0x40 says that peripheral data is still to come; the status-only
        // report ends with 0x40.
        EXPECT_EQ(m->smpc.sr, 0x60);
        EXPECT_EQ(m->smpc.peripheralPending, 1);
        m->SmpcWrite(0x01, 0x80);  // continue
        EXPECT_EQ(m->smpc.sf, 1);
        RunWhile([&] { return m->smpc.sf; });
        EXPECT_EQ(m->cycles, c.due);
        EXPECT_EQ(m->vdp.line, c.line);
        EXPECT_EQ(Oregs(0, 4), (std::vector<u8>{0xF1, 0x02, 0x7F, 0xFF}));
        EXPECT_EQ(m->smpc.sr, 0xC0);
        EXPECT_EQ(m->smpc.peripheralPending, 0);
    }
}

TEST_F(SmpcTest, ContinuationIsDroppedByBreakOrVblankIn) {
    m->SmpcWrite(0x01, 0x01);
    m->SmpcWrite(0x03, 0x0A);
    Command(0x10);
    Complete();
    m->SmpcWrite(0x01, 0x40);  // break
    EXPECT_EQ(m->smpc.peripheralPending, 0);

    // With the continuation gone, this write is a plain parameter again. IREG1 still holds 0x0A
    // from above, so the new report also leaves a continuation pending.
    m->SmpcWrite(0x01, 0x01);
    Command(0x10);
    Complete();
    EXPECT_EQ(m->smpc.peripheralPending, 1);
    m->RunFrame();  // through V-blank in
    EXPECT_EQ(m->smpc.peripheralPending, 0);
    m->SmpcWrite(0x01, 0x80);  // too late: no longer a continuation
    EXPECT_EQ(m->smpc.sf, 0);
    EXPECT_EQ(m->smpc.commandDue, 0u);
}

TEST_F(SmpcTest, SfIsSetByAnyWriteAndClearedByCompletion) {
    // The written value does not matter: a zero sets the flag too.
    m->SmpcWrite(0x63, 0x00);
    EXPECT_EQ(m->smpc.sf, 1);
    Command(0x00);
    Complete();
    EXPECT_EQ(m->smpc.sf, 0);
    EXPECT_EQ(m->cycles, 240u);
}

TEST_F(SmpcTest, PlainCommands) {
    Command(0x02);
    Complete();
    EXPECT_TRUE(m->slaveRunning);
    Command(0x03);  // slave off
    Complete();
    EXPECT_FALSE(m->slaveRunning);
    Command(0x06);
    Complete();
    EXPECT_TRUE(m->m68kRunning);
    Command(0x07);
    Complete();
    EXPECT_FALSE(m->m68kRunning);
    Command(0x19);
    Complete();
    EXPECT_EQ(m->smpc.resetDisabled, 0);
    Command(0x1A);
    Complete();
    EXPECT_EQ(m->smpc.resetDisabled, 1);
    Command(0x18);
    Complete();
    EXPECT_EQ(m->master.nmiRequest, 1);
    // Each register receives its own address as its value, so a write that landed in a neighbour
    // would show at the two ends checked.
    for (u8 reg = 0x75; reg <= 0x7F; reg += 2) m->SmpcWrite(reg, reg);
    EXPECT_EQ(m->smpc.pdr1, 0x75);
    EXPECT_EQ(m->smpc.exle, 0x7F);
}

TEST_F(SmpcTest, SystemResetKeepsWorkRamAndResetsTheSmpc) {
    m->ramLow[0x100] = 0x42;
    // Sets SF beforehand, so the reset has a flag to clear.
    m->SmpcWrite(0x63, 0);
    Command(0x0D);
    EXPECT_EQ(m->smpc.commandDue, 200000u);
    Complete();
    EXPECT_EQ(m->cycles, 200000u);
    EXPECT_EQ(m->ramLow[0x100], 0x42);
    EXPECT_EQ(m->smpc.sr, 0x80);
    EXPECT_EQ(m->smpc.resetDisabled, 1);
    EXPECT_EQ(m->smpc.sf, 0);
}

TEST_F(SmpcTest, CheckRefusesAReportPositionOutsideTheReport) {
    SmpcState s = m->smpc;
    s.reportLength = 8;
    s.reportPos = 4;
    // Out-of-range bits are masked off, not refused: 0xFF keeps its low two bits, and 0x10 becomes
    // 0 because only bit 0 counts.
    s.port1Mode = 0xFF;
    s.peripheralPending = 0x10;
    ASSERT_TRUE(Machine::SmpcCheck(s));
    EXPECT_EQ(s.port1Mode, 3);
    EXPECT_EQ(s.peripheralPending, 0);

    s.reportPos = 9;
    EXPECT_FALSE(Machine::SmpcCheck(s));
    // A length of 33 exceeds the 32 output registers, so it is refused even at position 0.
    s.reportLength = 33;
    s.reportPos = 0;
    EXPECT_FALSE(Machine::SmpcCheck(s));
}

}  // namespace
}  // namespace morvane::machine
