// The 68000's hot internals: bus access, stack, operand resolution and the
// arithmetic that sets the condition codes. Inline so that the instruction
// handlers, which pass sizes and modes as constants, fold them away.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "machine/m68k.h"

#define M68K_INLINE inline __attribute__((always_inline))

namespace morvane::sound {

using Handler = void (*)(M68K& m, u32 opcode);

// Each instruction family offers the handler of an opcode it runs, or null.
Handler DecodeData(u32 op);
Handler DecodeArith(u32 op);
Handler DecodeLogic(u32 op);
Handler DecodeFlow(u32 op);

// The handler of every encoding that the decoder does not run.
void IllegalOpcode(M68K& m, u32 op);

// Mode index (0-11) from an effective-address field's mode and register, or
// 12 for the three mode 7 registers that name no mode.
constexpr u32 ModeIndex(u32 mode, u32 reg) {
    return mode < 7 ? mode : reg < 5 ? 7 + reg : 12;
}
constexpr u32 ModeIndex(u32 op) {
    return ModeIndex((op >> 3) & 7, op & 7);
}

// Sets of mode indices that instructions allow.
inline constexpr u32 kAll = 0xFFF;        // every mode
inline constexpr u32 kData = 0xFFD;       // all but An
inline constexpr u32 kAlterable = 0x1FF;  // registers and alterable memory
inline constexpr u32 kDataAlt = 0x1FD;    // Dn and alterable memory
inline constexpr u32 kMemAlt = 0x1FC;     // alterable memory
inline constexpr u32 kControl = 0x7E4;    // (An), d16(An), d8(An,Xn), abs, PC-relative
constexpr bool Allows(u32 set, u32 mi) {
    return mi < 12 && (set >> mi & 1);
}

// Cycles of resolving an operand of mode index MI at size S.
template <u32 S, u32 MI>
inline constexpr u32 kEA = M68K::kOperandCycles[S == 2][MI];

M68K_INLINE u32 M68K::Read(u32 address, u32 size) {
    switch (size) {
        case 0: return bus->Read8(address & 0xFFFFFF);
        case 1: return bus->Read16(address & 0xFFFFFE);
        default: {
            u32 high = bus->Read16(address & 0xFFFFFE);
            return high << 16 | bus->Read16((address + 2) & 0xFFFFFE);
        }
    }
}

M68K_INLINE void M68K::Write(u32 address, u32 size, u32 value) {
    switch (size) {
        case 0: bus->Write8(address & 0xFFFFFF, u8(value)); break;
        case 1: bus->Write16(address & 0xFFFFFE, u16(value)); break;
        default:
            bus->Write16(address & 0xFFFFFE, u16(value >> 16));
            bus->Write16((address + 2) & 0xFFFFFE, u16(value));
            break;
    }
}

M68K_INLINE u16 M68K::Fetch() {
    u16 word = bus->Read16(pc & 0xFFFFFE);
    pc += 2;
    return word;
}

M68K_INLINE u32 M68K::Fetch32() {
    u32 high = Fetch();
    return high << 16 | Fetch();
}

M68K_INLINE void M68K::Push16(u16 value) {
    a[7] -= 2;
    Write(a[7], 1, value);
}

M68K_INLINE void M68K::Push32(u32 value) {
    a[7] -= 4;
    Write(a[7], 2, value);
}

M68K_INLINE u16 M68K::Pop16() {
    u16 value = u16(Read(a[7], 1));
    a[7] += 2;
    return value;
}

M68K_INLINE u32 M68K::Pop32() {
    u32 value = Read(a[7], 2);
    a[7] += 4;
    return value;
}

// Memory operands carry the full 32-bit effective address, as LEA and PEA
// store it; the bus access keeps its low 24 bits.
M68K_INLINE M68K::Operand M68K::Locate(u32 mode, u32 reg, u32 size) {
    switch (mode) {
        case 0: return {Operand::kData, reg};
        case 1: return {Operand::kAddress, reg};
        case 2: return {Operand::kMemory, a[reg]};
        case 3: {
            u32 address = a[reg];
            a[reg] += (size == 0 && reg == 7) ? 2 : kBytes[size];
            return {Operand::kMemory, address};
        }
        case 4: a[reg] -= (size == 0 && reg == 7) ? 2 : kBytes[size]; return {Operand::kMemory, a[reg]};
        case 5: {
            u32 base = a[reg];
            return {Operand::kMemory, base + u32(i16(Fetch()))};
        }
        case 6: {
            u32 base = a[reg];
            u32 ext = Fetch();
            u32 index = (ext & 0x8000) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
            if (!(ext & 0x800)) index = u32(i16(index));
            return {Operand::kMemory, base + u32(i8(ext)) + index};
        }
        default:
            switch (reg) {
                case 0: return {Operand::kMemory, u32(i16(Fetch()))};
                case 1: return {Operand::kMemory, Fetch32()};
                case 2: {
                    u32 base = pc;
                    return {Operand::kMemory, base + u32(i16(Fetch()))};
                }
                case 3: {
                    u32 base = pc;
                    u32 ext = Fetch();
                    u32 index = (ext & 0x8000) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
                    if (!(ext & 0x800)) index = u32(i16(index));
                    return {Operand::kMemory, base + u32(i8(ext)) + index};
                }
                default:
                    if (size == 2) return {Operand::kImmediate, Fetch32()};
                    return {Operand::kImmediate, Fetch() & kMask[size]};
            }
    }
}

M68K_INLINE u32 M68K::Load(const Operand& op, u32 size) {
    switch (op.kind) {
        case Operand::kData: return d[op.value] & kMask[size];
        case Operand::kAddress: return a[op.value] & kMask[size];
        case Operand::kMemory: return Read(op.value, size);
        default: return op.value;
    }
}

M68K_INLINE void M68K::Store(const Operand& op, u32 size, u32 value) {
    switch (op.kind) {
        case Operand::kData: d[op.value] = (d[op.value] & ~kMask[size]) | (value & kMask[size]); break;
        case Operand::kAddress: a[op.value] = value; break;
        case Operand::kMemory: Write(op.value, size, value); break;
        default: break;
    }
}

M68K_INLINE bool M68K::Condition(u32 cc) const {
    switch (cc & 15) {
        case 0: return true;
        case 1: return false;
        case 2: return !c && !z;       // HI
        case 3: return c || z;         // LS
        case 4: return !c;             // CC
        case 5: return c;              // CS
        case 6: return !z;             // NE
        case 7: return z;              // EQ
        case 8: return !v;             // VC
        case 9: return v;              // VS
        case 10: return !n;            // PL
        case 11: return n;             // MI
        case 12: return n == v;        // GE
        case 13: return n != v;        // LT
        case 14: return !z && n == v;  // GT
        default: return z || n != v;   // LE
    }
}

M68K_INLINE u32 M68K::Add(u32 lhs, u32 rhs, u32 size, bool withX, bool keepZ) {
    const u32 m = kMask[size], sign = kSign[size];
    lhs &= m;
    rhs &= m;
    u64 wide = u64(lhs) + rhs + (withX ? x : 0);
    u32 result = u32(wide) & m;
    c = x = u8((wide >> (kBytes[size] * 8)) & 1);
    v = (~(lhs ^ rhs) & (lhs ^ result) & sign) != 0;
    n = (result & sign) != 0;
    if (keepZ) {
        if (result) z = 0;
    } else {
        z = result == 0;
    }
    return result;
}

M68K_INLINE u32 M68K::Sub(u32 lhs, u32 rhs, u32 size, bool withX, bool keepZ, bool setX) {
    const u32 m = kMask[size], sign = kSign[size];
    lhs &= m;
    rhs &= m;
    u64 wide = u64(lhs) - rhs - (withX ? x : 0);
    u32 result = u32(wide) & m;
    c = u8((wide >> (kBytes[size] * 8)) & 1);
    if (setX) x = c;
    v = ((lhs ^ rhs) & (lhs ^ result) & sign) != 0;
    n = (result & sign) != 0;
    if (keepZ) {
        if (result) z = 0;
    } else {
        z = result == 0;
    }
    return result;
}

M68K_INLINE void M68K::Logic(u32 result, u32 size) {
    n = (result & kSign[size]) != 0;
    z = (result & kMask[size]) == 0;
    v = 0;
    c = 0;
}

// Locate for a mode index known when the handler is built.
template <u32 MI>
M68K_INLINE M68K::Operand LocateMI(M68K& m, u32 reg, u32 size) {
    return MI < 7 ? m.Locate(MI, reg, size) : m.Locate(7, MI - 7, size);
}

// Register number fields of an opcode.
constexpr u32 RegLow(u32 op) {
    return op & 7;
}
constexpr u32 RegHigh(u32 op) {
    return (op >> 9) & 7;
}

// Picks the instantiation of a handler template H<i0, i1, ...> for run-time
// field values, each below its bound N: Pick<H, N0, N1>(i0, i1).
template <u32... N>
struct Bounds {};

template <u32... N>
constexpr u32 Digit(size_t flat, size_t k) {
    constexpr u32 bounds[] = {N...};
    size_t below = 1;
    for (size_t j = k + 1; j < sizeof...(N); ++j) below *= bounds[j];
    return u32(flat / below % bounds[k]);
}

template <template <u32...> class H, typename B, size_t Flat, typename K>
struct Entry;
template <template <u32...> class H, u32... N, size_t Flat, size_t... K>
struct Entry<H, Bounds<N...>, Flat, std::index_sequence<K...>> {
    static constexpr Handler value = &H<Digit<N...>(Flat, K)...>::Run;
};

template <template <u32...> class H, u32... N, size_t... Flat>
constexpr auto MakeTable(std::index_sequence<Flat...>) {
    return std::array<Handler, sizeof...(Flat)>{
        Entry<H, Bounds<N...>, Flat, std::make_index_sequence<sizeof...(N)>>::value...};
}

template <template <u32...> class H, u32... N, typename... I>
Handler Pick(I... index) {
    static_assert(sizeof...(N) == sizeof...(I));
    static constexpr auto table = MakeTable<H, N...>(std::make_index_sequence<(N * ...)>{});
    constexpr u32 bounds[] = {N...};
    size_t flat = 0, k = 0;
    ((flat = flat * bounds[k++] + u32(index)), ...);
    return table[flat];
}

}  // namespace morvane::sound
