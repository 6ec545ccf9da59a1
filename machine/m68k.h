// The sound processor: a 68000 interpreter over an abstract 24-bit bus.
//
// Each instruction is charged from the model's own cycle tables. Left out on
// purpose: privilege checks, the trace exception (T is only stored and
// stacked), address and bus errors (an odd word address becomes the even one
// below it). Interrupts are level-triggered at every level, 7 included.
#pragma once

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::sound {

// The 68000's bus. Addresses are below 0x1000000; word addresses are even.
class M68KBus {
  public:
    virtual ~M68KBus() = default;
    virtual u8 Read8(u32 address) = 0;
    virtual u16 Read16(u32 address) = 0;
    virtual void Write8(u32 address, u8 value) = 0;
    virtual void Write16(u32 address, u16 value) = 0;
};

// Reports of encodings the interpreter does not run, left for this run
// (shared by every 68000 of the process).
inline u32 g_m68kIllegalReports = 8;

class M68K {
  public:
    // A resolved operand.
    struct Operand {
        enum Kind : u8 { kData = 0, kAddress = 1, kMemory = 2, kImmediate = 3 };
        u8 kind;
        u32 value;  // register number, effective address or immediate value
    };

    // By size index: 0 byte, 1 word, 2 long.
    static constexpr u32 kBytes[3] = {1, 2, 4};
    static constexpr u32 kSign[3] = {0x80, 0x8000, 0x80000000};
    static constexpr u32 kMask[3] = {0xFF, 0xFFFF, 0xFFFFFFFF};

    // Cycles of resolving an operand by mode index (0-6 the mode field; 7 abs.w,
    // 8 abs.l, 9 d16(PC), 10 d8(PC,Xn), 11 immediate): byte/word row, long row.
    static constexpr u8 kOperandCycles[2][12] = {
        {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4},
        {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8},
    };
    // Instruction cycles by mode index for the control-mode instructions.
    static constexpr u8 kToRegisters[12] = {0, 0, 16, 12, 0, 20, 22, 20, 24, 20, 22, 0};  // MOVEM to registers
    static constexpr u8 kToMemory[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};         // MOVEM to memory
    static constexpr u8 kPea[12] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
    static constexpr u8 kLea[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
    static constexpr u8 kJump[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};  // JMP; JSR adds 8
    // Register forms of BTST, BCHG, BCLR, BSET.
    static constexpr u8 kCycles[4] = {6, 8, 10, 8};

    // Used by the machine.
    void Reset(bool hard);
    u32 Step();
    void Serialize(Archive& ar);

    // Status register composed from, and split into, the separate bytes below.
    u16 SR() const { return u16(c | v << 1 | z << 2 | n << 3 | x << 4 | mask << 8 | s << 13 | t << 15); }
    void SetSR(u16 value);

    // Internal operations. The bus, stack, operand and arithmetic ones are
    // inline in m68k_core.h, where the instruction handlers fold them.
    u32 Read(u32 address, u32 size);
    void Write(u32 address, u32 size, u32 value);
    u16 Fetch();
    u32 Fetch32();
    void Push16(u16 value);
    void Push32(u32 value);
    u16 Pop16();
    u32 Pop32();
    Operand Locate(u32 mode, u32 reg, u32 size);
    u32 Load(const Operand& op, u32 size);
    void Store(const Operand& op, u32 size, u32 value);
    bool Condition(u32 cc) const;
    u32 Add(u32 lhs, u32 rhs, u32 size, bool withX, bool keepZ);
    u32 Sub(u32 lhs, u32 rhs, u32 size, bool withX, bool keepZ, bool setX);
    void Logic(u32 result, u32 size);
    u32 Shift(u32 type, bool left, u32 value, u32 count, u32 size);
    void Exception(u32 vector, u32 pc, i32 level);
    void Illegal(u16 opcode, u32 address);
    void Execute(u16 opcode);

    u32 d[8] = {};
    u32 a[8] = {};
    u32 otherSp = 0;  // USP while S is set, SSP while it is clear
    u32 pc = 0;
    u8 c = 0, v = 0, z = 0, n = 0, x = 0;
    u8 s = 0, t = 0;
    u8 mask = 0;
    u8 stopped = 0;
    M68KBus* bus = nullptr;
    u8 pendingLevel = 0;  // written by the sound chip's interrupt output
    u32 cycles = 0;       // charged to the instruction now executing
};

}  // namespace morvane::sound
