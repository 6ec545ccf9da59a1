// Delayed branches and their slots, SLEEP, and undefined opcodes, on the
// assembled fixture delay_slots.s.
#include <gtest/gtest.h>

#include "guest/delay_slots.h"
#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

struct DelaySlots : testing::Test {
    Rig rig;
    SH2& cpu = rig.cpu;
    DelaySlots() {
        rig.Load(guest::delay_slots);
        rig.Vector(4, kLoad + 0x380);
        rig.Vector(6, kLoad + 0x3A0);
    }
    u32 Stack(u32 i) const { return rig.Get32(cpu.r[15] + 4 * i); }
};

TEST_F(DelaySlots, BraRunsItsSlotThenTheTarget) {
    rig.Run(kLoad + 0x000);
    EXPECT_EQ(cpu.r[0], 1u);
    EXPECT_EQ(cpu.r[1], 2u);
    EXPECT_EQ(cpu.r[7], 0u);
    EXPECT_EQ(cpu.r[3], 4u);
    EXPECT_EQ(cpu.pc, kLoad + 0x00A);
}

TEST_F(DelaySlots, BsrJsrAndRtsWithSlots) {
    rig.Run(kLoad + 0x040);
    EXPECT_EQ(cpu.r[1], 15u);  // 5 in the BSR's slot, + 10 in the RTS's slot
    EXPECT_EQ(cpu.r[2], 6u);
    EXPECT_EQ(cpu.r[3], 7u);
    EXPECT_EQ(cpu.r[5], 8u);
    EXPECT_EQ(cpu.pr, kLoad + 0x04C);  // behind the JSR's slot
    EXPECT_EQ(cpu.pc, kLoad + 0x04C);
}

TEST_F(DelaySlots, ConditionalDelayedBranchesBothWays) {
    rig.Run(kLoad + 0x100);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.r[3], 3u);
    EXPECT_EQ(cpu.r[4], 4u);
    EXPECT_EQ(cpu.r[7], 0u);
}

TEST_F(DelaySlots, PcRelativeFormsInASlotUseTheTarget) {
    rig.Run(kLoad + 0x180);
    EXPECT_EQ(cpu.r[1], 0x600DF00Du);
    EXPECT_EQ(cpu.r[0], kLoad + 0x1C8);
    EXPECT_EQ(cpu.pc, kLoad + 0x1C0);
}

// A branch standing in a slot counts its displacement, like every PC-relative
// form there, from the first branch's target + 2; PC goes to the first target,
// whose instruction becomes the second branch's slot.
TEST_F(DelaySlots, BranchInASlotCountsFromTheFirstTarget) {
    rig.Run(kLoad + 0x200);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.r[7], 0u);
    EXPECT_EQ(cpu.pc, kLoad + 0x242);
}

TEST_F(DelaySlots, BsrInASlotReturnsBehindTheFirstTarget) {
    rig.Run(kLoad + 0x280);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.r[3], 3u);
    EXPECT_EQ(cpu.pr, kLoad + 0x2A2);
    EXPECT_EQ(cpu.pc, kLoad + 0x2A4);
}

TEST_F(DelaySlots, UndefinedOpcodeInASlotEntersVector6WithItsOwnAddress) {
    cpu.sr = 0xF0;
    rig.Run(kLoad + 0x300);
    EXPECT_EQ(cpu.r[6], 6u);
    EXPECT_EQ(cpu.r[7], 0u);
    EXPECT_EQ(cpu.r[15], kStack - 8);
    EXPECT_EQ(Stack(0), kLoad + 0x302);
    EXPECT_EQ(Stack(1), 0xF0u);
    EXPECT_EQ(cpu.sr, 0xF0u);
}

TEST_F(DelaySlots, UndefinedOpcodeOutsideASlotEntersVector4WithItsOwnAddress) {
    rig.Run(kLoad + 0x320);
    EXPECT_EQ(cpu.r[1], 1u);
    EXPECT_EQ(cpu.r[6], 4u);
    EXPECT_EQ(Stack(0), kLoad + 0x322);
}

TEST_F(DelaySlots, SleepWithoutInterruptReturnsTheDeadline) {
    cpu.pc = kLoad + 0x3C0;
    EXPECT_EQ(cpu.Advance(1000, 0), 1000u);
    EXPECT_TRUE(cpu.sleeping);
    EXPECT_EQ(cpu.pc, kLoad + 0x3C2);  // on the SLEEP
    EXPECT_EQ(cpu.Advance(5000, 1000), 5000u);
    EXPECT_EQ(cpu.pc, kLoad + 0x3C2);
}

TEST_F(DelaySlots, SleepWokenByAnInterruptReturnsBehindIt) {
    rig.Vector(0x40, kLoad + 0x3E0);
    cpu.sr = 0;
    cpu.pc = kLoad + 0x3C0;
    cpu.Advance(1000, 0);
    ASSERT_TRUE(cpu.sleeping);
    cpu.SetExternalInterrupt(5, 0x40);
    u64 end = cpu.Advance(2000, 1000);
    EXPECT_EQ(end, 2000u);  // back asleep on the second SLEEP
    EXPECT_EQ(cpu.r[5], 5u);
    EXPECT_EQ(cpu.r[2], 2u);
    EXPECT_EQ(cpu.pc, kLoad + 0x3C6);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x3C4);  // the SLEEP's address + 2
    EXPECT_EQ(cpu.r[15], kStack);
}

TEST_F(DelaySlots, StartAtOrPastTheDeadlineRunsNothing) {
    cpu.pc = kLoad;
    cpu.frt.remainder = 5;
    EXPECT_EQ(cpu.Advance(100, 100), 100u);
    EXPECT_EQ(cpu.Advance(100, 150), 150u);
    EXPECT_EQ(cpu.pc, kLoad);
    EXPECT_EQ(cpu.frt.frc, 0u);
    EXPECT_EQ(cpu.frt.remainder, 5u);
    EXPECT_EQ(cpu.frtSync, 150u);
    EXPECT_EQ(cpu.wdt.lastSync, 150u);
}

}  // namespace
}  // namespace morvane::machine::test
