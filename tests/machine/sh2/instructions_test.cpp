// Instruction semantics as a table: registers and memory before, the opcodes,
// registers, flags and memory after. Every register, SR and the scratch
// memory are compared whole, so an unlisted change is a failure too.
#include <gtest/gtest.h>

#include <vector>

#include "guest/signed_division.h"
#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

// Register slots of a row: R0-R15, then these.
enum : int { PR = 16, GBR, VBR, MACL, MACH, SR, kSlots };
// Start of the 64 bytes of scratch memory that the table test clears before each row and compares
// after it. Rows have to keep their operands and stores between D and D + 63, since a store
// elsewhere would go unnoticed.
constexpr u32 D = kData;

// One register value. In a row's input it replaces the default of zero; in its output it replaces
// the value the register had before the code ran.
struct Set {
    // 0 to 15 for R0 to R15, or one of the enumerators above; it indexes Registers::v directly.
    int slot;
    u32 value;
};
// One aligned 32-bit long of scratch memory in big-endian order, whatever the width of the access
// under test. A byte AB stored at D + 1 is therefore listed as the long 0x00AB0000 at D, and a
// word ABCD stored at D + 2 as 0x0000ABCD at D.
struct Word {
    u32 address;
    u32 value;
};
// One case of the table. Inputs not listed are zero, and outputs not listed must equal the inputs,
// so a row names only what changes. "ADDC carry in carries out" starts with SR = 1 and lists only
// R2 = 0, which still demands that T is 1 afterwards.
struct Row {
    const char* name;
    // Opcodes placed one after another from kLoad. The tail may be data for PC-relative loads, in
    // which case steps has to be set so that the data is not executed.
    std::vector<u16> code;
    std::vector<Set> in;
    std::vector<Word> memoryIn;
    std::vector<Set> out;
    // Each address must lie in the scratch memory, because it is turned into an index without a
    // range check. An entry gives the whole long after the run, including the bytes the
    // instruction left alone.
    std::vector<Word> memoryOut;
    // The PC-relative MOV.W row has four words but runs one step: its displacement of 1 reads from
    // kLoad + 4 + 2, which is the fourth word, 0xFF80.
    u32 steps = 0;  // instructions to run; 0: one per code word
};

// Encodings: "op Rm,Rn" puts n in bits 8-11 and m in bits 4-7.
constexpr u16 RR(u16 base, u32 m, u32 n) {
    // The source comes first in the arguments although it sits in the lower field: RR(0x300C, 1,
    // 2) gives 0x321C, ADD R1,R2. Neither number is masked, so a register above 15 would spill
    // into the neighbouring bits.
    return u16(base | n << 8 | m << 4);
}
// For opcodes with a single register field, which is in bits 8-11 even where the assembler calls
// it Rm: RN(0x400E, 1) gives 0x410E, LDC R1,SR.
constexpr u16 RN(u16 base, u32 n) {
    return u16(base | n << 8);
}
// The mask keeps a negative or oversized immediate out of the opcode bits. Whether the byte is
// then sign-extended depends on the instruction: 0xFF in CMP/EQ means -1, while 0x8F in AND stays
// 0x8F.
constexpr u16 I8(u16 base, u32 imm) {
    return u16(base | (imm & 0xFF));
}
// NI(0xE000, 3, 0xFE) gives 0xE3FE, which is MOV #-2,R3 and leaves 0xFFFFFFFE in the register.
constexpr u16 NI(u16 base, u32 n, u32 imm) {
    return u16(base | n << 8 | (imm & 0xFF));
}

// The table is built on the first call and kept for the rest of the process, so the returned
// reference stays valid. The order of the rows carries no meaning: registers and scratch memory
// are set afresh for each one, so a row can be added, moved or removed alone.
const std::vector<Row>& Rows() {
    // The saturating MAC rows set S, which is SR = 2. MAC.W then clamps MACL alone: 0x7FFF *
    // 0x7FFF added to 0x7FFFFFFF stays at 0x7FFFFFFF, and the overflow sets bit 0 of MACH, turning
    // 0x12340000 into 0x12340001. MAC.L clamps the pair to 48 bits, from 0xFFFF8000:00000000 to
    // 0x00007FFF:FFFFFFFF. Its rows with a sum past 64 bits need the overflow noticed before the
    // sum wraps, or the result would be clamped to the wrong end.
    static const std::vector<Row> rows = {
        // Moves.
        {"MOV Rm,Rn", {RR(0x6003, 1, 2)}, {{1, 0x12345678}}, {}, {{2, 0x12345678}}, {}},
        {"MOV #imm sign-extends", {NI(0xE000, 3, 0xFE)}, {}, {}, {{3, 0xFFFFFFFE}}, {}},
        {"MOV.B @Rm sign-extends", {RR(0x6000, 1, 2)}, {{1, D}}, {{D, 0x80FF0000}}, {{2, 0xFFFFFF80}}, {}},
        {"MOV.W @(R0,Rm)", {RR(0x000D, 1, 2)}, {{0, 2}, {1, D}}, {{D, 0x11118001}}, {{2, 0xFFFF8001}}, {}},
        {"MOV.L @(disp,Rm)", {0x5211}, {{1, D}}, {{D + 4, 0xCAFEBABE}}, {{2, 0xCAFEBABE}}, {}},
        {"MOV.B @(disp,Rm),R0", {0x8413}, {{1, D}}, {{D, 0x0102037F}}, {{0, 0x7F}}, {}},
        {"MOV.W @(disp,GBR),R0", {0xC501}, {{GBR, D}}, {{D, 0x0000FFFE}}, {{0, 0xFFFFFFFE}}, {}},
        {"MOV.L @(disp,GBR),R0", {0xC601}, {{GBR, D}}, {{D + 4, 0x89ABCDEF}}, {{0, 0x89ABCDEF}}, {}},
        {"MOV.L @Rm+", {RR(0x6006, 1, 2)}, {{1, D}}, {{D, 0xA5A5A5A5}}, {{1, D + 4}, {2, 0xA5A5A5A5}}, {}},
        {"MOV.W @Rm+", {RR(0x6005, 1, 2)}, {{1, D}}, {{D, 0x7FFF0000}}, {{1, D + 2}, {2, 0x7FFF}}, {}},
        {"MOV.B @R1+,R1 keeps the loaded byte", {RR(0x6004, 1, 1)}, {{1, D}}, {{D, 0x7F000000}}, {{1, 0x7F}}, {}},
        {"MOV.L @R1+,R1 keeps the loaded long", {RR(0x6006, 1, 1)}, {{1, D}}, {{D, 0x12345678}}, {{1, 0x12345678}}, {}},
        {"MOV.L R1,@-R1 stores the old R1", {RR(0x2006, 1, 1)}, {{1, D + 16}}, {}, {{1, D + 12}}, {{D + 12, D + 16}}},
        {"MOV.W Rm,@-Rn", {RR(0x2005, 2, 1)}, {{1, D + 4}, {2, 0xABCD1234}}, {}, {{1, D + 2}}, {{D, 0x00001234}}},
        {"MOV.B Rm,@-Rn", {RR(0x2004, 2, 1)}, {{1, D + 4}, {2, 0x1234}}, {}, {{1, D + 3}}, {{D, 0x00000034}}},
        {"MOV.B Rm,@Rn", {RR(0x2000, 2, 1)}, {{1, D + 1}, {2, 0xAB}}, {}, {}, {{D, 0x00AB0000}}},
        {"MOV.W Rm,@Rn", {RR(0x2001, 2, 1)}, {{1, D + 2}, {2, 0xABCD}}, {}, {}, {{D, 0x0000ABCD}}},
        {"MOV.L Rm,@Rn", {RR(0x2002, 2, 1)}, {{1, D}, {2, 0x01020304}}, {}, {}, {{D, 0x01020304}}},
        {"MOV.B R0,@(disp,Rn)", {0x8012}, {{0, 0x1234567F}, {1, D}}, {}, {}, {{D, 0x00007F00}}},
        {"MOV.W R0,@(disp,Rn)", {0x8111}, {{0, 0xBEEF}, {1, D}}, {}, {}, {{D, 0x0000BEEF}}},
        {"MOV.L Rm,@(disp,Rn)", {0x1123}, {{1, D}, {2, 0xDEADBEEF}}, {}, {}, {{D + 12, 0xDEADBEEF}}},
        {"MOV.B Rm,@(R0,Rn)", {RR(0x0004, 2, 1)}, {{0, 1}, {1, D}, {2, 0x99}}, {}, {}, {{D, 0x00990000}}},
        {"MOV.L Rm,@(R0,Rn)", {RR(0x0006, 2, 1)}, {{0, 4}, {1, D}, {2, 0x99}}, {}, {}, {{D + 4, 0x99}}},
        {"MOV.B R0,@(disp,GBR)", {0xC003}, {{GBR, D}, {0, 0x42}}, {}, {}, {{D, 0x00000042}}},
        {"MOV.L R0,@(disp,GBR)", {0xC202}, {{GBR, D}, {0, 0x01020304}}, {}, {}, {{D + 8, 0x01020304}}},
        {"MOV.W @(disp,PC)", {0x9201, 0x0009, 0x0009, 0xFF80}, {}, {}, {{2, 0xFFFFFF80}}, {}, 1},
        {"MOV.L @(disp,PC) rounds PC + 4 down",
         {0x0009, 0xD201, 0x0009, 0x0009, 0x1234, 0x5678},
         {},
         {},
         {{2, 0x12345678}},
         {},
         2},
        {"MOVA rounds PC + 4 down", {0x0009, 0xC701}, {}, {}, {{0, kLoad + 8}}, {}},
        {"MOV.W @Rm sign-extends", {RR(0x6001, 1, 2)}, {{1, D}}, {{D, 0x80011234}}, {{2, 0xFFFF8001}}, {}},
        {"MOV.L @Rm", {RR(0x6002, 1, 2)}, {{1, D + 4}}, {{D + 4, 0x89ABCDEF}}, {{2, 0x89ABCDEF}}, {}},
        {"MOV.B @(R0,Rm) sign-extends", {RR(0x000C, 1, 2)}, {{0, 3}, {1, D}}, {{D, 0xF0}}, {{2, 0xFFFFFFF0}}, {}},
        {"MOV.L @(R0,Rm)", {RR(0x000E, 1, 2)}, {{0, 8}, {1, D}}, {{D + 8, 0x11223344}}, {{2, 0x11223344}}, {}},
        {"MOV.W @(disp,Rm),R0 sign-extends", {0x8512}, {{1, D}}, {{D + 4, 0x9ABC0000}}, {{0, 0xFFFF9ABC}}, {}},
        {"MOV.B @(disp,GBR),R0 sign-extends", {0xC405}, {{GBR, D}}, {{D + 4, 0x00800000}}, {{0, 0xFFFFFF80}}, {}},
        {"MOV.W Rm,@(R0,Rn)", {RR(0x0005, 2, 1)}, {{0, 6}, {1, D}, {2, 0xAAAA5555}}, {}, {}, {{D + 4, 0x5555}}},
        {"MOV.W R0,@(disp,GBR)", {0xC103}, {{GBR, D}, {0, 0x1234ABCD}}, {}, {}, {{D + 4, 0xABCD}}},
        {"MOVT", {RN(0x0029, 2)}, {{SR, 1}}, {}, {{2, 1}}, {}},
        {"SETT", {0x0018}, {}, {}, {{SR, 1}}, {}},
        {"CLRT", {0x0008}, {{SR, 0x301}}, {}, {{SR, 0x300}}, {}},
        {"EXTU.B", {RR(0x600C, 1, 2)}, {{1, 0xFFFFFF80}}, {}, {{2, 0x80}}, {}},
        {"EXTU.W", {RR(0x600D, 1, 2)}, {{1, 0xFFFF8000}}, {}, {{2, 0x8000}}, {}},
        {"EXTS.B", {RR(0x600E, 1, 2)}, {{1, 0x180}}, {}, {{2, 0xFFFFFF80}}, {}},
        {"EXTS.W", {RR(0x600F, 1, 2)}, {{1, 0x00018000}}, {}, {{2, 0xFFFF8000}}, {}},
        {"SWAP.B", {RR(0x6008, 1, 2)}, {{1, 0x11223344}}, {}, {{2, 0x11224433}}, {}},
        {"SWAP.W", {RR(0x6009, 1, 2)}, {{1, 0x11223344}}, {}, {{2, 0x33441122}}, {}},
        {"XTRCT", {RR(0x200D, 1, 2)}, {{1, 0x11223344}, {2, 0x55667788}}, {}, {{2, 0x33445566}}, {}},

        // System registers.
        {"LDC Rm,SR keeps 0x3F3", {RN(0x400E, 1)}, {{1, 0xFFFFFFFF}}, {}, {{SR, 0x3F3}}, {}},
        {"LDC Rm,GBR", {RN(0x401E, 1)}, {{1, 0x1234}}, {}, {{GBR, 0x1234}}, {}},
        {"LDC Rm,VBR", {RN(0x402E, 1)}, {{1, 0x06000000}}, {}, {{VBR, 0x06000000}}, {}},
        {"STC SR,Rn", {RN(0x0002, 2)}, {{SR, 0x301}}, {}, {{2, 0x301}}, {}},
        {"STC VBR,Rn", {RN(0x0022, 2)}, {{VBR, 0x400}}, {}, {{2, 0x400}}, {}},
        {"LDS Rm,MACH", {RN(0x400A, 1)}, {{1, 5}}, {}, {{MACH, 5}}, {}},
        {"LDS Rm,PR", {RN(0x402A, 1)}, {{1, 6}}, {}, {{PR, 6}}, {}},
        {"STS MACL,Rn", {RN(0x001A, 2)}, {{MACL, 9}}, {}, {{2, 9}}, {}},
        {"STS PR,Rn", {RN(0x002A, 2)}, {{PR, 7}}, {}, {{2, 7}}, {}},
        {"LDC.L @Rm+,SR keeps 0x3F3", {RN(0x4007, 1)}, {{1, D}}, {{D, 0xFFFF0F0F}}, {{1, D + 4}, {SR, 0x303}}, {}},
        {"LDS.L @Rm+,PR", {RN(0x4026, 1)}, {{1, D}}, {{D, 0x06001234}}, {{1, D + 4}, {PR, 0x06001234}}, {}},
        {"LDS Rm,MACL", {RN(0x401A, 1)}, {{1, 0x42}}, {}, {{MACL, 0x42}}, {}},
        {"STC GBR,Rn", {RN(0x0012, 2)}, {{GBR, 0x1234}}, {}, {{2, 0x1234}}, {}},
        {"STS MACH,Rn", {RN(0x000A, 2)}, {{MACH, 0xFFFF0001}}, {}, {{2, 0xFFFF0001}}, {}},
        {"LDC.L @Rm+,GBR", {RN(0x4017, 1)}, {{1, D}}, {{D, 0x06001000}}, {{1, D + 4}, {GBR, 0x06001000}}, {}},
        {"LDC.L @Rm+,VBR", {RN(0x4027, 1)}, {{1, D}}, {{D, 0x06002000}}, {{1, D + 4}, {VBR, 0x06002000}}, {}},
        {"LDS.L @Rm+,MACH", {RN(0x4006, 1)}, {{1, D}}, {{D, 0x00007FFF}}, {{1, D + 4}, {MACH, 0x00007FFF}}, {}},
        {"LDS.L @Rm+,MACL", {RN(0x4016, 1)}, {{1, D}}, {{D, 0xFFFF0000}}, {{1, D + 4}, {MACL, 0xFFFF0000}}, {}},
        {"STC.L SR,@-Rn", {RN(0x4003, 1)}, {{1, D + 8}, {SR, 0x3F3}}, {}, {{1, D + 4}}, {{D + 4, 0x3F3}}},
        {"STC.L VBR,@-Rn", {RN(0x4023, 1)}, {{1, D + 8}, {VBR, 0x06000000}}, {}, {{1, D + 4}}, {{D + 4, 0x06000000}}},
        {"STS.L MACL,@-Rn", {RN(0x4012, 1)}, {{1, D + 4}, {MACL, 0xCAFEF00D}}, {}, {{1, D}}, {{D, 0xCAFEF00D}}},
        {"STS.L PR,@-Rn", {RN(0x4022, 1)}, {{1, D + 4}, {PR, 0x06004000}}, {}, {{1, D}}, {{D, 0x06004000}}},
        {"STC.L GBR,@-Rn", {RN(0x4013, 1)}, {{1, D + 8}, {GBR, 0xCAFE0000}}, {}, {{1, D + 4}}, {{D + 4, 0xCAFE0000}}},
        {"STS.L MACH,@-Rn", {RN(0x4002, 1)}, {{1, D + 4}, {MACH, 0x77}}, {}, {{1, D}}, {{D, 0x77}}},

        // Addition and subtraction with their carry and overflow corners.
        {"ADD", {RR(0x300C, 1, 2)}, {{1, 5}, {2, 0xFFFFFFFF}}, {}, {{2, 4}}, {}},
        {"ADD #imm sign-extends", {NI(0x7000, 2, 0x80)}, {}, {}, {{2, 0xFFFFFF80}}, {}},
        {"ADDC carries out", {RR(0x300E, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 1}}, {}, {{2, 0}, {SR, 1}}, {}},
        {"ADDC carry in carries out", {RR(0x300E, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 0}, {SR, 1}}, {}, {{2, 0}}, {}},
        {"ADDC carry in only", {RR(0x300E, 1, 2)}, {{1, 1}, {2, 1}, {SR, 1}}, {}, {{2, 3}, {SR, 0}}, {}},
        {"ADDV positive overflow", {RR(0x300F, 1, 2)}, {{1, 1}, {2, 0x7FFFFFFF}}, {}, {{2, 0x80000000}, {SR, 1}}, {}},
        {"ADDV negative overflow",
         {RR(0x300F, 1, 2)},
         {{1, 0xFFFFFFFF}, {2, 0x80000000}},
         {},
         {{2, 0x7FFFFFFF}, {SR, 1}},
         {}},
        {"ADDV no overflow", {RR(0x300F, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 1}, {SR, 1}}, {}, {{2, 0}, {SR, 0}}, {}},
        {"SUB", {RR(0x3008, 1, 2)}, {{1, 5}, {2, 3}}, {}, {{2, 0xFFFFFFFE}}, {}},
        {"SUBC borrows", {RR(0x300A, 1, 2)}, {{1, 1}, {2, 0}}, {}, {{2, 0xFFFFFFFF}, {SR, 1}}, {}},
        {"SUBC borrow in borrows", {RR(0x300A, 1, 2)}, {{1, 0}, {2, 0}, {SR, 1}}, {}, {{2, 0xFFFFFFFF}}, {}},
        {"SUBC borrow in only", {RR(0x300A, 1, 2)}, {{1, 3}, {2, 5}, {SR, 1}}, {}, {{2, 1}, {SR, 0}}, {}},
        {"SUBC equal with borrow in",
         {RR(0x300A, 1, 2)},
         {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}, {SR, 1}},
         {},
         {{2, 0xFFFFFFFF}},
         {}},
        {"SUBV negative overflow", {RR(0x300B, 1, 2)}, {{1, 1}, {2, 0x80000000}}, {}, {{2, 0x7FFFFFFF}, {SR, 1}}, {}},
        {"SUBV positive overflow",
         {RR(0x300B, 1, 2)},
         {{1, 0xFFFFFFFF}, {2, 0x7FFFFFFF}},
         {},
         {{2, 0x80000000}, {SR, 1}},
         {}},
        {"SUBV no overflow", {RR(0x300B, 1, 2)}, {{1, 3}, {2, 5}, {SR, 1}}, {}, {{2, 2}, {SR, 0}}, {}},
        {"NEG", {RR(0x600B, 1, 2)}, {{1, 1}}, {}, {{2, 0xFFFFFFFF}}, {}},
        {"NEGC of 0", {RR(0x600A, 1, 2)}, {}, {}, {}, {}},
        {"NEGC of 0 with T", {RR(0x600A, 1, 2)}, {{SR, 1}}, {}, {{2, 0xFFFFFFFF}}, {}},
        {"NEGC of 1", {RR(0x600A, 1, 2)}, {{1, 1}}, {}, {{2, 0xFFFFFFFF}, {SR, 1}}, {}},
        {"NEGC of 0x80000000", {RR(0x600A, 1, 2)}, {{1, 0x80000000}}, {}, {{2, 0x80000000}, {SR, 1}}, {}},
        {"NEGC of -1 with T", {RR(0x600A, 1, 2)}, {{1, 0xFFFFFFFF}, {SR, 1}}, {}, {{2, 0}}, {}},
        {"DT to zero", {RN(0x4010, 1)}, {{1, 1}}, {}, {{1, 0}, {SR, 1}}, {}},
        {"DT past zero", {RN(0x4010, 1)}, {{SR, 1}}, {}, {{1, 0xFFFFFFFF}, {SR, 0}}, {}},

        // Logic.
        {"AND", {RR(0x2009, 1, 2)}, {{1, 0xFF00FF00}, {2, 0x0FF00FF0}}, {}, {{2, 0x0F000F00}}, {}},
        {"AND #imm zero-extends", {I8(0xC900, 0x8F)}, {{0, 0xFFFFFFFF}}, {}, {{0, 0x8F}}, {}},
        {"OR #imm", {I8(0xCB00, 0x81)}, {{0, 0xF0000000}}, {}, {{0, 0xF0000081}}, {}},
        {"OR", {RR(0x200B, 1, 2)}, {{1, 0xF0F0}, {2, 0x0F00000F}}, {}, {{2, 0x0F00F0FF}}, {}},
        {"XOR", {RR(0x200A, 1, 2)}, {{1, 0xFFFF0000}, {2, 0xFF00FF00}}, {}, {{2, 0x00FFFF00}}, {}},
        {"XOR #imm", {I8(0xCA00, 0x0F)}, {{0, 0xFF}}, {}, {{0, 0xF0}}, {}},
        {"NOT", {RR(0x6007, 1, 2)}, {{1, 0x0F0F0F0F}}, {}, {{2, 0xF0F0F0F0}}, {}},
        {"AND.B #imm,@(R0,GBR)", {I8(0xCD00, 0x3C)}, {{GBR, D}, {0, 1}}, {{D, 0x00F0AA00}}, {}, {{D, 0x0030AA00}}},
        {"OR.B #imm,@(R0,GBR)", {I8(0xCF00, 0x0F)}, {{GBR, D}, {0, 1}}, {{D, 0x00F0AA00}}, {}, {{D, 0x00FFAA00}}},
        {"XOR.B #imm,@(R0,GBR)", {I8(0xCE00, 0xFF)}, {{GBR, D}, {0, 1}}, {{D, 0x00F0AA00}}, {}, {{D, 0x000FAA00}}},
        {"TST.B #imm,@(R0,GBR)", {I8(0xCC00, 0x0F)}, {{GBR, D}, {0, 1}}, {{D, 0x00F0AA00}}, {{SR, 1}}, {}},
        {"TST", {RR(0x2008, 1, 2)}, {{1, 0xF0}, {2, 0x0F}}, {}, {{SR, 1}}, {}},
        {"TST #imm", {I8(0xC800, 0x80)}, {{0, 0x7F}, {SR, 0}}, {}, {{SR, 1}}, {}},
        {"TAS.B of zero", {RN(0x401B, 1)}, {{1, D}}, {}, {{SR, 1}}, {{D, 0x80000000}}},
        {"TAS.B of non-zero", {RN(0x401B, 1)}, {{1, D}, {SR, 1}}, {{D, 0x01000000}}, {{SR, 0}}, {{D, 0x81000000}}},

        // Shifts and rotations.
        {"ROTCL out of bit 31", {RN(0x4024, 1)}, {{1, 0x80000001}}, {}, {{1, 0x00000002}, {SR, 1}}, {}},
        {"ROTCL T into bit 0", {RN(0x4024, 1)}, {{1, 0x40000000}, {SR, 1}}, {}, {{1, 0x80000001}, {SR, 0}}, {}},
        {"ROTCR T into bit 31", {RN(0x4025, 1)}, {{1, 1}, {SR, 1}}, {}, {{1, 0x80000000}}, {}},
        {"ROTCR without T", {RN(0x4025, 1)}, {{1, 2}}, {}, {{1, 1}}, {}},
        {"ROTL", {RN(0x4004, 1)}, {{1, 0x80000001}}, {}, {{1, 0x00000003}, {SR, 1}}, {}},
        {"ROTR", {RN(0x4005, 1)}, {{1, 1}}, {}, {{1, 0x80000000}, {SR, 1}}, {}},
        {"SHAL", {RN(0x4020, 1)}, {{1, 0xC0000001}}, {}, {{1, 0x80000002}, {SR, 1}}, {}},
        {"SHAR keeps the sign", {RN(0x4021, 1)}, {{1, 0x80000003}}, {}, {{1, 0xC0000001}, {SR, 1}}, {}},
        {"SHLL", {RN(0x4000, 1)}, {{1, 0x40000000}, {SR, 1}}, {}, {{1, 0x80000000}, {SR, 0}}, {}},
        {"SHLR", {RN(0x4001, 1)}, {{1, 0x80000003}}, {}, {{1, 0x40000001}, {SR, 1}}, {}},
        {"SHLL2", {RN(0x4008, 1)}, {{1, 0x12345678}, {SR, 1}}, {}, {{1, 0x48D159E0}}, {}},
        {"SHLL8", {RN(0x4018, 1)}, {{1, 0x12345678}}, {}, {{1, 0x34567800}}, {}},
        {"SHLL16", {RN(0x4028, 1)}, {{1, 0x12345678}}, {}, {{1, 0x56780000}}, {}},
        {"SHLR2", {RN(0x4009, 1)}, {{1, 0x12345678}, {SR, 1}}, {}, {{1, 0x048D159E}}, {}},
        {"SHLR8", {RN(0x4019, 1)}, {{1, 0x12345678}}, {}, {{1, 0x00123456}}, {}},
        {"SHLR16", {RN(0x4029, 1)}, {{1, 0x12345678}}, {}, {{1, 0x00001234}}, {}},

        // Comparisons.
        {"CMP/EQ", {RR(0x3000, 1, 2)}, {{1, 5}, {2, 5}}, {}, {{SR, 1}}, {}},
        {"CMP/EQ #imm sign-extends", {I8(0x8800, 0xFF)}, {{0, 0xFFFFFFFF}}, {}, {{SR, 1}}, {}},
        {"CMP/GE signed", {RR(0x3003, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 0}}, {}, {{SR, 1}}, {}},
        {"CMP/GT signed", {RR(0x3007, 1, 2)}, {{1, 0}, {2, 0xFFFFFFFF}, {SR, 1}}, {}, {{SR, 0}}, {}},
        {"CMP/HI unsigned", {RR(0x3006, 1, 2)}, {{1, 0}, {2, 0xFFFFFFFF}}, {}, {{SR, 1}}, {}},
        {"CMP/HS equal", {RR(0x3002, 1, 2)}, {{1, 5}, {2, 5}}, {}, {{SR, 1}}, {}},
        {"CMP/PL of zero", {RN(0x4015, 2)}, {{SR, 1}}, {}, {{SR, 0}}, {}},
        {"CMP/PZ of zero", {RN(0x4011, 2)}, {}, {}, {{SR, 1}}, {}},
        {"CMP/STR one equal byte", {RR(0x200C, 1, 2)}, {{1, 0x12345678}, {2, 0xAB34CDEF}}, {}, {{SR, 1}}, {}},
        {"CMP/STR no equal byte", {RR(0x200C, 1, 2)}, {{1, 0x12345678}, {2, 0x21436587}, {SR, 1}}, {}, {{SR, 0}}, {}},

        // Multiplication and the accumulator.
        {"MUL.L keeps MACH",
         {RR(0x0007, 1, 2)},
         {{1, 0x10000}, {2, 0x10001}, {MACH, 0xAAAA}},
         {},
         {{MACL, 0x00010000}},
         {}},
        {"MULS.W", {RR(0x200F, 1, 2)}, {{1, 0xFFFF}, {2, 2}}, {}, {{MACL, 0xFFFFFFFE}}, {}},
        {"MULU.W", {RR(0x200E, 1, 2)}, {{1, 0xFFFF}, {2, 2}}, {}, {{MACL, 0x1FFFE}}, {}},
        {"DMULS.L", {RR(0x300D, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 2}}, {}, {{MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFE}}, {}},
        {"DMULU.L", {RR(0x3005, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}}, {}, {{MACH, 0xFFFFFFFE}, {MACL, 1}}, {}},
        {"CLRMAC", {0x0028}, {{MACH, 1}, {MACL, 2}}, {}, {{MACH, 0}, {MACL, 0}}, {}},
        {"MAC.W 64-bit sum",
         {0x421F},
         {{1, D}, {2, D + 8}, {MACL, 1}},
         {{D, 0xFFFE0000}, {D + 8, 0x00030000}},
         {{1, D + 2}, {2, D + 10}, {MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFB}},
         {}},
        {"MAC.W saturating, in range",
         {0x421F},
         {{1, D}, {2, D + 8}, {MACH, 0xABCD0000}, {MACL, 5}, {SR, 2}},
         {{D, 0x00020000}, {D + 8, 0x00030000}},
         {{1, D + 2}, {2, D + 10}, {MACL, 11}},
         {}},
        {"MAC.W saturating above",
         {0x421F},
         {{1, D}, {2, D + 8}, {MACH, 0x12340000}, {MACL, 0x7FFFFFFF}, {SR, 2}},
         {{D, 0x7FFF0000}, {D + 8, 0x7FFF0000}},
         {{1, D + 2}, {2, D + 10}, {MACH, 0x12340001}},
         {}},
        {"MAC.W saturating below",
         {0x421F},
         {{1, D}, {2, D + 8}, {MACL, 0x80000000}, {SR, 2}},
         {{D, 0xFFFF0000}, {D + 8, 0x00010000}},
         {{1, D + 2}, {2, D + 10}, {MACH, 1}},
         {}},
        {"MAC.W @R1+,@R1+ reads two words", {0x411F}, {{1, D}}, {{D, 0x00020003}}, {{1, D + 4}, {MACL, 6}}, {}},
        {"MAC.L 64-bit sum",
         {0x021F},
         {{1, D}, {2, D + 8}},
         {{D, 0xFFFFFFFE}, {D + 8, 3}},
         {{1, D + 4}, {2, D + 12}, {MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFA}},
         {}},
        {"MAC.L saturating, in range",
         {0x021F},
         {{1, D}, {2, D + 8}, {SR, 2}},
         {{D, 0xFFFFFFFE}, {D + 8, 3}},
         {{1, D + 4}, {2, D + 12}, {MACH, 0xFFFFFFFF}, {MACL, 0xFFFFFFFA}},
         {}},
        {"MAC.L saturating above 48 bits",
         {0x021F},
         {{1, D}, {2, D + 8}, {MACH, 0x7FFF}, {MACL, 0xFFFFFFFF}, {SR, 2}},
         {{D, 1}, {D + 8, 1}},
         {{1, D + 4}, {2, D + 12}},
         {}},
        {"MAC.L saturating a large product",
         {0x021F},
         {{1, D}, {2, D + 8}, {SR, 2}},
         {{D, 0x7FFFFFFF}, {D + 8, 0x7FFFFFFF}},
         {{1, D + 4}, {2, D + 12}, {MACH, 0x7FFF}, {MACL, 0xFFFFFFFF}},
         {}},
        {"MAC.L saturating a sum past 64 bits, above",
         {0x021F},
         {{1, D}, {2, D + 8}, {MACH, 0x7FFFFFFF}, {MACL, 0xFFFFFFFF}, {SR, 2}},
         {{D, 1}, {D + 8, 1}},
         {{1, D + 4}, {2, D + 12}, {MACH, 0x7FFF}},
         {}},
        {"MAC.L saturating a sum past 64 bits, below",
         {0x021F},
         {{1, D}, {2, D + 8}, {MACH, 0x80000000}, {SR, 2}},
         {{D, 0xFFFFFFFF}, {D + 8, 1}},
         {{1, D + 4}, {2, D + 12}, {MACH, 0xFFFF8000}},
         {}},
        {"MAC.L saturating below",
         {0x021F},
         {{1, D}, {2, D + 8}, {MACH, 0xFFFF8000}, {SR, 2}},
         {{D, 0xFFFFFFFF}, {D + 8, 1}},
         {{1, D + 4}, {2, D + 12}},
         {}},

        // Division steps.
        {"DIV0S Q from Rn", {RR(0x2007, 1, 2)}, {{1, 1}, {2, 0x80000000}}, {}, {{SR, 0x101}}, {}},
        {"DIV0S M from Rm", {RR(0x2007, 1, 2)}, {{1, 0x80000000}, {2, 1}}, {}, {{SR, 0x201}}, {}},
        {"DIV0U", {0x0019}, {{SR, 0x3F3}}, {}, {{SR, 0x0F2}}, {}},
        {"DIV1 subtracts without borrow", {RR(0x3004, 1, 2)}, {{1, 3}, {2, 1}, {SR, 1}}, {}, {{2, 0}}, {}},
        {"DIV1 subtracts with borrow", {RR(0x3004, 1, 2)}, {{1, 3}, {2, 1}}, {}, {{2, 0xFFFFFFFF}, {SR, 0x100}}, {}},
        {"DIV1 adds when Q differs from M",
         {RR(0x3004, 1, 2)},
         {{1, 0x80000000}, {2, 0x80000001}, {SR, 0x200}},
         {},
         {{2, 0x80000002}},
         {}},
        // DIV1 Rn,Rn works on the shifted Rn: a subtract leaves 0, an add
        // doubles it. One row for each (Q, M, T).
        {"DIV1 R1,R1 Q0 M0 T0", {RR(0x3004, 1, 1)}, {{1, 0x80000001}}, {}, {{1, 0}, {SR, 0x100}}, {}},
        {"DIV1 R1,R1 Q0 M0 T1", {RR(0x3004, 1, 1)}, {{1, 0x40000001}, {SR, 0x001}}, {}, {{1, 0}, {SR, 0x001}}, {}},
        {"DIV1 R1,R1 Q1 M1 T0", {RR(0x3004, 1, 1)}, {{1, 0x40000000}, {SR, 0x300}}, {}, {{1, 0}, {SR, 0x301}}, {}},
        {"DIV1 R1,R1 Q1 M1 T1", {RR(0x3004, 1, 1)}, {{1, 0x80000001}, {SR, 0x301}}, {}, {{1, 0}, {SR, 0x200}}, {}},
        {"DIV1 R1,R1 Q1 M0 T0", {RR(0x3004, 1, 1)}, {{1, 0x80000001}, {SR, 0x100}}, {}, {{1, 4}, {SR, 0x100}}, {}},
        {"DIV1 R1,R1 Q1 M0 T1", {RR(0x3004, 1, 1)}, {{1, 0xC0000000}, {SR, 0x101}}, {}, {{1, 2}, {SR, 0x001}}, {}},
        {"DIV1 R1,R1 Q0 M1 T0", {RR(0x3004, 1, 1)}, {{1, 0x40000000}, {SR, 0x200}}, {}, {{1, 0}, {SR, 0x200}}, {}},
        {"DIV1 R1,R1 Q0 M1 T1", {RR(0x3004, 1, 1)}, {{1, 0x00000001}, {SR, 0x201}}, {}, {{1, 6}, {SR, 0x301}}, {}},
    };
    // In the DIV1 rows SR holds T in bit 0, Q in bit 8 and M in bit 9. A step shifts Rn left with
    // T entering at the bottom, then subtracts Rm if the old Q equals M and adds it otherwise. The
    // new Q is the bit shifted out XOR M XOR the carry or borrow, and T is 1 if Q equals M. For Q0
    // M1 T1 with R1 = 1, the shift gives 3 and the add 6; Q becomes 0 ^ 1 ^ 0 = 1, equal to M, so
    // SR ends as 0x301.
    return rows;
}

// A flat copy of the registers the table can name, so that setting, expecting and comparing all
// work by slot number instead of by member.
struct Registers {
    // The zero initialiser is what gives a register missing from a row's input its value of 0.
    // There are 22 slots: sixteen general registers and the six named ones.
    u32 v[kSlots] = {};
};

// Reads the processor into slots, the reverse of Apply; the two must pair every slot with the same
// member, and a new slot has to be added to both. PC is not included, so the table test checks it
// separately.
Registers Capture(const SH2& c) {
    Registers s;
    for (int i = 0; i < 16; ++i) s.v[i] = c.r[i];
    s.v[PR] = c.pr;
    s.v[GBR] = c.gbr;
    s.v[VBR] = c.vbr;
    s.v[MACL] = c.macl;
    s.v[MACH] = c.mach;
    // SR is taken whole, so a stray change to the interrupt mask or to S, Q or M fails a row just
    // as a wrong T does.
    s.v[SR] = c.sr;
    return s;
}

// Writes every slot, including those a row does not mention, so no register value survives from
// the row before. PC and the processor's other state are left alone, and the caller sets PC
// itself.
void Apply(SH2& c, const Registers& s) {
    for (int i = 0; i < 16; ++i) c.r[i] = s.v[i];
    c.pr = s.v[PR];
    c.gbr = s.v[GBR];
    c.vbr = s.v[VBR];
    c.macl = s.v[MACL];
    c.mach = s.v[MACH];
    // Stored directly, without the 0x3F3 mask that the LDC rows expect of the instruction, so a
    // row should put only bits within that mask in its input.
    c.sr = s.v[SR];
}

// For each row this prepares memory, derives the expected state from the input state, runs the
// code and compares everything. The checks are EXPECTs, so one failing row reports all its
// differences and the rows after it still run.
TEST(Instructions, Table) {
    // Shared by all rows. Only scratch memory, the captured registers and PC are reset between
    // them, so a row that left the processor asleep or in a delay slot could disturb the next one.
    Rig rig;
    // Must follow the order of the enumerators from PR on, since slot i is labelled with entry i -
    // 16.
    const char* slotNames[] = {"PR", "GBR", "VBR", "MACL", "MACH", "SR"};
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Sixteen longs are cleared, so that stores made by the previous row do not show up as
        // changes in this one.
        for (u32 a = D; a < D + 64; a += 4) rig.Put32(a, 0);
        for (const Word& w : row.memoryIn) rig.Put32(w.address, w.value);
        // The expected memory starts as a read-back of the prepared memory, which has to happen
        // after memoryIn is written and before the code runs. Input that the instruction only
        // reads is then expected unchanged without being listed again.
        std::vector<u32> memoryExpected;
        for (u32 a = D; a < D + 64; a += 4) memoryExpected.push_back(rig.Get32(a));
        // Replaces whole longs: D + 12 becomes index 3. In the AND.B row, index 0 changes from
        // 0x00F0AA00 to 0x0030AA00, because 0xF0 & 0x3C is 0x30 and the other three bytes stay.
        for (const Word& w : row.memoryOut) memoryExpected[(w.address - D) / 4] = w.value;

        Registers before;
        for (const Set& s : row.in) before.v[s.slot] = s.value;
        // Copied only once the inputs are in place; taken earlier, it would expect zero in every
        // input register that the row does not also list as output.
        Registers expected = before;
        for (const Set& s : row.out) expected.v[s.slot] = s.value;

        // Words left behind by a longer earlier row may remain past the end of this code. They are
        // harmless because the number of steps is fixed, not found by running to an end marker.
        u32 at = kLoad;
        for (u16 w : row.code) {
            rig.Put16(at, w);
            at += 2;
        }
        // Every register is overwritten here, so this has to stay after the row's values are
        // collected and before the first step.
        Apply(rig.cpu, before);
        rig.cpu.pc = kLoad;
        // Zero stands for one step per word, so a row cannot ask for no steps at all. The
        // PC-relative MOV.L row has six words and asks for 2: a NOP, which puts the load at kLoad
        // + 2, and the load itself. There PC + 4 is kLoad + 6, rounded down to kLoad + 4, and the
        // displacement adds 4, reaching the data at kLoad + 8.
        u32 steps = row.steps ? row.steps : u32(row.code.size());
        // Steps the interpreter directly instead of going through Advance, so the number of
        // instructions does not depend on their cycle costs.
        for (u32 i = 0; i < steps; ++i) rig.cpu.RecompInterpretNext();

        Registers after = Capture(rig.cpu);
        // Slots 0 to 15 are labelled R0 to R15, the others by name; slot 21, for example, is entry
        // 5, "SR".
        for (int i = 0; i < kSlots; ++i)
            EXPECT_EQ(after.v[i], expected.v[i]) << (i < 16 ? "R" + std::to_string(i) : slotNames[i - 16]);
        // Every instruction is two bytes long, so this holds only for straight-line code. A taken
        // branch or an exception entry would fail here, which is why neither belongs in this
        // table.
        EXPECT_EQ(rig.cpu.pc, kLoad + 2 * steps);
        // Compares all sixteen longs, not just the listed ones, so a store of the wrong width or
        // at a neighbouring address inside the window is caught.
        for (u32 i = 0; i < memoryExpected.size(); ++i)
            EXPECT_EQ(rig.Get32(D + 4 * i), memoryExpected[i]) << "memory " << std::hex << D + 4 * i;
    }
}

// The signed division of the programming manual: DIV0S, then 32 ROTCL/DIV1
// steps, must agree with the host's truncating division.
TEST(Instructions, SignedDivisionAgreesWithHostDivision) {
    // Covers each combination of signs, a dividend of zero, dividends smaller than the divisor and
    // the ends of the 32-bit range. The lowest value is written as a subtraction because
    // 2147483648 alone does not fit an int. Two cases must stay out: a zero divisor, and the
    // lowest value divided by -1, whose quotient does not fit; both are undefined in the host
    // division used for the expected result.
    const i32 pairs[][2] = {
        {7, 2},
        {-7, 2},
        {7, -2},
        {-7, -2},
        {100, 7},
        {-100, 7},
        {0, 5},
        {1, 1},
        {-1, 1},
        {5, 7},
        {-5, 7},
        {2147483647, 1},
        {2147483647, -1},
        {-2147483647, 3},
        {-2147483647 - 1, 2},
        {-2147483647 - 1, 7},
        {123456789, 1000},
        {-987654321, 12345},
        {65536, -256},
        {1000000, -3},
        {2147483647, 2147483647},
        {-2147483647, 2147483647},
    };
    Rig rig;
    // Loaded once and started again from kLoad for every pair; only the two operands, SR and the
    // sleep state are set between runs.
    rig.Load(guest::signed_division);
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << " / " << p[1]);
        // R1 carries the dividend in and the quotient out, so it has to be set again for each
        // pair. The cast keeps the two's complement bits: -7 becomes 0xFFFFFFF9.
        rig.cpu.r[1] = u32(p[0]);
        rig.cpu.r[0] = u32(p[1]);
        // T, S, Q and M start clear and the interrupt mask is at its highest level, 15, so flags
        // left by the previous division do not reach this one.
        rig.cpu.sr = 0xF0;
        rig.Run(kLoad);
        // The routine finishes on a SLEEP. If it did not get there, R1 would hold no finished
        // quotient, so the test ends here instead of comparing it.
        ASSERT_TRUE(rig.cpu.sleeping);
        // A sleeping processor executes nothing until an interrupt wakes it, and none is raised
        // here, so the flag is cleared before the next pair.
        rig.cpu.sleeping = 0;
        // Both sides round toward zero: -7 / 2 has to give -3, not -4, so the routine must correct
        // the quotient of a negative dividend.
        EXPECT_EQ(i32(rig.cpu.r[1]), p[0] / p[1]);
    }
}

}  // namespace
}  // namespace morvane::machine::test
