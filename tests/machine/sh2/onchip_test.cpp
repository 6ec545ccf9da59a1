// On-chip modules through the register area: free-running timer, watchdog,
// division unit, DMA controller and the register map's odd corners.
#include <gtest/gtest.h>

#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

constexpr u32 kRegs = 0xFFFFFE00;

struct OnChip : testing::Test {
    Rig rig;
    SH2& cpu = rig.cpu;
    // Lets `cycles` pass on a sleeping processor, so only the timers move.
    void Pass(u64 cycles) {
        rig.Code({0x001B}, 0x06007000);  // SLEEP
        cpu.pc = 0x06007000;
        cpu.sleeping = 1;
        cpu.Advance(rig.now + cycles, rig.now);
        rig.now += cycles;
    }
};

// --- Free-running timer -----------------------------------------------------

TEST_F(OnChip, FrtCountsWholeTicksAndKeepsTheRemainder) {
    cpu.frtSync = 0;
    cpu.cycles = 87;  // TCR 0: 8 cycles a tick
    cpu.SyncTimer();
    EXPECT_EQ(cpu.frt.frc, 10u);
    EXPECT_EQ(cpu.frt.remainder, 7u);
    cpu.cycles = 88;
    cpu.SyncTimer();
    EXPECT_EQ(cpu.frt.frc, 11u);
    EXPECT_EQ(cpu.frt.remainder, 0u);
}

TEST_F(OnChip, FrtClockSelect) {
    struct Row {
        u8 tcr;
        u64 cycles;
        u16 frc;
    } rows[] = {{0, 64, 8}, {1, 64, 2}, {2, 256, 2}, {3, 64, 8}};
    for (const Row& row : rows) {
        cpu.frt = SH2::Frt{0x01, 0, row.tcr, 0xE0, 0, 0xFFFF, 0xFFFF, 0, 0, 0};
        cpu.frtSync = 0;
        cpu.cycles = row.cycles;
        cpu.SyncTimer();
        EXPECT_EQ(cpu.frt.frc, row.frc) << "TCR " << int(row.tcr);
    }
}

// A TCR write brings the counter up to date at the old rate; the new rate
// counts only from the write on.
TEST_F(OnChip, TcrWriteSyncsAtTheOldRateFirst) {
    cpu.frt.tcr = 0;  // 8 cycles a tick
    cpu.frtSync = 0;
    cpu.cycles = 80;
    cpu.Write8(kRegs + 0x16, 2);  // 128 cycles a tick
    EXPECT_EQ(cpu.frt.frc, 10u);
    EXPECT_EQ(cpu.frt.tcr, 2u);
    cpu.cycles = 80 + 127;
    cpu.SyncTimer();
    EXPECT_EQ(cpu.frt.frc, 10u);
    cpu.cycles = 80 + 128;
    cpu.SyncTimer();
    EXPECT_EQ(cpu.frt.frc, 11u);
}

TEST_F(OnChip, FrtCompareMatchesOverflowAndClearsOnce) {
    cpu.frt.frc = 0xFFF0;
    cpu.frt.ocra = 0xFFF8;
    cpu.frt.ocrb = 0xFFFF;
    cpu.frt.ftcsr = 0x01;  // CCLRA
    cpu.frtSync = 0;
    cpu.cycles = 32 * 8;
    cpu.SyncTimer();
    EXPECT_EQ(cpu.frt.ftcsr, 0x0Fu);
    EXPECT_EQ(cpu.frt.frc, 0x0018u);
}

TEST_F(OnChip, FrtFlagAppearsAfterALongRunWithoutInstructions) {
    cpu.Write16(kRegs + 0x14, 0x0100);  // OCRA
    Pass(0x100 * 8 + 100);
    EXPECT_EQ(cpu.Read8(kRegs + 0x11), 0x08u);
    // Flags clear only where 0 is written; CCLRA is written as it comes.
    cpu.frt.ftcsr = 0x8E;
    cpu.Write8(kRegs + 0x11, 0x87);
    EXPECT_EQ(cpu.frt.ftcsr, 0x87u);
}

TEST_F(OnChip, FrtOutputCompareInterrupt) {
    cpu.sr = 0;
    cpu.Write16(kRegs + 0x60, 0x0500);  // IPRB: FRT level 5
    cpu.Write16(kRegs + 0x66, 0x0071);  // VCRC: output compare vector 0x71
    cpu.Write8(kRegs + 0x10, 0x08);     // TIER: OCIAE
    cpu.Write16(kRegs + 0x14, 0x0010);  // OCRA
    Pass(0x10 * 8);
    EXPECT_EQ(cpu.pendingSource, SH2::kSourceOutputCompare);
    EXPECT_EQ(cpu.pendingVector, 0x71u);
    EXPECT_TRUE(cpu.interruptPending);
}

TEST_F(OnChip, FrtSixteenBitRegistersThroughTheByteBuffer) {
    cpu.Write16(kRegs + 0x12, 0x1234);
    EXPECT_EQ(cpu.frt.frc, 0x1234u);
    EXPECT_EQ(cpu.Read16(kRegs + 0x12), 0x1234u);
    cpu.Write8(kRegs + 0x17, 0x10);  // TOCR: OCRS selects OCRB
    EXPECT_EQ(cpu.frt.tocr, 0xF0u);
    cpu.Write16(kRegs + 0x14, 0xBEEF);
    EXPECT_EQ(cpu.frt.ocrb, 0xBEEFu);
    EXPECT_EQ(cpu.frt.ocra, 0xFFFFu);
    EXPECT_EQ(cpu.Read16(kRegs + 0x14), 0xBEEFu);
    EXPECT_EQ(cpu.Read8(kRegs + 0x10), 0x01u);  // TIER
    cpu.Write8(kRegs + 0x10, 0xFF);
    EXPECT_EQ(cpu.frt.tier, 0x8Fu);
}

TEST_F(OnChip, InputCaptureLatchesTheCounter) {
    cpu.frt.frc = 0x4321;
    cpu.TriggerInputCapture();
    EXPECT_EQ(cpu.frt.ficr, 0x4321u);
    EXPECT_EQ(cpu.frt.ftcsr & 0x80, 0x80u);
    EXPECT_EQ(cpu.Read16(kRegs + 0x18), 0x4321u);
}

// --- Watchdog -----------------------------------------------------------------

TEST_F(OnChip, WatchdogIntervalTimerOverflowsAndInterrupts) {
    cpu.sr = 0;
    cpu.Write16(kRegs + 0xE2, 0x0030);  // IPRA: watchdog level 3
    cpu.Write16(kRegs + 0xE4, 0x6600);  // VCRWDT
    cpu.Write16(kRegs + 0x80, 0xA53F);  // interval mode, TME, CKS 7
    EXPECT_EQ(cpu.Read8(kRegs + 0x80), 0x3Fu);
    Pass(256 * 8192 - 1);
    EXPECT_EQ(cpu.wdt.counter, 255u);
    EXPECT_FALSE(cpu.wdt.overflow);
    Pass(1);
    EXPECT_TRUE(cpu.wdt.overflow);
    EXPECT_EQ(cpu.wdt.counter, 0u);
    EXPECT_EQ(cpu.pendingSource, SH2::kSourceWatchdog);
    EXPECT_EQ(cpu.pendingVector, 0x66u);
    EXPECT_TRUE(cpu.interruptPending);
}

TEST_F(OnChip, WatchdogOverflowClearsOnlyAfterItWasRead) {
    cpu.Write16(kRegs + 0x80, 0xA520);  // TME, CKS 0 (2 cycles a tick)
    Pass(512);
    ASSERT_TRUE(cpu.wdt.overflow);
    cpu.Write16(kRegs + 0x80, 0xA520);  // bit 7 clear, but OVF was never read
    EXPECT_TRUE(cpu.wdt.overflow);
    EXPECT_EQ(cpu.Read8(kRegs + 0x80), 0xB8u);
    cpu.Write16(kRegs + 0x80, 0xA520);
    EXPECT_FALSE(cpu.wdt.overflow);
}

TEST_F(OnChip, WatchdogModeSetsOnlyWovf) {
    cpu.Write16(kRegs + 0x80, 0xA560);  // watchdog mode, TME, CKS 0
    cpu.Write16(kRegs + 0x80, 0x5AF0);  // WTCNT = 0xF0
    Pass(32);
    EXPECT_EQ(cpu.wdt.rstcsr, 0x80u);
    EXPECT_FALSE(cpu.wdt.overflow);
    EXPECT_EQ(cpu.Read8(kRegs + 0x81), 0x00u);
}

TEST_F(OnChip, RstcsrWordWriteKeepsTheKeyByte) {
    cpu.Write16(kRegs + 0x82, 0x5A40);
    EXPECT_EQ(cpu.wdt.rstcsr, 0x40u);
    EXPECT_EQ(cpu.Read8(kRegs + 0x82), 0x5Fu);
}

TEST_F(OnChip, WatchdogByteWritesAndCounterWithoutTmeAreIgnored) {
    cpu.Write8(kRegs + 0x80, 0x3F);
    cpu.Write8(kRegs + 0x81, 0x12);
    cpu.Write16(kRegs + 0x80, 0x5A12);  // TME clear
    EXPECT_EQ(cpu.wdt.enabled, 0u);
    EXPECT_EQ(cpu.wdt.counter, 0u);
}

// A clock select from a state file is used modulo 8.
TEST_F(OnChip, WatchdogClockSelectFromAFileIsMasked) {
    cpu.wdt.enabled = 1;
    cpu.wdt.clockSelect = 0xFF;  // as 7: 8,192 cycles a tick
    cpu.wdt.lastSync = 0;
    cpu.cycles = 8192 * 3;
    cpu.SyncWdt();
    EXPECT_EQ(cpu.wdt.counter, 3u);
    EXPECT_EQ(cpu.Read8(kRegs + 0x80) & 7, 7u);
}

// --- Division unit --------------------------------------------------------------

struct Division32 {
    u32 dvsr, dvdnt;
    bool ovfie;
    u32 quotient, remainder;
    bool overflow;
};
constexpr Division32 kDivisions32[] = {
    {2, 7, false, 3, 1, false},
    {2, 0xFFFFFFF9, false, 0xFFFFFFFD, 0xFFFFFFFF, false},  // -7 / 2
    {0xFFFFFFFE, 7, false, 0xFFFFFFFD, 1, false},           // 7 / -2
    {0xFFFFFFFF, 0x80000000, false, 0x80000000, 0, false},
    {0xFFFFFFFF, 0x80000000, true, 0x80000000, 0, false},
    {0, 100, false, 0x7FFFFFFF, 0, true},
    {0, 0xFFFFFF9C, false, 0x80000000, 0xFFFFFFFF, true},  // -100 / 0
    {0, 100, true, 0x00000321, 0, true},                   // 100 << 3 | 1
    {0, 0xFFFFFF9C, true, 0xFFFFFCE0, 0xFFFFFFFF, true},
    {0, 0x60000000, true, 0x00000001, 3, true},
};

TEST_F(OnChip, Divide32Table) {
    for (const Division32& row : kDivisions32) {
        SCOPED_TRACE(testing::Message() << std::hex << row.dvdnt << " / " << row.dvsr << " ovfie " << row.ovfie);
        cpu.Write32(kRegs + 0x108, row.ovfie ? 2 : 0);
        cpu.Write32(kRegs + 0x100, row.dvsr);
        cpu.Write32(kRegs + 0x104, row.dvdnt);
        EXPECT_EQ(cpu.Read32(kRegs + 0x104), row.quotient);
        EXPECT_EQ(cpu.Read32(kRegs + 0x114), row.quotient);
        EXPECT_EQ(cpu.Read32(kRegs + 0x110), row.remainder);
        EXPECT_EQ(cpu.Read32(kRegs + 0x11C), row.quotient);   // DVDNTL mirror
        EXPECT_EQ(cpu.Read32(kRegs + 0x118), row.remainder);  // DVDNTH mirror
        EXPECT_EQ(cpu.Read32(kRegs + 0x108) & 1, u32(row.overflow));
    }
}

struct Division64 {
    u32 dvsr, high, low;
    bool ovfie;
    u32 quotient, remainder;
    bool overflow;
};
constexpr Division64 kDivisions64[] = {
    {3, 0, 10, false, 3, 1, false},
    {3, 0xFFFFFFFF, 0xFFFFFFF6, false, 0xFFFFFFFD, 0xFFFFFFFF, false},  // -10 / 3
    // Quotient 2^32: overflow; the partial division leaves 0xFFFFFFFE:00000004.
    {1, 1, 0, false, 0x7FFFFFFF, 0xFFFFFFFE, true},
    {1, 1, 0, true, 0x00000004, 0xFFFFFFFE, true},
    // 0x8000000000000000 / -1.
    {0xFFFFFFFF, 0x80000000, 0, false, 0x7FFFFFFF, 0x0000000A, true},
    {0xFFFFFFFF, 0x80000000, 0, true, 0x00000004, 0x0000000A, true},
    // -2^31 / 1 and / -1.
    {1, 0xFFFFFFFF, 0x80000000, false, 0x80000000, 0, false},
    {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, false, 0x80000000, 0, false},
    // Quotient -2^31 with a positive divisor: exact, then with a remainder.
    {3, 0xFFFFFFFE, 0x80000000, false, 0x80000000, 0, false},
    {3, 0xFFFFFFFE, 0x7FFFFFFF, false, 0x80000000, 0x00000005, true},
    {3, 0xFFFFFFFE, 0x7FFFFFFF, true, 0xFFFFFFFD, 0x00000005, true},
    // Quotient +2^31 with a negative divisor: exact, then with a remainder.
    {0xFFFFFFFD, 0xFFFFFFFE, 0x80000000, false, 0x80000000, 0, false},
    {0xFFFFFFFD, 0xFFFFFFFE, 0x7FFFFFFF, false, 0x7FFFFFFF, 0x00000005, true},
    {0xFFFFFFFD, 0xFFFFFFFE, 0x7FFFFFFF, true, 0xFFFFFFFA, 0x00000005, true},
    // Division by zero.
    {0, 0, 1, false, 0x7FFFFFFF, 0, true},
    {0, 0, 1, true, 0x0000000F, 0, true},
};

TEST_F(OnChip, Divide64Table) {
    for (const Division64& row : kDivisions64) {
        SCOPED_TRACE(testing::Message() << std::hex << row.high << ":" << row.low << " / " << row.dvsr << " ovfie "
                                        << row.ovfie);
        cpu.Write32(kRegs + 0x108, row.ovfie ? 2 : 0);
        cpu.Write32(kRegs + 0x120, row.dvsr);  // the +0x20 copy of the registers
        cpu.Write32(kRegs + 0x130, row.high);
        cpu.Write32(kRegs + 0x134, row.low);
        EXPECT_EQ(cpu.Read32(kRegs + 0x114), row.quotient);
        EXPECT_EQ(cpu.Read32(kRegs + 0x104), row.quotient);
        EXPECT_EQ(cpu.Read32(kRegs + 0x110), row.remainder);
        EXPECT_EQ(cpu.Read32(kRegs + 0x13C), row.quotient);
        EXPECT_EQ(cpu.Read32(kRegs + 0x138), row.remainder);
        EXPECT_EQ(cpu.Read32(kRegs + 0x108) & 1, u32(row.overflow));
    }
}

TEST_F(OnChip, DividerOverflowInterruptNeedsOvfie) {
    cpu.sr = 0;
    cpu.Write16(kRegs + 0xE2, 0x7000);  // IPRA: divider level 7
    cpu.Write32(kRegs + 0x10C, 0x6A);   // VCRDIV
    cpu.Write32(kRegs + 0x100, 0);
    cpu.Write32(kRegs + 0x104, 5);  // OVFIE clear: flag only
    EXPECT_FALSE(cpu.interruptPending);
    cpu.Write32(kRegs + 0x108, 3);  // OVFIE with OVF still set
    EXPECT_TRUE(cpu.interruptPending);
    EXPECT_EQ(cpu.pendingSource, SH2::kSourceDivider);
    EXPECT_EQ(cpu.pendingVector, 0x6Au);
    cpu.Write32(kRegs + 0x108, 2);  // clearing OVF withdraws it
    EXPECT_FALSE(cpu.interruptPending);
}

// --- DMA controller ---------------------------------------------------------------

TEST_F(OnChip, DmaWaitsForDmeAndCountZeroMovesSixteenMegaUnits) {
    rig.Put32(kData, 0xAB000000);
    cpu.Write32(kRegs + 0x180, kData);       // SAR0, fixed
    cpu.Write32(kRegs + 0x184, 0x06000000);  // DAR0, incrementing bytes
    cpu.Write32(kRegs + 0x188, 0);           // TCR0 0: 16,777,216 units
    cpu.Write32(kRegs + 0x18C, 0x4001);      // DE, destination increment, bytes
    EXPECT_EQ(cpu.dma[0].chcr & 2, 0u);      // DMAOR.DME is clear: nothing moved
    EXPECT_EQ(cpu.dma[0].dar, 0x06000000u);
    u64 activity = g_activity;
    cpu.Write32(kRegs + 0x1B0, 1);
    EXPECT_EQ(g_activity - activity, 1u + 16777216u);  // the DMAOR write, then one per unit
    EXPECT_EQ(cpu.dma[0].dar, 0x07000000u);
    EXPECT_EQ(cpu.dma[0].sar, kData);
    EXPECT_EQ(cpu.dma[0].chcr, 0x4003u);
    EXPECT_EQ(cpu.dma[0].tcr, 0u);
    EXPECT_EQ(rig.machine->ramHigh[0x12345], 0xABu);
}

TEST_F(OnChip, DmaSourceAndDestinationModesAndUnits) {
    for (u32 i = 0; i < 8; ++i) rig.Put32(kData + 4 * i, 0x10203040 + i);
    cpu.Write32(kRegs + 0x1B0, 1);
    // Channel 1: words, source decrementing from the last word, destination fixed.
    cpu.Write32(kRegs + 0x190, kData + 6);
    cpu.Write32(kRegs + 0x194, kData + 0x100);
    cpu.Write32(kRegs + 0x198, 3);
    cpu.Write32(kRegs + 0x19C, 0x2401);
    EXPECT_EQ(cpu.dma[1].sar, kData);
    EXPECT_EQ(cpu.dma[1].dar, kData + 0x100);
    EXPECT_EQ(rig.Get32(kData + 0x100) >> 16, 0x3040u);  // the last word moved, from kData + 2
}

// A transfer whose destination is its own CHCR restarts nothing: the write
// reaches CHCR but the running channel is not entered again.
TEST_F(OnChip, DmaIntoItsOwnChcrEnds) {
    for (u32 i = 0; i < 4; ++i) rig.Put32(kData + 4 * i, 0x00001001);  // DE, source increment
    cpu.Write32(kRegs + 0x1B0, 1);
    cpu.Write32(kRegs + 0x180, kData);
    cpu.Write32(kRegs + 0x184, kRegs + 0x18C);  // DAR0 = CHCR0, fixed
    cpu.Write32(kRegs + 0x188, 4);
    cpu.Write32(kRegs + 0x18C, 0x1801);  // source increment, longs, DE
    EXPECT_EQ(cpu.dma[0].sar, kData + 16);
    EXPECT_EQ(cpu.dma[0].tcr, 0u);
    EXPECT_EQ(cpu.dma[0].chcr, 0x1003u);  // the last value written, then TE
}

TEST_F(OnChip, DmaIntoDmaorEnds) {
    for (u32 i = 0; i < 4; ++i) rig.Put32(kData + 4 * i, 1);
    cpu.Write32(kRegs + 0x1B0, 1);
    cpu.Write32(kRegs + 0x180, kData);
    cpu.Write32(kRegs + 0x184, kRegs + 0x1B0);
    cpu.Write32(kRegs + 0x188, 4);
    cpu.Write32(kRegs + 0x18C, 0x1801);
    EXPECT_EQ(cpu.dma[0].sar, kData + 16);
    EXPECT_EQ(cpu.dma[0].chcr, 0x1803u);
}

// --- Register map -------------------------------------------------------------------

TEST_F(OnChip, RegisterMapCorners) {
    EXPECT_EQ(cpu.Read32(0xFFFFFFE0), 0x000003F0u);
    EXPECT_EQ(rig.machine->slave.Read32(0xFFFFFFE0), 0x000083F0u);
    EXPECT_EQ(cpu.Read16(0xFFFFFFE2), 0x03F0u);
    EXPECT_EQ(cpu.Read8(0xFFFFFFE2), 0x03u);
    cpu.Write8(kRegs + 0x10B, 3);  // a byte write fills the whole register
    EXPECT_EQ(cpu.div.dvcr, 3u);
    cpu.Write16(kRegs + 0x1A0, 0x1234);
    EXPECT_EQ(cpu.vcrdma0, 0x34u);
    cpu.Write32(kRegs + 0x188, 0xFF123456);
    EXPECT_EQ(cpu.dma[0].tcr, 0x123456u);
    cpu.Write32(kRegs + 0x1B4, 5);  // beyond DMAOR: ignored
    EXPECT_EQ(cpu.Read32(kRegs + 0x1B4), 0u);
    cpu.Write8(kRegs + 0x92, 0xFF);
    EXPECT_EQ(cpu.ccr, 0xCFu);
    cpu.Write16(kRegs + 0x60, 0xABCD);  // IPRB: the low byte is not writable
    EXPECT_EQ(cpu.iprb, 0xAB00u);
    cpu.Write8(kRegs + 0x71, 0xFF);
    EXPECT_EQ(cpu.Read8(kRegs + 0x71), 3u);
    cpu.frt.ficr = 0x1234;  // FICR is read-only
    cpu.Write8(kRegs + 0x18, 0xAA);
    cpu.Write8(kRegs + 0x19, 0xBB);
    EXPECT_EQ(cpu.frt.ficr, 0x1234u);
    cpu.vcrd = 0;  // VCRD: only the high byte is writable
    cpu.Write8(kRegs + 0x68, 0x12);
    cpu.Write8(kRegs + 0x69, 0x34);
    EXPECT_EQ(cpu.vcrd, 0x1200u);
    EXPECT_EQ(cpu.Read8(kRegs + 0x30), 0u);  // unmodelled
}

}  // namespace
}  // namespace morvane::machine::test
