// Scroll screens NBG0-NBG3, the back screen, line scroll, colour RAM and the
// window masks: one display line at a time, for both rendering modes.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "machine/endian.h"
#include "video/compose.h"
#include "video/layer_dots.h"
#include "video/renderer.h"

namespace morvane::video {

using namespace dots;

namespace {

// Clears the dots of a line whose mask byte is set, 32 mask bytes at a time
// (most lines have no window).
void ClearMasked(const u8* mask, u32 n, u32* colour, u8* priority) {
#if defined(__SSE2__)
    // The whole line first, 16 mask bytes an instruction.
    __m128i any = _mm_setzero_si128();
    u32 k = 0;
    for (; k + 16 <= n; k += 16) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k)));
    bool set = _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
    for (; k < n; ++k) set |= mask[k] != 0;
    if (!set) return;
#endif
    u32 i = 0;
    for (; i + 32 <= n; i += 32) {
        u64 w[4];
        std::memcpy(w, mask + i, 32);
        if (!(w[0] | w[1] | w[2] | w[3])) continue;
        for (u32 k = i; k < i + 32; ++k)
            if (mask[k]) {
                colour[k] = 0;
                priority[k] = 0;
            }
    }
    for (; i < n; ++i)
        if (mask[i]) {
            colour[i] = 0;
            priority[i] = 0;
        }
}

// Eight 4-bit dots of a character row (its four bytes as stored, the first
// byte lowest) spread to eight bytes, dot k in byte k.
inline u64 SpreadNibbles(u32 bytes) {
    u64 e = bytes;
    e = (e | e << 16) & 0x0000FFFF0000FFFFull;
    e = (e | e << 8) & 0x00FF00FF00FF00FFull;
    return (e >> 4 & 0x000F000F000F000Full) | (e & 0x000F000F000F000Full) << 8;
}

// 1 in each byte of `bytes` that is not 0, else 0.
inline u64 NonZeroBytes(u64 bytes) {
    constexpr u64 kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ((((bytes & kLow7) + kLow7) | bytes) >> 7) & 0x0101010101010101ull;
}

// A cell row whose dots choose their own priority bit (special priority by
// colour code): the general rule, out of line.
[[gnu::noinline]] void SpecialCellRow(const LayerView& v, PatternName name, u32 row, u32 subCell, u32* colour,
                                      u8* priority) {
    PaletteCache palette;
    CellRow(v, name, row, subCell, palette, colour, priority);
}

// What a cell-mode line keeps fixed while its cells are drawn by the
// per-cell path.
struct CellSetup {
    u32 nameBase[4];  // address of the name in column 0 of the line's name row, by (x >> 9) & 3
    u32 rowIndex;     // name index of that column within its page
    u32 row;          // dot row within the character
    u32 subRow;       // sub-cell row of a 2x2 character: 0 or 2
    u32 cgBanks;      // bit b: character data may be read from bank b
    u32 prio;         // priority number, with the special bit cleared in modes 1 and 2
};

// What the lean whole-cell loop takes of a line beyond CellSetup. A line
// qualifies when every name row it may touch lies in one readable bank
// without wrapping VRAM, and every cell takes one nonzero priority (no
// special priority by colour code): then no test is left per cell but the
// character bank's, which masks the dots.
struct LeanSetup {
    const u8* names[4];  // the name in column 0 of the line's name row, by (x >> 9) & 3
    u32 rowOffset[2];    // the row's offset within a character (its sub-cell row included), by flip in y
    u64 prioBytes[2];    // priority by the name's special bit, in every byte
    u32 bankMask[4];     // all ones where character data may be read from the bank, else 0
    // One-word names: character = (charHigh | (word & charMask) << charShift
    // | charLow) & 0x7FFF; flips masked by flipMask; palette bits or'd in.
    u32 charHigh, charMask, charShift, charLow, flipMask, paletteOr;
    u32 special;
};

// Fills `f` for the line of `s`; false when the line does not qualify.
bool MakeLean(const LayerView& v, const CellSetup& s, LeanSetup& f) {
    const LayerRegs& l = *v.l;
    const u32 c = v.colours, big = l.characterSize ? 1 : 0;
    if (l.specialPriorityMode == 2) return false;
    const u32 prio[2] = {s.prio, l.specialPriorityMode == 1 ? s.prio | 1 : s.prio};
    if (!prio[0] || !prio[1]) return false;
    f.prioBytes[0] = prio[0] * 0x0101010101010101ull;
    f.prioBytes[1] = prio[1] * 0x0101010101010101ull;
#pragma GCC unroll 4
    for (u32 b = 0; b < 4; ++b) f.bankMask[b] = 0u - ((s.cgBanks >> b) & 1);
    const u32 nameBytes = l.twoWordNames ? 4 : 2;
    const u32 span = (big ? 32 : 64) * nameBytes;
    // Planes and pages are aligned to their size, so a name row stays in
    // one bank; the tests below keep the loop safe should that change.
#pragma GCC unroll 4
    for (u32 q = 0; q < 4; ++q) {
        const u32 a = s.nameBase[q];
        if ((a & (nameBytes - 1)) || !l.pnRead[Bank(a)] || Bank(a) != Bank(a + span - 1) ||
            (a & kVramMask) + span > kVramMask + 1)
            return false;
        f.names[q] = v.vram + (a & kVramMask);
    }
    for (u32 flipY = 0; flipY < 2; ++flipY) {
        f.rowOffset[flipY] = (flipY ? 7 - s.row : s.row) * kRowBytes[c];
        if (big) f.rowOffset[flipY] += (s.subRow ^ (flipY ? 2 : 0)) * kSubCellBytes[c];
    }
    const u32 cnsm = l.characterSupplementMode ? 1 : 0, shift = 2 * (cnsm + big);
    f.charHigh = (l.characterBits >> shift) << (10 + shift);
    f.charMask = cnsm ? 0xFFF : 0x3FF;
    f.charShift = 2 * big;
    f.charLow = big ? l.characterBits & 3 : 0;
    f.flipMask = cnsm ? 0 : 1;
    f.paletteOr = l.paletteBits;
    f.special = l.specialPriority ? 1 : 0;
    return true;
}

// `cells` whole cells from dot x (a multiple of 8) on a line that qualifies
// for LeanSetup: the eight dots of each as CellPath::Row gives them, every
// name decoded afresh and no branch taken by what a cell holds.
template <u32 kC, bool kBig, bool kTwoWord, bool kClear>
[[gnu::noinline]] void LeanCells(const LayerView& v, const LeanSetup& f, u32 colourBase, const u32* colours, u32 x,
                                 u32 cells, u32* colour, u8* priority) {
    const u8* vram = v.vram;
    while (cells) {
        // The cells up to the next page edge share a name row.
        const u32 first = (x >> 3) & 63, run = std::min(cells, 64 - first);
        const u8* row = f.names[(x >> 9) & 3];
        for (u32 C = first; C < first + run; ++C, colour += 8, priority += 8) {
            const u32 column = kBig ? C >> 1 : C;
            u32 character, palette, flipX, flipY, special;
            if constexpr (kTwoWord) {
                const u32 w = LoadBe32(row + 4 * column);
                flipY = w >> 31;
                flipX = (w >> 30) & 1;
                special = (w >> 29) & 1;
                palette = (w >> 16) & 0x7F;
                character = w & 0x7FFF;
            } else {
                const u32 p = LoadBe16(row + 2 * column);
                character = (f.charHigh | (p & f.charMask) << f.charShift | f.charLow) & 0x7FFF;
                palette = kC == 0 ? u8(((p >> 12) & 0xF) | f.paletteOr) : ((p >> 12) & 7) * 16;
                flipX = (p >> 10) & f.flipMask;
                flipY = (p >> 11) & f.flipMask;
                special = f.special;
            }
            u32 address = character * 32 + f.rowOffset[flipY];
            if (kBig) address += ((C ^ flipX) & 1) * kSubCellBytes[kC];
            // A row is 4 or 8 aligned bytes: it never wraps the end of VRAM. A
            // bank that may not be read gives zeros.
            const u8* p = vram + (address & kVramMask);
            const u32 bankMask = f.bankMask[Bank(address)];
            u64 dots;
            if constexpr (kC == 0) {
                u32 bytes;
                std::memcpy(&bytes, p, 4);
                bytes &= bankMask;
#if defined(__SSE2__)
                // Each byte's high nibble before its low one.
                const __m128i b = _mm_cvtsi32_si128(i32(bytes)), low = _mm_set1_epi8(0x0F);
                dots = u64(_mm_cvtsi128_si64(
                    _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), low), _mm_and_si128(b, low))));
#else
                dots = SpreadNibbles(bytes);
#endif
            } else {
                std::memcpy(&dots, p, 8);
                dots &= u64(bankMask) << 32 | bankMask;
            }
            const u64 flipped = __builtin_bswap64(dots);
#if defined(__x86_64__)
            // A conditional move rather than a branch (which the compiler picks
            // for the plain form): flips come at random.
            asm("test %2, %2\n\tcmovnz %1, %0" : "+r"(dots) : "r"(flipped), "r"(flipX) : "cc");
#else
            dots = flipX ? flipped : dots;
#endif
            const u32* table = colours + (((kC == 0 ? palette * 16 : (palette & 0x70) * 16) + colourBase) &
                                          (ColourTable::kEntries - 1));
            // Keeps the palette's address whole, so that each look-up below is
            // one load rather than an add and a load.
            asm("" : "+r"(table));
            u32 c[8];
#if defined(__SSE2__)
            // Two dots a word taken out of a vector register: fewer steps
            // than shifting each byte out of the 64-bit value.
            const __m128i dotVector = _mm_cvtsi64_si128(i64(dots));
            u32 pairs[4] = {u32(_mm_extract_epi16(dotVector, 0)), u32(_mm_extract_epi16(dotVector, 1)),
                            u32(_mm_extract_epi16(dotVector, 2)), u32(_mm_extract_epi16(dotVector, 3))};
#pragma GCC unroll 4
            for (u32 k = 0; k < 4; ++k) {
                c[2 * k] = table[pairs[k] & 0xFF];
                c[2 * k + 1] = table[pairs[k] >> 8];
            }
            __m128i lo =
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(i32(c[0])), _mm_cvtsi32_si128(i32(c[1]))),
                                   _mm_unpacklo_epi32(_mm_cvtsi32_si128(i32(c[2])), _mm_cvtsi32_si128(i32(c[3]))));
            __m128i hi =
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(i32(c[4])), _mm_cvtsi32_si128(i32(c[5]))),
                                   _mm_unpacklo_epi32(_mm_cvtsi32_si128(i32(c[6])), _mm_cvtsi32_si128(i32(c[7]))));
            __m128i prios = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&f.prioBytes[special]));
            if constexpr (kClear) {
                // Dot value 0 is transparent: colour and priority masked to 0.
                const __m128i zero = _mm_cmpeq_epi8(dotVector, _mm_setzero_si128());
                const __m128i zero16 = _mm_unpacklo_epi8(zero, zero);
                lo = _mm_andnot_si128(_mm_unpacklo_epi16(zero16, zero16), lo);
                hi = _mm_andnot_si128(_mm_unpackhi_epi16(zero16, zero16), hi);
                prios = _mm_andnot_si128(zero, prios);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 4), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(priority), prios);
#else
#pragma GCC unroll 8
            for (u32 k = 0; k < 8; ++k) c[k] = table[u32(dots >> (8 * k)) & 0xFF];
            const u64 prios = (kClear ? NonZeroBytes(dots) : 0x0101010101010101ull) * (f.prioBytes[special] & 0xFF);
            std::memcpy(priority, &prios, 8);
            for (u32 k = 0; k < 8; ++k) colour[k] = kClear && !((dots >> (8 * k)) & 0xFF) ? 0 : c[k];
#endif
        }
        x += 8 * run;
        cells -= run;
    }
}

using LeanCellsFn = void (*)(const LayerView&, const LeanSetup&, u32, const u32*, u32, u32, u32*, u8*);

#if defined(__x86_64__)
// Shift counts that bring dot k of a 16-colour row (its four bytes as a
// little-endian word) to lane k, in screen order: to the top four bits by a
// left shift, to the low four bits by a right shift. The mirrored order is
// each count ^ 28.
alignas(32) constexpr u32 kNibbleShifts[2][8] = {{24, 28, 16, 20, 8, 12, 0, 4}, {4, 0, 12, 8, 20, 16, 28, 24}};

// By a byte of bits: all ones in byte k where bit k is clear, else 0.
constexpr auto kClearBitBytes = [] {
    std::array<u64, 256> t{};
    for (u32 m = 0; m < 256; ++m)
        for (u32 k = 0; k < 8; ++k)
            if (!((m >> k) & 1)) t[m] |= 0xFFull << (8 * k);
    return t;
}();

// What the vector cell loops keep for a line, in registers.
struct CellConstants {
    __m256i low, one, rowOffset0, rowOffsetFlip, bankClosed, paletteBase, prio0, prioFlip, swapWords, swapHalves,
        cellIndex;
};

[[gnu::always_inline, gnu::target("avx2")]] inline CellConstants MakeCellConstants(const LeanSetup& f,
                                                                                  u32 colourBase) {
    CellConstants k;
    k.low = _mm256_set1_epi32(0xF);
    k.one = _mm256_set1_epi32(1);
    k.rowOffset0 = _mm256_set1_epi32(i32(f.rowOffset[0]));
    k.rowOffsetFlip = _mm256_set1_epi32(i32(f.rowOffset[0] ^ f.rowOffset[1]));
    // 32 by bank where character data may not be read (the bank comes from
    // address bits 17-18; a permute takes three bits, so the four repeat).
    k.bankClosed = _mm256_andnot_si256(
        _mm256_setr_epi32(i32(f.bankMask[0]), i32(f.bankMask[1]), i32(f.bankMask[2]), i32(f.bankMask[3]),
                          i32(f.bankMask[0]), i32(f.bankMask[1]), i32(f.bankMask[2]), i32(f.bankMask[3])),
        _mm256_set1_epi32(32));
    k.paletteBase = _mm256_set1_epi32(i32(colourBase));
    // A cell's priority in each byte of a lane, by the name's special bit.
    k.prio0 = _mm256_set1_epi32(i32(u32(f.prioBytes[0])));
    k.prioFlip = _mm256_set1_epi32(i32(u32(f.prioBytes[0] ^ f.prioBytes[1])));
    // Byte orders of a big-endian word or half-word name.
    k.swapWords = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11,
                                   10, 9, 8, 15, 14, 13, 12);
    k.swapHalves = _mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1, 1, 0, -1, -1, 5, 4, -1,
                                    -1, 9, 8, -1, -1, 13, 12, -1, -1);
    k.cellIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return k;
}

// Eight cells' names decoded side by side.
struct CellLanes {
    alignas(32) u32 rowAddress[8];   // the row's VRAM address
    alignas(32) u32 shiftFlip[8];    // 28 where the name flips in x, or'd with 32 where the bank may not be read
    alignas(32) u32 tableOffset[8];  // the palette's first entry in the colour table
};

// Decodes the names of cells C to C + count - 1 (count up to 8) of name row
// `row`; gives each cell's priority in every byte of its lane.
template <bool kBig, bool kTwoWord>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i DecodeCells16(const CellConstants& k, const LeanSetup& f,
                                                                         const u8* row, u32 C, u32 count,
                                                                         CellLanes& lanes) {
    // The eight name words, as stored.
    __m256i w;
    if (!kBig && count == 8) {
        if constexpr (kTwoWord)
            w = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * C)), k.swapWords);
        else
            w = _mm256_shuffle_epi8(
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * C))), k.swapHalves);
    } else {
        alignas(32) u32 words[8] = {};
        for (u32 j = 0; j < count; ++j) {
            const u32 column = kBig ? (C + j) >> 1 : C + j;
            words[j] = kTwoWord ? LoadBe32(row + 4 * column) : LoadBe16(row + 2 * column);
        }
        w = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
    }
    __m256i character, palette, flipX, flipY, prios;
    if constexpr (kTwoWord) {
        flipY = _mm256_srli_epi32(w, 31);
        flipX = _mm256_and_si256(_mm256_srli_epi32(w, 30), k.one);
        // The special bit (29) to the sign, spread to all ones.
        const __m256i special = _mm256_srai_epi32(_mm256_slli_epi32(w, 2), 31);
        prios = _mm256_xor_si256(k.prio0, _mm256_and_si256(special, k.prioFlip));
        palette = _mm256_and_si256(_mm256_srli_epi32(w, 16), _mm256_set1_epi32(0x7F));
        character = _mm256_and_si256(w, _mm256_set1_epi32(0x7FFF));
    } else {
        character = _mm256_slli_epi32(_mm256_and_si256(w, _mm256_set1_epi32(i32(f.charMask))), kBig ? 2 : 0);
        character = _mm256_and_si256(_mm256_or_si256(character, _mm256_set1_epi32(i32(f.charHigh | f.charLow))),
                                     _mm256_set1_epi32(0x7FFF));
        palette = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 12), k.low),
                                  _mm256_set1_epi32(i32(f.paletteOr)));
        const __m256i flipMask = _mm256_set1_epi32(i32(f.flipMask));
        flipX = _mm256_and_si256(_mm256_srli_epi32(w, 10), flipMask);
        flipY = _mm256_and_si256(_mm256_srli_epi32(w, 11), flipMask);
        prios = _mm256_set1_epi32(i32(u32(f.prioBytes[f.special])));
    }
    // Row addresses: the flipped row offset where flipY is set.
    const __m256i flipYMask = _mm256_sub_epi32(_mm256_setzero_si256(), flipY);
    __m256i address = _mm256_add_epi32(_mm256_slli_epi32(character, 5),
                                       _mm256_xor_si256(k.rowOffset0, _mm256_and_si256(flipYMask, k.rowOffsetFlip)));
    if constexpr (kBig) {
        const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(i32(C)), k.cellIndex);
        address =
            _mm256_add_epi32(address, _mm256_slli_epi32(_mm256_and_si256(_mm256_xor_si256(column, flipX), k.one), 5));
    }
    // A row is 4 aligned bytes: it never wraps the end of VRAM. Each cell's
    // shift counts: mirrored (count ^ 28) where the name flips in x, and 32
    // or more, giving zeros, where the bank may not be read.
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.rowAddress),
                       _mm256_and_si256(address, _mm256_set1_epi32(kVramMask)));
    const __m256i closed = _mm256_permutevar8x32_epi32(k.bankClosed, _mm256_srli_epi32(address, 17));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.shiftFlip),
                       _mm256_or_si256(closed, _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), flipX),
                                                                _mm256_set1_epi32(28))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.tableOffset),
                       _mm256_and_si256(_mm256_add_epi32(_mm256_slli_epi32(palette, 4), k.paletteBase),
                                        _mm256_set1_epi32(ColourTable::kEntries - 1)));
    // Read back lane by lane from memory: loads, where taking lanes out of
    // registers would crowd the shuffle port the permutes need.
    asm("" : "+m"(lanes));
    return prios;
}

// LeanCells for 16 colours with AVX2, eight cells at a time: their names are
// decoded side by side into row addresses, shift counts, palettes and
// priorities; then each cell's row is spread to eight lanes by one variable
// shift (mirrored by the counts) that leaves each dot in a lane's top bits,
// and its palette's sixteen colours looked up by two in-register permutes
// and a blend, with no load per dot. The priorities of a whole group are
// made and stored together from the cells' transparent lanes.
template <bool kBig, bool kTwoWord, bool kClear>
[[gnu::noinline, gnu::target("avx2")]] void LeanCells16Avx2(const LayerView& v, const LeanSetup& f, u32 colourBase,
                                                            const u32* colours, u32 x, u32 cells, u32* colour,
                                                            u8* priority) {
    const u8* vram = v.vram;
    const CellConstants k = MakeCellConstants(f, colourBase);
    const __m256i shifts = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbleShifts[0]));
    // Lane orders that give cells 0-3 and 4-7 two lanes each, and put the
    // bytes of packed transparent lanes back in cell order.
    const __m256i pairsLow = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i pairsHigh = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const __m256i unpack = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    CellLanes lanes;
    alignas(32) u32 prioWords[8];
    while (cells) {
        // The cells up to the next page edge share a name row.
        const u32 first = (x >> 3) & 63, run = std::min(cells, 64 - first);
        const u8* row = f.names[(x >> 9) & 3];
        for (u32 C = first, end = first + run; C < end; C += 8) {
            const u32 count = std::min(8u, end - C);
            const __m256i prios = DecodeCells16<kBig, kTwoWord>(k, f, row, C, count, lanes);
            // One cell's colours stored; gives its transparent lanes (all
            // ones where the dot is 0).
            auto cell = [&](u32 j) __attribute__((always_inline, target("avx2"))) {
                const __m256i counts = _mm256_xor_si256(shifts, _mm256_set1_epi32(i32(lanes.shiftFlip[j])));
                u32 bytes;
                std::memcpy(&bytes, vram + lanes.rowAddress[j], 4);
                // Each dot in the top four bits of its lane: bit 3 at the
                // sign picks the palette's second eight.
                const __m256i top = _mm256_sllv_epi32(_mm256_set1_epi32(i32(bytes)), counts);
                const __m256i dots = _mm256_srli_epi32(top, 28);
                const u32* table = colours + lanes.tableOffset[j];
                const __m256i first8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table));
                const __m256i last8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8));
                __m256i c =
                    _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(first8, dots)),
                                                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(last8, dots)),
                                                         _mm256_castsi256_ps(top)));
                __m256i zero = _mm256_setzero_si256();
                if constexpr (kClear) {
                    // Dot value 0 is transparent: its colour masked to 0.
                    zero = _mm256_cmpeq_epi32(dots, zero);
                    c = _mm256_andnot_si256(zero, c);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(colour + 8 * j), c);
                return zero;
            };
            if (count == 8) {
                // Four cells' priorities at a time: their transparent lanes
                // packed to bytes (in an order the last permute undoes) clear
                // the cells' priority bytes.
                auto four = [&](u32 j, __m256i pairs) __attribute__((always_inline, target("avx2"))) {
                    const __m256i z0 = cell(j), z1 = cell(j + 1);
                    const __m256i z2 = cell(j + 2), z3 = cell(j + 3);
                    __m256i p = _mm256_permutevar8x32_epi32(prios, pairs);
                    if constexpr (kClear) {
                        const __m256i z = _mm256_permutevar8x32_epi32(
                            _mm256_packs_epi16(_mm256_packs_epi32(z0, z1), _mm256_packs_epi32(z2, z3)), unpack);
                        p = _mm256_andnot_si256(z, p);
                    }
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(priority + 8 * j), p);
                };
                four(0, pairsLow);
                four(4, pairsHigh);
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(prioWords), prios);
                for (u32 j = 0; j < count; ++j) {
                    const __m256i zero = cell(j);
                    u64 p = prioWords[j] * 0x0000000100000001ull;
                    if constexpr (kClear) p &= kClearBitBytes[u32(_mm256_movemask_ps(_mm256_castsi256_ps(zero)))];
                    std::memcpy(priority + 8 * j, &p, 8);
                }
            }
            colour += 8 * count;
            priority += 8 * count;
        }
        x += 8 * run;
        cells -= run;
    }
}

// Whether the CPU has the AVX-512 forms (F, VL, BW) the cell loop below uses.
bool CpuHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
}

// LeanCells16Avx2 with AVX-512 on 256-bit vectors: a cell's sixteen colours
// looked up by one two-table permute, which reads only the low four bits of
// each lane (so a right shift alone spreads the row), and transparent dots
// cleared by the permute's zeroing mask, which also clears their priority
// bytes.
template <bool kBig, bool kTwoWord, bool kClear>
[[gnu::noinline, gnu::target("avx2,avx512f,avx512vl,avx512bw")]] void LeanCells16Avx512(
    const LayerView& v, const LeanSetup& f, u32 colourBase, const u32* colours, u32 x, u32 cells, u32* colour,
    u8* priority) {
    const u8* vram = v.vram;
    const CellConstants k = MakeCellConstants(f, colourBase);
    const __m256i shifts = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbleShifts[1]));
    const __m256i pairsLow = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i pairsHigh = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    CellLanes lanes;
    alignas(32) u32 prioWords[8];
    while (cells) {
        // The cells up to the next page edge share a name row.
        const u32 first = (x >> 3) & 63, run = std::min(cells, 64 - first);
        const u8* row = f.names[(x >> 9) & 3];
        for (u32 C = first, end = first + run; C < end; C += 8) {
            const u32 count = std::min(8u, end - C);
            const __m256i prios = DecodeCells16<kBig, kTwoWord>(k, f, row, C, count, lanes);
            // One cell's colours stored; gives its shown lanes (bit k set
            // where dot k is not transparent).
            auto cell = [&](u32 j) __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512bw"))) {
                const __m256i counts = _mm256_xor_si256(shifts, _mm256_set1_epi32(i32(lanes.shiftFlip[j])));
                u32 bytes;
                std::memcpy(&bytes, vram + lanes.rowAddress[j], 4);
                // Each dot in the low four bits of its lane, higher dots above.
                const __m256i dots = _mm256_srlv_epi32(_mm256_set1_epi32(i32(bytes)), counts);
                const u32* table = colours + lanes.tableOffset[j];
                const __m256i first8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table));
                const __m256i last8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8));
                __mmask8 shown = 0xFF;
                __m256i c;
                if constexpr (kClear) {
                    // Dot value 0 is transparent: its colour 0.
                    shown = _mm256_test_epi32_mask(dots, k.low);
                    c = _mm256_maskz_permutex2var_epi32(shown, first8, dots, last8);
                } else {
                    c = _mm256_permutex2var_epi32(first8, dots, last8);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(colour + 8 * j), c);
                return shown;
            };
            if (count == 8) {
                // Four cells' priorities at a time, cleared by their shown bits.
                auto four = [&](u32 j, __m256i pairs)
                                __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512bw"))) {
                    const __mmask8 s0 = cell(j), s1 = cell(j + 1), s2 = cell(j + 2), s3 = cell(j + 3);
                    __m256i p = _mm256_permutevar8x32_epi32(prios, pairs);
                    // The four masks joined in mask registers, cell j lowest.
                    if constexpr (kClear)
                        p = _mm256_maskz_mov_epi8(_mm512_kunpackw(_mm512_kunpackb(s3, s2), _mm512_kunpackb(s1, s0)), p);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(priority + 8 * j), p);
                };
                four(0, pairsLow);
                four(4, pairsHigh);
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(prioWords), prios);
                for (u32 j = 0; j < count; ++j) {
                    const u32 shown = cell(j);
                    u64 p = prioWords[j] * 0x0000000100000001ull;
                    if constexpr (kClear) p &= kClearBitBytes[~shown & 0xFF];
                    std::memcpy(priority + 8 * j, &p, 8);
                }
            }
            colour += 8 * count;
            priority += 8 * count;
        }
        x += 8 * run;
        cells -= run;
    }
}

#endif

// The per-cell path for colour count kC (16 or 256 colours), character size
// and name width fixed: the eight dots of a cell row as CellRow gives them,
// with a name decoded only when its word differs from the last one, a row
// turned into dots a whole word at a time, and a row repeated from the cell
// before when the name and row are the same.
template <u32 kC, bool kBig, bool kTwoWord>
class CellPath {
  public:
    // `index` and `name`: the name cache as the line starts; `colours`: the
    // line's colour table (ColourTable::Colours).
    CellPath(const LayerView& v, const CellSetup& s, i32 index, const PatternName& name, const u32* colours)
        : v_(v), l_(*v.l), s_(s), index_(index), name_(name), colours_(colours) {
        Derive();
    }

    i32 Index() const { return index_; }
    const PatternName& Name() const { return name_; }

    // The dots of the cell holding x, columns 0-7 in screen order.
    [[gnu::always_inline]] void Row(u32 x, u32* colour, u8* priority) {
        const u32 C = (x >> 3) & 63;
        const u32 column = kBig ? C >> 1 : C;
        if (i32(s_.rowIndex + column) != index_) {
            index_ = i32(s_.rowIndex + column);
            NewName(s_.nameBase[(x >> 9) & 3] + column * (kTwoWord ? 4 : 2));
        }
        if (perDotSpecial_) [[unlikely]] {
            SpecialCellRow(v_, name_, s_.row, kBig ? s_.subRow + (C & 1) : 0, colour, priority);
            return;
        }
        const u32 address = cellAddress_ + (kBig && ((C & 1) ^ flipX_) ? kSubCellBytes[kC] : 0);
        if (address == lastAddress_) {
            // The same name and row as the cell before: the same dots.
            if (colour != lastColour_) {
                std::memcpy(colour, lastColour_, 8 * sizeof(u32));
                std::memcpy(priority, lastPriority_, 8);
            }
            return;
        }
        lastAddress_ = address;
        lastColour_ = colour;
        lastPriority_ = priority;
        u64 dots = 0;
        if ((s_.cgBanks >> Bank(address)) & 1) {
            // A row is 4 or 8 aligned bytes: it never wraps the end of VRAM.
            const u8* p = v_.vram + (address & kVramMask);
            if constexpr (kC == 0) {
                u32 bytes;
                std::memcpy(&bytes, p, 4);
                dots = SpreadNibbles(bytes);
            } else {
                std::memcpy(&dots, p, 8);
            }
            if (flipX_) dots = __builtin_bswap64(dots);
        }
        const bool clear = l_.zeroTransparent;
        if (!cellPrio_ || (clear && !dots)) {
            std::memset(colour, 0, 8 * sizeof(u32));
            std::memset(priority, 0, 8);
            return;
        }
        const u64 prios = (clear ? NonZeroBytes(dots) : 0x0101010101010101ull) * cellPrio_;
        std::memcpy(priority, &prios, 8);
        const u32* table = table_;
        if (clear) {
            // Dot value 0 is transparent: its colour masked to 0.
#pragma GCC unroll 8
            for (u32 k = 0; k < 8; ++k) {
                const u32 dot = u32(dots >> (8 * k)) & 0xFF;
                colour[k] = table[dot] & (0u - u32(dot != 0));
            }
        } else {
#pragma GCC unroll 8
            for (u32 k = 0; k < 8; ++k) colour[k] = table[u32(dots >> (8 * k)) & 0xFF];
        }
    }

  private:
    // The name at `address`, decoded when its word (or its bank's access)
    // differs from the last one's.
    [[gnu::always_inline]] void NewName(u32 address) {
        u64 word = 1ull << 32;  // the bank may not be read: an empty name
        if (l_.pnRead[Bank(address)])
            word = kTwoWord ? LoadBe32(v_.vram + (address & 0x7FFFC)) : LoadBe16(v_.vram + (address & 0x7FFFE));
        if (word == word_) return;
        word_ = word;
        name_ = ReadName(v_, address);
        Derive();
    }

    // What the rows of the current name share.
    void Derive() {
        lastAddress_ = ~0u;
        const u32 row = name_.flipY ? 7 - s_.row : s_.row;
        cellAddress_ = u32(name_.character) * 32 + row * kRowBytes[kC];
        if (kBig) cellAddress_ += (s_.subRow ^ (name_.flipY ? 2 : 0)) * kSubCellBytes[kC];
        flipX_ = name_.flipX;
        const u32 paletteBase = (kC == 0 ? u32(name_.palette) * 16 : (name_.palette & 0x70) * 16u) + l_.colourBase;
        table_ = colours_ + (paletteBase & (ColourTable::kEntries - 1));
        cellPrio_ = l_.specialPriorityMode == 1 ? s_.prio | u32(name_.special) : s_.prio;
        perDotSpecial_ = l_.specialPriorityMode == 2 && name_.special;
    }

    const LayerView& v_;
    const LayerRegs& l_;
    const CellSetup& s_;
    i32 index_;
    PatternName name_;
    u64 word_ = 2ull << 32;  // the word name_ was decoded from; none at first
    u32 cellAddress_ = 0;    // row address of the name's first sub-cell column
    u32 flipX_ = 0;
    u32 cellPrio_ = 0;
    bool perDotSpecial_ = false;
    // The row last drawn (~0: none) and where its dots went.
    u32 lastAddress_ = ~0u;
    const u32* lastColour_ = nullptr;
    const u8* lastPriority_ = nullptr;
    // The line's colour table and the current name's palette in it (at most
    // 256 entries on, within the table's tail).
    const u32* colours_;
    const u32* table_ = nullptr;
};

// A cell-mode line on the per-cell path: n dots from x0 (8 fraction bits) by
// `step`, the name cache carried in and out.
template <u32 kC, bool kBig, bool kTwoWord>
void CellLine(const LayerView& v, const CellSetup& s, const u32* colours, u32 x0, u32 step, u32 n, u32* colour,
              u8* priority, NameCache& cache) {
    // The lean loop for the line, by its transparency.
    auto leanLoop = [&]() -> LeanCellsFn {
        const bool clear = v.l->zeroTransparent;
#if defined(__x86_64__)
        if (kC == 0 && useAvx2 && useAvx512Cells)
            return clear ? LeanCells16Avx512<kBig, kTwoWord, true> : LeanCells16Avx512<kBig, kTwoWord, false>;
        if (kC == 0 && useAvx2)
            return clear ? LeanCells16Avx2<kBig, kTwoWord, true> : LeanCells16Avx2<kBig, kTwoWord, false>;
#endif
        return clear ? LeanCells<kC, kBig, kTwoWord, true> : LeanCells<kC, kBig, kTwoWord, false>;
    };
    u32 rowColour[8];
    u8 rowPriority[8];
    if (step == 0x100 && n >= 16) {
        // Unzoomed lines the lean loop takes whole, with no per-cell path
        // set up: a part cell at either end is drawn whole aside and the
        // dots wanted copied. Only the low bits of x select planes, pages
        // and cells, so x may count on past the 24 bits the stepped position
        // keeps.
        LeanSetup setup;
        if (MakeLean(v, s, setup)) {
            const LeanCellsFn lean = leanLoop();
            const u32 base = v.l->colourBase;
            u32 x = x0 >> 8, i = 0;
            // Lines up to the widest display mode: every cell in one go into
            // a line aside, then the dots wanted copied (one call in place
            // of three).
            constexpr u32 kAsideCells = 90;
            if (const u32 column = x & 7, cells = (column + n + 7) / 8; (column || (n & 7)) && cells <= kAsideCells) {
                alignas(32) u32 asideColour[8 * kAsideCells];
                alignas(32) u8 asidePriority[8 * kAsideCells];
                lean(v, setup, base, colours, x - column, cells, asideColour, asidePriority);
                std::memcpy(colour, asideColour + column, n * sizeof(u32));
                std::memcpy(priority, asidePriority + column, n);
                // As below.
                cache.index = -1;
                return;
            }
            if (const u32 column = x & 7) {
                const u32 run = 8 - column;
                lean(v, setup, base, colours, x - column, 1, rowColour, rowPriority);
                std::memcpy(colour, rowColour + column, run * sizeof(u32));
                std::memcpy(priority, rowPriority + column, run);
                i = run;
                x += run;
            }
            if (const u32 cells = (n - i) / 8) {
                lean(v, setup, base, colours, x, cells, colour + i, priority + i);
                i += 8 * cells;
                x += 8 * cells;
            }
            if (i < n) {
                lean(v, setup, base, colours, x, 1, rowColour, rowPriority);
                std::memcpy(colour + i, rowColour, (n - i) * sizeof(u32));
                std::memcpy(priority + i, rowPriority, n - i);
            }
            // The caller's look-up after the line reads the name at its end
            // afresh, which is the name the cache would hold (no name is late
            // here, and a cell of the same index just before it is the same
            // character).
            cache.index = -1;
            return;
        }
    }
    CellPath<kC, kBig, kTwoWord> path(v, s, cache.index, cache.shown, colours);
    if (step == 0x100) {
        // Unzoomed: a part cell, whole cells straight into the line, a part
        // cell. Only the low bits of x select planes, pages and cells, so x
        // may count on past the 24 bits the stepped position keeps.
        u32 x = x0 >> 8, i = 0;
        if (const u32 column = x & 7) {
            const u32 run = std::min(8 - column, n);
            path.Row(x, rowColour, rowPriority);
            std::memcpy(colour, rowColour + column, run * sizeof(u32));
            std::memcpy(priority, rowPriority + column, run);
            i = run;
            x += run;
        }
        for (const u32 end = i + (n - i) / 8 * 8; i < end; i += 8, x += 8) path.Row(x, colour + i, priority + i);
        if (i < n) {
            path.Row(x, rowColour, rowPriority);
            std::memcpy(colour + i, rowColour, (n - i) * sizeof(u32));
            std::memcpy(priority + i, rowPriority, n - i);
        }
    } else if (step == 0) {
        // Every dot shows the same one.
        const u32 x = x0 >> 8;
        path.Row(x, rowColour, rowPriority);
        std::fill(colour, colour + n, rowColour[x & 7]);
        std::memset(priority, rowPriority[x & 7], n);
    } else {
        u32 key = ~0u;
        for (u32 i = 0; i < n; ++i) {
            const u32 x = (x0 + i * step) >> 8;
            if ((x >> 3) != key) {
                key = x >> 3;
                path.Row(x, rowColour, rowPriority);
            }
            colour[i] = rowColour[x & 7];
            priority[i] = rowPriority[x & 7];
        }
    }
    cache.index = path.Index();
    cache.fetched = cache.shown = path.Name();
}

using CellLineFn = void (*)(const LayerView&, const CellSetup&, const u32*, u32, u32, u32, u32*, u8*, NameCache&);
// By colour count (16, 256), character size and name width.
constexpr CellLineFn kCellLines[2][2][2] = {
    {{CellLine<0, false, false>, CellLine<0, false, true>}, {CellLine<0, true, false>, CellLine<0, true, true>}},
    {{CellLine<1, false, false>, CellLine<1, false, true>}, {CellLine<1, true, false>, CellLine<1, true, true>}},
};

// A bitmap line in colour count kC: the per-dot rule with the colour count
// fixed and the window mask left to the caller (masked dots are cleared
// after; reading them changes nothing).
template <u32 kC>
void BitmapLine(const LayerView& v, u32 rowBase, u32 x0, u32 step, u32 n, u32 paletteBase, u32* colour, u8* priority) {
    const LayerRegs& l = *v.l;
    const u32 w = l.bitmapWidth;
    for (u32 i = 0; i < n; ++i) {
        const u32 dotIndex = rowBase + (((x0 + i * step) >> 8) & (w - 1));
        u32 address = l.mapOffsetBase + (kC == 0   ? dotIndex / 2
                                         : kC == 1 ? dotIndex
                                         : kC == 4 ? dotIndex * 4
                                                   : dotIndex * 2);
        address += l.dotShift[Bank(address)];
        ShadeAs(v, kC, ReadDotAs(v, kC, address, dotIndex), paletteBase, l.bitmapSpecialPriority, colour[i],
                priority[i]);
    }
}

using BitmapLineFn = void (*)(const LayerView&, u32, u32, u32, u32, u32, u32*, u8*);
constexpr BitmapLineFn kBitmapLines[5] = {BitmapLine<0>, BitmapLine<1>, BitmapLine<2>, BitmapLine<3>, BitmapLine<4>};

}  // namespace

#if defined(__x86_64__)
bool useAvx512Cells = CpuHasAvx512();
#else
bool useAvx512Cells = false;
#endif

u32 Renderer::MarginDots() const {
    if (!gpuMode) return 0;
    const u32 m = std::min(widescreenMargin, kMaxWidescreenMargin);
    return width > 352 ? 2 * m : m;
}

u32 Renderer::LineDots() const {
    return width + 2 * MarginDots();
}

void Renderer::SizeLines(u32 n) {
    if (layerLines[0].colour.size() >= n) return;
    for (LayerLine& l : layerLines) {
        l.colour.resize(n);
        l.priority.resize(n);
    }
    for (std::vector<u8>& mask : windowMasks) mask.resize(n);
}

void Renderer::Colors(u32* out) const {
    for (u32 i = 0; i < 2048; ++i) out[i] = ColourRamEntry(memory.colourRam, vdp2.colourRamMode, i) | 0xFF000000;
}

void Renderer::LayersBeginFrame() {
    const bool rbg1 = vdp2.layerOn[5];
    const bool oddDouble = vdp2.interlaceMode == 3 && vdp2.currentField;
    for (u32 k = 0; k < 4; ++k) {
        if (k == 0 && rbg1) continue;
        LayerScroll& s = layerScroll[k];
        s.lineX = 0;
        s.y = oddDouble ? vdp2.nbg[k].zoomY : 0;
        if (k < 2) s.tableAddress = vdp2.nbg[k].lineScrollTable;
    }
    // States are taken between frames: nothing of the caches crosses one.
    for (NameCache& c : nameCache) c = NameCache{};
    colourTable.NewLine();
}

void Renderer::LayersBeforeLine() {
    for (int s = 0; s < 2; ++s) {
        RotationParams& r = vdp2.rotation[s];
        rotation[s].readXst = r.readXst;
        rotation[s].readYst = r.readYst;
        rotation[s].readKa = r.readKa;
        if (vdp2.displayOnLatched && (vdp2.layerOn[4] || vdp2.layerOn[5])) r.readXst = r.readYst = r.readKa = false;
    }
}

void Renderer::LayersPrepareLine(u32 line) {
    colourTable.NewLine();
    if (!vdp2.displayOnLatched) return;
    if (vdp2.layerOn[4] || vdp2.layerOn[5]) RotationParameters(line);
    const u8* vram = memory.vdp2Vram;
    const u32 back = vdp2.backTable + (vdp2.backPerLine ? 2 * line : 0);
    backColour = Rgb555(LoadBe16(vram + (back & 0x7FFFE)));

    const bool doubleDensity = vdp2.interlaceMode == 3;
    for (u32 k = 0; k < 2; ++k) {
        const LayerRegs& l = vdp2.nbg[k];
        LayerScroll& s = layerScroll[k];
        s.step = l.zoomX;
        if (line & ((1u << l.lineScrollInterval) - 1)) continue;
        if (!l.lineScrollX && !l.lineScrollY && !l.lineZoomX) continue;
        const u32 tableLines = doubleDensity && !(line == 0 && !vdp2.currentField) ? 2 : 1;
        for (u32 t = 0; t < tableLines; ++t) {
            auto next = [&] {
                const u32 w = LoadBe32(vram + (s.tableAddress & 0x7FFFC));
                s.tableAddress += 4;
                return w;
            };
            if (l.lineScrollX) s.lineX = (next() >> 8) & 0x7FFFF;
            if (l.lineScrollY) s.y = (next() >> 8) & 0x7FFFF;
            if (l.lineZoomX) s.step = (next() >> 8) & 0x7FF;
        }
    }
    layerScroll[2].step = vdp2.nbg[2].zoomX;
    layerScroll[3].step = vdp2.nbg[3].zoomX;
    for (NameCache& c : nameCache) {
        c.index = -1;
        c.column = 255;
    }
}

void Renderer::LayersFinishLine() {
    const u32 times = vdp2.interlaceMode == 3 ? 2 : 1;
    for (u32 k = 0; k < 4; ++k) layerScroll[k].y += vdp2.nbg[k].zoomY * times;
}

// ---------------------------------------------------------------------------
// NBG lines.

bool Renderer::NormalLine(u32 index, i32 yOffset) {
    const u32 n = LineDots(), m = MarginDots();
    if (layerLines[0].colour.size() < n) [[unlikely]]  // as SizeLines tests, without the call
        SizeLines(n);
    const LayerRegs& l = vdp2.nbg[index];
    LayerScroll& s = layerScroll[index];
    LayerLine& out = layerLines[kNbg0 + index];
    const u8* mask = windowMasks[kNbg0 + index].data();
    // A layer with no window source on has a clear mask (WindowLine makes it
    // so for every line): nothing to clear after the line is drawn.
    const bool windowed = l.windowSet.enable[0] || l.windowSet.enable[1] || l.windowSet.enable[2];
    if (l.mosaicOn || (index < 2 && l.cellScroll)) ++missedLines[kNbg0 + index];

    LayerView v = ViewOf(memory.vdp2Vram, memory.colourRam, vdp2, l);
    u32 late;  // the four flags at once
    std::memcpy(&late, l.lateNames, 4);
    v.lateAny = late != 0;
    const u32 y = s.y + l.scrollY + u32(yOffset);
    const u32 Y = y >> 8;
    const u32 x0 = l.scrollX + s.lineX - m * s.step;
    const u32 step = s.step;
    u32* colour = out.colour.data();
    u8* priority = out.priority.data();

    if (l.bitmapOn) {
        const u32 w = l.bitmapWidth, h = l.bitmapHeight;
        const u32 rowBase = (Y & (h - 1)) * w;  // bitmap sides are powers of two
        const u32 paletteBase = v.colours <= 1 ? l.bitmapPalette : 0;
        if (!perDotLayers) {
            kBitmapLines[v.colours](v, rowBase, x0, step, n, paletteBase, colour, priority);
            if (windowed) ClearMasked(mask, n, colour, priority);
            return true;
        }
        for (u32 i = 0; i < n; ++i) {
            if (mask[i]) {
                colour[i] = 0;
                priority[i] = 0;
                continue;
            }
            const u32 x = ((x0 + i * step) >> 8) & (w - 1);
            const u32 dotIndex = rowBase + x;
            u32 address = v.colours == 0   ? l.mapOffsetBase + dotIndex / 2
                          : v.colours == 1 ? l.mapOffsetBase + dotIndex
                          : v.colours == 4 ? l.mapOffsetBase + dotIndex * 4
                                           : l.mapOffsetBase + dotIndex * 2;
            address += l.dotShift[Bank(address)];
            const u32 dot = ReadDot(v, address, dotIndex);
            Shade(v, dot, paletteBase, l.bitmapSpecialPriority, colour[i], priority[i]);
        }
        return true;
    }

    // Cell mode.
    const u32 wide = l.planeWide, tall = l.planeTall, chsz = l.characterSize;
    const u32 pageShift = kPageShift[chsz * 2 + (l.twoWordNames ? 1 : 0)];
    const u32 nameBytes = l.twoWordNames ? 4 : 2;
    const u32 planeRow = 2 * ((Y >> (9 + tall)) & 1);
    NameCache& cache = nameCache[index];

    // Looks up the name for dot coordinate x; returns the name the dot shows
    // and its lookup coordinate X.
    auto lookup = [&](u32 x, u32& X, u32& subCell) -> const PatternName& {
        const u32 planeAddress = l.planeAddress[planeRow + ((x >> (9 + wide)) & 1)];
        const u32 planeBank = Bank(planeAddress);
        X = x + l.dotShift[planeBank];
        const u32 page = ((X >> 9) & wide & 1) + 2 * ((Y >> 9) & tall & 1);
        const u32 R = (Y >> 3) & 63, C = (X >> 3) & 63;
        u32 nameIndex;
        if (chsz) {
            nameIndex = 32 * (R >> 1) + (C >> 1);
            subCell = 2 * (R & 1) + (C & 1);
        } else {
            nameIndex = 64 * R + C;
            subCell = 0;
        }
        const bool late = l.lateNames[planeBank];
        if (i32(nameIndex) != cache.index) {
            cache.index = i32(nameIndex);
            // The name's bytes stored whole (see ReadNameBytes).
            const u64 fetched = ReadNameBytes(v, planeAddress + (page << pageShift) + nameIndex * nameBytes);
            if (late)
                cache.shown = cache.fetched;
            else
                std::memcpy(&cache.shown, &fetched, sizeof cache.shown);
            std::memcpy(&cache.fetched, &fetched, sizeof cache.fetched);
        } else if (late && chsz) {
            const u8 column = u8(C & 1);
            if (column != cache.column) {
                cache.column = column;
                if (column == 1) cache.shown = cache.fetched;
            }
        }
        return cache.shown;
    };

    bool shifted = v.lateAny;
    shifted |= (l.dotShift[0] | l.dotShift[1] | l.dotShift[2] | l.dotShift[3]) != 0;
    if (!shifted && v.colours <= 1 && !perDotLayers) {
        // Per cell: the name and the character row are looked up once for the
        // eight dots of a cell (X = x here: no bank shifts its data, and no
        // name is late, so the shown name is the one fetched).
        CellSetup setup;
        const u32 R = (Y >> 3) & 63;
        const u32 pageBits = 2 * ((Y >> 9) & tall & 1);
        setup.rowIndex = chsz ? 32 * (R >> 1) : 64 * R;
        // By (x >> 9) & 3: planes left and right, pages within a wide plane.
        const u32 base = (pageBits << pageShift) + setup.rowIndex * nameBytes;
        const u32 plane0 = l.planeAddress[planeRow] + base, plane1 = l.planeAddress[planeRow + 1] + base;
        const u32 page1 = wide ? 1u << pageShift : 0;
        setup.nameBase[0] = plane0;
        setup.nameBase[1] = wide ? plane0 + page1 : plane1;
        setup.nameBase[2] = wide ? plane1 : plane0;
        setup.nameBase[3] = wide ? plane1 + page1 : plane1;
        setup.row = Y & 7;
        setup.subRow = chsz ? 2 * (R & 1) : 0;
        u32 cg;  // the four flags at once, bank b in bit 8b
        std::memcpy(&cg, l.cgRead, 4);
        setup.cgBanks = (cg & 1) | (cg >> 7 & 2) | (cg >> 14 & 4) | (cg >> 21 & 8);
        setup.prio =
            l.specialPriorityMode == 1 || l.specialPriorityMode == 2 ? l.priorityNumber & ~1u : l.priorityNumber;
        const u32* colours = colourTable.Colours(v.cram, v.cramMode);
        kCellLines[v.colours][chsz & 1][l.twoWordNames](v, setup, colours, x0, step, n, colour, priority, cache);
        // Masked dots last: the names they skip change nothing the line
        // leaves behind (the next lookup below sets the cache).
        if (windowed) ClearMasked(mask, n, colour, priority);
    } else {
        for (u32 i = 0; i < n; ++i) {
            if (mask[i]) {
                colour[i] = 0;
                priority[i] = 0;
                continue;
            }
            u32 X, subCell;
            const PatternName& name = lookup((x0 + i * step) >> 8, X, subCell);
            CellDot(v, name, X, Y, subCell, colour[i], priority[i]);
        }
    }
    // The name at the next position, so that the next row starts from it.
    u32 X, subCell;
    lookup((x0 + n * step) >> 8, X, subCell);
    return true;
}

// ---------------------------------------------------------------------------
// Windows.

template <int N>
void Renderer::WindowLine(u32 row, const WindowSet<N>& set, std::vector<u8>& maskLine) {
    const u32 n = LineDots(), m = MarginDots(), w = width;
    SizeLines(n);
    u8* mask = maskLine.data() + m;
    // In GPU mode the sprite layer is drawn on the GPU and its window bits
    // are not known here: a layer's sprite-window source counts as not
    // enabled, so the layer keeps what its other windows say.
    bool enabled[N];
    bool any = false;
    for (int i = 0; i < N; ++i) {
        enabled[i] = set.enable[i] && !(i == 2 && gpuMode);
        any |= enabled[i];
    }
    if (!any) {
        std::memset(maskLine.data(), 0, n);
        return;
    }
    const u8 start = set.andLogic ? 1 : 0;
    std::memset(mask, start, w);
    const u8 decided = start ^ 1;
    const bool halve = (vdp2.horizontalRes & 6) == 0;
    for (int i = 0; i < N; ++i) {
        if (!enabled[i]) continue;
        const bool outside = set.outside[i];
        if (i < 2) {
            const i16* win = i == 0 ? vdp2.window0 : vdp2.window1;
            i32 sy = win[1], ey = win[3];
            if (vdp2.interlaceMode == 2) {
                sy *= 2;
                ey *= 2;
            }
            i32 sx = 0, ex = -1;
            const bool covered = i32(row) >= sy && i32(row) <= ey;
            if (covered) {
                const bool lineWindow = i == 0 ? vdp2.lineWindow0 : vdp2.lineWindow1;
                if (lineWindow) {
                    const u32 table = (i == 0 ? vdp2.lineWindowTable0 : vdp2.lineWindowTable1) + 4 * row;
                    sx = i16(LoadBe16(memory.vdp2Vram + (table & 0x7FFFE)));
                    ex = i16(LoadBe16(memory.vdp2Vram + ((table + 2) & 0x7FFFE)));
                } else {
                    sx = win[0];
                    ex = win[2];
                }
                if (sx < 0) sx = 0;
                if (ex < 0 || ex < sx) {
                    sx = 0;
                    ex = -1;
                } else if (halve) {
                    sx >>= 1;
                    ex >>= 1;
                }
            }
            // Own area: [sx, ex] inside, the rest outside; clamped to the line.
            const i32 last = i32(w) - 1;
            const i32 a = std::min(sx, last + 1), b = std::min(ex, last);
            for (i32 x = 0; x < i32(w); ++x) {
                const bool inSpan = x >= a && x <= b;
                if ((inSpan != outside) == bool(decided)) mask[x] = decided;
            }
        } else {
            const bool haveBits = spriteWindowBits.size() >= w;
            for (u32 x = 0; x < w; ++x) {
                const bool bit = haveBits && spriteWindowBits[x];
                if ((bit != outside) == bool(decided)) mask[x] = decided;
            }
        }
    }
    if (m) {
        std::memset(maskLine.data(), mask[0], m);
        std::memset(mask + w, mask[w - 1], m);
    }
}

template void Renderer::WindowLine<2>(u32, const WindowSet<2>&, std::vector<u8>&);
template void Renderer::WindowLine<3>(u32, const WindowSet<3>&, std::vector<u8>&);

void Renderer::WindowLines(u32 row) {
    WindowLine(row, vdp2.rbg0.windowSet, windowMasks[kRbg0]);
    for (u32 k = 0; k < 4; ++k) WindowLine(row, vdp2.nbg[k].windowSet, windowMasks[kNbg0 + k]);
    WindowLine(row, vdp2.rotationWindow, windowMasks[kRotationWindow]);
}

void Renderer::SpriteWindowLine(u32 row) {
    WindowLine(row, vdp2.spriteWindow, windowMasks[kSprite]);
}

}  // namespace morvane::video
