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

// One run of a translation. T, Q and M of SR, the run's own writes to
// g_activity and the code-tracking area stay in host variables; the record and
// the counter are brought up to date before every slow-path access and every
// exit. `check` is set wherever the interrupt flag or the code epoch may have
// moved: a slow-path access, a write into marked code, a write of SR. The
// translation looks at both only then.
struct Run {
    SH2& c;
    u32 base;
    u32 t, qm, m;  // T, Q xor M, M: DIV1 needs Q only against M
    u64 epoch;
    u64 activity = 0;
    u8* const high;
    u8* const low;
    const u8* const rom;
    const u8* const codeBase;
    const u64 codeSize;
    const u8* const codeMap;
    bool slowSeen = false;
    bool check = false;

    Run(SH2& cpu, u32 start)
        : c(cpu),
          base(start),
          epoch(machine::g_codeEpoch),
          high(g_ramHigh),
          low(g_ramLow),
          rom(g_rom),
          codeBase(machine::g_codeBase),
          codeSize(machine::g_codeSize),
          codeMap(machine::g_codeMap) {
        Reload();
    }

    static bool High(u32 a) { return (a & 0xC6000000) == 0x06000000; }
    static bool Low(u32 a) { return (a & 0xC7F00000) == 0x00200000; }
    static bool Rom(u32 a) { return (a & 0xC7F00000) == 0; }

    u32 Sr() const { return (c.sr & ~0x301u) | t | (qm ^ m) << 8 | m << 9; }
    void Reload() {
        t = c.sr & 1;
        m = (c.sr >> 9) & 1;
        qm = ((c.sr >> 8) & 1) ^ m;
    }
    void SetT(bool value) { t = value; }
    // The record and the counter up to date for whatever looks at them next.
    void Flush() {
        c.sr = Sr();
        machine::g_activity += activity;
        activity = 0;
    }

    // Before a slow-path access: the count at the start of the instruction.
    void Slow(u64 now) {
        Flush();
        c.cycles = now;
        slowSeen = true;
        check = true;
    }
    [[gnu::always_inline]] void Track(const u8* p) {
        const u64 offset = u64(p - codeBase);
        if (offset < codeSize && codeMap[offset >> 6]) [[unlikely]] {
            ++machine::g_codeEpoch;
            check = true;
        }
    }

    // The slow paths stand apart, out of the translation's straight line,
    // and take what they store as values, so that the run's variables never
    // leave host registers.
    [[gnu::noinline, gnu::cold]] static u32 ReadOut(SH2& c, u32 a, u32 size) {
        return size == 1 ? c.Read8(a) : size == 2 ? c.Read16(a) : c.Read32(a);
    }
    [[gnu::noinline, gnu::cold]] static void WriteOut(SH2& c, u32 a, u32 size, u32 v) {
        if (size == 1)
            c.Write8(a, u8(v));
        else if (size == 2)
            c.Write16(a, u16(v));
        else
            c.Write32(a, v);
    }
    u32 SlowRead(u32 a, u32 size, u64 now) {
        Slow(now);
        return ReadOut(c, a, size);
    }
    void SlowWrite(u32 a, u32 size, u32 v, u64 now) {
        ++activity;
        Slow(now);
        WriteOut(c, a, size, v);
    }

    [[gnu::always_inline]] u8 Read8(u32 a, u64 now) {
        if (High(a)) [[likely]]
            return high[a & 0xFFFFF];
        if (Low(a)) return low[a & 0xFFFFF];
        if (Rom(a)) return rom[a & 0x7FFFF];
        return u8(SlowRead(a, 1, now));
    }
    [[gnu::always_inline]] u16 Read16(u32 a, u64 now) {
        if (High(a)) [[likely]]
            return LoadBe16(high + (a & 0xFFFFE));
        if (Low(a)) return LoadBe16(low + (a & 0xFFFFE));
        if (Rom(a)) return LoadBe16(rom + (a & 0x7FFFE));
        return u16(SlowRead(a, 2, now));
    }
    [[gnu::always_inline]] u32 Read32(u32 a, u64 now) {
        if (High(a)) [[likely]]
            return LoadBe32(high + (a & 0xFFFFC));
        if (Low(a)) return LoadBe32(low + (a & 0xFFFFC));
        if (Rom(a)) return LoadBe32(rom + (a & 0x7FFFC));
        return SlowRead(a, 4, now);
    }

    [[gnu::always_inline]] void Write8(u32 a, u8 v, u64 now) {
        if (High(a) || Low(a)) [[likely]] {
            ++activity;
            u8* p = (High(a) ? high : low) + (a & 0xFFFFF);
            *p = v;
            Track(p);
            return;
        }
        SlowWrite(a, 1, v, now);
    }
    [[gnu::always_inline]] void Write16(u32 a, u16 v, u64 now) {
        if (High(a) || Low(a)) [[likely]] {
            ++activity;
            u8* p = (High(a) ? high : low) + (a & 0xFFFFE);
            StoreBe16(p, v);
            Track(p);
            return;
        }
        SlowWrite(a, 2, v, now);
    }
    // A long into low work RAM is looked up per half, as the bus does.
    [[gnu::always_inline]] void Write32(u32 a, u32 v, u64 now) {
        if (High(a)) [[likely]] {
            ++activity;
            u8* p = high + (a & 0xFFFFC);
            StoreBe32(p, v);
            Track(p);
            return;
        }
        if (Low(a)) {
            ++activity;
            u8* p = low + (a & 0xFFFFC);
            StoreBe32(p, v);
            Track(p);
            Track(p + 2);
            return;
        }
        SlowWrite(a, 4, v, now);
    }

    // A load into SR: the kept bits, then the interrupt flag from the new mask.
    void SetSr(u32 v) {
        c.sr = v & 0x3F3;
        Reload();
        c.interruptPending = ((c.sr >> 4) & 15) < c.pendingLevel;
        check = true;
    }

    // After an instruction outside a delay slot that may have moved the
    // interrupt flag or the code epoch: true when the translation must leave,
    // with everything it leaves stored.
    [[gnu::always_inline]] bool Leave(u32 next, u64 now, u8 lastLoad) {
        check = false;
        if (!c.interruptPending && machine::g_codeEpoch == epoch) [[likely]]
            return false;
        return LeaveNow(next, now, lastLoad);
    }
    // After a delay slot: true when code was written (leave at the target).
    bool CodeMoved() const { return machine::g_codeEpoch != epoch; }

    bool LeaveNow(u32 next, u64 now, u8 lastLoad) {
        Exit(next, now, lastLoad);
        return true;
    }

    void Exit(u32 pc, u64 now, u8 lastLoad) {
        Flush();
        c.pc = pc;
        c.cycles = now;
        c.lastLoad = lastLoad;
    }
    // Leaves at the start of the translation's own block `block`.
    void ExitAt(u32 pc, u64 now, u8 lastLoad, u32 block) {
        Exit(pc, now, lastLoad);
        c.resumeBlock = block + 1;
    }
    // After a guest call came back: the count, the epoch and SR start again.
    void Resumed(u64& now) {
        now = c.cycles;
        epoch = machine::g_codeEpoch;
        Reload();
    }
};

// Instruction effects of more than one line, as the interpreter has them.
inline void Addc(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 a = c.r[n], b = c.r[m];
    const u32 sum = a + b, result = sum + x.t;
    x.SetT(sum < a || result < sum);
    c.r[n] = result;
}
inline void Addv(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 a = c.r[n], b = c.r[m], result = a + b;
    x.SetT(((a ^ result) & (b ^ result)) >> 31);
    c.r[n] = result;
}
inline void Subc(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 a = c.r[n], b = c.r[m];
    const u32 diff = a - b, result = diff - x.t;
    x.SetT(a < b || diff < result);
    c.r[n] = result;
}
inline void Subv(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 a = c.r[n], b = c.r[m], result = a - b;
    x.SetT(((a ^ b) & (a ^ result)) >> 31);
    c.r[n] = result;
}
inline void Negc(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 negated = 0 - c.r[m], result = negated - x.t;
    x.SetT(negated != 0 || result > negated);
    c.r[n] = result;
}
inline void Rotcl(Run& x, u32 n) {
    SH2& c = x.c;
    const u32 out = c.r[n] >> 31;
    c.r[n] = c.r[n] << 1 | x.t;
    x.SetT(out);
}
inline void Rotcr(Run& x, u32 n) {
    SH2& c = x.c;
    const u32 out = c.r[n] & 1;
    c.r[n] = c.r[n] >> 1 | x.t << 31;
    x.SetT(out);
}
inline void Div0s(Run& x, u32 n, u32 m) {
    x.m = x.c.r[m] >> 31;
    x.qm = (x.c.r[n] >> 31) ^ x.m;
    x.t = x.qm;
}
// Subtract when Q equals M, else add; the new Q xor M is the bit shifted
// out xor the carry (the borrow when subtracting); T = (Q == M). Both results
// are made and one is chosen, so that Q stays off the data's path. Rm is read
// after the shift: DIV1 Rn,Rn works on the shifted value.
inline void Div1(Run& x, u32 n, u32 m) {
    u32* const r = x.c.r;
    const u32 out = r[n] >> 31;
    const u32 shifted = r[n] << 1 | x.t;
    const u32 b = n == m ? shifted : r[m];
    const u64 sum = u64(shifted) + b;
    const u64 difference = u64(shifted) - b;
    const bool add = x.qm != 0;
    r[n] = add ? u32(sum) : u32(difference);
    x.qm = add ? out ^ u32(sum >> 32) : out ^ (u32(difference >> 32) & 1);
    x.t = x.qm ^ 1;
}
inline void CmpStr(Run& x, u32 n, u32 m) {
    SH2& c = x.c;
    const u32 d = c.r[n] ^ c.r[m];
    x.SetT(!(d & 0xFF000000) || !(d & 0x00FF0000) || !(d & 0x0000FF00) || !(d & 0x000000FF));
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
