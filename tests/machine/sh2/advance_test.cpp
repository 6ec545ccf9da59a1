// The run loop (SH2::Advance): the cycles it returns for the instructions the
// scheduler's timing rests on, interrupts held off after the system register
// moves, the runtime's hook path, and SLEEP standing in a delay slot.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

constexpr u32 D = kData;
constexpr u64 kStart = 1000;

// One Advance with room for a single decision of the loop.
u64 Once(SH2& cpu, u64 start = kStart) {
    return cpu.Advance(start + 1, start);
}

TEST(Advance, CyclesOfBranchesExceptionsAndInterrupts) {
    struct Row {
        const char* name;
        std::vector<u16> code;
        u32 sr;
        bool interrupt;  // an external interrupt of level 3 pending
        u64 budget;      // cycles given to Advance
        u64 spent;       // cycles Advance returns past the start
        u32 pc;          // where it stops
    } rows[] = {
        {"BT not taken", {0x8901}, 0x0F0, false, 1, 2, kLoad + 2},
        {"BT taken", {0x8901}, 0x0F1, false, 1, 2, kLoad + 6},
        {"BF not taken", {0x8B01}, 0x0F1, false, 1, 2, kLoad + 2},
        {"BF taken", {0x8B01}, 0x0F0, false, 1, 2, kLoad + 6},
        {"BT/S taken, then its slot", {0x8D01, 0x0009}, 0x0F1, false, 3, 3, kLoad + 6},
        {"BT/S not taken, then the next", {0x8D01, 0x0009}, 0x0F0, false, 3, 3, kLoad + 4},
        {"BF/S taken, then its slot", {0x8F01, 0x0009}, 0x0F0, false, 3, 3, kLoad + 6},
        {"BF/S not taken, then the next", {0x8F01, 0x0009}, 0x0F1, false, 3, 3, kLoad + 4},
        {"TRAPA", {0xC320}, 0x0F0, false, 1, 1, kLoad + 0x100},
        {"RTE, then its slot", {0x002B, 0x0009}, 0x0F0, false, 5, 5, kLoad + 0x200},
        {"an accepted interrupt", {0x0009}, 0x000, true, 1, 9, kLoad + 0x180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        for (size_t i = 0; i < row.code.size(); ++i) rig.Put16(kLoad + 2 * u32(i), row.code[i]);
        rig.Vector(0x20, kLoad + 0x100);
        rig.Vector(0x21, kLoad + 0x180);
        rig.cpu.r[15] = kStack - 8;  // RTE's frame
        rig.Put32(kStack - 8, kLoad + 0x200);
        rig.Put32(kStack - 4, 0x0F0);
        rig.cpu.sr = row.sr;
        if (row.interrupt) rig.cpu.SetExternalInterrupt(3, 0x21);
        rig.cpu.pc = kLoad;
        EXPECT_EQ(rig.cpu.Advance(kStart + row.budget, kStart), kStart + row.spent);
        EXPECT_EQ(rig.cpu.pc, row.pc);
    }
}

// LDC, LDS, STC and STS in every form keep an interrupt out until the next
// instruction has run; an ordinary instruction does not.
TEST(Advance, InterruptsWaitOneInstructionAfterEverySystemRegisterMove) {
    struct Row {
        u16 opcode;
        int kind;  // the decode table's kind of the opcode
    } rows[] = {
        {0x411E, 47}, {0x410E, 48}, {0x412E, 49}, {0x410A, 50}, {0x411A, 51}, {0x412A, 52}, {0x0112, 53},
        {0x0102, 54}, {0x0122, 55}, {0x010A, 56}, {0x011A, 57}, {0x012A, 58}, {0x4117, 59}, {0x4107, 60},
        {0x4127, 61}, {0x4106, 62}, {0x4116, 63}, {0x4126, 64}, {0x4113, 65}, {0x4103, 66}, {0x4123, 67},
        {0x4102, 68}, {0x4112, 69}, {0x4122, 70}, {0x7101, 72},  // ADD #1,R1: accepted at once
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << row.opcode);
        ASSERT_EQ(g_opKinds[row.opcode], row.kind);
        const bool heldOff = row.kind >= 47 && row.kind <= 70;
        Rig rig;
        rig.Code({row.opcode, 0x0009, 0x0009});
        rig.Vector(0x21, kLoad + 0x180);
        SH2& cpu = rig.cpu;
        cpu.r[1] = D + 16;  // SR and VBR loaded from it keep I = 1 and a valid table below
        cpu.sr = 0;
        cpu.pc = kLoad;
        u64 now = Once(cpu);
        cpu.SetExternalInterrupt(3, 0x21);
        ASSERT_TRUE(cpu.interruptPending);
        now = Once(cpu, now);
        if (heldOff) {
            EXPECT_EQ(cpu.pc, kLoad + 4);  // the NOP ran first
            now = Once(cpu, now);
        }
        EXPECT_EQ(cpu.r[15], kStack - 8);  // and then the interrupt was accepted
        EXPECT_EQ(rig.Get32(kStack - 8), heldOff ? kLoad + 4 : kLoad + 2);
    }
}

// The hook is called once before every instruction outside a delay slot, with
// the current cycle count; what it leaves in PC, SR and the cycles is what
// the loop goes on with; `stop` ends the slice.
struct Call {
    u32 pc;
    u64 cycles;
    bool operator==(const Call&) const = default;
};
struct Recorder {
    std::vector<Call> calls;
    // What the hook does at its n-th call (0-based): nothing, or an action.
    std::function<bool(SH2&, size_t)> act = [](SH2&, size_t) { return false; };
};
bool Record(SH2& cpu, u64, void* context) {
    auto& r = *static_cast<Recorder*>(context);
    r.calls.push_back({cpu.pc, cpu.cycles});
    return r.act(cpu, r.calls.size() - 1);
}

std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << std::hex << "{" << c.pc << ", " << std::dec << c.cycles << "}";
}

TEST(AdvanceHook, Paths) {
    // kLoad:    MOV #1,R1       (1 cycle)
    // +2:       BRA +8          (2)
    // +4:       ADD #1,R1       (1, its slot)
    // +6:       MOVT R2
    // +8:       ADD #2,R1       (1)
    // +A:       MOVT R2         (1)
    // +C:       SLEEP
    struct Row {
        const char* name;
        std::function<bool(SH2&, size_t)> act;
        u64 deadline;
        std::vector<Call> calls;
        u64 returned;
        u32 r1, r2;
    } rows[] = {
        {"recording only: no call in the slot",
         [](SH2&, size_t) { return false; },
         kStart + 100,
         {{kLoad, 1000}, {kLoad + 2, 1001}, {kLoad + 8, 1004}, {kLoad + 0xA, 1005}, {kLoad + 0xC, 1006}},
         kStart + 100,
         4,
         0},
        {"a hook that runs code itself: PC and cycles are followed",
         [](SH2& c, size_t n) {
             if (n != 0) return false;
             c.pc = kLoad + 8;
             c.cycles += 20;
             return true;
         },
         kStart + 100,
         {{kLoad, 1000}, {kLoad + 8, 1020}, {kLoad + 0xA, 1021}, {kLoad + 0xC, 1022}},
         kStart + 100,
         2,
         0},
        {"a hook that moves PC and SR and lets the interpreter step",
         [](SH2& c, size_t n) {
             if (n == 0) c.pc = kLoad + 0xA;
             if (n == 0) c.sr |= 1;
             return false;
         },
         kStart + 100,
         {{kLoad, 1000}, {kLoad + 0xC, 1001}},
         kStart + 100,
         0,
         1},
        {"stop ends the slice before the deadline",
         [](SH2& c, size_t n) {
             if (n != 1) return false;
             c.cycles += 3;
             c.stop = 1;
             return true;
         },
         kStart + 100,
         {{kLoad, 1000}, {kLoad + 2, 1001}},
         kStart + 4,
         1,
         0},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.Code({0xE101, 0xA001, 0x7101, 0x0229, 0x7102, 0x0229, 0x001B});
        Recorder recorder;
        recorder.act = row.act;
        rig.cpu.hook = Record;
        rig.cpu.hookContext = &recorder;
        rig.cpu.sr = 0x0F0;
        rig.cpu.pc = kLoad;
        EXPECT_EQ(rig.cpu.Advance(row.deadline, kStart), row.returned);
        EXPECT_EQ(recorder.calls, row.calls);
        EXPECT_EQ(rig.cpu.r[1], row.r1);
        EXPECT_EQ(rig.cpu.r[2], row.r2);
        EXPECT_FALSE(rig.cpu.stop);
    }
}

// SLEEP in the slot of a BRA: the processor sleeps with PC two bytes before
// the branch target, so that waking (PC + 2) resumes at the target; an
// interrupt taken there returns to the target.
TEST(Advance, SleepInADelaySlotWakesAtTheBranchTarget) {
    Rig rig;
    rig.Code({0xA006, 0x001B});        // BRA kLoad + 0x10; SLEEP in its slot
    rig.Code({0xE305}, kLoad + 0x10);  // MOV #5,R3
    rig.Code({0x002B, 0x0009}, kLoad + 0x40);
    rig.Vector(0x21, kLoad + 0x40);
    SH2& cpu = rig.cpu;
    cpu.sr = 0;
    cpu.pc = kLoad;
    EXPECT_EQ(cpu.Advance(kStart + 50, kStart), kStart + 50);
    ASSERT_TRUE(cpu.sleeping);
    EXPECT_EQ(cpu.pc, kLoad + 0x0E);
    EXPECT_FALSE(cpu.inDelaySlot);

    cpu.SetExternalInterrupt(3, 0x21);
    EXPECT_EQ(cpu.Advance(kStart + 51, kStart + 50), kStart + 59);  // wake and accept
    EXPECT_FALSE(cpu.sleeping);
    EXPECT_EQ(cpu.pc, kLoad + 0x40);
    EXPECT_EQ(rig.Get32(kStack - 8), kLoad + 0x10);  // the return address is the target
    cpu.SetExternalInterrupt(0, 0);
    cpu.Advance(kStart + 70, kStart + 59);  // RTE, its slot, then the target
    EXPECT_EQ(cpu.r[3], 5u);
}

}  // namespace
}  // namespace morvane::machine::test
