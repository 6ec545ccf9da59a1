// The sound chip's effects processor: 128 program steps per output sample over
// 24-bit work registers and a ring buffer in sound RAM. The record is stored
// raw in save states, so its layout is fixed.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "machine/endian.h"
#include "machine/types.h"

namespace morvane::sound {

constexpr i32 SignExtend(u32 value, int bits) {
    return i32(value << (32 - bits)) >> (32 - bits);
}

// 16-bit memory format: sign 15, exponent 11-14, mantissa 0-10 with a hidden
// bit below exponent 12. Decoded values are 24-bit (not sign-extended).
constexpr u32 FloatDecode(u16 w) {
    u32 e = (w >> 11) & 15;
    u32 mantissa = w & 0x7FF;
    if (e <= 11) mantissa |= 0x800;
    u32 v = (u32(i32(i16(w)) >> 31) & 0xC0000000u) ^ (mantissa << 19);
    return u32(i32(v) >> ((e < 11 ? e : 11) + 8)) & 0xFFFFFF;
}

constexpr u16 FloatEncode(i32 s) {
    u32 x = u32(s) << 8;
    u32 folded = x ^ u32(i32(x) >> 31);
    u32 z = u32(std::countl_zero((folded << 1) | 0x80000u));
    u32 k = 19 - z + (z == 12);
    return u16((z << 11) | (u32(i32(x) >> k) & 0x87FF));
}

// Program step fields (bits of the 64-bit step):
//   56-62 temp read address   55 temp write   48-54 temp write address
//   47 X from input (else temp)   45-46 Y select   38-43 input address
//   37 input write   32-36 input write address   31 table (no ring)
//   30 memory write   29 memory read   28 effect write   24-27 effect address
//   23 address load   22 fraction load   20-21 shift   19 Y load   18 negate B
//   17 zero B   16 B from accumulator (else temp)   9-14 coefficient
//   8 raw (no float)   2-6 address table index   1 add address register   0 next address
struct Dsp {
    u64 program[128];
    i32 temp[128];  // 24-bit signed
    i32 memIn[32];  // 24-bit signed
    u16 coef[64];   // 13 bits
    u16 memAddr[32];
    i32 mixIn[32];  // two banks of 16 voice-send sums
    i16 effectOut[16];
    i16 extIn[2];  // CD audio left, right
    u8 ringBase;
    u8 ringLength;
    u8 step;
    u8 reserved7e7;
    u32 ringBaseWords;
    u32 ringMask;
    u8 length;  // steps that execute each pass
    u8 reserved7f1[3];
    i32 inputs;
    i32 acc;  // 26 bits
    u16 frc;  // 13 bits
    u8 reserved7fe[2];
    u32 yReg;  // 24 bits
    u16 adrs;  // 12 bits
    u16 decCount;
    u8 mixBank;  // 0 or 0x10: bank receiving voice sends
    u8 reserved809;
    u16 mixFresh;  // inputs not yet sent to in this pass
    u8 readPending;
    u8 readRaw;
    u8 reserved80e[2];
    i32 memValue;  // 24 bits
    u8 writePending;
    u8 reserved815;
    i16 writeValue;
    u32 memAddress;  // word address
    u8 reserved81c[4];
    u8* ram;  // sound RAM; never stored in a state

    // Clears everything but `ram`; the counter starts at 104 so that a pass
    // ends just before the output pair is finished.
    void Reset();
    // Length after a write into program step `s`.
    void UpdateProgramLength(u8 s);

    // True when no step executes and no memory write is pending: a run then
    // only moves the step counter.
    bool Empty() const { return length == 0 && !writePending; }
    // The counter over one step of an empty program, as a run moves it.
    void Skip() {
        if (++step == 128) {
            step = 0;
            Turn();
        }
    }
    // What the end of a pass of 128 steps changes besides the counter.
    void Turn() {
        mixBank ^= 0x10;
        --decCount;
        mixFresh = 0xFFFF;
    }

    // One program step.
    void Execute() {
        Run<1>([](u32) {});
    }

    // `N` program steps, each decoded from its word as it runs, with
    // `after(k)` called after step k. The accumulator, the input latch and
    // the step counter stay in locals for the whole run; when all N steps
    // lie inside the program and before the end of the pass (every run but
    // one in 32 with a full program), the length and pass-end tests are made
    // once for the run instead of once per step.
    template <u32 N, typename After>
    [[gnu::always_inline]] void Run(After&& after) {
        u32 at = step;
        Hot hot{inputs, u32(acc), 0, 0, 0, false};
        if (at + N <= length && at + N < 128) [[likely]] {
            const u32 dec = decCount;
#pragma GCC unroll 4
            for (u32 k = 0; k < N; ++k) {
                Operate(program[at + k], dec, hot);
                after(k);
            }
            at += N;
        } else {
#pragma GCC unroll 4
            for (u32 k = 0; k < N; ++k) {
                if (at < length) {
                    Operate(program[at], decCount, hot);
                } else if (writePending) {
                    // Past the program's length only a pending write completes.
                    Store();
                }
                if (++at == 128) {
                    at = 0;
                    mixBank ^= 0x10;
                    --decCount;
                    mixFresh = 0xFFFF;
                }
                after(k);
            }
        }
        if (hot.deferred) memAddress = Address(hot.lo, hot.adrs, hot.dec);
        step = u8(at);
        inputs = hot.in;
        acc = i32(hot.acc);
    }

    // A voice's send into mix input `select` of the bank being filled: the
    // first send of a pass replaces the entry, later ones add to it.
    void Send(i16 out, u8 level, u8 select) {
        const u32 n = select & 15;
        const u16 bit = u16(1u << n);
        i32& entry = mixIn[mixBank | n];
        if (level) {
            const i32 v = (out * 16) >> (level ^ 7);
            if (mixFresh & bit) {
                entry = v;
                mixFresh &= u16(~bit);
            } else {
                entry += v;
            }
        } else if (mixFresh & bit) {
            entry = 0;
            mixFresh &= u16(~bit);
        }
    }

  private:
    // What a run keeps in host registers: the input latch, the accumulator,
    // and the step whose memory address is still to be computed. The address
    // only matters to a memory access of the following step, so a step that
    // leaves no access pending defers it; the last deferred one is computed
    // when the run ends.
    struct Hot {
        i32 in;
        u32 acc;
        u32 lo;
        u16 adrs;
        u16 dec;
        bool deferred;
    };

    // Word address from step fields `lo`, the address register and the ring
    // counter: ring addressing unless table mode; the ring mask is at most
    // 0xFFFF.
    u32 Address(u32 lo, u16 adrsValue, u32 dec) const {
        u32 next = (lo & 1) + memAddr[(lo >> 2) & 31];
        if (lo & 2) next += u32(SignExtend(adrsValue, 12));
        next = (lo & 0x80000000) ? next & 0xFFFF : (next + dec) & ringMask;
        return (next + ringBaseWords) & 0x7FFFF;
    }

    // One executed step.
    [[gnu::always_inline]] void Operate(u64 i, u32 dec, Hot& hot) {
        const u32 lo = u32(i), hi = u32(i >> 32);
        i32 in = hot.in;
        const u32 accumulator = hot.acc;

        // Input: 0x00-0x1F memory inputs, 0x20-0x2F the send sums of the
        // previous pass (24 bits wide: a larger sum wraps), 0x30-0x31 the CD
        // audio; 0x32-0x3F keep the latched value.
        const u32 ira = (hi >> 6) & 0x3F;
        if (ira < 0x20)
            in = memIn[ira];
        else if (ira < 0x30)
            in = SignExtend(u32(mixIn[((ira & 15) | mixBank) ^ 0x10]) << 4, 24);
        else if (ira < 0x32)
            in = extIn[ira & 1] * 256;
        hot.in = in;

        const i32 t = temp[((hi >> 24) + dec) & 127];
        const i32 x = (hi & 0x8000) ? in : t;
        // Y: 0 frc, 1 coefficient, 2 yReg bits 11-23, 3 yReg bits 4-15; only
        // the low 13 bits count.
        const u32 y24 = yReg;
        const u32 y01 = (hi & 0x2000) ? u32(coef[(lo >> 9) & 63]) : u32(frc);
        const u32 y23 = (hi & 0x2000) ? (y24 & 0xFFFF) >> 4 : y24 >> 11;
        const u32 y = (hi & 0x4000) ? y23 : y01;
        if (lo & 0x80000) yReg = u32(in) & 0xFFFFFF;

        // S: the accumulator from 26 bits, doubled by shifts 1 and 2; beyond
        // 24 bits shifts 0 and 1 saturate, 2 and 3 wrap.
        const u32 shift = (lo >> 20) & 3;
        const i32 wide = i32(accumulator << 6) >> kShiftDown[shift];
        const i32 s = shift < 2 ? std::min(std::max(wide, -0x800000), 0x7FFFFF) : SignExtend(u32(wide), 24);
        if (lo & 0x400000) frc = u16(shift == 3 ? s & 0xFFF : (s >> 11) & 0x1FFF);

        u32 b = (lo & 0x10000) ? accumulator : u32(t);
        b = (lo & 0x20000) ? 0 : b;
        const u32 negate = 0u - ((lo >> 18) & 1);
        b = (b ^ negate) - negate;
        // Products of a 24-bit input and a 13-bit factor exceed 32 bits.
        const i64 product = i64(SignExtend(y, 13)) * x;
        hot.acc = (b + u32(u64(product >> 12))) & 0x3FFFFFF;

        if (lo & 0x10000000) effectOut[(lo >> 24) & 15] = i16(s >> 8);
        if (hi & 0x800000) temp[((hi >> 16) + dec) & 127] = s;
        if (hi & 0x20) memIn[hi & 31] = SignExtend(u32(memValue), 24);

        if (readPending | writePending) Memory();

        if (lo & 0x20000000) {
            readPending = 1;
            readRaw = (lo >> 8) & 1;
        }
        if (lo & 0x40000000) {
            writePending = 1;
            writeValue = (lo & 0x100) ? i16(s >> 8) : i16(FloatEncode(s));
        }
        if (readPending | writePending) {
            memAddress = Address(lo, adrs, dec);
            hot.deferred = false;
        } else {
            hot.lo = lo;
            hot.adrs = adrs;
            hot.dec = u16(dec);
            hot.deferred = true;
        }
        if (lo & 0x800000) adrs = u16(shift == 3 ? (s >> 12) & 0xFFF : (in >> 16) & 0xFFF);
    }

    // Right shift that takes the accumulator, moved to the top of a word,
    // back to 26 bits: one less for the shifts that double.
    static constexpr u8 kShiftDown[4] = {6, 5, 5, 6};

    // A pending read completes at `memAddress`, else a pending write.
    void Memory() {
        if (!readPending) {
            Store();
            return;
        }
        const u32 a = memAddress * 2;
        const u16 w = a <= 0x7FFFF ? LoadBe16(ram + a) : 0;
        memValue = i32(readRaw ? u32(w) << 8 : FloatDecode(w));
        readPending = 0;
        readRaw = 0;
    }
    // The pending write lands at `memAddress` (nothing beyond the sound RAM).
    void Store() {
        const u32 a = memAddress * 2;
        if (a <= 0x7FFFF) {
            ram[a] = u8(u16(writeValue) >> 8);
            ram[a + 1] = u8(writeValue);
        }
        writePending = 0;
    }
};

static_assert(std::is_trivially_copyable_v<Dsp> && std::is_standard_layout_v<Dsp>);
static_assert(sizeof(void*) == 8, "the state layout holds an 8-byte pointer slot");
static_assert(sizeof(Dsp) == 2088);
static_assert(offsetof(Dsp, temp) == 0x400 && offsetof(Dsp, memIn) == 0x600 && offsetof(Dsp, coef) == 0x680);
static_assert(offsetof(Dsp, memAddr) == 0x700 && offsetof(Dsp, mixIn) == 0x740 && offsetof(Dsp, effectOut) == 0x7C0);
static_assert(offsetof(Dsp, ringBaseWords) == 0x7E8 && offsetof(Dsp, length) == 0x7F0 && offsetof(Dsp, yReg) == 0x800);
static_assert(offsetof(Dsp, mixFresh) == 0x80A && offsetof(Dsp, memValue) == 0x810 &&
              offsetof(Dsp, memAddress) == 0x818);
static_assert(offsetof(Dsp, ram) == 0x820);

}  // namespace morvane::sound
