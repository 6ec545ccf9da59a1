// Exceptions and interrupts: TRAPA and RTE, the choice of the pending
// interrupt, when an interrupt is accepted, NMI, and the flag that the
// input-capture signal forces.
#include <gtest/gtest.h>

#include "guest/exceptions.h"
#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

struct Exceptions : testing::Test {
    Rig rig;
    SH2& cpu = rig.cpu;
    Exceptions() { rig.Load(guest::exceptions); }
};

TEST_F(Exceptions, TrapaThroughVbrAndBackWithRte) {
    rig.Vector(0x20, kLoad + 0x020);
    cpu.sr = 0x0F3;
    rig.Run(kLoad + 0x000);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 2u);  // the handler ran
    EXPECT_EQ(cpu.r[3], 3u);  // and returned behind the TRAPA
    EXPECT_EQ(cpu.r[4], 0x0F3u);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x004);  // the pushed return address
    EXPECT_EQ(rig.Get32(kStack - 4), 0x0F3u);         // and SR
    EXPECT_EQ(cpu.r[15], kStack);
    EXPECT_EQ(cpu.sr, 0x0F3u);
    EXPECT_EQ(cpu.pc, kLoad + 0x006);
}

TEST_F(Exceptions, CostsOfBranchesTrapaAndInterrupts) {
    rig.Vector(0x20, kLoad + 0x020);
    rig.Code({0x8901, 0x8901});  // BT
    cpu.pc = kLoad;
    cpu.sr = 0x0F0;
    EXPECT_EQ(cpu.RecompInterpretNext(), 2u);  // not taken
    cpu.sr = 0x0F1;
    EXPECT_EQ(cpu.RecompInterpretNext(), 2u);  // taken
    EXPECT_EQ(cpu.pc, kLoad + 8);
    rig.Code({0xC320}, kLoad + 8);  // TRAPA #0x20
    EXPECT_EQ(cpu.RecompInterpretNext(), 1u);
    EXPECT_EQ(cpu.pc, kLoad + 0x020);
    cpu.sr = 0;
    cpu.SetExternalInterrupt(3, 0x20);
    EXPECT_EQ(cpu.RecompInterpretNext(), 9u);
}

// Candidates in order NMI, external, divider, DMA 0, DMA 1, input capture,
// output compare, overflow, watchdog; a later one wins only with a higher level.
TEST(InterruptChoice, Table) {
    struct Row {
        const char* name;
        void (*setup)(SH2&);
        u8 level, vector, source;
    } rows[] = {
        {"nothing", [](SH2&) {}, 0, 0, SH2::kSourceNone},
        {"NMI", [](SH2& c) { c.nmiRequest = 1; }, 16, 11, SH2::kSourceNmi},
        {"NMI above external 15",
         [](SH2& c) {
             c.nmiRequest = 1;
             c.externalLevel = 15;
             c.externalVector = 0x40;
         },
         16, 11, SH2::kSourceNmi},
        {"external",
         [](SH2& c) {
             c.externalLevel = 7;
             c.externalVector = 0x50;
         },
         7, 0x50, SH2::kSourceExternal},
        {"divider at the external's level loses",
         [](SH2& c) {
             c.externalLevel = 5;
             c.externalVector = 0x50;
             c.div.dvcr = 3;
             c.ipra = 0x5000;
             c.vcrdiv = 0x60;
         },
         5, 0x50, SH2::kSourceExternal},
        {"divider above the external",
         [](SH2& c) {
             c.externalLevel = 5;
             c.externalVector = 0x50;
             c.div.dvcr = 3;
             c.ipra = 0x6000;
             c.vcrdiv = 0xE0;  // only bits 0-6 count
         },
         6, 0x60, SH2::kSourceDivider},
        {"divider overflow without OVFIE",
         [](SH2& c) {
             c.div.dvcr = 1;
             c.ipra = 0x6000;
         },
         0, 0, SH2::kSourceNone},
        {"DMA 0 end loses to the divider at the same level",
         [](SH2& c) {
             c.div.dvcr = 3;
             c.dma[0].chcr = 6;
             c.ipra = 0x4400;
             c.vcrdiv = 0x60;
             c.vcrdma0 = 0x61;
         },
         4, 0x60, SH2::kSourceDivider},
        {"DMA 0 end above the divider",
         [](SH2& c) {
             c.div.dvcr = 3;
             c.dma[0].chcr = 6;
             c.ipra = 0x4500;
             c.vcrdiv = 0x60;
             c.vcrdma0 = 0x61;
         },
         5, 0x61, SH2::kSourceDma0},
        {"DMA 0 before DMA 1",
         [](SH2& c) {
             c.dma[0].chcr = 7;
             c.dma[1].chcr = 6;
             c.ipra = 0x0300;
             c.vcrdma0 = 0x61;
             c.vcrdma1 = 0x62;
         },
         3, 0x61, SH2::kSourceDma0},
        {"DMA 1 alone",
         [](SH2& c) {
             c.dma[0].chcr = 2;  // ended without IE
             c.dma[1].chcr = 6;
             c.ipra = 0x0300;
             c.vcrdma1 = 0x62;
         },
         3, 0x62, SH2::kSourceDma1},
        {"input capture",
         [](SH2& c) {
             c.frt.ftcsr = 0x8E;
             c.frt.tier = 0x8F;
             c.iprb = 0x0300;
             c.vcrc = 0x6263;
             c.vcrd = 0x6400;
         },
         3, 0x62, SH2::kSourceInputCapture},
        {"output compare B",
         [](SH2& c) {
             c.frt.ftcsr = 0x06;
             c.frt.tier = 0x05;
             c.iprb = 0x0300;
             c.vcrc = 0x6263;
             c.vcrd = 0x6400;
         },
         3, 0x63, SH2::kSourceOutputCompare},
        {"timer overflow",
         [](SH2& c) {
             c.frt.ftcsr = 0x82;
             c.frt.tier = 0x03;
             c.iprb = 0x0300;
             c.vcrc = 0x6263;
             c.vcrd = 0x6400;
         },
         3, 0x64, SH2::kSourceOverflow},
        {"input capture flag without its enable",
         [](SH2& c) {
             c.frt.ftcsr = 0x80;
             c.frt.tier = 0x01;
             c.iprb = 0x0300;
         },
         0, 0, SH2::kSourceNone},
        {"watchdog interval",
         [](SH2& c) {
             c.wdt.enabled = 1;
             c.wdt.overflow = 1;
             c.ipra = 0x0020;
             c.vcrwdt = 0x6500;
         },
         2, 0x65, SH2::kSourceWatchdog},
        {"watchdog mode raises nothing",
         [](SH2& c) {
             c.wdt.enabled = 1;
             c.wdt.watchdogMode = 1;
             c.wdt.overflow = 1;
             c.ipra = 0x0020;
         },
         0, 0, SH2::kSourceNone},
        {"a source at level 0 is never chosen",
         [](SH2& c) {
             c.div.dvcr = 3;
             c.vcrdiv = 0x60;
         },
         0, 0, SH2::kSourceNone},
    };
    Rig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SH2 cpu(*rig.machine, true);
        cpu.sr = 0x30;  // SR.I = 3
        row.setup(cpu);
        cpu.RecalcInterrupts();
        EXPECT_EQ(cpu.pendingLevel, row.level);
        EXPECT_EQ(cpu.pendingVector, row.vector);
        EXPECT_EQ(cpu.pendingSource, row.source);
        EXPECT_EQ(cpu.interruptPending, row.level > 3);
    }
}

TEST(InterruptChoice, BecomingPendingCountsActivity) {
    Rig rig;
    SH2& cpu = rig.cpu;
    cpu.sr = 0;
    u64 before = g_activity;
    cpu.SetExternalInterrupt(4, 0x40);
    EXPECT_EQ(g_activity, before + 1);
    cpu.SetExternalInterrupt(5, 0x40);  // already pending
    EXPECT_EQ(g_activity, before + 1);
}

TEST_F(Exceptions, LdcLoweringTheMaskIsAcceptedAfterTheNextInstruction) {
    rig.Vector(0x41, kLoad + 0x060);
    cpu.sr = 0xF0;
    cpu.SetExternalInterrupt(5, 0x41);
    EXPECT_FALSE(cpu.interruptPending);
    cpu.pc = kLoad + 0x040;
    EXPECT_EQ(cpu.RecompInterpretNext(), 1u);  // MOV #0,R0
    EXPECT_EQ(cpu.RecompInterpretNext(), 1u);  // LDC R0,SR
    EXPECT_TRUE(cpu.interruptPending);         // pending at once
    EXPECT_EQ(cpu.RecompInterpretNext(), 1u);  // but MOV #1,R1 still runs
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.RecompInterpretNext(), 9u);  // then the interrupt
    EXPECT_EQ(cpu.pc, kLoad + 0x060);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x046);
    EXPECT_EQ(cpu.sr, 0x50u);
}

TEST_F(Exceptions, LdcLoweringTheMaskUnderAdvance) {
    rig.Vector(0x41, kLoad + 0x060);
    cpu.sr = 0xF0;
    cpu.SetExternalInterrupt(5, 0x41);
    rig.Run(kLoad + 0x040);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 0u);
    EXPECT_EQ(cpu.r[5], 5u);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x046);
}

TEST_F(Exceptions, NmiIsTakenAtMask15AndLeavesTheMaskAt15) {
    rig.Vector(11, kLoad + 0x060);
    cpu.sr = 0xF0;
    cpu.SetNMI();
    rig.Run(kLoad + 0x044);
    EXPECT_EQ(cpu.r[5], 5u);
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(cpu.sr & 0xF0, 0xF0u);
    EXPECT_EQ(cpu.nmiRequest, 0u);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x044);
}

TEST_F(Exceptions, ExternalLevel15IsNotTakenAtMask15) {
    rig.Vector(0x41, kLoad + 0x060);
    cpu.sr = 0xF0;
    cpu.SetExternalInterrupt(15, 0x41);
    EXPECT_FALSE(cpu.interruptPending);
    rig.Run(kLoad + 0x044);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.r[5], 0u);
}

// A write to the other processor's input-capture range forces the writer's
// interruptPending (to end its slice) without any source: neither the single
// step nor the run loop may take an interrupt for it.
TEST_F(Exceptions, ForcedPendingFlagTakesNoInterrupt) {
    rig.Vector(0, 0x06000400);  // what a bogus acceptance would jump to
    cpu.sr = 0;
    cpu.Write16(0x21000000, 0);  // the slave's input capture
    ASSERT_TRUE(cpu.interruptPending);
    ASSERT_TRUE(cpu.yield);
    cpu.pc = kLoad + 0x044;
    EXPECT_EQ(cpu.RecompInterpretNext(), 1u);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.pc, kLoad + 0x046);
    EXPECT_EQ(cpu.r[15], kStack);

    // The run loop honours the yield first: it recomputes and returns at once.
    EXPECT_EQ(cpu.Advance(1000, 0), 0u);
    EXPECT_FALSE(cpu.yield);
    EXPECT_FALSE(cpu.interruptPending);
    EXPECT_EQ(cpu.pc, kLoad + 0x046);
    cpu.Advance(1000, 0);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.r[15], kStack);
}

// A register write made by the interpreter recomputes interrupts against the
// SR that the instructions before it set.
TEST_F(Exceptions, InterpretedRegisterWriteSeesTheCurrentMask) {
    cpu.Write8(kData, 0);  // the first write of the process reads the write diagnostics' switches
    rig.Vector(0x6A, kLoad + 0x060);
    rig.Code({0x400E, 0x2231, 0x0009, 0x001B}, kLoad + 0x200);  // LDC R0,SR; MOV.W R3,@R2; NOP; SLEEP
    cpu.div.dvcr = 3;                                           // a divider overflow with OVFIE, at level 0 so far
    cpu.vcrdiv = 0x6A;
    cpu.r[0] = 0;
    cpu.r[2] = 0xFFFFFEE2;  // IPRA
    cpu.r[3] = 0x7000;      // divider level 7
    cpu.sr = 0xF0;
    rig.Run(kLoad + 0x200);
    EXPECT_EQ(cpu.r[5], 5u);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x204);
    EXPECT_EQ(rig.Get32(kStack - 4), 0u);  // the SR that LDC set
}

TEST_F(Exceptions, DmaTransferEndInterruptEntersItsHandler) {
    rig.Vector(0x70, kLoad + 0x100);
    for (u32 i = 0; i < 16; ++i) rig.Put32(0x06008000 + 4 * i, 0x01010101 * (i + 1));
    cpu.sr = 0;
    rig.Run(kLoad + 0x080);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rig.Get32(0x06009000 + 4 * i), 0x01010101 * (i + 1)) << i;
    EXPECT_EQ(rig.Get32(0x06009040), 0u);
    EXPECT_EQ(cpu.r[8], 7u);
    EXPECT_EQ(cpu.r[9], 0u);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x0A0);
    EXPECT_EQ(cpu.dma[0].chcr, 0x5807u);  // TE set
    EXPECT_EQ(cpu.dma[0].tcr, 0u);
    EXPECT_EQ(cpu.dma[0].sar, 0x06008040u);
    EXPECT_EQ(cpu.dma[0].dar, 0x06009040u);
    EXPECT_EQ(cpu.sr & 0xF0, 0xA0u);  // the mask is the DMA level
}

}  // namespace
}  // namespace morvane::machine::test
