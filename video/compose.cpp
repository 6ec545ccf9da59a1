// Sprite layer decode and line composition.
#include "video/compose.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define COMPOSE_AVX2 1
#endif

#include "video/colour_table.h"
#include "video/layer_dots.h"

namespace morvane::video {

namespace {
bool CpuHasAvx2() {
#if defined(COMPOSE_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
}  // namespace

bool useAvx2 = CpuHasAvx2();

namespace {

#define COMPOSE_INLINE [[gnu::always_inline]] inline

inline u16 Be16(const u8* p, u32 offset) {
    return u16((p[offset] << 8) | p[offset + 1]);
}

constexpr u64 kFramebufferLast = 0x3FFFF;

// Halves each byte of a picture pixel.
inline u32 HalvePixel(u32 p) {
    return (p >> 1) & 0x7F7F7F7F;
}

inline u32 Offset(u32 p, const i32 (&o)[3]) {
    u32 out = 0;
    for (u32 c = 0; c < 3; ++c) out |= u32(std::clamp(i32((p >> (8 * c)) & 0xFF) + o[c], 0, 255)) << (8 * c);
    return out;  // alpha 0
}

}  // namespace

namespace {

// The dot of a word the sprite type reads as colour data.
COMPOSE_INLINE void PaletteDot(const SpriteSettings& s, const u8* colourRam, u32 v, bool byteDot, u32 b, u32 codeMask,
                               u32 shift, u32 priMask, bool hasSd, bool highType, const SpriteDots& out, u32 j) {
    const u32 c = v & codeMask;
    const u8 sd = hasSd ? u8((v >> 15) & 1) : 0;
    u8 kind;
    u8 win;
    bool takesPriority = true;
    if (byteDot && !highType) {
        kind = c == codeMask - 1 ? kSpriteShadowDot : kSpriteDot;
        win = s.type >= 2 ? 1 : 0;
    } else if ((byteDot ? b : (v & 0x7FFF)) == 0) {
        kind = kSpriteNoDot;
        win = sd;
        takesPriority = sd;
    } else {
        kind = c == codeMask - 1 ? kSpriteShadowDot : kSpriteDot;
        win = sd;
    }
    if (s.windowOn && s.ownWindow && win != u8(s.windowArea)) {
        out.colour[j] = 0, out.priority[j] = 0, out.kind[j] = kSpriteNoDot, out.window[j] = win;
        return;
    }
    out.kind[j] = kind;
    out.window[j] = win;
    out.colour[j] = kind == kSpriteNoDot ? 0 : dots::ColourRamEntry(colourRam, s.colourRamMode, c + s.colourBase);
    out.priority[j] = takesPriority ? s.priorities[(v >> shift) & priMask] : 0;
}

// An RGB dot (MSB set with SPCLMD): shown unless the sprite window reads it as empty.
COMPOSE_INLINE void RgbDot(const SpriteSettings& s, u16 w, bool highType, const SpriteDots& out, u32 j) {
    const bool shown = highType ? (w & 0xFF) != 0 : (s.type < 2 || !s.windowOn || (w & 0x7FFF));
    out.colour[j] = shown ? ExpandRgb555(w) : 0;
    out.priority[j] = shown ? s.priorities[0] : 0;
    out.kind[j] = shown ? kSpriteDot : kSpriteNoDot;
    out.window[j] = 0;
}

COMPOSE_INLINE void NoDot(const SpriteDots& out, u32 j) {
    out.colour[j] = 0, out.priority[j] = 0, out.kind[j] = kSpriteNoDot, out.window[j] = 0;
}

}  // namespace

void DecodeSpriteLineGeneral(const SpriteSource& source, const SpriteSettings& s, const u8* colourRam,
                             const u8* windowMask, u32 line, u32 width, const SpriteDots& out) {
    const u8* f = kSpriteFormats[s.type & 15];
    const u32 codeMask = (1u << f[0]) - 1, shift = f[1], priMask = (1u << f[2]) - 1;
    const bool hasSd = f[3];
    const bool highType = (s.type & 15) >= 8;
    const bool hiRes = (source.horizontalRes & 2) || (source.horizontalRes & 4);
    const u8* fb = source.framebuffer;
    const u32 rowStart = line * source.rowLength;
    if (source.eightBit && !source.hdtv) {
        const u32 step = hiRes ? 1 : 2;
        for (u32 j = 0; j < width; ++j) {
            if (windowMask && windowMask[j]) {
                NoDot(out, j);
                continue;
            }
            const u32 at = rowStart + j * step;
            const u32 b = fb[at & 0x3FFFF];
            // An 8-bit pixel has no bit 15, so the mixed colour mode finds no
            // RGB dot here: every dot goes through the palette.
            const u32 v = highType ? b : (0xFF00 | b);
            PaletteDot(s, colourRam, v, true, b, codeMask, shift, priMask, hasSd, highType, out, j);
        }
        return;
    }
    const u32 pxShift = !source.hdtv && hiRes ? 1 : 0;
    for (u32 j = 0; j < width; ++j) {
        const u16 w = Be16(fb, ((rowStart + (j >> pxShift)) * 2) & 0x3FFFE);
        // An all-zero word is no dot whatever the type and windows say.
        if (w == 0 || (windowMask && windowMask[j])) {
            NoDot(out, j);
            continue;
        }
        if (s.rgb && (w & 0x8000)) {
            RgbDot(s, w, highType, out, j);
            continue;
        }
        PaletteDot(s, colourRam, w, false, 0, codeMask, shift, priMask, hasSd, highType, out, j);
    }
}

namespace {

// The 16-bit dots of a line whose framebuffer bytes do not wrap, with every
// setting held in a local (the byte stores of the output could otherwise
// alias them) and each dot worked out without branches on its word: every
// candidate value is computed and the rules pick among them. kPlain: no RGB
// dots and no sprite window on the sprite layer itself.
template <bool kPlain, u32 kPxShift>
void WordDots(const SpriteSettings& s, const u32* colours, const u8* row, const u8* windowMask, u32 from, u32 width,
              const SpriteDots& out) {
    const u8* f = kSpriteFormats[s.type & 15];
    const u32 codeMask = (1u << f[0]) - 1, shift = f[1], priMask = (1u << f[2]) - 1;
    const u32 shadowCode = codeMask - 1;
    const u32 sdShift = f[3] ? 15 : 16;  // a 16-bit word shifted by 16 gives 0
    const bool highType = (s.type & 15) >= 8;
    const bool rgb = !kPlain && s.rgb;
    // An RGB dot of types 0-7 is shown whatever its word when this holds.
    const bool rgbShown = s.type < 2 || !s.windowOn;
    const bool ownWindow = !kPlain && s.windowOn && s.ownWindow;
    const u32 area = s.windowArea ? 1 : 0;
    const u32 colourBase = s.colourBase;
    u8 priorities[8];
    for (u32 i = 0; i < 8; ++i) priorities[i] = s.priorities[i];
    u32* colour = out.colour;
    u8* priority = out.priority;
    u8* kind = out.kind;
    u8* window = out.window;
    for (u32 j = from; j < width; ++j) {
        const u32 at = (j >> kPxShift) * 2;
        const u32 w = u32(row[at] << 8) | row[at + 1];
        const u32 c = w & codeMask;
        const u32 sd = w >> sdShift;
        // Colour data: a dot unless its low 15 bits are 0; such a word keeps
        // its priority only as a shadow/window dot (SD set).
        const bool empty = (w & 0x7FFF) == 0;
        u32 col = empty ? 0 : colours[(c + colourBase) & 0x7FF];
        u32 pri = empty && !sd ? 0 : priorities[(w >> shift) & priMask];
        u32 k = empty ? u32(kSpriteNoDot) : c == shadowCode ? u32(kSpriteShadowDot) : u32(kSpriteDot);
        u32 win = sd;
        if (!kPlain) {
            const bool hidden = ownWindow && win != area;
            col = hidden ? 0 : col;
            pri = hidden ? 0 : pri;
            k = hidden ? u32(kSpriteNoDot) : k;
            if (rgb && (w & 0x8000)) {
                const bool shown = highType ? (w & 0xFF) != 0 : (rgbShown || !empty);
                col = shown ? ExpandRgb555(u16(w)) : 0;
                pri = shown ? priorities[0] : 0;
                k = shown ? u32(kSpriteDot) : u32(kSpriteNoDot);
                win = 0;
            }
        }
        const bool masked = windowMask[j];
        colour[j] = masked ? 0 : col;
        priority[j] = u8(masked ? 0 : pri);
        kind[j] = u8(masked ? u32(kSpriteNoDot) : k);
        window[j] = u8(masked ? 0 : win);
    }
}

#if defined(__SSE2__)

// The priority of each 16-bit lane's level (below kLevels) from the levels'
// values.
template <u32 kLevels>
[[gnu::always_inline]] inline __m128i PriorityOf(__m128i level, const __m128i* value) {
    if constexpr (kLevels == 1) {
        return value[0];
    } else {
        __m128i priority = _mm_setzero_si128();
#pragma GCC unroll 8
        for (u32 i = 0; i < kLevels; ++i)
            priority = _mm_or_si128(priority, _mm_and_si128(_mm_cmpeq_epi16(level, _mm_set1_epi16(i16(i))), value[i]));
        return priority;
    }
}

// The dots of a plain line (no RGB dots, no sprite window on the sprite
// layer), eight at a time: the rules of WordDots on eight words at once, with
// only the colour look-ups one by one. Returns the dots done.
template <u32 kPxShift>
u32 PlainWordBlocks(const SpriteSettings& s, const u32* colours, const u8* row, const u8* windowMask, u32 from,
                    u32 width, const SpriteDots& out) {
    const u8* f = kSpriteFormats[s.type & 15];
    const u32 codeBits = f[0];
    const __m128i codeMask = _mm_set1_epi16(i16((1u << codeBits) - 1));
    const __m128i shadowCode = _mm_set1_epi16(i16((1u << codeBits) - 2));
    const __m128i shift = _mm_cvtsi32_si128(f[1]);
    const u32 levels = 1u << f[2];
    const __m128i levelMask = _mm_set1_epi16(i16(levels - 1));
    const __m128i sdShift = _mm_cvtsi32_si128(f[3] ? 15 : 16);  // 16 clears every lane
    const __m128i base = _mm_set1_epi16(i16(s.colourBase & 0x7FF));
    const __m128i entryMask = _mm_set1_epi16(0x7FF);
    const __m128i low15 = _mm_set1_epi16(0x7FFF);
    const __m128i noDot = _mm_set1_epi16(kSpriteNoDot);
    const __m128i shadowDot = _mm_set1_epi16(kSpriteShadowDot);
    const __m128i zero = _mm_setzero_si128();
    __m128i levelValue[8];
    for (u32 i = 0; i < levels; ++i) levelValue[i] = _mm_set1_epi16(s.priorities[i]);
    // Held in locals: the stores below could otherwise alias them.
    u32* colourOut = out.colour;
    u8* priorityOut = out.priority;
    u8* kindOut = out.kind;
    u8* windowOut = out.window;
    u32 j = from;
    for (; j + 8 <= width; j += 8) {
        __m128i raw;
        if constexpr (kPxShift == 0) {
            raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * j));
        } else {
            raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j));
            raw = _mm_unpacklo_epi16(raw, raw);  // each word shows twice
        }
        const __m128i w = _mm_or_si128(_mm_slli_epi16(raw, 8), _mm_srli_epi16(raw, 8));
        const __m128i open = _mm_cmpeq_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(windowMask + j)), zero), zero);
        const __m128i empty = _mm_cmpeq_epi16(_mm_and_si128(w, low15), zero);
        const __m128i c = _mm_and_si128(w, codeMask);
        const __m128i sd = _mm_srl_epi16(w, sdShift);
        const __m128i shown = _mm_andnot_si128(empty, open);
        // An empty word keeps its priority only with its SD bit set.
        const __m128i keepLevel = _mm_andnot_si128(_mm_and_si128(empty, _mm_cmpeq_epi16(sd, zero)), open);
        const __m128i kindOf = _mm_and_si128(_mm_cmpeq_epi16(c, shadowCode), shadowDot);
        const __m128i kind = _mm_or_si128(_mm_and_si128(shown, kindOf), _mm_andnot_si128(shown, noDot));
        const __m128i window = _mm_and_si128(open, sd);
        const __m128i level = _mm_and_si128(_mm_srl_epi16(w, shift), levelMask);
        __m128i priority;
        switch (levels) {
            case 1: priority = PriorityOf<1>(level, levelValue); break;
            case 2: priority = PriorityOf<2>(level, levelValue); break;
            case 4: priority = PriorityOf<4>(level, levelValue); break;
            default: priority = PriorityOf<8>(level, levelValue); break;
        }
        priority = _mm_and_si128(priority, keepLevel);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(kindOut + j), _mm_packus_epi16(kind, kind));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(windowOut + j), _mm_packus_epi16(window, window));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(priorityOut + j), _mm_packus_epi16(priority, priority));
        const __m128i entry = _mm_and_si128(_mm_add_epi16(c, base), entryMask);
        const __m128i lo =
            _mm_setr_epi32(i32(colours[_mm_extract_epi16(entry, 0)]), i32(colours[_mm_extract_epi16(entry, 1)]),
                           i32(colours[_mm_extract_epi16(entry, 2)]), i32(colours[_mm_extract_epi16(entry, 3)]));
        const __m128i hi =
            _mm_setr_epi32(i32(colours[_mm_extract_epi16(entry, 4)]), i32(colours[_mm_extract_epi16(entry, 5)]),
                           i32(colours[_mm_extract_epi16(entry, 6)]), i32(colours[_mm_extract_epi16(entry, 7)]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colourOut + j),
                         _mm_and_si128(lo, _mm_unpacklo_epi16(shown, shown)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colourOut + j + 4),
                         _mm_and_si128(hi, _mm_unpackhi_epi16(shown, shown)));
    }
    return j;
}

#endif

#if defined(COMPOSE_AVX2)

// PlainWordBlocks with AVX2, sixteen dots at a time. Returns the dots done.
template <u32 kPxShift>
[[gnu::target("avx2")]] u32 PlainWordBlocksAvx2(const SpriteSettings& s, const u32* colours, const u8* row,
                                                const u8* windowMask, u32 width, const SpriteDots& out) {
    const u8* f = kSpriteFormats[s.type & 15];
    const u32 codeBits = f[0];
    const __m256i codeMask = _mm256_set1_epi16(i16((1u << codeBits) - 1));
    const __m256i shadowCode = _mm256_set1_epi16(i16((1u << codeBits) - 2));
    const __m128i shift = _mm_cvtsi32_si128(f[1]);
    const __m256i levelMask = _mm256_set1_epi16(i16((1u << f[2]) - 1));
    const __m128i sdShift = _mm_cvtsi32_si128(f[3] ? 15 : 16);  // 16 clears every lane
    const __m256i base = _mm256_set1_epi16(i16(s.colourBase & 0x7FF));
    const __m256i entryMask = _mm256_set1_epi16(0x7FF);
    const __m256i zeroEntry = _mm256_set1_epi16(i16(ColourTable::kZeroEntry));
    const __m256i low15 = _mm256_set1_epi16(0x7FFF);
    const __m256i noDot = _mm256_set1_epi16(kSpriteNoDot);
    const __m256i shadowDot = _mm256_set1_epi16(kSpriteShadowDot);
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    // The priority registers as a byte table, looked up by level.
    alignas(16) u8 levelTable[16] = {};
    for (u32 i = 0; i < 8; ++i) levelTable[i] = s.priorities[i];
    const __m256i levelValue = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(levelTable)));
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                          8, 11, 10, 13, 12, 15, 14);
    u32* colourOut = out.colour;
    u8* priorityOut = out.priority;
    u8* kindOut = out.kind;
    u8* windowOut = out.window;
    u32 j = 0;
    for (; j + 16 <= width; j += 16) {
        __m256i raw;
        if constexpr (kPxShift == 0) {
            raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * j));
        } else {
            // Each word shows twice.
            raw = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j)));
            raw = _mm256_or_si256(raw, _mm256_slli_epi32(raw, 16));
        }
        const __m256i w = _mm256_shuffle_epi8(raw, swap);
        const __m256i open = _mm256_cmpeq_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windowMask + j))), zero);
        const __m256i empty = _mm256_cmpeq_epi16(_mm256_and_si256(w, low15), zero);
        const __m256i c = _mm256_and_si256(w, codeMask);
        const __m256i sd = _mm256_srl_epi16(w, sdShift);
        const __m256i shown = _mm256_andnot_si256(empty, open);
        // An empty word keeps its priority only with its SD bit set.
        const __m256i keepLevel = _mm256_andnot_si256(_mm256_and_si256(empty, _mm256_cmpeq_epi16(sd, zero)), open);
        const __m256i kindOf = _mm256_and_si256(_mm256_cmpeq_epi16(c, shadowCode), shadowDot);
        const __m256i kind = _mm256_or_si256(_mm256_and_si256(shown, kindOf), _mm256_andnot_si256(shown, noDot));
        const __m256i window = _mm256_and_si256(open, sd);
        const __m256i level = _mm256_and_si256(_mm256_srl_epi16(w, shift), levelMask);
        const __m256i priority =
            _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(levelValue, level), lowByte), keepLevel);
        // Bytes: kind 0-7, priority 0-7 | kind 8-15, priority 8-15, put in order.
        const __m256i kindPriority = _mm256_permute4x64_epi64(_mm256_packus_epi16(kind, priority), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kindOut + j), _mm256_castsi256_si128(kindPriority));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(priorityOut + j), _mm256_extracti128_si256(kindPriority, 1));
        const __m256i windowBytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(window, window), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(windowOut + j), _mm256_castsi256_si128(windowBytes));
        // The look-ups one by one (a gather is slower on many CPUs); a dot
        // showing nothing reads the table's zero entry, so each is a load
        // and a store (a vector reload of the scalar stores would stall).
        const __m256i entry =
            _mm256_blendv_epi8(zeroEntry, _mm256_and_si256(_mm256_add_epi16(c, base), entryMask), shown);
        alignas(32) u16 e[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), entry);
        __asm__("" : "+m"(e));  // read back from memory, not extracted lane by lane
        // No 32-bit wrap of j + t to keep: one address a store.
        u32* const to = colourOut + j;
#pragma GCC unroll 16
        for (u32 t = 0; t < 16; ++t) to[t] = colours[e[t]];
    }
    return j;
}

#endif

// The 8-bit dots of a line whose framebuffer bytes do not wrap, worked out
// without branches on the byte as WordDots does. A byte has no bit 15: types
// 0-7 read it as 0xFF00 | byte and always as a dot, types 8-15 read the byte
// itself, where 0 is no dot. kStep: framebuffer bytes from dot to dot.
template <u32 kStep>
void ByteDots(const SpriteSettings& s, const u32* colours, const u8* row, const u8* windowMask, u32 width,
              const SpriteDots& out) {
    const u8* f = kSpriteFormats[s.type & 15];
    const u32 codeMask = (1u << f[0]) - 1, shift = f[1], priMask = (1u << f[2]) - 1;
    const u32 shadowCode = codeMask - 1;
    const bool highType = (s.type & 15) >= 8;
    const u32 high = highType ? 0 : 0xFF00;
    const u32 win = highType ? 0 : (s.type >= 2 ? 1 : 0);
    // The sprite window on the sprite layer itself hides every dot or none.
    const bool hidden = s.windowOn && s.ownWindow && win != (s.windowArea ? 1u : 0u);
    const u32 colourBase = s.colourBase;
    u8 priorities[8];
    for (u32 i = 0; i < 8; ++i) priorities[i] = s.priorities[i];
    u32* colour = out.colour;
    u8* priority = out.priority;
    u8* kind = out.kind;
    u8* window = out.window;
    for (u32 j = 0; j < width; ++j) {
        const u32 v = high | row[j * kStep];
        const u32 c = v & codeMask;
        const bool empty = v == 0;
        const bool none = empty || hidden;
        const u32 col = none ? 0 : colours[(c + colourBase) & 0x7FF];
        const u32 pri = none ? 0 : priorities[(v >> shift) & priMask];
        const u32 k = none ? u32(kSpriteNoDot) : c == shadowCode ? u32(kSpriteShadowDot) : u32(kSpriteDot);
        const bool masked = windowMask[j];
        colour[j] = masked ? 0 : col;
        priority[j] = u8(masked ? 0 : pri);
        kind[j] = u8(masked ? u32(kSpriteNoDot) : k);
        window[j] = u8(masked ? 0 : win);
    }
}

// Stands for a missing window mask.
constexpr u8 kNoMask[1024] = {};

}  // namespace

namespace {

// DecodeSpriteLine without the line's colour table: one made for this call.
[[gnu::noinline]] void DecodeWithOwnTable(const SpriteSource& source, const SpriteSettings& s, const u8* colourRam,
                                          const u8* windowMask, u32 line, u32 width, const SpriteDots& out) {
    ColourTable own;
    DecodeSpriteLine(source, s, colourRam, windowMask, line, width, out, own.Colours(colourRam, s.colourRamMode));
}

}  // namespace

void DecodeSpriteLine(const SpriteSource& source, const SpriteSettings& s, const u8* colourRam, const u8* windowMask,
                      u32 line, u32 width, const SpriteDots& out, const u32* colours) {
    if (!colours) {
        DecodeWithOwnTable(source, s, colourRam, windowMask, line, width, out);
        return;
    }
    const bool hiRes = (source.horizontalRes & 2) || (source.horizontalRes & 4);
    const u32 pxShift = !source.hdtv && hiRes ? 1 : 0;
    const u32 rowStart = line * source.rowLength;
    if (source.eightBit && !source.hdtv) {
        const u32 step = hiRes ? 1 : 2;
        if (width == 0 || u64(rowStart) + u64(width - 1) * step > kFramebufferLast ||
            (!windowMask && width > sizeof kNoMask)) {
            DecodeSpriteLineGeneral(source, s, colourRam, windowMask, line, width, out);
            return;
        }
        const u8* row = source.framebuffer + rowStart;
        const u32* c = colours;
        const u8* mask = windowMask ? windowMask : kNoMask;
        step == 1 ? ByteDots<1>(s, c, row, mask, width, out) : ByteDots<2>(s, c, row, mask, width, out);
        return;
    }
    const u64 lastByte = (u64(rowStart) + ((width - 1) >> pxShift)) * 2 + 1;
    if (width == 0 || lastByte > kFramebufferLast || (!windowMask && width > sizeof kNoMask)) {
        DecodeSpriteLineGeneral(source, s, colourRam, windowMask, line, width, out);
        return;
    }
    const u8* row = source.framebuffer + rowStart * 2;
    // The next line's words are asked for now, to be at hand by then.
    const u64 nextLast = lastByte + u64(source.rowLength) * 2;
    if (nextLast <= kFramebufferLast)
        for (u64 at = u64(rowStart + source.rowLength) * 2; at <= nextLast; at += 64)
            __builtin_prefetch(source.framebuffer + at);
    const u32* c = colours;
    const u8* mask = windowMask ? windowMask : kNoMask;
    const bool plain = !s.rgb && !(s.windowOn && s.ownWindow);
    if (plain) {
        u32 from = 0;
#if defined(__SSE2__)
#if defined(COMPOSE_AVX2)
        if (useAvx2)
            from = pxShift ? PlainWordBlocksAvx2<1>(s, c, row, mask, width, out)
                           : PlainWordBlocksAvx2<0>(s, c, row, mask, width, out);
#endif
        // The narrower loops only for what is left (their set-up is not free).
        if (from + 8 <= width)
            from = pxShift ? PlainWordBlocks<1>(s, c, row, mask, from, width, out)
                           : PlainWordBlocks<0>(s, c, row, mask, from, width, out);
#endif
        if (from < width)
            pxShift ? WordDots<true, 1>(s, c, row, mask, from, width, out)
                    : WordDots<true, 0>(s, c, row, mask, from, width, out);
        return;
    }
    pxShift ? WordDots<false, 1>(s, c, row, mask, 0, width, out) : WordDots<false, 0>(s, c, row, mask, 0, width, out);
}

namespace {

// The winners' shadow enables and offsets (0 sprite, 1-5 RBG0 and NBG0-NBG3, 6
// back) and the shown layers' lines, gathered once per line.
struct WinnerTables {
    bool shadowOn[7];
    const i32 (*offset[7])[3];
    const u32* colour[5];
    const u8* priority[5];
    int index[5];
};

// Dots [from, width), one at a time. kShown layers walked per dot; kOffset:
// some winner takes a colour offset.
template <int kShown, bool kOffset>
void ComposeRow(const SpriteDots& sprite, const ComposeSettings& s, const WinnerTables& c, u32 from, u32 width,
                u32* row) {
    for (u32 j = from; j < width; ++j) {
        u32 pixel = s.back;
        u8 top = 0;
        int who = 6;
        const u8 kind = sprite.kind[j];
        if (kind == kSpriteDot && sprite.priority[j]) {
            pixel = sprite.colour[j];
            top = sprite.priority[j];
            who = 0;
        }
        // Priorities first, branch-free (which layer wins is unpredictable),
        // then one load of the winner's colour.
        int winner = -1;
#pragma GCC unroll 5
        for (int i = 0; i < kShown; ++i) {
            const u8 p = c.priority[i][j];
            winner = p > top ? i : winner;
            top = p > top ? p : top;
        }
        if (winner >= 0) {
            pixel = c.colour[winner][j];
            who = c.index[winner];
        }
        const bool ownShadow = !s.spriteWindowOn && sprite.window[j];
        if ((kind == kSpriteShadowDot || ownShadow) && (who == 0 ? ownShadow : c.shadowOn[who]))
            pixel = HalvePixel(pixel);
        if (kOffset && c.offset[who]) pixel = Offset(pixel, *c.offset[who]);
        row[j] = pixel;
    }
}

#if defined(__SSE2__)

constexpr u32 kBlock = 16;

// Whole blocks of 16 dots; returns the dots done. Per block the winners are
// chosen for all dots at once: each dot's tag holds the winner (0 sprite, 1-5
// RBG0 and NBG0-NBG3, 6 back) in its low bits and, in bit 7, whether that
// winner is halved when the dot is shadowed. Then the winners' colours are
// gathered and the shadowed ones halved, four at a time.
template <int kShown, bool kOffset>
u32 ComposeBlocks(const SpriteDots& sprite, const ComposeSettings& s, const WinnerTables& c, u32 from, u32 width,
                  u32* row) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bit7 = _mm_set1_epi8(char(0x80));
    const __m128i low = _mm_set1_epi8(7);
    const __m128i shadowKind = _mm_set1_epi8(char(kSpriteShadowDot));
    const __m128i backTag = _mm_set1_epi8(char(6 | (c.shadowOn[6] ? 0x80 : 0)));
    __m128i layerTag[kShown > 0 ? kShown : 1];
    for (int i = 0; i < kShown; ++i)
        layerTag[i] = _mm_set1_epi8(char(c.index[i] | (c.shadowOn[c.index[i]] ? 0x80 : 0)));
    const __m128i halveMask = _mm_set1_epi32(0x7F7F7F7F);
    const __m128i backWho = _mm_set1_epi8(6);
    const __m128i back = _mm_set1_epi32(i32(s.back));
    alignas(16) u8 who[kBlock];
    // The lines by winner. The back screen (6) reads the sprite line first
    // and is put in afterwards; 7 is never a winner.
    const u32* lines[8];
    for (const u32*& l : lines) l = sprite.colour;
    for (int i = 0; i < kShown; ++i) lines[c.index[i]] = c.colour[i];
    // Held in locals: the stores below could otherwise alias them.
    const u8* priorities[kShown > 0 ? kShown : 1];
    for (int i = 0; i < kShown; ++i) priorities[i] = c.priority[i];
    const u8* const spriteKind = sprite.kind;
    const u8* const spritePriorities = sprite.priority;
    const u8* const spriteWindow = sprite.window;
    const bool windowOn = s.spriteWindowOn;
    u32 j = from;
    for (; j + kBlock <= width; j += kBlock) {
        const __m128i kind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spriteKind + j));
        const __m128i spritePriority = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spritePriorities + j));
        // The sprite's own shadow bit counts while the sprite window is off.
        const __m128i own =
            windowOn
                ? zero
                : _mm_andnot_si128(
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(spriteWindow + j)), zero), bit7);
        static_assert(kSpriteDot == 0);
        __m128i top = _mm_and_si128(_mm_cmpeq_epi8(kind, zero), spritePriority);
        const __m128i noSprite = _mm_cmpeq_epi8(top, zero);
        __m128i tag = _mm_or_si128(_mm_and_si128(noSprite, backTag), _mm_andnot_si128(noSprite, own));
#pragma GCC unroll 5
        for (int i = 0; i < kShown; ++i) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(priorities[i] + j));
            const __m128i higher = _mm_max_epu8(p, top);
            const __m128i keep = _mm_cmpeq_epi8(higher, top);  // not strictly greater
            tag = _mm_or_si128(_mm_and_si128(keep, tag), _mm_andnot_si128(keep, layerTag[i]));
            top = higher;
        }
        const __m128i shadowed = _mm_or_si128(_mm_cmpeq_epi8(kind, shadowKind), own);
        const __m128i halve = _mm_cmplt_epi8(_mm_and_si128(tag, _mm_or_si128(shadowed, low)), zero);
        const __m128i winners = _mm_and_si128(tag, low);
        _mm_store_si128(reinterpret_cast<__m128i*>(who), winners);
        // Read back from memory: GCC otherwise extracts each byte by storing
        // the whole vector again.
        __asm__("" : "+m"(who));

        u32* out = row + j;
        const size_t first = j;  // no 32-bit wrap to keep: address arithmetic folds
#pragma GCC unroll 16
        for (u32 t = 0; t < kBlock; ++t) out[t] = lines[who[t]][first + t];

        const __m128i isBack = _mm_cmpeq_epi8(winners, backWho);
        if (_mm_movemask_epi8(_mm_or_si128(halve, isBack))) {
            const __m128i hLo = _mm_unpacklo_epi8(halve, halve), hHi = _mm_unpackhi_epi8(halve, halve);
            const __m128i bLo = _mm_unpacklo_epi8(isBack, isBack), bHi = _mm_unpackhi_epi8(isBack, isBack);
            const __m128i halves[4] = {_mm_unpacklo_epi16(hLo, hLo), _mm_unpackhi_epi16(hLo, hLo),
                                       _mm_unpacklo_epi16(hHi, hHi), _mm_unpackhi_epi16(hHi, hHi)};
            const __m128i backs[4] = {_mm_unpacklo_epi16(bLo, bLo), _mm_unpackhi_epi16(bLo, bLo),
                                      _mm_unpacklo_epi16(bHi, bHi), _mm_unpackhi_epi16(bHi, bHi)};
            for (u32 q = 0; q < 4; ++q) {
                __m128i* at = reinterpret_cast<__m128i*>(out + 4 * q);
                __m128i p = _mm_loadu_si128(at);
                p = _mm_or_si128(_mm_and_si128(backs[q], back), _mm_andnot_si128(backs[q], p));
                const __m128i halved = _mm_and_si128(_mm_srli_epi32(p, 1), halveMask);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(halves[q], halved), _mm_andnot_si128(halves[q], p)));
            }
        }
        if (kOffset)
            for (u32 t = 0; t < kBlock; ++t)
                if (c.offset[who[t]]) out[t] = Offset(out[t], *c.offset[who[t]]);
    }
    return j;
}

#endif

#if defined(COMPOSE_AVX2)

// ComposeBlocks with AVX2, 32 dots a block from `from`; returns the dots done.
// The winners are chosen as there, then each group of eight colours is put
// together from whole lines, each line's dots masked by whether it won them.
template <int kShown, bool kOffset>
[[gnu::target("avx2")]] u32 ComposeBlocksAvx2(const SpriteDots& sprite, const ComposeSettings& s,
                                              const WinnerTables& c, u32 from, u32 width, u32* row) {
    constexpr u32 kWide = 32;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bit7 = _mm256_set1_epi8(char(0x80));
    const __m256i low = _mm256_set1_epi8(7);
    const __m256i shadowKind = _mm256_set1_epi8(char(kSpriteShadowDot));
    const __m256i backTag = _mm256_set1_epi8(char(6 | (c.shadowOn[6] ? 0x80 : 0)));
    __m256i layerTag[kShown > 0 ? kShown : 1];
    __m256i layerWho[kShown > 0 ? kShown : 1];
    for (int i = 0; i < kShown; ++i) {
        layerTag[i] = _mm256_set1_epi8(char(c.index[i] | (c.shadowOn[c.index[i]] ? 0x80 : 0)));
        layerWho[i] = _mm256_set1_epi32(c.index[i]);
    }
    const __m256i halveMask = _mm256_set1_epi32(0x7F7F7F7F);
    const __m256i backWho = _mm256_set1_epi32(6);
    const __m256i back = _mm256_set1_epi32(i32(s.back));
    alignas(32) u8 who[kWide];
    const u32* colours[kShown > 0 ? kShown : 1];
    const u8* priorities[kShown > 0 ? kShown : 1];
    for (int i = 0; i < kShown; ++i) priorities[i] = c.priority[i], colours[i] = c.colour[i];
    const u32* const spriteColour = sprite.colour;
    const u8* const spriteKind = sprite.kind;
    const u8* const spritePriorities = sprite.priority;
    const u8* const spriteWindow = sprite.window;
    const bool windowOn = s.spriteWindowOn;
    u32 j = from;
    for (; j + kWide <= width; j += kWide) {
        const __m256i kind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spriteKind + j));
        const __m256i spritePriority = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spritePriorities + j));
        const __m256i own =
            windowOn ? zero
                     : _mm256_andnot_si256(
                           _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(spriteWindow + j)),
                                             zero),
                           bit7);
        static_assert(kSpriteDot == 0);
        __m256i top = _mm256_and_si256(_mm256_cmpeq_epi8(kind, zero), spritePriority);
        const __m256i noSprite = _mm256_cmpeq_epi8(top, zero);
        __m256i tag = _mm256_or_si256(_mm256_and_si256(noSprite, backTag), _mm256_andnot_si256(noSprite, own));
#pragma GCC unroll 5
        for (int i = 0; i < kShown; ++i) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(priorities[i] + j));
            const __m256i higher = _mm256_max_epu8(p, top);
            const __m256i keep = _mm256_cmpeq_epi8(higher, top);  // not strictly greater
            tag = _mm256_blendv_epi8(layerTag[i], tag, keep);
            top = higher;
        }
        const __m256i shadowed = _mm256_or_si256(_mm256_cmpeq_epi8(kind, shadowKind), own);
        const __m256i halve = _mm256_cmpgt_epi8(zero, _mm256_and_si256(tag, _mm256_or_si256(shadowed, low)));
        const __m256i winners = _mm256_and_si256(tag, low);
        if (kOffset) _mm256_store_si256(reinterpret_cast<__m256i*>(who), winners);
        // Most blocks halve no dot: then the halving is skipped.
        const bool anyHalved = _mm256_movemask_epi8(halve) != 0;
        u32* out = row + j;
        const size_t first = j;
#pragma GCC unroll 4
        for (u32 q = 0; q < 4; ++q) {
            const __m128i half = q < 2 ? _mm256_castsi256_si128(winners) : _mm256_extracti128_si256(winners, 1);
            const __m256i w = _mm256_cvtepu8_epi32(q & 1 ? _mm_srli_si128(half, 8) : half);
            __m256i p = _mm256_and_si256(back, _mm256_cmpeq_epi32(w, backWho));
            p = _mm256_or_si256(
                p, _mm256_and_si256(_mm256_cmpeq_epi32(w, _mm256_setzero_si256()),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spriteColour + first + 8 * q))));
#pragma GCC unroll 5
            for (int i = 0; i < kShown; ++i)
                p = _mm256_or_si256(
                    p, _mm256_and_si256(_mm256_cmpeq_epi32(w, layerWho[i]),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours[i] + first + 8 * q))));
            if (anyHalved) {
                const __m128i halfHalve = q < 2 ? _mm256_castsi256_si128(halve) : _mm256_extracti128_si256(halve, 1);
                const __m256i h = _mm256_cvtepi8_epi32(q & 1 ? _mm_srli_si128(halfHalve, 8) : halfHalve);
                const __m256i halved = _mm256_and_si256(_mm256_srli_epi32(p, 1), halveMask);
                p = _mm256_blendv_epi8(p, halved, h);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * q), p);
        }
        if (kOffset)
            for (u32 t = 0; t < kWide; ++t)
                if (c.offset[who[t]]) out[t] = Offset(out[t], *c.offset[who[t]]);
    }
    return j;
}

#endif

template <bool kOffset, int kShown>
void ComposeShown(bool perDot, const SpriteDots& sprite, const ComposeSettings& s, const WinnerTables& c, u32 width,
                  u32* row) {
    u32 from = 0;
#if defined(__SSE2__)
    if (!perDot) {
#if defined(COMPOSE_AVX2)
        if (useAvx2) from = ComposeBlocksAvx2<kShown, kOffset>(sprite, s, c, 0, width, row);
#endif
        // The narrower loops only for what is left (their set-up is not free).
        if (from + kBlock <= width) from = ComposeBlocks<kShown, kOffset>(sprite, s, c, from, width, row);
    }
#else
    (void)perDot;
#endif
    if (from < width) ComposeRow<kShown, kOffset>(sprite, s, c, from, width, row);
}

template <bool kOffset>
void ComposeByCount(int n, bool perDot, const SpriteDots& sprite, const ComposeSettings& s, const WinnerTables& c,
                    u32 width, u32* row) {
    switch (n) {
        case 0: return ComposeShown<kOffset, 0>(perDot, sprite, s, c, width, row);
        case 1: return ComposeShown<kOffset, 1>(perDot, sprite, s, c, width, row);
        case 2: return ComposeShown<kOffset, 2>(perDot, sprite, s, c, width, row);
        case 3: return ComposeShown<kOffset, 3>(perDot, sprite, s, c, width, row);
        case 4: return ComposeShown<kOffset, 4>(perDot, sprite, s, c, width, row);
        default: return ComposeShown<kOffset, 5>(perDot, sprite, s, c, width, row);
    }
}

void Compose(bool perDot, const SpriteDots& sprite, const ComposeSettings& s, u32 width, u32* row) {
    const bool anyA = s.offsetA[0] | s.offsetA[1] | s.offsetA[2];
    const bool anyB = s.offsetB[0] | s.offsetB[1] | s.offsetB[2];
    WinnerTables c;
    auto pick = [&](bool on, bool useB) -> const i32(*)[3] {
        if (!on) return nullptr;
        if (useB) return anyB ? &s.offsetB : nullptr;
        return anyA ? &s.offsetA : nullptr;
    };
    c.shadowOn[0] = false;  // a sprite winner is halved by its own shadow bit only
    c.offset[0] = pick(s.spriteOffset, s.spriteOffsetB);
    for (int k = 0; k < 5; ++k) {
        c.shadowOn[k + 1] = s.layers[k].shadow;
        c.offset[k + 1] = pick(s.layers[k].offset, s.layers[k].offsetB);
    }
    c.shadowOn[6] = s.backShadow;
    c.offset[6] = pick(s.backOffset, s.backOffsetB);
    bool anyOffset = false;
    for (const auto* o : c.offset) anyOffset |= o != nullptr;
    int n = 0;
    for (int k = 0; k < 5; ++k)
        if (s.layers[k].shown)
            c.colour[n] = s.layers[k].colour, c.priority[n] = s.layers[k].priority, c.index[n++] = k + 1;
    if (anyOffset)
        ComposeByCount<true>(n, perDot, sprite, s, c, width, row);
    else
        ComposeByCount<false>(n, perDot, sprite, s, c, width, row);
}

}  // namespace

void ComposeDots(const SpriteDots& sprite, const ComposeSettings& s, u32 width, u32* row) {
    Compose(false, sprite, s, width, row);
}

void ComposeDotsPerDot(const SpriteDots& sprite, const ComposeSettings& s, u32 width, u32* row) {
    Compose(true, sprite, s, width, row);
}

}  // namespace morvane::video

// ---------------------------------------------------------------------------
// The renderer's software line: the sprite layer, the other layers, composition.

#include "video/renderer.h"

namespace morvane::video {

bool Renderer::SpriteLine(u32 line) {
    if (spriteColour.size() < width) {
        spriteColour.resize(width);
        spritePriority.resize(width);
        spriteKind.resize(width);
        spriteWindowBits.resize(width);
    }
    // A framebuffer in rotation mode is read as any other.
    if (vdp1.rotation) ++missedLines[kSprite];
    SpriteSource source;
    source.framebuffer = memory.framebuffers[displayedBuffer & 1];
    source.rowLength = vdp1.width;
    source.eightBit = vdp1.eightBit;
    source.hdtv = vdp1.hdtv;
    source.horizontalRes = vdp2.horizontalRes;
    SpriteSettings settings;
    settings.type = vdp2.spriteType;
    settings.rgb = vdp2.spriteColourMode;
    settings.windowOn = vdp2.spriteWindowOn;
    settings.ownWindow = vdp2.spriteUsesSpriteWindow;
    settings.windowArea = vdp2.spriteSpriteWindowOutside;
    for (u32 i = 0; i < 8; ++i) settings.priorities[i] = vdp2.spritePriority[i];
    settings.colourBase = vdp2.spriteColourBase;
    settings.colourRamMode = vdp2.colourRamMode;
    const u8* mask = windowMasks[kSprite].data() + MarginDots();
    DecodeSpriteLine(source, settings, memory.colourRam, mask, line, width,
                     {spriteColour.data(), spritePriority.data(), spriteKind.data(), spriteWindowBits.data()},
                     colourTable.Colours(memory.colourRam, vdp2.colourRamMode));
    return true;
}

void Renderer::ComposeLine(u32 line) {
    const bool interlaced = vdp2.interlaceMode >= 2 && !exclusiveMonitor;
    const u32 row = interlaced ? line * 2 + (vdp2.currentField ? 1 : 0) : line;
    if (u64(row + 1) * width > picture.size()) return;
    u32* out = picture.data() + u64(row) * width;

    bool colourCalc = vdp2.spriteColourCalc || vdp2.rbg0.colourCalcOn;
    for (const LayerRegs& l : vdp2.nbg) colourCalc |= l.colourCalcOn;
    if (colourCalc) ++missedLines[kComposition];

    if (!vdp2.displayOn) {
        const u32 fill = vdp2.borderColourModeLatched ? (backColour | 0xFF000000) : 0xFF000000;
        std::fill(out, out + width, fill);
        return;
    }
    SpriteWindowLine(row);
    SpriteLine(line);
    WindowLines(row);

    const bool rbg1 = vdp2.layerOn[5];
    ComposeSettings s;
    const u32 margin = MarginDots();
    const bool rbg0 = vdp2.layerShown[kRbg0];
    if (rbg0) {
        RotationLine();
        if (rbg1) ++missedLines[kRbg0];
    }
    s.layers[0] = {layerLines[kRbg0].colour.data() + margin,
                   layerLines[kRbg0].priority.data() + margin,
                   rbg0,
                   vdp2.rbg0.shadowOn,
                   vdp2.colourOffsetOn[1],
                   vdp2.colourOffsetUseB[1]};
    for (u32 k = 0; k < 4; ++k) {
        bool shown = vdp2.layerShown[kNbg0 + k] && !(k == 0 && rbg1);
        if (shown) {
            NormalLine(k, 0);
            if (rbg1) ++missedLines[kRbg0];
        }
        const LayerLine& l = layerLines[kNbg0 + k];
        s.layers[1 + k] = {l.colour.data() + margin, l.priority.data() + margin, shown,
                           vdp2.nbg[k].shadowOn,     vdp2.colourOffsetOn[2 + k], vdp2.colourOffsetUseB[2 + k]};
    }
    s.spriteOffset = vdp2.colourOffsetOn[0];
    s.spriteOffsetB = vdp2.colourOffsetUseB[0];
    s.backShadow = vdp2.backShadow;
    s.backOffset = vdp2.colourOffsetOn[6];
    s.backOffsetB = vdp2.colourOffsetUseB[6];
    s.spriteWindowOn = vdp2.spriteWindowOn;
    for (u32 c = 0; c < 3; ++c) {
        s.offsetA[c] = i32(u32(vdp2.colourOffsetA[c]) << 23) >> 23;
        s.offsetB[c] = i32(u32(vdp2.colourOffsetB[c]) << 23) >> 23;
    }
    s.back = backColour;
    ComposeDots({spriteColour.data(), spritePriority.data(), spriteKind.data(), spriteWindowBits.data()}, s, width,
                out);
}

}  // namespace morvane::video
