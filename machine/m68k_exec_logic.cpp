// 68000 logic: AND, OR, EOR and NOT (with their immediate forms and those to
// CCR and SR), shifts and rotates, and the bit operations.
#include "machine/m68k_core.h"

namespace morvane::sound {
namespace {

enum : u32 { kOr = 0, kAnd = 1, kEor = 2 };

template <u32 Op>
M68K_INLINE u32 Apply(u32 lhs, u32 rhs) {
    return Op == kOr ? lhs | rhs : Op == kAnd ? lhs & rhs : lhs ^ rhs;
}

// ORI, ANDI, EORI #,<ea>.
template <u32 Op, u32 S, u32 MI>
struct LogicImmediate {
    static void Run(M68K& m, u32 op) {
        u32 imm = S == 2 ? m.Fetch32() : m.Fetch() & M68K::kMask[S];
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 result = Apply<Op>(m.Load(o, S), imm);
        m.Store(o, S, result);
        m.Logic(result, S);
        m.cycles += MI == 0 ? (S == 2 ? 16 : 8) : (S == 2 ? 20 : 12) + kEA<S, MI>;
    }
};

// ORI, ANDI, EORI to CCR (keeps the upper byte) and to SR.
template <u32 Op, u32 ToSr>
struct LogicStatus {
    static void Run(M68K& m, u32) {
        u32 result = Apply<Op>(m.SR(), m.Fetch());
        m.SetSR(ToSr ? result & 0xA71F : (m.SR() & 0xFF00) | (result & 0x1F));
        m.cycles += 20;
    }
};

// AND, OR <ea>,Dn (ToMemory 0) and Dn,<ea> (ToMemory 1).
template <u32 Op, u32 S, u32 MI, u32 ToMemory>
struct LogicRegister {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32& r = m.d[RegHigh(op)];
        u32 result = Apply<Op>(m.Load(o, S), r) & M68K::kMask[S];
        if constexpr (ToMemory) {
            m.Store(o, S, result);
            m.cycles += (S == 2 ? 12 : 8) + kEA<S, MI>;
        } else {
            r = (r & ~M68K::kMask[S]) | result;
            m.cycles += (S == 2 ? 6 : 4) + kEA<S, MI>;
        }
        m.Logic(result, S);
    }
};

// EOR Dn,<ea>: 8 + EA (12 + EA long) whatever the destination.
template <u32 S, u32 MI>
struct Eor {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 result = (m.Load(o, S) ^ m.d[RegHigh(op)]) & M68K::kMask[S];
        m.Store(o, S, result);
        m.Logic(result, S);
        m.cycles += (S == 2 ? 12 : 8) + kEA<S, MI>;
    }
};

template <u32 S, u32 MI>
struct Not {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 result = ~m.Load(o, S) & M68K::kMask[S];
        m.Store(o, S, result);
        m.Logic(result, S);
        m.cycles += MI == 0 ? (S == 2 ? 6 : 4) : (S == 2 ? 12 : 8) + kEA<S, MI>;
    }
};

// Shift or rotate of Dn; the count is the field (0 meaning 8) or, with
// CountInRegister, the named data register modulo 64.
template <u32 Type, u32 Left, u32 S, u32 CountInRegister>
struct ShiftRegister {
    static void Run(M68K& m, u32 op) {
        u32 count = CountInRegister ? m.d[RegHigh(op)] & 63 : ((RegHigh(op) + 7) & 7) + 1;
        u32& r = m.d[RegLow(op)];
        u32 result = m.Shift(Type, Left, r, count, S);
        r = (r & ~M68K::kMask[S]) | result;
        m.cycles += (S == 2 ? 8 : 6) + 2 * count;
    }
};

// Shift or rotate of a memory word by one bit.
template <u32 Type, u32 Left, u32 MI>
struct ShiftMemory {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), 1);
        m.Store(o, 1, m.Shift(Type, Left, m.Load(o, 1), 1, 1));
        m.cycles += 8 + kEA<1, MI>;
    }
};

// BTST, BCHG, BCLR, BSET (Type 0-3) with the bit number in a data register or,
// with Static, in an immediate word. On Dn the bit is taken modulo 32 and on
// memory (a byte) modulo 8.
template <u32 Type, u32 Static, u32 MI>
struct Bit {
    static void Run(M68K& m, u32 op) {
        u32 bit = Static ? m.Fetch() & 0xFF : m.d[RegHigh(op)];
        if constexpr (MI == 0) {
            u32& r = m.d[RegLow(op)];
            bit &= 31;
            m.z = !(r >> bit & 1);
            if (Type == 1) r ^= 1u << bit;
            if (Type == 2) r &= ~(1u << bit);
            if (Type == 3) r |= 1u << bit;
            m.cycles += M68K::kCycles[Type] + (Static ? 4 : 0);
        } else {
            bit &= 7;
            M68K::Operand o = LocateMI<MI>(m, RegLow(op), 0);
            u32 value = m.Load(o, 0);
            m.z = !(value >> bit & 1);
            if (Type == 1) m.Store(o, 0, value ^ (1u << bit));
            if (Type == 2) m.Store(o, 0, value & ~(1u << bit));
            if (Type == 3) m.Store(o, 0, value | (1u << bit));
            m.cycles += (Type == 0 ? 4 : 8) + kEA<0, MI> + (Static ? 4 : 0);
        }
    }
};

}  // namespace

Handler DecodeLogic(u32 op) {
    const u32 mi = ModeIndex(op);
    const u32 size = (op >> 6) & 3;
    const u32 opmode = (op >> 6) & 7;
    switch (op >> 12) {
        case 0: {
            if (op & 0x100) {
                // Bit number in Dn (mode 1 is MOVEP); BTST may test an immediate.
                const u32 type = size;
                if (mi == 1 || !Allows(type == 0 ? kData : kDataAlt, mi)) return nullptr;
                return Pick<Bit, 4, 2, 12>(type, 0, mi);
            }
            const u32 field = RegHigh(op);
            if (field == 4) {
                const u32 type = size;
                if (!Allows(type == 0 ? kData & ~(1u << 11) : kDataAlt, mi)) return nullptr;
                return Pick<Bit, 4, 2, 12>(type, 1, mi);
            }
            const u32 kind = field == 0 ? kOr : field == 1 ? kAnd : field == 5 ? u32(kEor) : 3u;
            if (kind == 3 || size == 3) return nullptr;
            if (mi == 11) {  // #<data>,CCR (byte) or SR (word)
                if (size == 2) return nullptr;
                return Pick<LogicStatus, 3, 2>(kind, size);
            }
            return Allows(kDataAlt, mi) ? Pick<LogicImmediate, 3, 3, 12>(kind, size, mi) : nullptr;
        }
        case 4:
            if ((op & 0xFF00) == 0x4600 && size < 3 && Allows(kDataAlt, mi)) return Pick<Not, 3, 12>(size, mi);
            return nullptr;
        case 8:
        case 0xC: {
            const u32 kind = op >> 12 == 8 ? kOr : kAnd;
            if (opmode < 3 && Allows(kData, mi)) return Pick<LogicRegister, 2, 3, 12, 2>(kind, size, mi, 0);
            if (opmode >= 4 && opmode < 7 && Allows(kMemAlt, mi)) {
                return Pick<LogicRegister, 2, 3, 12, 2>(kind, size, mi, 1);
            }
            return nullptr;
        }
        case 0xB:
            if (opmode >= 4 && opmode < 7 && Allows(kDataAlt, mi)) return Pick<Eor, 3, 12>(size, mi);
            return nullptr;
        case 0xE:
            if (size == 3) {
                if (op & 0x800 || !Allows(kMemAlt, mi)) return nullptr;
                return Pick<ShiftMemory, 4, 2, 12>((op >> 9) & 3, (op >> 8) & 1, mi);
            }
            return Pick<ShiftRegister, 4, 2, 3, 2>((op >> 3) & 3, (op >> 8) & 1, size, (op >> 5) & 1);
        default: return nullptr;
    }
}

}  // namespace morvane::sound
