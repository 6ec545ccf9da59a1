// The idle watch a dispatcher keeps for one processor: the registers at a
// block entry and the passes since, so that a loop that comes back to the
// same PC with every register unchanged is seen as waiting. Shared by the
// runtime's dispatcher and the interpreter's block chain hand-over.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "machine/sh2.h"
#include "machine/types.h"

namespace morvane::machine {

// Registers at the last entry run on one processor, packed so that one
// branch-free pass compares them: R0-R15, PC, PR, GBR, VBR, MACL, MACH, SR,
// the order the processor keeps them in, so that they copy and compare as
// one run of words. Aligned so that they compare as 16-byte vectors.
struct alignas(16) IdleRegisters {
    enum : u32 { kPc = 16, kPr, kGbr, kVbr, kMacl, kMach, kSr, kCount };
    u32 words[kCount];
    bool operator==(const IdleRegisters& o) const {
        u64 diff = words[kCount - 1] ^ o.words[kCount - 1];
#pragma GCC unroll 12
        for (u32 i = 0; i + 1 < kCount; i += 2) {
            u64 a, b;
            std::memcpy(&a, words + i, 8);
            std::memcpy(&b, o.words + i, 8);
            diff |= a ^ b;
        }
        return diff == 0;
    }
};
struct IdleSnapshot {
    u64 activity = ~u64(0);  // g_activity when taken; all ones = none
    IdleRegisters regs{};
    u32 count = 0;  // passes without a match since it was taken
    // Passes without a match after which a new snapshot is taken.
    static constexpr u32 kPasses = 256;
};

// The processor's registers from R0 to SR as one run of words, in the
// snapshot's order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kRegistersAt = offsetof(SH2, r);
static_assert(offsetof(SH2, pc) == kRegistersAt + 4 * IdleRegisters::kPc &&
              offsetof(SH2, pr) == kRegistersAt + 4 * IdleRegisters::kPr &&
              offsetof(SH2, gbr) == kRegistersAt + 4 * IdleRegisters::kGbr &&
              offsetof(SH2, vbr) == kRegistersAt + 4 * IdleRegisters::kVbr &&
              offsetof(SH2, macl) == kRegistersAt + 4 * IdleRegisters::kMacl &&
              offsetof(SH2, mach) == kRegistersAt + 4 * IdleRegisters::kMach &&
              offsetof(SH2, sr) == kRegistersAt + 4 * IdleRegisters::kSr);
#pragma GCC diagnostic pop

inline const u8* RegistersOf(const SH2& c) {
    return reinterpret_cast<const u8*>(&c) + kRegistersAt;
}

// Whether the processor's registers other than PC equal the snapshot's: six
// 16-byte vectors, the last overlapping the one before it: R0-R7 first, so
// that a loop's changing registers end the compare early, then the rest with
// PC's lane left out.
[[gnu::always_inline]] inline bool SameRegistersInline(const IdleRegisters& s, const SH2& c) {
    static_assert(IdleRegisters::kCount == 23);
    const u8* const a = reinterpret_cast<const u8*>(s.words);
    const u8* const b = RegistersOf(c);
    auto diff = [&](u32 word) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * word)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * word)));
    };
    auto none = [](__m128i d) { return _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xFFFF; };
    if (!none(_mm_or_si128(diff(0), diff(4)))) return false;
    const __m128i notPc = _mm_set_epi32(-1, -1, -1, 0);  // lanes: PC, PR, GBR, VBR
    return none(_mm_or_si128(_mm_or_si128(diff(8), diff(12)), _mm_or_si128(_mm_and_si128(diff(16), notPc), diff(19))));
}

}  // namespace morvane::machine
