// The SH-2 instructions' effects on registers and flags, written once for the
// interpreter and for the generated translations. Each function works on plain
// values and references (a register, T, Q, M, MACH and MACL); memory accesses
// stay with the caller, which reads the operands and stores the results the
// way its own fast paths do. T, Q and M are 0 or 1.
//
// Every function reads all its inputs before it writes an output, so a caller
// may name one register twice (DIV1 alone reads Rm after the shift). All are
// forced inline: they stand in the interpreter's switch and in every
// translation, where a call would cost more than the effect.
#pragma once

#include <cstdint>

#include "machine/types.h"

namespace morvane::machine::effect {

[[gnu::always_inline]] inline u32 SignExtend8(u32 v) {
    return u32(i32(i8(v)));
}
[[gnu::always_inline]] inline u32 SignExtend12(u32 v) {
    return u32(i32(v << 20) >> 20);
}
[[gnu::always_inline]] inline u32 SignExtend16(u32 v) {
    return u32(i32(i16(v)));
}

// --- Carry, borrow and overflow --------------------------------------------

[[gnu::always_inline]] inline void Addc(u32& rn, u32 rm, u32& t) {
    const u32 a = rn, sum = a + rm, result = sum + t;
    t = sum < a || result < sum;
    rn = result;
}
[[gnu::always_inline]] inline void Addv(u32& rn, u32 rm, u32& t) {
    const u32 a = rn, result = a + rm;
    t = ((a ^ result) & (rm ^ result)) >> 31;
    rn = result;
}
[[gnu::always_inline]] inline void Subc(u32& rn, u32 rm, u32& t) {
    const u32 a = rn, diff = a - rm, result = diff - t;
    t = a < rm || diff < result;
    rn = result;
}
[[gnu::always_inline]] inline void Subv(u32& rn, u32 rm, u32& t) {
    const u32 a = rn, result = a - rm;
    t = ((a ^ rm) & (a ^ result)) >> 31;
    rn = result;
}
[[gnu::always_inline]] inline void Negc(u32& rn, u32 rm, u32& t) {
    const u32 negated = 0 - rm, result = negated - t;
    t = negated != 0 || result > negated;
    rn = result;
}
// DT: decrement, T when zero.
[[gnu::always_inline]] inline void Dt(u32& rn, u32& t) {
    rn -= 1;
    t = rn == 0;
}

// --- Shifts and rotates through T ------------------------------------------

[[gnu::always_inline]] inline void Shll(u32& rn, u32& t) {  // SHLL and SHAL
    t = rn >> 31;
    rn <<= 1;
}
[[gnu::always_inline]] inline void Shlr(u32& rn, u32& t) {
    t = rn & 1;
    rn >>= 1;
}
[[gnu::always_inline]] inline void Shar(u32& rn, u32& t) {
    t = rn & 1;
    rn = u32(i32(rn) >> 1);
}
[[gnu::always_inline]] inline void Rotl(u32& rn, u32& t) {
    t = rn >> 31;
    rn = rn << 1 | rn >> 31;
}
[[gnu::always_inline]] inline void Rotr(u32& rn, u32& t) {
    t = rn & 1;
    rn = rn >> 1 | rn << 31;
}
[[gnu::always_inline]] inline void Rotcl(u32& rn, u32& t) {
    const u32 out = rn >> 31;
    rn = rn << 1 | t;
    t = out;
}
[[gnu::always_inline]] inline void Rotcr(u32& rn, u32& t) {
    const u32 out = rn & 1;
    rn = rn >> 1 | t << 31;
    t = out;
}

// --- Byte and word moves within registers ----------------------------------

[[gnu::always_inline]] inline u32 SwapB(u32 rm) {
    return (rm & 0xFFFF0000) | (rm & 0xFF) << 8 | ((rm >> 8) & 0xFF);
}
[[gnu::always_inline]] inline u32 SwapW(u32 rm) {
    return rm << 16 | rm >> 16;
}
[[gnu::always_inline]] inline u32 Xtrct(u32 rn, u32 rm) {
    return rn >> 16 | rm << 16;
}

// --- Comparisons and tests: the new T --------------------------------------

[[gnu::always_inline]] inline u32 CmpEq(u32 a, u32 b) {
    return a == b;
}
[[gnu::always_inline]] inline u32 CmpGe(u32 rn, u32 rm) {
    return i32(rn) >= i32(rm);
}
[[gnu::always_inline]] inline u32 CmpGt(u32 rn, u32 rm) {
    return i32(rn) > i32(rm);
}
[[gnu::always_inline]] inline u32 CmpHi(u32 rn, u32 rm) {
    return rn > rm;
}
[[gnu::always_inline]] inline u32 CmpHs(u32 rn, u32 rm) {
    return rn >= rm;
}
[[gnu::always_inline]] inline u32 CmpPl(u32 rn) {
    return i32(rn) > 0;
}
[[gnu::always_inline]] inline u32 CmpPz(u32 rn) {
    return i32(rn) >= 0;
}
// CMP/STR: T when any byte of Rn equals the same byte of Rm.
[[gnu::always_inline]] inline u32 CmpStr(u32 rn, u32 rm) {
    const u32 x = rn ^ rm;
    return !(x & 0xFF000000) || !(x & 0x00FF0000) || !(x & 0x0000FF00) || !(x & 0x000000FF);
}
[[gnu::always_inline]] inline u32 Tst(u32 a, u32 b) {  // TST, TST #imm and TST.B
    return (a & b) == 0;
}
// TAS.B: T from the byte read, and the byte to write back.
[[gnu::always_inline]] inline u8 Tas(u8 v, u32& t) {
    t = v == 0;
    return u8(v | 0x80);
}

// --- Multiplication and MAC ------------------------------------------------

[[gnu::always_inline]] inline u32 MulL(u32 rn, u32 rm) {
    return rn * rm;
}
[[gnu::always_inline]] inline u32 MulsW(u32 rn, u32 rm) {
    return u32(i32(i16(rn)) * i32(i16(rm)));
}
[[gnu::always_inline]] inline u32 MuluW(u32 rn, u32 rm) {
    return (rn & 0xFFFF) * (rm & 0xFFFF);
}
[[gnu::always_inline]] inline void Dmuls(u32 rn, u32 rm, u32& mach, u32& macl) {
    const u64 product = u64(i64(i32(rn)) * i64(i32(rm)));
    macl = u32(product);
    mach = u32(product >> 32);
}
[[gnu::always_inline]] inline void Dmulu(u32 rn, u32 rm, u32& mach, u32& macl) {
    const u64 product = u64(rn) * rm;
    macl = u32(product);
    mach = u32(product >> 32);
}
// MAC.W with the two words read: with S set the sum saturates to 32 bits in
// MACL and MACH's bit 0 records the overflow; without, 64-bit accumulation.
[[gnu::always_inline]] inline void MacW(u16 a, u16 b, bool s, u32& mach, u32& macl) {
    const i64 product = i64(i32(i16(a))) * i32(i16(b));
    if (s) {
        const i64 sum = i64(i32(macl)) + product;
        if (sum > 0x7FFFFFFF) {
            macl = 0x7FFFFFFF;
            mach |= 1;
        } else if (sum < -0x80000000ll) {
            macl = 0x80000000;
            mach |= 1;
        } else {
            macl = u32(sum);
        }
    } else {
        const u64 acc = (u64(mach) << 32 | macl) + u64(product);
        macl = u32(acc);
        mach = u32(acc >> 32);
    }
}
// MAC.L with the two longs read: with S set, the accumulator as a signed value
// plus the product, saturated to 48 bits (a sum past 64 bits lies beyond
// either limit); without, 64-bit accumulation.
[[gnu::always_inline]] inline void MacL(u32 a, u32 b, bool s, u32& mach, u32& macl) {
    u64 acc = u64(mach) << 32 | macl;
    const i64 product = i64(i32(a)) * i64(i32(b));
    if (s) {
        const u64 sum = acc + u64(product);
        const bool overflow = ((acc ^ sum) & (u64(product) ^ sum)) >> 63;
        i64 value = overflow ? (i64(acc) < 0 ? INT64_MIN : INT64_MAX) : i64(sum);
        if (value > 0x00007FFFFFFFFFFFll) value = 0x00007FFFFFFFFFFFll;
        if (value < -0x0000800000000000ll) value = -0x0000800000000000ll;
        acc = u64(value);
    } else {
        acc += u64(product);
    }
    macl = u32(acc);
    mach = u32(acc >> 32);
}

// --- Division steps --------------------------------------------------------

[[gnu::always_inline]] inline void Div0s(u32 rn, u32 rm, u32& q, u32& m, u32& t) {
    q = rn >> 31;
    m = rm >> 31;
    t = q ^ m;
}
// DIV1: shift T into Rn, then subtract Rm when Q equals M, else add. Both
// results are made and one is chosen, so that Q stays off the data's path.
// The new Q is M ^ the bit shifted out ^ the carry (the borrow when
// subtracting); T = (Q == M). Rm is read after the shift, so DIV1 Rn,Rn works
// on the shifted value.
[[gnu::always_inline]] inline void Div1(u32& rn, const u32& rm, u32& t, u32& q, u32 m) {
    const u32 out = rn >> 31;
    rn = rn << 1 | t;
    const u32 shifted = rn;
    const u64 sum = u64(shifted) + rm;
    const u64 difference = u64(shifted) - rm;
    const bool add = q != m;
    rn = add ? u32(sum) : u32(difference);
    const u32 qm = add ? out ^ u32(sum >> 32) : out ^ (u32(difference >> 32) & 1);
    q = qm ^ m;
    t = qm ^ 1;
}

}  // namespace morvane::machine::effect
