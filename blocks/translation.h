// What generated translations are made of: the host variables of one run
// (base address, cycle count at entry, code epoch, slow-path flag), guest
// memory reached inline through the runtime's views with the slow path behind
// it, and the instruction effects that take more than one line. Everything is
// inline: a translation calls nothing but the processor's slow-path accesses
// and morvane::Call.
#pragma once

#include "blocks/block_tables.h"
#include "machine/endian.h"
#include "machine/sh2.h"
#include "runtime/recomp.h"

namespace morvane::tr {

using machine::SH2;

inline u32 Sx8(u32 v) {
    return u32(i32(i8(v)));
}
inline u32 Sx16(u32 v) {
    return u32(i32(i16(v)));
}
inline u32 T(const SH2& c) {
    return c.sr & 1;
}
inline void SetT(SH2& c, u32 t) {
    c.sr = (c.sr & ~1u) | t;
}

// One run of a translation. `check` is set wherever the interrupt flag or the
// code epoch may have moved: a slow-path access, a write into marked code, a
// write of SR. The translation looks at both only then.
struct Run {
    SH2& c;
    u32 base;
    u64 epoch;
    u8* const high;
    u8* const low;
    const u8* const rom;
    bool slowSeen = false;
    bool check = false;

    Run(SH2& cpu, u32 start)
        : c(cpu), base(start), epoch(machine::g_codeEpoch), high(g_ramHigh), low(g_ramLow), rom(g_rom) {}

    static bool High(u32 a) { return (a & 0xC6000000) == 0x06000000; }
    static bool Low(u32 a) { return (a & 0xC7F00000) == 0x00200000; }
    static bool Rom(u32 a) { return (a & 0xC7F00000) == 0; }

    // Before a slow-path access: the count at the start of the instruction.
    void Slow(u64 now) {
        c.cycles = now;
        slowSeen = true;
        check = true;
    }
    void Track(const u8* p) {
        if (machine::TrackCodeWrite(p)) [[unlikely]]
            check = true;
    }

    u8 Read8(u32 a, u64 now) {
        if (High(a)) return high[a & 0xFFFFF];
        if (Low(a)) return low[a & 0xFFFFF];
        if (Rom(a)) return rom[a & 0x7FFFF];
        Slow(now);
        return c.Read8(a);
    }
    u16 Read16(u32 a, u64 now) {
        if (High(a)) return LoadBe16(high + (a & 0xFFFFE));
        if (Low(a)) return LoadBe16(low + (a & 0xFFFFE));
        if (Rom(a)) return LoadBe16(rom + (a & 0x7FFFE));
        Slow(now);
        return c.Read16(a);
    }
    u32 Read32(u32 a, u64 now) {
        if (High(a)) return LoadBe32(high + (a & 0xFFFFC));
        if (Low(a)) return LoadBe32(low + (a & 0xFFFFC));
        if (Rom(a)) return LoadBe32(rom + (a & 0x7FFFC));
        Slow(now);
        return c.Read32(a);
    }

    void Write8(u32 a, u8 v, u64 now) {
        ++machine::g_activity;
        if (High(a) || Low(a)) {
            u8* p = (High(a) ? high : low) + (a & 0xFFFFF);
            *p = v;
            Track(p);
            return;
        }
        Slow(now);
        c.Write8(a, v);
    }
    void Write16(u32 a, u16 v, u64 now) {
        ++machine::g_activity;
        if (High(a) || Low(a)) {
            u8* p = (High(a) ? high : low) + (a & 0xFFFFE);
            StoreBe16(p, v);
            Track(p);
            return;
        }
        Slow(now);
        c.Write16(a, v);
    }
    // A long into low work RAM is looked up per half, as the bus does.
    void Write32(u32 a, u32 v, u64 now) {
        ++machine::g_activity;
        if (High(a)) {
            u8* p = high + (a & 0xFFFFC);
            StoreBe32(p, v);
            Track(p);
            return;
        }
        if (Low(a)) {
            u8* p = low + (a & 0xFFFFC);
            StoreBe32(p, v);
            Track(p);
            Track(p + 2);
            return;
        }
        Slow(now);
        c.Write32(a, v);
    }

    // A load into SR: the kept bits, then the interrupt flag from the new mask.
    void SetSr(u32 v) {
        c.sr = v & 0x3F3;
        c.interruptPending = ((c.sr >> 4) & 15) < c.pendingLevel;
        check = true;
    }

    // After an instruction outside a delay slot that may have moved the
    // interrupt flag or the code epoch: true when the translation must leave,
    // with everything it leaves stored.
    bool Leave(u32 next, u64 now, u8 lastLoad) {
        check = false;
        if (!c.interruptPending && machine::g_codeEpoch == epoch) [[likely]]
            return false;
        Exit(next, now, lastLoad);
        return true;
    }
    // After a delay slot: true when code was written (leave at the target).
    bool CodeMoved() const { return machine::g_codeEpoch != epoch; }

    void Exit(u32 pc, u64 now, u8 lastLoad) {
        c.pc = pc;
        c.cycles = now;
        c.lastLoad = lastLoad;
    }
    // Leaves at the start of the translation's own block `block`.
    void ExitAt(u32 pc, u64 now, u8 lastLoad, u32 block) {
        Exit(pc, now, lastLoad);
        c.resumeBlock = block + 1;
    }
    // After a guest call came back: the count and the epoch start again.
    void Resumed(u64& now) {
        now = c.cycles;
        epoch = machine::g_codeEpoch;
    }
};

// Instruction effects of more than one line, as the interpreter has them.
inline void Addc(SH2& c, u32 n, u32 m) {
    const u32 a = c.r[n], b = c.r[m];
    const u32 sum = a + b, result = sum + T(c);
    SetT(c, sum < a || result < sum);
    c.r[n] = result;
}
inline void Addv(SH2& c, u32 n, u32 m) {
    const u32 a = c.r[n], b = c.r[m], result = a + b;
    SetT(c, ((a ^ result) & (b ^ result)) >> 31);
    c.r[n] = result;
}
inline void Subc(SH2& c, u32 n, u32 m) {
    const u32 a = c.r[n], b = c.r[m];
    const u32 diff = a - b, result = diff - T(c);
    SetT(c, a < b || diff < result);
    c.r[n] = result;
}
inline void Subv(SH2& c, u32 n, u32 m) {
    const u32 a = c.r[n], b = c.r[m], result = a - b;
    SetT(c, ((a ^ b) & (a ^ result)) >> 31);
    c.r[n] = result;
}
inline void Negc(SH2& c, u32 n, u32 m) {
    const u32 negated = 0 - c.r[m], result = negated - T(c);
    SetT(c, negated != 0 || result > negated);
    c.r[n] = result;
}
inline void Rotcl(SH2& c, u32 n) {
    const u32 out = c.r[n] >> 31;
    c.r[n] = c.r[n] << 1 | T(c);
    SetT(c, out);
}
inline void Rotcr(SH2& c, u32 n) {
    const u32 out = c.r[n] & 1;
    c.r[n] = c.r[n] >> 1 | T(c) << 31;
    SetT(c, out);
}
inline void Div0s(SH2& c, u32 n, u32 m) {
    const u32 q = c.r[n] >> 31, mm = c.r[m] >> 31;
    c.sr = (c.sr & ~0x301u) | q << 8 | mm << 9 | (q ^ mm);
}
inline void Div1(SH2& c, u32 n, u32 m) {
    const u32 q = (c.sr >> 8) & 1, mm = (c.sr >> 9) & 1;
    const u32 out = c.r[n] >> 31;
    c.r[n] = c.r[n] << 1 | T(c);
    const u32 subtract = u32(q == mm);
    const u64 wide = u64(c.r[n]) + (c.r[m] ^ (0u - subtract)) + subtract;
    c.r[n] = u32(wide);
    const u32 nq = mm ^ out ^ u32(wide >> 32) ^ subtract;
    c.sr = (c.sr & ~0x101u) | nq << 8 | u32(nq == mm);
}
inline void CmpStr(SH2& c, u32 n, u32 m) {
    const u32 x = c.r[n] ^ c.r[m];
    SetT(c, !(x & 0xFF000000) || !(x & 0x00FF0000) || !(x & 0x0000FF00) || !(x & 0x000000FF));
}
inline void MacW(Run& x, u32 n, u32 m, u64 now) {
    SH2& c = x.c;
    const i32 a = i16(x.Read16(c.r[n], now));
    c.r[n] += 2;
    const i32 b = i16(x.Read16(c.r[m], now));
    c.r[m] += 2;
    const i64 product = i64(a) * b;
    if (c.sr & 2) {
        const i64 sum = i64(i32(c.macl)) + product;
        if (sum > 0x7FFFFFFF) {
            c.macl = 0x7FFFFFFF;
            c.mach |= 1;
        } else if (sum < -0x80000000ll) {
            c.macl = 0x80000000;
            c.mach |= 1;
        } else {
            c.macl = u32(sum);
        }
    } else {
        const u64 acc = (u64(c.mach) << 32 | c.macl) + u64(product);
        c.macl = u32(acc);
        c.mach = u32(acc >> 32);
    }
}
inline void MacL(Run& x, u32 n, u32 m, u64 now) {
    SH2& c = x.c;
    const i64 a = i32(x.Read32(c.r[n], now));
    c.r[n] += 4;
    const i64 b = i32(x.Read32(c.r[m], now));
    c.r[m] += 4;
    u64 acc = u64(c.mach) << 32 | c.macl;
    const i64 product = a * b;
    if (c.sr & 2) {
        const u64 sum = acc + u64(product);
        const bool overflow = ((acc ^ sum) & (u64(product) ^ sum)) >> 63;
        i64 value = overflow ? (i64(acc) < 0 ? INT64_MIN : INT64_MAX) : i64(sum);
        if (value > 0x00007FFFFFFFFFFFll) value = 0x00007FFFFFFFFFFFll;
        if (value < -0x0000800000000000ll) value = -0x0000800000000000ll;
        acc = u64(value);
    } else {
        acc += u64(product);
    }
    c.macl = u32(acc);
    c.mach = u32(acc >> 32);
}
inline void Dmuls(SH2& c, u32 n, u32 m) {
    const u64 product = u64(i64(i32(c.r[n])) * i64(i32(c.r[m])));
    c.macl = u32(product);
    c.mach = u32(product >> 32);
}
inline void Dmulu(SH2& c, u32 n, u32 m) {
    const u64 product = u64(c.r[n]) * c.r[m];
    c.macl = u32(product);
    c.mach = u32(product >> 32);
}

}  // namespace morvane::tr
