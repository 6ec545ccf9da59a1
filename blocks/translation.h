// What generated translations are made of: the host variables of one run
// (base address, cycle count at entry, code epoch, slow-path flag), guest
// memory reached inline through the runtime's views with the slow path behind
// it, and the instruction effects the interpreter shares (machine/sh2_effects.h)
// applied to the run's registers and flags. Everything is inline: a
// translation calls nothing but the processor's slow-path accesses and
// morvane::Call.
//
// A translation keeps the guest registers it uses in its own variables: a
// store into guest memory could otherwise alias the processor record, and the
// compiler would reload and store them around every one. The variables go back
// to the record before anything outside the translation may look at it (a
// slow-path access, an exit, a guest call). A memory handler never changes a
// guest register, so only a guest call makes the translation read them back.
// The accessors below take the variables that may differ from the record at
// the access as trailing arguments, a mask of their numbers and their values
// in rising order; the slow path, out of line, stores them into the record
// itself. Handed over as arguments, they cost the compiler no stores at each
// of thousands of access sites. Without them (tests, helpers) the record is
// the registers.
#pragma once

#include "blocks/block_tables.h"
#include "machine/endian.h"
#include "machine/sh2.h"
#include "machine/sh2_effects.h"
#include "runtime/recomp.h"

// The register exchange stores the variables one by one: packed into vectors
// for one wide store, the packing would stand on the hot path. Variable
// locations are not tracked for the debugger: on thousands of generated blocks
// with their registers in locals that tracking costs a fifth of the compile
// time, and line information stays. The second scheduling pass is left out
// too: a few percent of the compile time, and out-of-order hosts run the
// translations as fast without it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize", "no-var-tracking", "no-schedule-insns2")
#endif

namespace morvane::tr {

using machine::SH2;

namespace fx = machine::effect;
using fx::SignExtend16;
using fx::SignExtend8;

// Code lines of a work RAM for a run: one byte per 64 bytes, nonzero where a
// write may fall into marked code. Without code tracking no line is marked;
// where the runtime's map does not line up with the RAM every line is looked
// up again the exact way.
inline constexpr u32 kLinesPerRam = 0x100000 / 64;
inline constexpr u8 kNoLines[kLinesPerRam] = {};
inline constexpr auto kAllLines = [] {
    struct Lines {
        u8 line[kLinesPerRam];
    } lines{};
    for (u8& v : lines.line) v = 1;
    return lines;
}();

// One run of a translation. T, Q and M of SR, the interrupt-acceptance and
// delay-slot fields, the run's own writes to g_activity and the code lines of
// high work RAM stay in host variables; the record and the counter are brought
// up to date before every slow-path access and every exit. `check` is set
// wherever the interrupt flag or the code epoch may have moved: a slow-path
// access, a write into marked code, a write of SR. The translation looks at
// both only then.
//
// Only high work RAM is served in the translation's straight line. Every other
// access is one call out of line (low work RAM and ROM from their views, the
// rest through the processor's slow path): expanded at each of thousands of
// accesses, those paths made most of the generated code's compile time.
struct Run {
    SH2& c;
    u32 base;
    u32 t, q, m;
    u64 epoch;
    u64 activity = 0;
    u32 delayTarget;
    u8 allowed, slot;
    u8* const high;
    const u8* const highLines;
    bool slowSeen = false;
    bool check = false;

    Run(SH2& cpu, u32 start)
        : c(cpu),
          base(start),
          epoch(machine::g_codeEpoch),
          delayTarget(cpu.delayTarget),
          allowed(cpu.interruptsAllowed),
          slot(cpu.inDelaySlot),
          high(g_ramHigh),
          highLines(Lines(g_ramHigh)) {
        Reload();
    }

    // The code lines of the work RAM at `ram`: the runtime's own map where its
    // lines fall on the RAM's, else none or all.
    static const u8* Lines(const u8* ram) {
        const u64 size = machine::g_codeSize;
        if (size == 0 || !machine::g_codeMap) return kNoLines;
        const u64 offset = u64(ram - machine::g_codeBase);
        if (offset % 64 == 0 && offset <= size && size - offset >= 0x100000) return machine::g_codeMap + offset / 64;
        return kAllLines.line;
    }

    static bool High(u32 a) { return (a & 0xC6000000) == 0x06000000; }
    static bool Low(u32 a) { return (a & 0xC7F00000) == 0x00200000; }
    static bool Rom(u32 a) { return (a & 0xC7F00000) == 0; }

    u32 Sr() const { return (c.sr & ~0x301u) | t | q << 8 | m << 9; }
    void Reload() {
        t = c.sr & 1;
        q = (c.sr >> 8) & 1;
        m = (c.sr >> 9) & 1;
    }
    void SetT(bool value) { t = value; }

    // The kept fields packed for the out-of-line paths: T, Q and M at their
    // places in SR, the acceptance flag at bit 16, the slot flag at bit 24.
    u32 Kept() const { return t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24; }
    static void Store(SH2& c, u32 kept, u32 delayTarget, u64 activity) {
        c.sr = (c.sr & ~0x301u) | (kept & 0x301u);
        c.delayTarget = delayTarget;
        c.interruptsAllowed = u8(kept >> 16);
        c.inDelaySlot = u8(kept >> 24);
        machine::g_activity += activity;
    }
    // The record and the counter up to date for whatever looks at them next.
    void Flush() {
        Store(c, Kept(), delayTarget, activity);
        activity = 0;
    }

    // A write whose line may hold code, looked up the exact way.
    [[gnu::noinline]] static bool TrackOut(const u8* p) { return machine::TrackCodeWrite(p); }

    // The registers in `mask`, their values in rising order, into the record.
    template <class... R>
    [[gnu::always_inline]] static void StoreRegisters(SH2& c, u32 mask, R... r) {
        if constexpr (sizeof...(R) > 0) {
            const u32 v[] = {r...};
            for (u32 k = 0; mask; ++k, mask &= mask - 1) c.r[__builtin_ctz(mask)] = v[k];
        }
    }

    // Reads outside high work RAM, with the translation's registers. Low work
    // RAM and ROM come from their views; anything else stores the record (with
    // the count at the start of the instruction) and goes through the
    // processor, flagged in bit 32.
    static constexpr u64 kSlowSeen = u64(1) << 32;
    template <class... R>
    [[gnu::noinline]] static u64 ReadFar(SH2& c, u32 a, u32 size, u64 now, u32 kept, u32 delayTarget, u64 activity,
                                         u32 mask, R... r) {
        StoreRegisters(c, mask, r...);
        const u8* p = Low(a) ? g_ramLow + (a & 0xFFFFF) : Rom(a) ? g_rom + (a & 0x7FFFF) : nullptr;
        if (p) {
            if (size == 1) return *p;
            if (size == 2) return LoadBe16(p - (a & 1));
            return LoadBe32(p - (a & 3));
        }
        Store(c, kept, delayTarget, activity);
        c.cycles = now;
        const u32 v = size == 1 ? c.Read8(a) : size == 2 ? c.Read16(a) : c.Read32(a);
        return kSlowSeen | v;
    }
    // Writes outside high work RAM, counted already. Low work RAM goes into its
    // view with the code lines looked at (kCodeHit when a line held code);
    // anything else goes through the processor as the reads do (kSlowSeen).
    static constexpr u32 kCodeHit = 1, kSlowWrite = 2;
    template <class... R>
    [[gnu::noinline]] static u32 WriteFar(SH2& c, u32 a, u32 size, u32 v, u64 now, u32 kept, u32 delayTarget,
                                          u64 activity, u32 mask, R... r) {
        StoreRegisters(c, mask, r...);
        if (Low(a)) {
            const u32 o = a & 0xFFFFF & ~(size - 1);
            u8* const p = g_ramLow + o;
            if (size == 1)
                *p = u8(v);
            else if (size == 2)
                StoreBe16(p, u16(v));
            else
                StoreBe32(p, v);
            // A long is looked up per half, as the bus does (both halves lie in one line).
            if (!Lines(g_ramLow)[o >> 6]) return 0;
            bool hit = TrackOut(p);
            if (size == 4) hit |= TrackOut(p + 2);
            return hit ? kCodeHit : 0;
        }
        Store(c, kept, delayTarget, activity);
        c.cycles = now;
        if (size == 1)
            c.Write8(a, u8(v));
        else if (size == 2)
            c.Write16(a, u16(v));
        else
            c.Write32(a, v);
        return kSlowWrite;
    }

    // The accesses: high work RAM in line, the rest through ReadFar and
    // WriteFar. Each is written out in one body (the address test, the kept
    // fields and the flags after a slow access in place, no helper layers):
    // inlined at thousands of sites, every layer costs compile time.
    template <class... R>
    [[gnu::always_inline]] u8 Read8(u32 a, u64 now, u32 mask = 0, R... r) {
        if ((a & 0xC6000000) == 0x06000000) [[likely]]
            return high[a & 0xFFFFF];
        const u64 v = ReadFar(c, a, 1, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, r...);
        if (v & kSlowSeen) [[unlikely]] {
            activity = 0;
            slowSeen = true;
            check = true;
        }
        return u8(v);
    }
    template <class... R>
    [[gnu::always_inline]] u16 Read16(u32 a, u64 now, u32 mask = 0, R... r) {
        if ((a & 0xC6000000) == 0x06000000) [[likely]]
            return LoadBe16(high + (a & 0xFFFFE));
        const u64 v = ReadFar(c, a, 2, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, r...);
        if (v & kSlowSeen) [[unlikely]] {
            activity = 0;
            slowSeen = true;
            check = true;
        }
        return u16(v);
    }
    template <class... R>
    [[gnu::always_inline]] u32 Read32(u32 a, u64 now, u32 mask = 0, R... r) {
        if ((a & 0xC6000000) == 0x06000000) [[likely]]
            return LoadBe32(high + (a & 0xFFFFC));
        const u64 v = ReadFar(c, a, 4, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, r...);
        if (v & kSlowSeen) [[unlikely]] {
            activity = 0;
            slowSeen = true;
            check = true;
        }
        return u32(v);
    }

    template <class... R>
    [[gnu::always_inline]] void Write8(u32 a, u8 v, u64 now, u32 mask = 0, R... regs) {
        ++activity;
        if ((a & 0xC6000000) == 0x06000000) [[likely]] {
            const u32 o = a & 0xFFFFF;
            high[o] = v;
            if (highLines[o >> 6]) [[unlikely]]
                if (TrackOut(high + o)) check = true;
            return;
        }
        const u32 r = WriteFar(c, a, 1, v, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, regs...);
        if (r) [[unlikely]] {
            check = true;
            if (r == kSlowWrite) {
                activity = 0;
                slowSeen = true;
            }
        }
    }
    template <class... R>
    [[gnu::always_inline]] void Write16(u32 a, u16 v, u64 now, u32 mask = 0, R... regs) {
        ++activity;
        if ((a & 0xC6000000) == 0x06000000) [[likely]] {
            const u32 o = a & 0xFFFFE;
            StoreBe16(high + o, v);
            if (highLines[o >> 6]) [[unlikely]]
                if (TrackOut(high + o)) check = true;
            return;
        }
        const u32 r = WriteFar(c, a, 2, v, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, regs...);
        if (r) [[unlikely]] {
            check = true;
            if (r == kSlowWrite) {
                activity = 0;
                slowSeen = true;
            }
        }
    }
    template <class... R>
    [[gnu::always_inline]] void Write32(u32 a, u32 v, u64 now, u32 mask = 0, R... regs) {
        ++activity;
        if ((a & 0xC6000000) == 0x06000000) [[likely]] {
            const u32 o = a & 0xFFFFC;
            StoreBe32(high + o, v);
            if (highLines[o >> 6]) [[unlikely]]
                if (TrackOut(high + o)) check = true;
            return;
        }
        const u32 r = WriteFar(c, a, 4, v, now, t | q << 8 | m << 9 | u32(allowed) << 16 | u32(slot) << 24, delayTarget, activity, mask, regs...);
        if (r) [[unlikely]] {
            check = true;
            if (r == kSlowWrite) {
                activity = 0;
                slowSeen = true;
            }
        }
    }

    // A load into SR: the kept bits, then the interrupt flag from the new mask.
    void SetSr(u32 v) {
        c.sr = v & 0x3F3;
        Reload();
        c.interruptPending = ((c.sr >> 4) & 15) < c.pendingLevel;
        check = true;
    }

    // After an instruction outside a delay slot that may have moved the
    // interrupt flag or the code epoch: true when the translation must leave.
    [[gnu::noinline]] static bool Moved(const SH2& c, u64 epoch) {
        return c.interruptPending || machine::g_codeEpoch != epoch;
    }
    bool Leave() {
        check = false;
        return Moved(c, epoch);
    }
    // After a delay slot: true when code was written (leave at the target).
    bool CodeMoved() {
        check = false;
        return machine::g_codeEpoch != epoch;
    }

    // The exits. A translation names where it leaves (To, or ToBlock for the
    // start of its own block `block`) and goes to its one exit, which stores
    // everything through Exit; a guest call leaves through Exit directly.
    u32 exitPc = 0;
    u32 exitBlock = 0;  // the block to resume at, plus one; 0 for none
    u8 exitLoad = 255;
    void To(u32 pc, u8 lastLoad) {
        exitPc = pc;
        exitLoad = lastLoad;
    }
    void ToBlock(u32 pc, u8 lastLoad, u32 block) {
        To(pc, lastLoad);
        exitBlock = block + 1;
    }
    [[gnu::noinline]] static void ExitOut(SH2& c, u32 pc, u64 now, u32 lastLoad, u32 kept, u32 delayTarget,
                                          u64 activity) {
        Store(c, kept, delayTarget, activity);
        c.pc = pc;
        c.cycles = now;
        c.lastLoad = u8(lastLoad);
    }
    void Exit(u32 pc, u64 now, u8 lastLoad) {
        ExitOut(c, pc, now, lastLoad, Kept(), delayTarget, activity);
        activity = 0;
    }
    void Exit(u64 now) {
        Exit(exitPc, now, exitLoad);
        if (exitBlock) c.resumeBlock = exitBlock;
    }
    // After a guest call came back: the count, the epoch, SR and the other
    // kept fields start again.
    void Resumed(u64& now) {
        now = c.cycles;
        epoch = machine::g_codeEpoch;
        delayTarget = c.delayTarget;
        allowed = c.interruptsAllowed;
        slot = c.inDelaySlot;
        Reload();
    }
};

// The shared effects applied to the run's flags and to the registers the
// translation names, so that a generated line stays one short call.
[[gnu::always_inline]] inline void Addc(Run& x, u32& rn, const u32& rm) {
    fx::Addc(rn, rm, x.t);
}
[[gnu::always_inline]] inline void Addv(Run& x, u32& rn, const u32& rm) {
    fx::Addv(rn, rm, x.t);
}
[[gnu::always_inline]] inline void Subc(Run& x, u32& rn, const u32& rm) {
    fx::Subc(rn, rm, x.t);
}
[[gnu::always_inline]] inline void Subv(Run& x, u32& rn, const u32& rm) {
    fx::Subv(rn, rm, x.t);
}
[[gnu::always_inline]] inline void Negc(Run& x, u32& rn, const u32& rm) {
    fx::Negc(rn, rm, x.t);
}
[[gnu::always_inline]] inline void Rotcl(Run& x, u32& rn) {
    fx::Rotcl(rn, x.t);
}
[[gnu::always_inline]] inline void Rotcr(Run& x, u32& rn) {
    fx::Rotcr(rn, x.t);
}
[[gnu::always_inline]] inline void Div0s(Run& x, const u32& rn, const u32& rm) {
    fx::Div0s(rn, rm, x.q, x.m, x.t);
}
[[gnu::always_inline]] inline void Div1(Run& x, u32& rn, const u32& rm) {
    fx::Div1(rn, rm, x.t, x.q, x.m);
}
[[gnu::always_inline]] inline void Dmuls(SH2& c, u32 rn, u32 rm) {
    fx::Dmuls(rn, rm, c.mach, c.macl);
}
[[gnu::always_inline]] inline void Dmulu(SH2& c, u32 rn, u32 rm) {
    fx::Dmulu(rn, rm, c.mach, c.macl);
}

}  // namespace morvane::tr
