// 68000 arithmetic: ADD, SUB and CMP in all their forms (immediate, quick,
// address, extended, memory), NEG, NEGX, MULU, MULS, DIVU, DIVS, the decimal
// instructions ABCD, SBCD, NBCD, and CHK.
#include "machine/m68k_core.h"

namespace morvane::sound {
namespace {

enum : u32 { kSub = 0, kAdd = 1, kCmp = 2 };

// ADDI, SUBI, CMPI #,<ea>.
template <u32 Op, u32 S, u32 MI>
struct ArithImmediate {
    static void Run(M68K& m, u32 op) {
        u32 imm = S == 2 ? m.Fetch32() : m.Fetch() & M68K::kMask[S];
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 dst = m.Load(o, S);
        if constexpr (Op == kCmp) {
            m.Sub(dst, imm, S, false, false, false);
            m.cycles += MI == 0 ? (S == 2 ? 14 : 8) : (S == 2 ? 12 : 8) + kEA<S, MI>;
        } else {
            u32 r = Op == kAdd ? m.Add(dst, imm, S, false, false) : m.Sub(dst, imm, S, false, false, true);
            m.Store(o, S, r);
            m.cycles += MI == 0 ? (S == 2 ? 16 : 8) : (S == 2 ? 20 : 12) + kEA<S, MI>;
        }
    }
};

// ADDQ, SUBQ #1-8,<ea>. To An the whole register changes and no flag does.
template <u32 Op, u32 S, u32 MI>
struct ArithQuick {
    static void Run(M68K& m, u32 op) {
        const u32 data = ((RegHigh(op) + 7) & 7) + 1;  // field 0 means 8
        if constexpr (MI == 1) {
            m.a[RegLow(op)] += Op == kAdd ? data : -data;
            m.cycles += 8;
        } else {
            M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
            u32 dst = m.Load(o, S);
            m.Store(o, S, Op == kAdd ? m.Add(dst, data, S, false, false) : m.Sub(dst, data, S, false, false, true));
            if (MI == 0) {
                m.cycles += S == 2 ? 8 : 4;
            } else {
                m.cycles += (S == 2 || Op == kAdd ? 12 : 8) + kEA<S, MI>;
            }
        }
    }
};

// ADD, SUB <ea>,Dn and CMP <ea>,Dn.
template <u32 Op, u32 S, u32 MI>
struct ArithToRegister {
    static void Run(M68K& m, u32 op) {
        u32 src = m.Load(LocateMI<MI>(m, RegLow(op), S), S);
        u32& r = m.d[RegHigh(op)];
        if constexpr (Op == kCmp) {
            m.Sub(r, src, S, false, false, false);
        } else {
            u32 result = Op == kAdd ? m.Add(r, src, S, false, false) : m.Sub(r, src, S, false, false, true);
            r = (r & ~M68K::kMask[S]) | result;
        }
        m.cycles += (S == 2 ? 6 : 4) + kEA<S, MI>;
    }
};

// ADD, SUB Dn,<ea>.
template <u32 Op, u32 S, u32 MI>
struct ArithToMemory {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 dst = m.Load(o, S);
        u32 src = m.d[RegHigh(op)];
        m.Store(o, S, Op == kAdd ? m.Add(dst, src, S, false, false) : m.Sub(dst, src, S, false, false, true));
        m.cycles += (S == 2 ? 12 : 8) + kEA<S, MI>;
    }
};

// ADDA, SUBA, CMPA <ea>,An: a word source is sign-extended to 32 bits.
template <u32 Op, u32 S, u32 MI>
struct ArithAddress {
    static void Run(M68K& m, u32 op) {
        u32 src = m.Load(LocateMI<MI>(m, RegLow(op), S), S);
        if (S == 1) src = u32(i16(src));
        u32& r = m.a[RegHigh(op)];
        if constexpr (Op == kCmp) {
            m.Sub(r, src, 2, false, false, false);
            m.cycles += 6 + kEA<S, MI>;
        } else {
            r = Op == kAdd ? r + src : r - src;
            m.cycles += (S == 2 ? 6 : 8) + kEA<S, MI>;
        }
    }
};

// ADDX, SUBX Dy,Dx (Memory 0) and -(Ay),-(Ax) (Memory 1).
template <u32 Op, u32 S, u32 Memory>
struct ArithExtended {
    static void Run(M68K& m, u32 op) {
        if constexpr (Memory) {
            u32 src = m.Load(m.Locate(4, RegLow(op), S), S);
            M68K::Operand o = m.Locate(4, RegHigh(op), S);
            u32 dst = m.Load(o, S);
            m.Store(o, S, Op == kAdd ? m.Add(dst, src, S, true, true) : m.Sub(dst, src, S, true, true, true));
            m.cycles += S == 2 ? 30 : 18;
        } else {
            u32 src = m.d[RegLow(op)];
            u32& r = m.d[RegHigh(op)];
            u32 result = Op == kAdd ? m.Add(r, src, S, true, true) : m.Sub(r, src, S, true, true, true);
            r = (r & ~M68K::kMask[S]) | result;
            m.cycles += S == 2 ? 8 : Op == kAdd ? 4 : 6;
        }
    }
};

// CMPM (Ay)+,(Ax)+.
template <u32 S>
struct Cmpm {
    static void Run(M68K& m, u32 op) {
        u32 src = m.Load(m.Locate(3, RegLow(op), S), S);
        u32 dst = m.Load(m.Locate(3, RegHigh(op), S), S);
        m.Sub(dst, src, S, false, false, false);
        m.cycles += S == 2 ? 20 : 12;
    }
};

// NEG (WithX 0) and NEGX (WithX 1).
template <u32 WithX, u32 S, u32 MI>
struct Negate {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), S);
        u32 value = m.Load(o, S);
        m.Store(o, S, m.Sub(0, value, S, WithX, WithX, true));
        m.cycles += MI == 0 ? (S == 2 ? 6 : 4) : (S == 2 ? 12 : 8) + kEA<S, MI>;
    }
};

// MULU (Signed 0), MULS (Signed 1): 38 + 2 per set bit of the source (MULU)
// or of the source's bit changes (MULS).
template <u32 Signed, u32 MI>
struct Multiply {
    static void Run(M68K& m, u32 op) {
        u32 src = m.Load(LocateMI<MI>(m, RegLow(op), 1), 1);
        u32& r = m.d[RegHigh(op)];
        u32 result = Signed ? u32(i32(i16(r)) * i32(i16(src))) : (r & 0xFFFF) * src;
        r = result;
        m.Logic(result, 2);
        u32 bits = Signed ? ((src ^ (src << 1)) & 0xFFFF) : src;
        m.cycles += 38 + 2 * u32(__builtin_popcount(bits)) + kEA<1, MI>;
    }
};

// DIVU (Signed 0), DIVS (Signed 1). On overflow V and N are set, Z and C
// cleared and the register kept; division by zero clears N, Z, V, C.
template <u32 Signed, u32 MI>
struct Divide {
    static void Run(M68K& m, u32 op) {
        u32 src = m.Load(LocateMI<MI>(m, RegLow(op), 1), 1);
        if (src == 0) {
            m.n = m.z = m.v = m.c = 0;
            m.Exception(5, m.pc, -1);
            m.cycles = 42;
            return;
        }
        u32& r = m.d[RegHigh(op)];
        bool overflow;
        u32 quotient = 0, remainder = 0;
        if constexpr (Signed) {
            const i64 dividend = i32(r), divisor = i16(src);
            const i64 magnitude = dividend < 0 ? -dividend : dividend;
            const i64 divisorMagnitude = divisor < 0 ? -divisor : divisor;
            overflow = divisor != -0x8000 && magnitude >= divisorMagnitude << 16;
            if (!overflow) {
                const i64 q = dividend / divisor;
                overflow = q < -0x8000 || q > 0x7FFF;
                quotient = u32(q);
                remainder = u32(dividend % divisor);
            }
            m.cycles += 158 + kEA<1, MI>;
        } else {
            const u32 q = r / src;
            overflow = q > 0xFFFF;
            quotient = q;
            remainder = r % src;
            m.cycles += 140 + kEA<1, MI>;
        }
        if (overflow) {
            m.v = 1, m.n = 1, m.z = 0, m.c = 0;
            return;
        }
        r = (remainder & 0xFFFF) << 16 | (quotient & 0xFFFF);
        m.n = (quotient >> 15) & 1;
        m.z = (quotient & 0xFFFF) == 0;
        m.v = 0, m.c = 0;
    }
};

// Decimal arithmetic on two digits. V stays as it was; N is bit 7 of the
// result; Z is only cleared.
M68K_INLINE u32 DecimalResult(M68K& m, i32 value, bool carry) {
    m.c = m.x = carry;
    u32 result = u32(value) & 0xFF;
    m.n = result >> 7;
    if (result) m.z = 0;
    return result;
}

// ABCD: the low digit is adjusted when the low digits and X sum above 9; the
// 0x60 adjustment, C and X follow the plain binary sum exceeding 0x99.
M68K_INLINE u32 DecimalAdd(M68K& m, u32 dst, u32 src) {
    const i32 sum = i32(dst + src + m.x);
    const i32 low = (dst & 15) + (src & 15) + m.x > 9 ? 6 : 0;
    const bool carry = sum > 0x99;
    return DecimalResult(m, sum + low + (carry ? 0x60 : 0), carry);
}

// SBCD, NBCD (0 - operand): the low digit is adjusted when it borrows; 0x60
// is subtracted when the plain binary difference is negative, and C and X are
// set when the difference after the low-digit adjustment is negative. The two
// tests part only for digits above 9.
M68K_INLINE u32 DecimalSub(M68K& m, u32 dst, u32 src) {
    const i32 diff = i32(dst) - i32(src) - m.x;
    const i32 adjusted = (dst & 15) < (src & 15) + m.x ? diff - 6 : diff;
    return DecimalResult(m, diff < 0 ? adjusted - 0x60 : adjusted, adjusted < 0);
}

// ABCD (Op kAdd), SBCD (Op kSub): Dy,Dx or -(Ay),-(Ax).
template <u32 Op, u32 Memory>
struct Decimal {
    static void Run(M68K& m, u32 op) {
        if constexpr (Memory) {
            u32 src = m.Load(m.Locate(4, RegLow(op), 0), 0);
            M68K::Operand o = m.Locate(4, RegHigh(op), 0);
            u32 dst = m.Load(o, 0);
            m.Store(o, 0, Op == kAdd ? DecimalAdd(m, dst, src) : DecimalSub(m, dst, src));
            m.cycles += 18;
        } else {
            u32& r = m.d[RegHigh(op)];
            u32 src = m.d[RegLow(op)] & 0xFF;
            r = (r & ~0xFFu) | (Op == kAdd ? DecimalAdd(m, r & 0xFF, src) : DecimalSub(m, r & 0xFF, src));
            m.cycles += 6;
        }
    }
};

template <u32 MI>
struct Nbcd {
    static void Run(M68K& m, u32 op) {
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), 0);
        m.Store(o, 0, DecimalSub(m, 0, m.Load(o, 0)));
        m.cycles += MI == 0 ? 6 : 8 + kEA<0, MI>;
    }
};

// CHK <ea>,Dn: out of bounds (Dn below 0 or above the operand, as signed
// words) N becomes bit 15 of Dn and vector 6 is taken.
template <u32 MI>
struct Chk {
    static void Run(M68K& m, u32 op) {
        i32 bound = i16(m.Load(LocateMI<MI>(m, RegLow(op), 1), 1));
        u32 r = m.d[RegHigh(op)];
        i32 value = i16(r);
        m.cycles += 10 + kEA<1, MI>;
        if (value < 0 || value > bound) {
            m.n = (r >> 15) & 1;
            m.Exception(6, m.pc, -1);
            m.cycles += 30;
        }
    }
};

}  // namespace

Handler DecodeArith(u32 op) {
    const u32 mi = ModeIndex(op);
    const u32 size = (op >> 6) & 3;
    const u32 opmode = (op >> 6) & 7;
    switch (op >> 12) {
        case 0: {
            // SUBI, ADDI, CMPI; the forms naming the status register are not ones.
            if (op & 0x100 || size == 3 || !Allows(kDataAlt, mi)) return nullptr;
            switch (RegHigh(op)) {
                case 2: return Pick<ArithImmediate, 3, 3, 12>(kSub, size, mi);
                case 3: return Pick<ArithImmediate, 3, 3, 12>(kAdd, size, mi);
                case 6: return Pick<ArithImmediate, 3, 3, 12>(kCmp, size, mi);
                default: return nullptr;
            }
        }
        case 4:
            if ((op & 0xFF00) == 0x4000 && size < 3 && Allows(kDataAlt, mi)) return Pick<Negate, 2, 3, 12>(1, size, mi);
            if ((op & 0xFF00) == 0x4400 && size < 3 && Allows(kDataAlt, mi)) return Pick<Negate, 2, 3, 12>(0, size, mi);
            if ((op & 0xFFC0) == 0x4800 && Allows(kDataAlt, mi)) return Pick<Nbcd, 12>(mi);
            if ((op & 0xF1C0) == 0x4180 && Allows(kData, mi)) return Pick<Chk, 12>(mi);
            return nullptr;
        case 5:
            if (size == 3 || !Allows(kAlterable, mi) || (size == 0 && mi == 1)) return nullptr;
            return Pick<ArithQuick, 3, 3, 12>(op & 0x100 ? kSub : kAdd, size, mi);
        case 8:
            if (opmode == 3 && Allows(kData, mi)) return Pick<Divide, 2, 12>(0, mi);
            if (opmode == 7 && Allows(kData, mi)) return Pick<Divide, 2, 12>(1, mi);
            if ((op & 0x1F0) == 0x100) return Pick<Decimal, 2, 2>(kSub, (op >> 3) & 1);
            return nullptr;
        case 0xC:
            if (opmode == 3 && Allows(kData, mi)) return Pick<Multiply, 2, 12>(0, mi);
            if (opmode == 7 && Allows(kData, mi)) return Pick<Multiply, 2, 12>(1, mi);
            if ((op & 0x1F0) == 0x100) return Pick<Decimal, 2, 2>(kAdd, (op >> 3) & 1);
            return nullptr;
        case 9:
        case 0xB:
        case 0xD: {
            const u32 kind = op >> 12 == 9 ? kSub : op >> 12 == 0xD ? kAdd : kCmp;
            if (opmode == 3 || opmode == 7) {
                return Allows(kAll, mi) ? Pick<ArithAddress, 3, 3, 12>(kind, opmode == 3 ? 1 : 2, mi) : nullptr;
            }
            if (opmode < 3) {
                if (!Allows(kAll, mi) || (size == 0 && mi == 1)) return nullptr;
                return Pick<ArithToRegister, 3, 3, 12>(kind, size, mi);
            }
            if (kind == kCmp) return mi == 1 ? Pick<Cmpm, 3>(size) : nullptr;  // else EOR
            if (mi < 2) return Pick<ArithExtended, 2, 3, 2>(kind, size, mi);
            return Allows(kMemAlt, mi) ? Pick<ArithToMemory, 2, 3, 12>(kind, size, mi) : nullptr;
        }
        default: return nullptr;
    }
}

}  // namespace morvane::sound
