// The 68000 model's own rules: cycle table, operand edges, interrupts, the
// illegal path, exceptions, reset, the save-state section, the machine's
// 68000 bus, and an assembled program run through its vector table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "guest/exceptions.h"
#include "machine/m68k/flat_bus.h"
#include "machine/machine.h"

namespace {

using morvane::Archive;
using morvane::u16;
using morvane::u32;
using morvane::u8;
using morvane::sound::M68K;
using morvane::test::FlatBus;

constexpr u32 kCode = 0x1000;     // where a test's instructions go
constexpr u32 kHandler = 0x2000;  // every vector points here
constexpr u32 kStack = 0x8000;

class M68kTest : public testing::Test {
  protected:
    void SetUp() override {
        bus = std::make_unique<FlatBus>();
        for (u32 v = 0; v < 256; ++v) bus->Poke32(v * 4, kHandler);
        cpu.bus = bus.get();
        cpu.s = 1;
        cpu.mask = 7;
        cpu.a[7] = kStack;
    }

    // Places the words at kCode and points the PC at them.
    void Load(std::initializer_list<u16> words) {
        u32 at = kCode;
        for (u16 w : words) {
            bus->Poke16(at, w);
            at += 2;
        }
        cpu.pc = kCode;
    }

    std::unique_ptr<FlatBus> bus;
    M68K cpu;
};

// One instruction, its registers before, and the cycles the model charges.
struct CycleCase {
    const char* what;
    std::vector<u16> words;
    u32 d0, d1;
    u32 cycles;
};

class M68kCycles : public M68kTest, public testing::WithParamInterface<CycleCase> {};

TEST_P(M68kCycles, Charged) {
    const CycleCase& c = GetParam();
    u32 at = kCode;
    for (u16 w : c.words) {
        bus->Poke16(at, w);
        at += 2;
    }
    cpu.pc = kCode;
    cpu.d[0] = c.d0;
    cpu.d[1] = c.d1;
    cpu.a[0] = 0x4000;
    cpu.a[1] = 0x5000;
    EXPECT_EQ(cpu.Step(), c.cycles) << c.what;
    EXPECT_FALSE(bus->badAccess);
}

// Worked out from the model's tables: EA is 4 for (An), 6 for -(An), 8 for
// d16(An), 4 for a word immediate; n registers moved.
INSTANTIATE_TEST_SUITE_P(
    Table, M68kCycles,
    testing::Values(
        CycleCase{"ADDQ.W #1,(A0): 12 + 4", {0x5250}, 0, 0, 16}, CycleCase{"SUBQ.W #1,(A0): 8 + 4", {0x5350}, 0, 0, 12},
        CycleCase{"ADDQ.L #1,(A0): 12 + 8", {0x5290}, 0, 0, 20}, CycleCase{"SUBX.W D1,D0", {0x9141}, 0, 0, 6},
        CycleCase{"ADDX.W D1,D0", {0xD141}, 0, 0, 4}, CycleCase{"SUBX.L -(A1),-(A0)", {0x9189}, 0, 0, 30},
        CycleCase{"EOR.L D1,D0", {0xB380}, 0, 0, 12}, CycleCase{"TRAP #0", {0x4E40}, 0, 0, 38},
        CycleCase{"MOVE.W D0,-(A1): 4 + 0 + 6", {0x3300}, 0, 0, 10},
        CycleCase{"MOVE.L (A0),(A1): 4 + 8 + 8", {0x2290}, 0, 0, 20},
        CycleCase{"MOVEM.W (A0),D0-D1: 16 + 2 x 4", {0x4C90, 0x0003}, 0, 0, 24},
        CycleCase{"MOVEM.L D0-D7,-(A7): 8 + 8 x 8", {0x48E7, 0xFF00}, 0, 0, 72},
        CycleCase{"MOVEM.L D0/D1,(A0): 8 + 2 x 8", {0x48D0, 0x0003}, 0, 0, 24},
        CycleCase{"DIVU D1,D0 by zero", {0x80C1}, 100, 0, 42}, CycleCase{"DIVU D1,D0", {0x80C1}, 100, 7, 140},
        CycleCase{"DIVS D1,D0", {0x81C1}, 100, 7, 158}, CycleCase{"MULU D1,D0: 8 set bits", {0xC0C1}, 3, 0x00FF, 54},
        CycleCase{"MULS D1,D0: 0x5555 ^ 0xAAAA has 16", {0xC1C1}, 3, 0x5555, 70},
        CycleCase{"CHK D1,D0 in bounds", {0x4181}, 3, 5, 10},
        CycleCase{"CHK D1,D0 out of bounds: 10 + 30", {0x4181}, 6, 5, 40}, CycleCase{"BTST D1,D0", {0x0300}, 0, 0, 6},
        CycleCase{"BCLR D1,D0", {0x0380}, 0, 0, 10}, CycleCase{"BSET #3,D0: 8 + 4", {0x08C0, 0x0003}, 0, 0, 12},
        CycleCase{"BCHG #3,(A0): 8 + 4 + 4", {0x0850, 0x0003}, 0, 0, 16},
        CycleCase{"BTST D1,(A0): 4 + 4", {0x0310}, 0, 0, 8}, CycleCase{"LSL.L #8,D0: 8 + 2 x 8", {0xE188}, 0, 0, 24},
        CycleCase{"LSR.W D1,D0 with D1 = 70: count 6", {0xE268}, 0, 70, 18},
        CycleCase{"ASR.W (A0): 8 + 4", {0xE0D0}, 0, 0, 12}, CycleCase{"DBF D0 branching", {0x51C8, 0xFFFE}, 1, 0, 10},
        CycleCase{"DBF D0 running out", {0x51C8, 0xFFFE}, 0, 0, 14}, CycleCase{"DBT D0", {0x50C8, 0xFFFE}, 0, 0, 12},
        CycleCase{"BRA.S", {0x6002}, 0, 0, 10}, CycleCase{"BEQ.S not taken", {0x6702}, 0, 0, 8},
        CycleCase{"BEQ.W not taken", {0x6700, 0x0010}, 0, 0, 12}, CycleCase{"BSR.S", {0x6102}, 0, 0, 18},
        CycleCase{"ST D0", {0x50C0}, 0, 0, 6}, CycleCase{"SF D0", {0x51C0}, 0, 0, 4},
        CycleCase{"SF (A0): 8 + 4", {0x51D0}, 0, 0, 12}, CycleCase{"ADDA.W D0,A0", {0xD0C0}, 0, 0, 8},
        CycleCase{"ADDA.L D0,A0", {0xD1C0}, 0, 0, 6}, CycleCase{"CMPA.W D0,A0", {0xB0C0}, 0, 0, 6},
        CycleCase{"CMPI.L #,D0", {0x0C80, 0, 1}, 0, 0, 14}, CycleCase{"ADDI.W #,(A0): 12 + 4", {0x0650, 1}, 0, 0, 16},
        CycleCase{"ORI #,CCR", {0x003C, 0x0001}, 0, 0, 20}, CycleCase{"LEA 8(A0),A1", {0x43E8, 8}, 0, 0, 8},
        CycleCase{"PEA (A0)", {0x4850}, 0, 0, 12}, CycleCase{"JMP (A0)", {0x4ED0}, 0, 0, 8},
        CycleCase{"JSR (A0)", {0x4E90}, 0, 0, 16}, CycleCase{"JSR 8(A0)", {0x4EA8, 8}, 0, 0, 18},
        CycleCase{"ABCD D1,D0", {0xC101}, 0, 0, 6}, CycleCase{"ABCD -(A1),-(A0)", {0xC109}, 0, 0, 18},
        CycleCase{"NBCD (A0): 8 + 4", {0x4810}, 0, 0, 12}, CycleCase{"TAS (A0): 10 + 4", {0x4AD0}, 0, 0, 14},
        CycleCase{"CLR.L (A0): 12 + 8", {0x4290}, 0, 0, 20}, CycleCase{"MOVE SR,D0", {0x40C0}, 0, 0, 6},
        CycleCase{"MOVE D0,SR", {0x46C0}, 0x2700, 0, 12}, CycleCase{"MOVEP.L D0,2(A0)", {0x01C8, 2}, 0, 0, 24},
        CycleCase{"LINK A6,#-8", {0x4E56, 0xFFF8}, 0, 0, 16}, CycleCase{"NOP", {0x4E71}, 0, 0, 4},
        CycleCase{"RESET", {0x4E70}, 0, 0, 132}, CycleCase{"ILLEGAL", {0x4AFC}, 0, 0, 34}));

TEST_F(M68kTest, ByteStepOfA7IsTwo) {
    cpu.a[0] = 0x4000;
    Load({0x1EC0, 0x1018, 0x1F00});  // MOVE.B D0,(A7)+; MOVE.B (A0)+,D0; MOVE.B D0,-(A7)
    cpu.Step();
    EXPECT_EQ(cpu.a[7], kStack + 2);
    cpu.Step();
    EXPECT_EQ(cpu.a[0], 0x4001u);
    cpu.Step();
    EXPECT_EQ(cpu.a[7], kStack);
}

TEST_F(M68kTest, OddWordAddressesBecomeEven) {
    bus->Poke16(0x4000, 0x1234);
    bus->Poke16(0, 0xABCD);
    bus->Poke16(0xFFFFFE, 0x5678);
    cpu.a[0] = 0x4001;
    cpu.a[1] = 0xFFFFFE;
    Load({0x3010, 0x2211});  // MOVE.W (A0),D0; MOVE.L (A1),D1
    cpu.Step();
    EXPECT_EQ(cpu.d[0], 0x1234u);
    cpu.Step();
    EXPECT_EQ(cpu.d[1], 0x5678ABCDu);  // the low word wraps to address 0
    EXPECT_FALSE(bus->badAccess);
}

TEST_F(M68kTest, LevelSevenIsTakenBeforeEveryInstruction) {
    Load({0x4E71});
    cpu.pendingLevel = 7;
    for (u32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(cpu.Step(), 44u);
        EXPECT_EQ(cpu.a[7], kStack - 6 * i);
        EXPECT_EQ(cpu.pc, kHandler);
        EXPECT_EQ(cpu.mask, 7);
    }
    // Each frame holds the SR and the PC of the moment it was taken.
    EXPECT_EQ(bus->Peek32(kStack - 4), kCode);
    EXPECT_EQ(bus->Peek32(kStack - 10), kHandler);
    EXPECT_EQ(bus->Peek16(kStack - 6), 0x2700);
}

TEST_F(M68kTest, LowerLevelWaitsForTheMask) {
    cpu.mask = 3;
    cpu.d[0] = 0x2200;
    Load({0x46C0, 0x4E71});  // MOVE D0,SR (mask 2); NOP
    cpu.pendingLevel = 3;
    EXPECT_EQ(cpu.Step(), 12u);  // not taken at mask 3
    EXPECT_EQ(cpu.mask, 2);
    EXPECT_EQ(cpu.Step(), 44u);  // taken now, autovector 27
    EXPECT_EQ(cpu.mask, 3);
    EXPECT_EQ(bus->Peek32(kStack - 4), kCode + 2);  // returns to the NOP
}

TEST_F(M68kTest, StopWithMaskSevenWaitsForLevelSeven) {
    Load({0x4E72, 0x2700});  // STOP #0x2700
    cpu.pendingLevel = 5;
    EXPECT_EQ(cpu.Step(), 4u);
    EXPECT_EQ(cpu.stopped, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cpu.Step(), 4u);
    EXPECT_EQ(cpu.pc, kCode + 4);
    cpu.pendingLevel = 7;
    EXPECT_EQ(cpu.Step(), 44u);
    EXPECT_EQ(cpu.stopped, 0);
    EXPECT_EQ(bus->Peek32(kStack - 4), kCode + 4);  // resumes after the STOP
}

// A level-7 request that stays asserted pushes a frame before every
// instruction for ever; the stack runs down through address 0 and wraps, and
// every access stays inside the 24-bit space.
TEST_F(M68kTest, EndlessLevelSevenStaysInsideTheAddressSpace) {
    cpu.a[7] = 0x10;
    cpu.pendingLevel = 7;
    for (u32 i = 1; i <= 100000; ++i) ASSERT_EQ(cpu.Step(), 44u);
    EXPECT_EQ(cpu.a[7], 0x10u - 600000u);
    EXPECT_FALSE(bus->badAccess);
}

TEST(M68kMachine, EndlessLevelSevenOnTheMachineBus) {
    auto machine = std::make_unique<morvane::machine::Machine>();
    M68K& cpu = machine->m68k;
    machine->soundRam[0x7E] = 0x10;  // autovector 31 -> 0x1000
    cpu.s = 1;
    cpu.a[7] = 0x10;
    cpu.pc = 0x1234;
    cpu.pendingLevel = 7;
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(cpu.Step(), 44u);
    EXPECT_EQ(cpu.pc, 0x1000u);
    // The first frame, at 0x0A: SR 0x2000, PC 0x00001234; later ones below
    // address 0 land outside sound RAM and are dropped.
    const u8 frame[] = {0x20, 0x00, 0x00, 0x00, 0x12, 0x34};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(machine->soundRam[0x0A + i], frame[i]);
}

TEST_F(M68kTest, IllegalPathReportsEightTimes) {
    morvane::sound::g_m68kIllegalReports = 8;
    // ILLEGAL, an immediate op of size 3, 0x0E00, ADDI to SR, MOVE from CCR,
    // 0x4C00, 0x4E7A, line A, line F.
    const u16 opcodes[] = {0x4AFC, 0x00C0, 0x0E00, 0x067C, 0x42C0, 0x4C00, 0x4E7A, 0xA000, 0xF000};
    const u32 vectors[] = {4, 4, 4, 4, 4, 4, 4, 10, 11};
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < std::size(opcodes); ++i) {
        bus->Poke32(vectors[i] * 4, kHandler + 0x10 * vectors[i]);
        Load({opcodes[i], 0x4E71});
        cpu.a[7] = kStack;
        EXPECT_EQ(cpu.Step(), 34u);
        EXPECT_EQ(cpu.pc, kHandler + 0x10 * vectors[i]) << std::hex << opcodes[i];
        EXPECT_EQ(bus->Peek32(kStack - 4), kCode) << "stacked PC is the opcode's address";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("sound CPU: instruction "); at != std::string::npos;
         at = err.find("sound CPU: instruction ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(err.find("sound CPU: instruction 4AFC at 001000 is not one this interpreter runs\n"), std::string::npos);
    EXPECT_NE(err.find("instruction A000"), std::string::npos);
    EXPECT_EQ(err.find("instruction F000"), std::string::npos) << "the ninth takes its exception silently";
}

// The static bit operations share group 0 with the immediate operations but
// are not caught by their size-3 rule.
TEST_F(M68kTest, StaticBitOperationsRun) {
    Load({0x08C0, 0x0003, 0x0880, 0x0003, 0x0800, 0x0003});  // BSET #3,D0; BCLR #3,D0; BTST #3,D0
    cpu.Step();
    EXPECT_EQ(cpu.d[0], 8u);
    EXPECT_EQ(cpu.z, 1);
    cpu.Step();
    EXPECT_EQ(cpu.d[0], 0u);
    EXPECT_EQ(cpu.z, 0);
    cpu.Step();
    EXPECT_EQ(cpu.z, 1);
    EXPECT_EQ(cpu.pc, kCode + 12);
}

TEST_F(M68kTest, TrapFromUserModeSwitchesStacks) {
    cpu.s = 0;
    cpu.a[7] = 0x6000;  // user stack
    cpu.otherSp = kStack;
    cpu.t = 1;
    cpu.mask = 2;
    cpu.c = 1;
    Load({0x4E41});  // TRAP #1
    cpu.Step();
    EXPECT_EQ(cpu.s, 1);
    EXPECT_EQ(cpu.t, 0);
    EXPECT_EQ(cpu.mask, 2);
    EXPECT_EQ(cpu.a[7], kStack - 6);
    EXPECT_EQ(cpu.otherSp, 0x6000u);
    EXPECT_EQ(bus->Peek16(kStack - 6), 0x8201);  // T, mask 2, C
    EXPECT_EQ(bus->Peek32(kStack - 4), kCode + 2);
}

TEST_F(M68kTest, RteIntoUserModePopsFromTheSupervisorStack) {
    cpu.otherSp = 0x6000;
    cpu.a[7] = kStack - 6;
    bus->Poke16(kStack - 6, 0x0004);  // user mode, Z
    bus->Poke32(kStack - 4, 0x3000);
    Load({0x4E73});
    EXPECT_EQ(cpu.Step(), 20u);
    EXPECT_EQ(cpu.pc, 0x3000u);
    EXPECT_EQ(cpu.SR(), 0x0004);
    EXPECT_EQ(cpu.a[7], 0x6000u);
    EXPECT_EQ(cpu.otherSp, kStack);
}

TEST_F(M68kTest, ResetReadsTheVectors) {
    bus->Poke32(0, 0x7000);
    bus->Poke32(4, 0x0400);
    cpu.d[3] = 5;
    cpu.a[2] = 6;
    cpu.otherSp = 9;
    cpu.stopped = 1;
    cpu.pendingLevel = 4;
    cpu.Reset(false);
    EXPECT_EQ(cpu.a[7], 0x7000u);
    EXPECT_EQ(cpu.pc, 0x400u);
    EXPECT_EQ(cpu.SR(), 0x2700);
    EXPECT_EQ(cpu.otherSp, 0u);
    EXPECT_EQ(cpu.stopped, 0);
    EXPECT_EQ(cpu.d[3], 5u);
    EXPECT_EQ(cpu.pendingLevel, 4);
    cpu.Reset(true);
    EXPECT_EQ(cpu.d[3], 0u);
    EXPECT_EQ(cpu.a[2], 0u);
    EXPECT_EQ(cpu.pendingLevel, 0);
}

TEST_F(M68kTest, SaveStateSection) {
    for (u32 i = 0; i < 8; ++i) cpu.d[i] = 0x11111111 * i, cpu.a[i] = 0x100 + i;
    cpu.otherSp = 0x6000;
    cpu.pendingLevel = 5;
    Load({0x4E72, 0x2700});  // STOP #0x2700: saved while stopped
    cpu.Step();
    cpu.x = 1;

    std::vector<u8> first;
    Archive save{&first, 0, true, true};
    cpu.Serialize(save);
    ASSERT_EQ(first.size(), 86u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "K86M");
    EXPECT_EQ(first[4 + 4], 0x11);        // D1
    EXPECT_EQ(first[72], u8(kCode + 4));  // pc
    EXPECT_EQ(first[76 + 4], 1);          // X
    EXPECT_EQ(first[76 + 5], 1);          // S
    EXPECT_EQ(first[76 + 7], 7);          // mask
    EXPECT_EQ(first[84], 1);              // stopped
    EXPECT_EQ(first[85], 5);              // pending level

    M68K other;
    other.bus = bus.get();
    Archive load{&first, 0, false, true};
    other.Serialize(load);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.pos, 86u);
    std::vector<u8> second;
    Archive again{&second, 0, true, true};
    other.Serialize(again);
    EXPECT_EQ(first, second);
    EXPECT_EQ(other.Step(), 4u);  // still stopped with level 5 below mask 7

    std::vector<u8> cut(first.begin(), first.begin() + 80);
    M68K third;
    Archive shortLoad{&cut, 0, false, true};
    third.Serialize(shortLoad);
    EXPECT_FALSE(shortLoad.ok);
    EXPECT_EQ(third.pc, kCode + 4);  // read before the cut
    EXPECT_EQ(third.stopped, 0);     // after it: unchanged

    std::vector<u8> wrongTag = first;
    wrongTag[0] = 'X';
    M68K fourth;
    Archive tagLoad{&wrongTag, 0, false, true};
    fourth.Serialize(tagLoad);
    EXPECT_FALSE(tagLoad.ok);
    EXPECT_EQ(fourth.pendingLevel, 5);  // the fields are still read
}

TEST(M68kMachine, SoundBus) {
    auto machine = std::make_unique<morvane::machine::Machine>();
    M68K& cpu = machine->m68k;
    // MOVE.W #0x1234,0x7FFFE; MOVE.B 0x7FFFF,D0; MOVE.W 0x80000,D1; MOVE.W #5,0x200000
    const u16 program[] = {0x33FC, 0x1234, 0x0007, 0xFFFE, 0x1039, 0x0007, 0xFFFF,
                           0x3239, 0x0008, 0x0000, 0x33FC, 0x0005, 0x0020, 0x0000};
    for (size_t i = 0; i < std::size(program); ++i) {
        machine->soundRam[0x100 + 2 * i] = u8(program[i] >> 8);
        machine->soundRam[0x100 + 2 * i + 1] = u8(program[i]);
    }
    cpu.pc = 0x100;
    cpu.d[1] = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) cpu.Step();
    EXPECT_EQ(machine->soundRam[0x7FFFE], 0x12);  // big-endian
    EXPECT_EQ(machine->soundRam[0x7FFFF], 0x34);
    EXPECT_EQ(cpu.d[0], 0x34u);
    EXPECT_EQ(cpu.d[1], 0xFFFF0000u);  // nothing beyond sound RAM
    EXPECT_EQ(cpu.pc, 0x100u + 2 * std::size(program));
}

// The assembled program starts through the reset vector, raises TRAP, CHK,
// division by zero, ILLEGAL, line A and line F, returns into user mode with
// RTE and stops in the handler of the user's TRAP #15. Each handler logged
// (vector, stacked PC, stacked SR).
TEST(M68kProgram, ExceptionsThroughTheVectorTable) {
    auto bus = std::make_unique<FlatBus>();
    const auto& image = morvane::guest::exceptions;
    for (size_t i = 0; i < image.size(); ++i) bus->Poke(u32(i), image[i]);
    M68K cpu;
    cpu.bus = bus.get();
    cpu.Reset(true);
    EXPECT_EQ(cpu.a[7], 0x8000u);
    EXPECT_EQ(cpu.pc, 0x100u);
    for (int i = 0; i < 1000 && !cpu.stopped; ++i) cpu.Step();
    ASSERT_EQ(cpu.stopped, 1);

    struct Entry {
        u16 vector;
        u32 pc;
        u16 sr;
    };
    const Entry expected[] = {
        {35, 0x202, 0x2700},  // TRAP #3: after the instruction
        {6, 0x218, 0x2700},   // CHK #4,D0 with D0 = 5: after it
        {5, 0x224, 0x2700},   // DIVU by zero: after it, Z cleared
        {4, 0x230, 0x2700},   // ILLEGAL: its own address
        {10, 0x234, 0x2700},  // line A: its own address
        {11, 0x236, 0x2700},  // line F: its own address
        {47, 0x306, 0x0000},  // TRAP #15 from user mode
    };
    const u32 log = 0x504;
    EXPECT_EQ(bus->Peek32(0x500), log + 8 * std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const u32 at = log + 8 * u32(i);
        EXPECT_EQ(bus->Peek16(at), expected[i].vector) << "entry " << i;
        EXPECT_EQ(bus->Peek32(at + 2), expected[i].pc) << "entry " << i;
        EXPECT_EQ(bus->Peek16(at + 6), expected[i].sr) << "entry " << i;
    }
    EXPECT_EQ(cpu.d[6], 1u) << "the instruction after ILLEGAL ran";
    EXPECT_EQ(cpu.d[2], 0x6000u) << "user code ran on the user stack";
    EXPECT_EQ(cpu.d[3], 7u);
    EXPECT_EQ(cpu.a[7], 0x8000u - 6);
    EXPECT_EQ(cpu.otherSp, 0x6000u);
    EXPECT_EQ(cpu.SR(), 0x2700);
    EXPECT_FALSE(bus->badAccess);
}

}  // namespace
