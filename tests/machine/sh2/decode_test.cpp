// The decode tables: kinds and costs of every opcode, checked against counts,
// hand-picked opcodes and the assembler's own encodings.
#include <gtest/gtest.h>

#include "guest/all_forms.h"
#include "machine/sh2.h"

namespace morvane::machine {
namespace {

TEST(Decode, DefinedAndUndefinedOpcodeCounts) {
    u32 defined = 0, undefined = 0;
    for (u32 op = 0; op < 65536; ++op) (g_opKinds[op] == u8(Op::Undefined) ? undefined : defined) += 1;
    EXPECT_EQ(defined, 53752u);
    EXPECT_EQ(undefined, 11784u);
}

TEST(Decode, KindsAndCostsOfChosenOpcodes) {
    struct Row {
        u16 opcode;
        u8 kind;
        u8 cycles;
    } rows[] = {
        {0x0009, 0, 1},    // NOP
        {0x002B, 140, 4},  // RTE
        {0x000B, 141, 2},  // RTS
        {0xFFFF, 142, 1},  // undefined
        {0x0000, 142, 1},  // undefined
        {0x4A1B, 125, 4},  // TAS.B @R10
        {0x4107, 60, 3},   // LDC.L @R1+,SR
        {0x4F03, 66, 3},   // STC.L SR,@-R15
        {0xCD12, 77, 3},   // AND.B #0x12,@(R0,GBR)
        {0x412F, 106, 3},  // MAC.W @R2+,@R1+
        {0x012F, 107, 3},  // MAC.L @R2+,@R1+
        {0x0127, 108, 2},  // MUL.L R2,R1
        {0x8BFE, 129, 2},  // BF
        {0x89FE, 131, 2},  // BT
        {0xAFFE, 133, 2},  // BRA
        {0x4F06, 62, 1},   // LDS.L @R15+,MACH
        {0x4F22, 70, 1},   // STS.L PR,@-R15
        {0xC320, 139, 1},  // TRAPA #0x20
        {0x310C, 71, 1},   // ADD R0,R1
        {0xE1FF, 33, 1},   // MOV #-1,R1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.opcode);
        EXPECT_EQ(g_opKinds[row.opcode], row.kind);
        EXPECT_EQ(g_opCycles[row.opcode], row.cycles);
    }
}

// all_forms.s holds one instruction of each kind, in kind order.
TEST(Decode, AssembledFormsDecodeToTheirKinds) {
    auto bytes = guest::all_forms;
    ASSERT_GE(bytes.size(), 2u * 142);
    for (u32 kind = 0; kind < 142; ++kind) {
        u16 op = u16(bytes[2 * kind] << 8 | bytes[2 * kind + 1]);
        EXPECT_EQ(g_opKinds[op], kind) << "opcode " << std::hex << op;
    }
}

TEST(Decode, PatternRecords) {
    EXPECT_EQ(kOpPatterns[0].mask, 0xFFFF);
    EXPECT_EQ(kOpPatterns[0].match, 0x0009);
    EXPECT_EQ(kOpPatterns[2].mask, 0xF00F);
    EXPECT_EQ(kOpPatterns[2].match, 0x6003);
    EXPECT_EQ(kOpPatterns[131].mask, 0xFF00);
    EXPECT_EQ(kOpPatterns[131].match, 0x8900);
    EXPECT_EQ(kOpPatterns[33].mask, 0xF000);
    EXPECT_EQ(kOpPatterns[33].match, 0xE000);
}

TEST(Decode, IllegalInSlotExactlyForBranchesTrapaRteAndUndefined) {
    for (u32 kind = 0; kind < kOpKindCount; ++kind)
        EXPECT_EQ(IllegalInSlot(Op(kind)), kind >= 129 && kind <= 142) << "kind " << kind;
}

}  // namespace
}  // namespace morvane::machine
