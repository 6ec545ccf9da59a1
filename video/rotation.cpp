// The rotation screen's per-line parameters: the two parameter tables read
// from VDP2 VRAM, their fixed-point transform evaluated for every dot of the
// line, and the coefficient table.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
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
namespace {

// Bits hi..lo of w, sign-extended.
inline i32 Field(u32 w, int hi, int lo) {
    return i32(w << (31 - hi)) >> (31 - hi + lo);
}

struct Table {
    i32 xst, yst, zst, dxst, dyst, dx, dy;
    i64 m[6];  // A-F
    i64 px, py, pz, cx, cy, cz;
    i64 mx, my;
    i64 kx, ky;
    u32 kast;
    i32 dkast, dkax;
};

// The fields that carry the line values from line to line.
void ReadLineSteps(const u8* vram, u32 base, Table& t) {
    auto w32 = [&](u32 off) { return LoadBe32(vram + ((base + off) & 0x7FFFC)); };
    t.xst = Field(w32(0x00), 28, 6);
    t.yst = Field(w32(0x04), 28, 6);
    t.dxst = Field(w32(0x0C), 18, 6);
    t.dyst = Field(w32(0x10), 18, 6);
    t.kast = w32(0x54) >> 6;
    t.dkast = Field(w32(0x58), 25, 6);
}

// The rest: what the dots of a line need.
void ReadTransform(const u8* vram, u32 base, Table& t) {
    auto w32 = [&](u32 off) { return LoadBe32(vram + ((base + off) & 0x7FFFC)); };
    auto w16 = [&](u32 off) { return i64(i16(LoadBe16(vram + ((base + off) & 0x7FFFE)) << 2) >> 2); };
    t.zst = Field(w32(0x08), 28, 6);
    t.dx = Field(w32(0x14), 18, 6);
    t.dy = Field(w32(0x18), 18, 6);
    for (u32 i = 0; i < 6; ++i) t.m[i] = Field(w32(0x1C + 4 * i), 19, 6);
    t.px = w16(0x34);
    t.py = w16(0x36);
    t.pz = w16(0x38);
    t.cx = w16(0x3C);
    t.cy = w16(0x3E);
    t.cz = w16(0x40);
    t.mx = Field(w32(0x44), 29, 6);
    t.my = Field(w32(0x48), 29, 6);
    t.kx = Field(w32(0x4C), 23, 0);
    t.ky = Field(w32(0x50), 23, 0);
    t.dkax = Field(w32(0x5C), 25, 6);
}

// A 64-bit product that wraps instead of overflowing.
inline i64 Mul(i64 a, i64 b) {
    return i64(u64(a) * u64(b));
}

// Arithmetic shift right of a 64-bit product (signed shifts are arithmetic
// in C++20).
inline i64 Shr(i64 v, int n) {
    return v >> n;
}

#if defined(__x86_64__)

// StepCoordinates with AVX2 over whole groups of sixteen; returns the dots
// done. Each sum is held as its bits 0-25 and its bits 26-57 in two 32-bit
// lanes, eight dots a register: a step adds the low parts, carries bit 26
// into the high part and clears it. The high parts are the coordinates.
[[gnu::target("avx2")]] u32 StepCoordinatesAvx2(i32* out, u64 sum, u64 step, u32 n) {
    constexpr u64 kLow = (u64(1) << 26) - 1;
    const __m256i lowMask = _mm256_set1_epi32(i32(kLow));
    // Dot k's parts from dot 0's: the low parts k (step & kLow) stay below
    // 2^30 for k below 16, so their carries come out whole.
    const __m256i lowFirst = _mm256_set1_epi32(i32(sum & kLow)), highFirst = _mm256_set1_epi32(i32(u32(sum >> 26)));
    const __m256i lowOne = _mm256_set1_epi32(i32(step & kLow)), highOne = _mm256_set1_epi32(i32(u32(step >> 26)));
    const __m256i k0 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), k1 = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    __m256i l0 = _mm256_add_epi32(lowFirst, _mm256_mullo_epi32(k0, lowOne));
    __m256i l1 = _mm256_add_epi32(lowFirst, _mm256_mullo_epi32(k1, lowOne));
    __m256i h0 =
        _mm256_add_epi32(_mm256_add_epi32(highFirst, _mm256_mullo_epi32(k0, highOne)), _mm256_srli_epi32(l0, 26));
    __m256i h1 =
        _mm256_add_epi32(_mm256_add_epi32(highFirst, _mm256_mullo_epi32(k1, highOne)), _mm256_srli_epi32(l1, 26));
    l0 = _mm256_and_si256(l0, lowMask);
    l1 = _mm256_and_si256(l1, lowMask);
    const u64 step16 = 16 * step;
    const __m256i lowStep = _mm256_set1_epi32(i32(step16 & kLow));
    const __m256i highStep = _mm256_set1_epi32(i32(u32(step16 >> 26)));
    u32 d = 0;
    for (; d + 16 <= n; d += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + d), h0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + d + 8), h1);
        l0 = _mm256_add_epi32(l0, lowStep);
        l1 = _mm256_add_epi32(l1, lowStep);
        h0 = _mm256_add_epi32(_mm256_add_epi32(h0, highStep), _mm256_srli_epi32(l0, 26));
        h1 = _mm256_add_epi32(_mm256_add_epi32(h1, highStep), _mm256_srli_epi32(l1, 26));
        l0 = _mm256_and_si256(l0, lowMask);
        l1 = _mm256_and_si256(l1, lowMask);
    }
    return d;
}

#endif

// out[d] = bits 26-57 of sum + d step, for d below n (wrapping 64-bit sums).
void StepCoordinates(i32* out, u64 sum, u64 step, u32 n) {
    u32 d = 0;
#if defined(__x86_64__)
    if (useAvx2) {
        d = StepCoordinatesAvx2(out, sum, step, n);
        out += d;
        sum += u64(d) * step;
        n -= d;
        d = 0;
    }
#endif
#ifdef __SSE2__
    if (n >= 8) {  // the set-up only for a group of eight or more
        // Eight dots a round: two 64-bit sums in each of four registers.
        __m128i a = _mm_set_epi64x(i64(sum + step), i64(sum));
        __m128i b = _mm_set_epi64x(i64(sum + 3 * step), i64(sum + 2 * step));
        __m128i c = _mm_set_epi64x(i64(sum + 5 * step), i64(sum + 4 * step));
        __m128i e = _mm_set_epi64x(i64(sum + 7 * step), i64(sum + 6 * step));
        const __m128i step8 = _mm_set1_epi64x(i64(8 * step));
        for (; d + 8 <= n; d += 8) {
            const __m128 ab0 = _mm_castsi128_ps(_mm_srli_epi64(a, 26)), ab1 = _mm_castsi128_ps(_mm_srli_epi64(b, 26));
            const __m128 ce0 = _mm_castsi128_ps(_mm_srli_epi64(c, 26)), ce1 = _mm_castsi128_ps(_mm_srli_epi64(e, 26));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + d), _mm_castps_si128(_mm_shuffle_ps(ab0, ab1, 0x88)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + d + 4), _mm_castps_si128(_mm_shuffle_ps(ce0, ce1, 0x88)));
            a = _mm_add_epi64(a, step8);
            b = _mm_add_epi64(b, step8);
            c = _mm_add_epi64(c, step8);
            e = _mm_add_epi64(e, step8);
        }
        sum += u64(d) * step;
    }
#endif
    for (; d < n; ++d) {
        out[d] = i32(u32(sum >> 26));
        sum += step;
    }
}

}  // namespace

bool Renderer::Coefficient(const RotationParams& p, u32 ka, bool lineRead, i32& value, bool& transparent) const {
    const u32 k = ka >> 10;
    const u8* cram = memory.colourRam;
    u32 word;
    if (vdp2.coefficientInColourRam) {
        if (!p.coefficientOneWord) {
            const u32 i = k & 511;
            if (vdp2.colourRamMode >= 2)
                word = u32(LoadBe16(cram + 1024 + 2 * i)) << 16 | LoadBe16(cram + 3072 + 2 * i);
            else
                word = LoadBe32(cram + 2048 + 4 * i);
        } else if (vdp2.colourRamMode >= 2) {
            word = LoadBe16(cram + ((k & 1) ? 3072 : 1024) + (k & 0x3FE));
        } else {
            word = LoadBe16(cram + 2048 + ((2 * k) & 0x7FE));
        }
    } else {
        const u32 address = (p.coefficientOneWord ? 2 * k : 4 * k) & 0x7FFFF;
        if (!lineRead && !vdp2.coefficientBank[(address >> 17) & 3]) return false;
        word = p.coefficientOneWord ? LoadBe16(memory.vdp2Vram + (address & 0x7FFFE))
                                    : LoadBe32(memory.vdp2Vram + (address & 0x7FFFC));
    }
    if (p.coefficientOneWord) {
        const u32 v = u32(Field(word, 14, 0));
        value = i32(v << (p.coefficientMode == 3 ? 14 : 6));
        transparent = (word >> 15) & 1;
    } else {
        value = p.coefficientMode == 3 ? i32(word << 8) : Field(word, 23, 0);
        transparent = word >> 31;
    }
    return true;
}

void Renderer::RotationParameters(u32 line) {
    const u32 w = width > 352 ? width / 2 : width;
    const u32 m = gpuMode ? std::min(widescreenMargin, kMaxWidescreenMargin) : 0;
    const u32 dots = w + 2 * m;
    const bool available = vdp2.coefficientTables;
    for (u32 s = 0; s < 2; ++s) {
        const RotationParams& p = vdp2.rotation[s];
        Rotation& r = rotation[s];
        const u32 base = (vdp2.rotationTable & 0xFFF7C) + 0x80 * s;
        Table t;
        ReadLineSteps(memory.vdp2Vram, base, t);
        const u32 kaStart = t.kast + p.coefficientOffset;
        if (line == 0 || r.readXst)
            r.xst = t.xst;
        else
            r.xst = i32(u32(r.xst) + u32(t.dxst));
        if (line == 0 || r.readYst)
            r.yst = t.yst;
        else
            r.yst = i32(u32(r.yst) + u32(t.dyst));
        if (line == 0 || r.readKa)
            r.ka = i32(kaStart);
        else
            r.ka = i32(u32(r.ka) + u32(t.dkast));
        r.readXst = r.readYst = r.readKa = false;

        if (r.x.size() < dots) {
            r.x.resize(dots);
            r.y.resize(dots);
            r.transparent.resize(dots);
        }
        // Only RBG0 reads the per-dot values: a table its parameter mode never
        // selects on this line needs nothing more (its line values above carry
        // on; its ends and coordinates keep those of the last line that used it).
        const u32 mode = vdp2.rotationMode;
        const bool unused = s == 0 ? mode == 1 : mode == 0 || (mode == 2 && !vdp2.rotation[0].coefficientOn);
        if (unused && !perDotLayers) continue;
        ReadTransform(memory.vdp2Vram, base, t);

        const i64 xs = i64(r.xst) - 1024 * t.px, ys = i64(r.yst) - 1024 * t.py, zs = i64(t.zst) - 1024 * t.pz;
        i64 xp = t.mx + t.m[0] * (t.px - t.cx) + t.m[1] * (t.py - t.cy) + t.m[2] * (t.pz - t.cz) + 1024 * t.cx;
        const i64 yp0 = t.my + t.m[3] * (t.px - t.cx) + t.m[4] * (t.py - t.cy) + t.m[5] * (t.pz - t.cz) + 1024 * t.cy;
        const i64 Xs = Shr(t.m[0] * xs + t.m[1] * ys + t.m[2] * zs, 10);
        const i64 Ys = Shr(t.m[3] * xs + t.m[4] * ys + t.m[5] * zs, 10);
        const i64 sx = Shr(t.m[0] * t.dx + t.m[1] * t.dy, 10);
        const i64 sy = Shr(t.m[3] * t.dx + t.m[4] * t.dy, 10);
        i64 kx = t.kx, ky = t.ky, yp = yp0;

        i32 value = 0;
        bool transparent = true;
        bool lineTransparent = true;
        const bool perDot = p.coefficientOn && available;
        if (p.coefficientOn) {
            Coefficient(p, u32(r.ka), !available, value, transparent);
            lineTransparent = transparent;
            if (!available) {
                switch (p.coefficientMode) {
                    case 0: kx = ky = value; break;
                    case 1: kx = value; break;
                    case 2: ky = value; break;
                    default: xp = i64(value) * 4; break;
                }
            }
        }
        r.linear = !perDot;
        auto px = [&](i64 j, i64 cx, i64 cxp) {
            return double(i64(u64(cxp) + u64(Shr(Mul(cx, Xs + j * sx), 16)))) / 1024.0;
        };
        auto py = [&](i64 j, i64 cy, i64 cyp) {
            return double(i64(u64(cyp) + u64(Shr(Mul(cy, Ys + j * sy), 16)))) / 1024.0;
        };
        r.start[0] = px(0, kx, xp);
        r.start[1] = py(0, ky, yp);
        r.end[0] = px(i64(w) - 1, kx, xp);
        r.end[1] = py(i64(w) - 1, ky, yp);

        // The sums Xs + j sx and Ys + j sy step by sx and sy per dot, and with
        // fixed factors so do the products kx (Xs + j sx) and ky (Ys + j sy):
        // in wrapping 64-bit arithmetic these equal the direct products.
        u64 baseX = u64(Xs) - u64(m) * u64(sx), baseY = u64(Ys) - u64(m) * u64(sy);
        // With a per-dot step of zero every dot reads the line's coefficient,
        // read above (per dot, VRAM and colour RAM do not change within a
        // line): its factors hold for the whole line.
        const bool oneCoefficient = perDot && t.dkax == 0 && !perDotLayers;
        if (oneCoefficient) {
            switch (p.coefficientMode) {
                case 0: kx = ky = value; break;
                case 1: kx = value; break;
                case 2: ky = value; break;
                default: xp = i64(value) * 4; break;
            }
        }
        if (!perDot || oneCoefficient) {
            // (Xp + (P >> 16)) >> 10 keeps bits 10-41 of the sum, and those are
            // bits 26-57 of Xp 2^16 + P (P's low 16 bits carry nothing into
            // bit 16): one add and one shift per coordinate.
            u64 sumX = (u64(xp) << 16) + u64(kx) * baseX, sumY = (u64(yp) << 16) + u64(ky) * baseY;
            const u64 stepX = u64(kx) * u64(sx), stepY = u64(ky) * u64(sy);
            const u8 clear = p.coefficientOn && lineTransparent;
            StepCoordinates(r.x.data(), sumX, stepX, dots);
            StepCoordinates(r.y.data(), sumY, stepY, dots);
            std::fill(r.transparent.begin(), r.transparent.begin() + dots, clear);
            continue;
        }
        u32 ka = u32(r.ka);
        for (u32 d = 0; d < dots; ++d) {
            const i64 j = i64(d) - i64(m);
            i64 dkx = kx, dky = ky, dxp = xp;
            switch (p.coefficientMode) {
                case 0: dkx = dky = value; break;
                case 1: dkx = value; break;
                case 2: dky = value; break;
                default: dxp = i64(value) * 4; break;
            }
            r.x[d] = i32(Shr(i64(u64(dxp) + u64(Shr(i64(u64(dkx) * baseX), 16))), 10));
            r.y[d] = i32(Shr(i64(u64(yp) + u64(Shr(i64(u64(dky) * baseY), 16))), 10));
            r.transparent[d] = transparent;
            baseX += u64(sx);
            baseY += u64(sy);
            if (j >= 0 && j < i64(w)) {
                ka += u32(t.dkax);
                Coefficient(p, ka, false, value, transparent);
            }
        }
    }
}

}  // namespace morvane::video

namespace morvane::video {

using namespace dots;

namespace {

// What the dots of one RBG0 line read, gathered once per line.
struct RotationDots {
    const LayerView* v;
    const RotationParams* p;
    const Rotation* r;
    NameCache* cache;
    const u32* planes;  // the sixteen plane addresses of the table
    const PatternName* overName;
    u32 dots;
    bool hi;
    const u8* mask;
    u32* colour;
    u8* priority;
    u32 pageShift, nameBytes, bitmapPalette;
};

// RBG0 bitmap dots of a line that takes one parameter table throughout, of
// a fixed colour count: what the general loop in RotationLine gives for the
// same table.
template <u32 kColours>
void BitmapDots(const RotationDots& a) {
    const LayerView& v = *a.v;
    const LayerRegs& l = *v.l;
    const RotationParams& p = *a.p;
    const Rotation& r = *a.r;
    const bool coefficients = p.coefficientOn;
    const u32 overMode = p.overMode;
    // Screen-over limits: mode 3 clears beyond 511, modes 1-3 beyond the sides.
    const bool limited = overMode != 0;
    const u32 limitX = std::min(overMode == 3 ? 512u : ~0u, l.bitmapWidth);
    const u32 limitY = std::min(overMode == 3 ? 512u : ~0u, l.bitmapHeight);
    const u32 bw = l.bitmapWidth, bh = l.bitmapHeight;
    for (u32 d = 0; d < a.dots; ++d) {
        const u32 x = u32(r.x[d]), y = u32(r.y[d]);
        u32 c = 0;
        u8 prio = 0;
        const bool clear = (coefficients && r.transparent[d]) || (limited && (x >= limitX || y >= limitY));
        if (!clear) {
            const u32 dotIndex = (y & (bh - 1)) * bw + (x & (bw - 1));
            const u32 base = p.mapOffsetBase;
            const u32 address = kColours == 0   ? base + dotIndex / 2
                                : kColours == 1 ? base + dotIndex
                                : kColours == 4 ? base + dotIndex * 4
                                                : base + dotIndex * 2;
            ShadeAs(v, kColours, ReadDotAs(v, kColours, address, dotIndex), a.bitmapPalette, l.bitmapSpecialPriority, c,
                    prio);
        }
        if (a.hi) {
            for (u32 k = 2 * d; k < 2 * d + 2; ++k) {
                a.colour[k] = a.mask[k] ? 0 : c;
                a.priority[k] = a.mask[k] ? 0 : prio;
            }
        } else {
            a.colour[d] = a.mask[d] ? 0 : c;
            a.priority[d] = a.mask[d] ? 0 : prio;
        }
    }
}

// A pattern name as the cell loop shows it: what CellDotAs and ShadeAs
// derive from the name, made once per name read.
struct CellName {
    u32 character;               // byte address of the character
    u32 colXor, rowXor, subXor;  // the flips
    u32 palette;                 // colour RAM index of dot value 0, colour base included
    u32 prio;                    // priority with the name's special bit (SPRM 1) or bit 0 clear (SPRM 2)
    bool perDotSpecial;          // SPRM 2 with the special bit: bit 0 by the dot's special code
};

template <u32 kColours>
CellName MakeCellName(const LayerRegs& l, const PatternName& n) {
    CellName m;
    m.character = u32(n.character) * 32;
    m.colXor = n.flipX ? 7 : 0;
    m.rowXor = n.flipY ? 7 : 0;
    m.subXor = (n.flipX ? 1 : 0) | (n.flipY ? 2 : 0);
    m.palette = (kColours == 0 ? u32(n.palette) * 16 : kColours == 1 ? (n.palette & 0x70) * 16u : 0) + l.colourBase;
    u32 prio = l.priorityNumber;
    if (l.specialPriorityMode == 1)
        prio = (prio & ~1u) | (n.special ? 1 : 0);
    else if (l.specialPriorityMode == 2)
        prio &= ~1u;
    m.prio = prio;
    m.perDotSpecial = l.specialPriorityMode == 2 && n.special && kColours <= 2;
    return m;
}

// RBG0 cell dots of a line that takes one parameter table throughout, of a
// fixed colour count: what the general loop in RotationLine gives for the
// same table (CellDotAs with the name's flips, priority and palette worked
// out once per name, and the settings held in locals). kHi: each dot fills
// two layer-line dots.
template <u32 kColours, bool kHi>
void CellDots(const RotationDots& a, const u32* table) {
    const LayerView& v = *a.v;
    const LayerRegs& l = *v.l;
    const RotationParams& p = *a.p;
    const Rotation& r = *a.r;
    const bool coefficients = p.coefficientOn;
    const u32 overMode = p.overMode;
    const bool limited = overMode == 3;  // clears beyond 511
    const u32 areaX = 2048u << p.planeWide, areaY = 2048u << p.planeTall;
    const u32 wide = p.planeWide, tall = p.planeTall, chsz = l.characterSize;
    const u32 pageShift = a.pageShift, nameBytes = a.nameBytes;
    const u8* vram = v.vram;
    const bool zeroTransparent = l.zeroTransparent;
    bool readable[4], special[8];
    u32 planes[16];
    std::copy(l.cgRead, l.cgRead + 4, readable);
    std::copy(v.specialCode, v.specialCode + 8, special);
    std::copy(a.planes, a.planes + 16, planes);
    const CellName overPattern = MakeCellName<kColours>(l, *a.overName);
    NameCache& cache = *a.cache;
    i32 cached = cache.index;
    PatternName name = cache.shown;
    CellName shown = MakeCellName<kColours>(l, name);
    const i32* xs = r.x.data();
    const i32* ys = r.y.data();
    const u8* transparent = r.transparent.data();
    const u8* mask = a.mask;
    u32* colour = a.colour;
    u8* priority = a.priority;
    const u32 dots = a.dots;
    // What depends on the dot's cell alone (bits 3 and up of x and y) is
    // worked out when the cell changes.
    u32 cellX = ~0u, cellY = ~0u;
    bool cellClear = false, pattern = false;
    u32 nameAddress = 0, subCell = 0;
    // The shown name's values for the current cell, in locals (the stores
    // of the line could otherwise alias them): remade when the cell or the
    // name changes.
    bool remake = true;
    u32 colXor = 0, rowXor = 0, characterBase = 0, palette = 0, namePrio = 0;
    bool perDotSpecial = false;
    for (u32 d = 0; d < dots; ++d) {
        const u32 x = u32(xs[d]), y = u32(ys[d]);
        u32 c = 0;
        u8 prio = 0;
        if ((x >> 3) != cellX || (y >> 3) != cellY) {
            cellX = x >> 3;
            cellY = y >> 3;
            const bool over = x >= areaX || y >= areaY;
            cellClear = (limited && (x > 511 || y > 511)) || (over && overMode == 2);
            pattern = over && overMode == 1;
            const u32 plane = 4 * ((y >> (9 + tall)) & 3) + ((x >> (9 + wide)) & 3);
            const u32 page = ((x >> 9) & wide & 1) + 2 * ((y >> 9) & tall & 1);
            const u32 R = (y >> 3) & 63, C = (x >> 3) & 63;
            const u32 nameIndex = chsz ? 32 * (R >> 1) + (C >> 1) : 64 * R + C;
            subCell = chsz ? 2 * (R & 1) + (C & 1) : 0;
            nameAddress = (planes[plane] + (page << pageShift) + nameIndex * nameBytes) & 0x7FFFF;
            remake = true;
        }
        if (!cellClear && !(coefficients && transparent[d])) {
            if (!pattern && i32(nameAddress) != cached) {
                cached = i32(nameAddress);
                name = ReadName(v, nameAddress);
                shown = MakeCellName<kColours>(l, name);
                remake = true;
            }
            if (remake) {
                const CellName& m = pattern ? overPattern : shown;
                const u32 sub = pattern ? 0 : subCell;
                colXor = m.colXor;
                rowXor = m.rowXor;
                characterBase = m.character + (chsz ? (sub ^ m.subXor) * kSubCellBytes[kColours] : 0);
                palette = m.palette;
                namePrio = m.prio;
                perDotSpecial = m.perDotSpecial;
                remake = false;
            }
            const u32 col = (x & 7) ^ colXor, row = (y & 7) ^ rowXor;
            u32 address = characterBase + row * kRowBytes[kColours];
            address += kColours == 0 ? col / 2 : kColours == 1 ? col : kColours == 4 ? col * 4 : col * 2;
            u32 dot = 0;
            if (readable[Bank(address)]) {
                if constexpr (kColours == 0) {
                    // The high nibble for an even column: a shift, not a
                    // branch on the column.
                    const u32 b = vram[address & kVramMask];
                    dot = (b >> ((~col & 1) * 4)) & 0xF;
                } else if constexpr (kColours == 1) {
                    dot = vram[address & kVramMask];
                } else if constexpr (kColours <= 3) {
                    dot = LoadBe16(vram + (address & 0x7FFFE));
                } else {
                    dot = LoadBe32(vram + (address & 0x7FFFC));
                }
            }
            // Every dot looked up and then kept or cleared by masks: whether
            // a dot is transparent is no branch.
            bool opaque;
            if constexpr (kColours <= 2) {
                const u32 code = kColours == 2 ? dot & 0x7FF : dot;
                opaque = !(zeroTransparent && code == 0);
                c = table[(palette + code) & (ColourTable::kEntries - 1)];
            } else if constexpr (kColours == 3) {
                opaque = !(zeroTransparent && !(dot & 0x8000));
                c = Rgb555(dot);
            } else {
                opaque = !(zeroTransparent && !(dot & 0x80000000));
                c = dot;
            }
            const u32 pr = (namePrio | (perDotSpecial && special[(dot >> 1) & 7] ? 1 : 0)) & -u32(opaque);
            prio = u8(pr);
            c &= -u32(pr != 0);
        }
        if constexpr (kHi) {
            for (u32 k = 2 * d; k < 2 * d + 2; ++k) {
                const bool masked = mask[k];
                colour[k] = masked ? 0 : c;
                priority[k] = masked ? 0 : prio;
            }
        } else {
            const bool masked = mask[d];
            colour[d] = masked ? 0 : c;
            priority[d] = masked ? 0 : prio;
        }
    }
    cache.index = cached;
    cache.fetched = name;
    cache.shown = name;
}

// Brings `s` up to date for a bitmap line of 16 or 256 colours: remade only
// when colour RAM (as the colour table has seen it this line) or the settings
// it read have changed.
void UpdateShades(DotShades& s, const LayerView& v, u32 palette, bool special, ColourTable& table) {
    const LayerRegs& l = *v.l;
    const u32 n = v.colours == 0 ? 16 : 256, first = palette + l.colourBase;
    u32 codes = 0;
    for (u32 k = 0; k < 8; ++k) codes |= u32(v.specialCode[k]) << k;
    const u32 key[4] = {v.cramMode | v.colours << 8 | u32(l.zeroTransparent) << 16 | u32(l.specialPriorityMode) << 24,
                        first, l.priorityNumber | u32(special) << 8 | codes << 16, 0};
    table.Colours(v.cram, v.cramMode);  // compares colour RAM once per line
    if (std::memcmp(key, s.key, sizeof key) == 0 && s.changes == table.Changes()) return;
    std::memcpy(s.key, key, sizeof key);
    s.changes = table.Changes();
    for (u32 k = 0; k < n; ++k) {
        ShadeAs(v, v.colours, k, palette, special, s.colour[k], s.priority[k]);
        s.entry[k] = s.colour[k] | u64(s.priority[k]) << 32;
    }
}

// Whether every bank the bitmap of a 16- or 256-colour line lies in may be
// read (then no dot needs the test).
bool BitmapBanksOpen(const LayerRegs& l, u32 colours, u32 base) {
    const u32 bytes = colours == 0 ? l.bitmapWidth * l.bitmapHeight / 2 : l.bitmapWidth * l.bitmapHeight;
    for (u32 b = base >> 17; b <= (base + bytes - 1) >> 17; ++b)
        if (!l.cgRead[b & 3]) return false;
    return true;
}

// BitmapDots for a 16- or 256-colour bitmap in open banks: each dot a
// byte read and a look-up in the line's shades. kClear: some dots may be
// cleared by coefficient transparency or the screen-over limits; kHi: each
// dot fills two layer-line dots.
template <u32 kColours, bool kClear, bool kHi>
void ShadedBitmapDots(const RotationDots& a, const DotShades& s, u32 from) {
    const LayerRegs& l = *a.v->l;
    const RotationParams& p = *a.p;
    const Rotation& r = *a.r;
    const bool coefficients = p.coefficientOn;
    const u32 overMode = p.overMode;
    const bool limited = overMode != 0;
    const u32 limitX = std::min(overMode == 3 ? 512u : ~0u, l.bitmapWidth);
    const u32 limitY = std::min(overMode == 3 ? 512u : ~0u, l.bitmapHeight);
    const u32 bw = l.bitmapWidth, wMask = bw - 1, hMask = l.bitmapHeight - 1;
    const u8* vram = a.v->vram;
    const u32 base = p.mapOffsetBase;
    const i32* xs = r.x.data();
    const i32* ys = r.y.data();
    const u8* transparent = r.transparent.data();
    const u8* mask = a.mask;
    u32* colour = a.colour;
    u8* priority = a.priority;
    const u32 dots = a.dots;
    for (u32 d = from; d < dots; ++d) {
        const u32 x = u32(xs[d]), y = u32(ys[d]);
        const u32 dotIndex = (y & hMask) * bw + (x & wMask);
        u32 dot;
        if constexpr (kColours == 0) {
            const u32 b = vram[(base + dotIndex / 2) & kVramMask];
            dot = (b >> ((~dotIndex & 1) * 4)) & 0xF;  // the high nibble for an even dot
        } else {
            dot = vram[(base + dotIndex) & kVramMask];
        }
        u32 c = s.colour[dot];
        u8 prio = s.priority[dot];
        if constexpr (kClear) {
            if ((coefficients && transparent[d]) || (limited && (x >= limitX || y >= limitY))) {
                c = 0;
                prio = 0;
            }
        }
        if constexpr (kHi) {
            for (u32 k = 2 * d; k < 2 * d + 2; ++k) {
                const bool masked = mask[k];
                colour[k] = masked ? 0 : c;
                priority[k] = masked ? 0 : prio;
            }
        } else {
            const bool masked = mask[d];
            colour[d] = masked ? 0 : c;
            priority[d] = masked ? 0 : prio;
        }
    }
}

#if defined(__SSE2__)

// The dots of a 16- or 256-colour bitmap line in open banks with nothing
// cleared, one layer-line dot a dot and no dot masked: ShadedBitmapDots with
// the VRAM addresses worked out four at a time. Returns the dots done.
template <u32 kColours>
u32 OpenShadedBitmapBlocks(const RotationDots& a, const DotShades& s, u32 from) {
    const LayerRegs& l = *a.v->l;
    const u32 bw = l.bitmapWidth;
    const __m128i wMask = _mm_set1_epi32(i32(bw - 1)), hMask = _mm_set1_epi32(i32(l.bitmapHeight - 1));
    const __m128i rowShift = _mm_cvtsi32_si128(__builtin_ctz(bw));  // the width is a power of two
    const __m128i base = _mm_set1_epi32(i32(a.p->mapOffsetBase));
    const __m128i vramMask = _mm_set1_epi32(i32(kVramMask));
    const __m128i one = _mm_set1_epi32(1);
    const u8* vram = a.v->vram;
    const i32* xs = a.r->x.data();
    const i32* ys = a.r->y.data();
    u32* colour = a.colour;
    u8* priority = a.priority;
    const u64* entries = s.entry;
    alignas(16) u32 at[4];
    alignas(16) u32 nibble[4];
    u32 d = from;
    for (; d + 4 <= a.dots; d += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + d));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + d));
        const __m128i index = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(y, hMask), rowShift), _mm_and_si128(x, wMask));
        if constexpr (kColours == 0) {
            _mm_store_si128(reinterpret_cast<__m128i*>(at),
                            _mm_and_si128(_mm_add_epi32(base, _mm_srli_epi32(index, 1)), vramMask));
            // The high nibble for an even dot: a shift of 4, else 0.
            _mm_store_si128(reinterpret_cast<__m128i*>(nibble), _mm_slli_epi32(_mm_andnot_si128(index, one), 2));
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(_mm_add_epi32(base, index), vramMask));
        }
        __asm__("" : "+m"(at), "+m"(nibble));  // read back from memory, not extracted lane by lane
        u32 dot[4];
#pragma GCC unroll 4
        for (u32 t = 0; t < 4; ++t) dot[t] = kColours == 0 ? (vram[at[t]] >> nibble[t]) & 0xF : vram[at[t]];
        // Each entry's colour and priority in one load; the four colours and
        // the four priorities then stored at once.
        const __m128d e01 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(entries + dot[0])),
                                         reinterpret_cast<const double*>(entries + dot[1]));
        const __m128d e23 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(entries + dot[2])),
                                         reinterpret_cast<const double*>(entries + dot[3]));
        const __m128 c01 = _mm_castpd_ps(e01), c23 = _mm_castpd_ps(e23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + d), _mm_castps_si128(_mm_shuffle_ps(c01, c23, 0x88)));
        const __m128i p = _mm_castps_si128(_mm_shuffle_ps(c01, c23, 0xDD));
        const __m128i p16 = _mm_packs_epi32(p, p);
        const u32 bytes = u32(_mm_cvtsi128_si32(_mm_packus_epi16(p16, p16)));
        std::memcpy(priority + d, &bytes, 4);
    }
    return d;
}

#endif

#if defined(__x86_64__)

// OpenShadedBitmapBlocks with AVX2, eight dots a round: the VRAM addresses
// worked out at once and taken from the register two at a time (no store
// and reload), the entries loaded in pairs. Returns the dots done.
// The dot of a VRAM address (with, for 16 colours, the dot index's low bit in
// bit 31: the low nibble for an odd dot).
template <u32 kColours>
[[gnu::always_inline]] inline u32 BitmapDotAt(const u8* vram, u32 at) {
    if constexpr (kColours == 0) {
        const u32 b = vram[at & kVramMask];
        return (b >> ((~at >> 31) * 4)) & 0xF;
    } else {
        return vram[at];
    }
}

template <u32 kColours>
[[gnu::target("avx2")]] u32 OpenShadedBitmapBlocksAvx2(const RotationDots& a, const DotShades& s) {
    const LayerRegs& l = *a.v->l;
    const u32 bw = l.bitmapWidth;
    const __m256i wMask = _mm256_set1_epi32(i32(bw - 1)), hMask = _mm256_set1_epi32(i32(l.bitmapHeight - 1));
    const __m128i rowShift = _mm_cvtsi32_si128(__builtin_ctz(bw));  // the width is a power of two
    const __m256i base = _mm256_set1_epi32(i32(a.p->mapOffsetBase));
    const __m256i vramMask = _mm256_set1_epi32(i32(kVramMask));
    const u8* vram = a.v->vram;
    const i32* xs = a.r->x.data();
    const i32* ys = a.r->y.data();
    u32* colour = a.colour;
    u8* priority = a.priority;
    const u64* entries = s.entry;
    const u32 dots = a.dots;  // in a local: the stores could otherwise alias it
    auto pair = [&](u64 two) __attribute__((target("avx2"))) {
        const __m128d lo =
            _mm_load_sd(reinterpret_cast<const double*>(entries + BitmapDotAt<kColours>(vram, u32(two))));
        return _mm_castpd_ps(
            _mm_loadh_pd(lo, reinterpret_cast<const double*>(entries + BitmapDotAt<kColours>(vram, u32(two >> 32)))));
    };
    u32 d = 0;
    for (; d + 8 <= dots; d += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + d));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + d));
        const __m256i index =
            _mm256_add_epi32(_mm256_sll_epi32(_mm256_and_si256(y, hMask), rowShift), _mm256_and_si256(x, wMask));
        __m256i at;
        if constexpr (kColours == 0)
            at = _mm256_or_si256(_mm256_and_si256(_mm256_add_epi32(base, _mm256_srli_epi32(index, 1)), vramMask),
                                 _mm256_slli_epi32(index, 31));
        else
            at = _mm256_and_si256(_mm256_add_epi32(base, index), vramMask);
        const __m128i at03 = _mm256_castsi256_si128(at), at47 = _mm256_extracti128_si256(at, 1);
        const __m128 e01 = pair(u64(_mm_cvtsi128_si64(at03))), e23 = pair(u64(_mm_extract_epi64(at03, 1)));
        const __m128 e45 = pair(u64(_mm_cvtsi128_si64(at47))), e67 = pair(u64(_mm_extract_epi64(at47, 1)));
        const __m256 e0145 = _mm256_insertf128_ps(_mm256_castps128_ps256(e01), e45, 1);
        const __m256 e2367 = _mm256_insertf128_ps(_mm256_castps128_ps256(e23), e67, 1);
        // By lane: colours 0-3 | 4-7, priorities likewise.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colour + d),
                            _mm256_castps_si256(_mm256_shuffle_ps(e0145, e2367, 0x88)));
        const __m256i p = _mm256_castps_si256(_mm256_shuffle_ps(e0145, e2367, 0xDD));
        const __m128i p16 = _mm_packs_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(priority + d), _mm_packus_epi16(p16, p16));
    }
    return d;
}

#endif

// Whether no byte of mask[0, n) is set.
bool NoneSet(const u8* mask, u32 n) {
    u64 any = 0;
    u32 i = 0;
#if defined(__SSE2__)
    __m128i wide = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) wide = _mm_or_si128(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    for (; i + 8 <= n; i += 8) {
        u64 v;
        std::memcpy(&v, mask + i, 8);
        any |= v;
    }
    for (; i < n; ++i) any |= mask[i];
    return any == 0;
}

// A 16- or 256-colour bitmap line in open banks, by the shades of its dots.
template <u32 kColours, bool kClear, bool kHi>
void ShadedBitmapLine(const RotationDots& a, const DotShades& s) {
    u32 from = 0;
#if defined(__SSE2__)
    const u32 bw = a.v->l->bitmapWidth;
    if (!kClear && !kHi && bw != 0 && (bw & (bw - 1)) == 0 && NoneSet(a.mask, a.dots)) {
#if defined(__x86_64__)
        if (useAvx2) from = OpenShadedBitmapBlocksAvx2<kColours>(a, s);
#endif
        // The narrower loops only for what is left (their set-up is not free).
        if (from + 4 <= a.dots) from = OpenShadedBitmapBlocks<kColours>(a, s, from);
    }
#endif
    if (from < a.dots) ShadedBitmapDots<kColours, kClear, kHi>(a, s, from);
}

using ShadedBitmapLoop = void (*)(const RotationDots&, const DotShades&);
constexpr ShadedBitmapLoop kShadedBitmapLoops[2][2][2] = {
    {{ShadedBitmapLine<0, false, false>, ShadedBitmapLine<0, false, true>},
     {ShadedBitmapLine<0, true, false>, ShadedBitmapLine<0, true, true>}},
    {{ShadedBitmapLine<1, false, false>, ShadedBitmapLine<1, false, true>},
     {ShadedBitmapLine<1, true, false>, ShadedBitmapLine<1, true, true>}},
};

using FixedTableLoop = void (*)(const RotationDots&);
using CellLoop = void (*)(const RotationDots&, const u32*);
constexpr CellLoop kCellLoops[2][5] = {
    {CellDots<0, false>, CellDots<1, false>, CellDots<2, false>, CellDots<3, false>, CellDots<4, false>},
    {CellDots<0, true>, CellDots<1, true>, CellDots<2, true>, CellDots<3, true>, CellDots<4, true>},
};
constexpr FixedTableLoop kBitmapLoops[5] = {BitmapDots<0>, BitmapDots<1>, BitmapDots<2>, BitmapDots<3>, BitmapDots<4>};

}  // namespace

bool Renderer::RotationLine() {
    const u32 n = LineDots();
    SizeLines(n);
    const bool hi = width > 352;
    const u32 w = hi ? width / 2 : width;
    const u32 m = gpuMode ? std::min(widescreenMargin, kMaxWidescreenMargin) : 0;
    const u32 dots = w + 2 * m;
    const u32 mPrime = MarginDots();
    const LayerRegs& l = vdp2.rbg0;
    if (l.mosaicOn || l.lineColourInsert) ++missedLines[kRbg0];
    for (Rotation& r : rotation)
        if (r.x.size() < dots) {
            r.x.resize(dots);
            r.y.resize(dots);
            r.transparent.resize(dots);
        }
    LayerView v = ViewOf(memory.vdp2Vram, memory.colourRam, vdp2, l);
    const u8* mask = windowMasks[kRbg0].data();
    const u8* parameterMask = windowMasks[kRotationWindow].data();
    u32* colour = layerLines[kRbg0].colour.data();
    u8* priority = layerLines[kRbg0].priority.data();
    const u32 chsz = l.characterSize;
    const u32 pageShift = kPageShift[chsz * 2 + (l.twoWordNames ? 1 : 0)];
    const u32 nameBytes = l.twoWordNames ? 4 : 2;
    const u32 bitmapPalette = v.colours <= 1 ? l.bitmapPalette : 0;

    // The screen-over pattern names, decoded as one-word names of RBG0 (only
    // cells in screen-over mode 1 show them).
    PatternName overName[2] = {};
    if (!l.bitmapOn && (vdp2.rotation[0].overMode == 1 || vdp2.rotation[1].overMode == 1)) {
        LayerRegs oneWord = l;
        oneWord.twoWordNames = false;
        for (bool& b : oneWord.pnRead) b = true;
        for (int s = 0; s < 2; ++s) {
            const u16 word = vdp2.rotation[s].overPatternName;
            const u8 raw[4] = {u8(word >> 8), u8(word), 0, 0};  // wide enough for any name read
            LayerView nameView = v;
            nameView.l = &oneWord;
            nameView.vram = raw;
            overName[s] = ReadName(nameView, 0);
        }
    }

    // One table for the whole line: the loop chosen by colour count and mode.
    const u32 mode = vdp2.rotationMode;
    const int fixed = mode == 0 ? 0 : mode == 1 ? 1 : mode == 2 && !vdp2.rotation[0].coefficientOn ? 0 : -1;
    if (fixed >= 0 && !perDotLayers) {
        const u32 s = u32(fixed);
        const RotationDots a{&v,
                             &vdp2.rotation[s],
                             &rotation[s],
                             &nameCache[4 + s],
                             vdp2.rotationPlanes[2 * s],
                             &overName[s],
                             dots,
                             hi,
                             mask,
                             colour,
                             priority,
                             pageShift,
                             nameBytes,
                             bitmapPalette};
        const RotationParams& p = vdp2.rotation[s];
        if (l.bitmapOn && v.colours <= 1 && BitmapBanksOpen(l, v.colours, p.mapOffsetBase)) {
            DotShades& shades = rotation[s].shades;
            UpdateShades(shades, v, bitmapPalette, l.bitmapSpecialPriority, colourTable);
            kShadedBitmapLoops[v.colours][p.coefficientOn || p.overMode != 0][hi](a, shades);
            return true;
        }
        if (l.bitmapOn)
            kBitmapLoops[v.colours](a);
        else
            kCellLoops[hi][v.colours](a, colourTable.Colours(v.cram, v.cramMode));
        return true;
    }

    for (u32 d = 0; d < dots; ++d) {
        u32 s = 0;
        switch (vdp2.rotationMode) {
            case 0: s = 0; break;
            case 1: s = 1; break;
            case 2: s = vdp2.rotation[0].coefficientOn && rotation[0].transparent[d] ? 1 : 0; break;
            default: {
                const u32 pd = d < m ? 0 : std::min(d - m, w - 1);
                s = parameterMask[mPrime + (hi ? 2 * pd : pd)] ? 1 : 0;
                break;
            }
        }
        const RotationParams& p = vdp2.rotation[s];
        const Rotation& r = rotation[s];
        const u32 x = u32(r.x[d]), y = u32(r.y[d]);
        u32 c = 0;
        u8 prio = 0;
        bool clear = p.coefficientOn && r.transparent[d];
        if (!clear && p.overMode == 3 && (x > 511 || y > 511)) clear = true;
        if (!clear && l.bitmapOn) {
            const u32 bw = l.bitmapWidth, bh = l.bitmapHeight;
            if ((x >= bw || y >= bh) && p.overMode != 0) {
                clear = true;
            } else {
                const u32 dotIndex = (y & (bh - 1)) * bw + (x & (bw - 1));  // bitmap sides are powers of two
                const u32 base = p.mapOffsetBase;
                const u32 address = v.colours == 0   ? base + dotIndex / 2
                                    : v.colours == 1 ? base + dotIndex
                                    : v.colours == 4 ? base + dotIndex * 4
                                                     : base + dotIndex * 2;
                Shade(v, ReadDot(v, address, dotIndex), bitmapPalette, l.bitmapSpecialPriority, c, prio);
            }
        } else if (!clear) {
            const bool over = x >= (2048u << p.planeWide) || y >= (2048u << p.planeTall);
            if (over && p.overMode == 2) {
                clear = true;
            } else if (over && p.overMode == 1) {
                // The screen-over pattern: one sub-cell, chosen by the flips
                // (CellDot swaps sub-cell 0 to 1 for flipX and to 2 for flipY).
                CellDot(v, overName[s], x, y, 0, c, prio);
            } else {
                const u32 wide = p.planeWide, tall = p.planeTall;
                const u32 plane = 4 * ((y >> (9 + tall)) & 3) + ((x >> (9 + wide)) & 3);
                const u32 planeAddress = vdp2.rotationPlanes[2 * s][plane];
                const u32 page = ((x >> 9) & wide & 1) + 2 * ((y >> 9) & tall & 1);
                const u32 R = (y >> 3) & 63, C = (x >> 3) & 63;
                const u32 nameIndex = chsz ? 32 * (R >> 1) + (C >> 1) : 64 * R + C;
                const u32 subCell = chsz ? 2 * (R & 1) + (C & 1) : 0;
                NameCache& cache = nameCache[4 + s];
                // Rotated coordinates may jump between planes: the cache is keyed
                // by the name's address.
                const u32 nameAddress = (planeAddress + (page << pageShift) + nameIndex * nameBytes) & 0x7FFFF;
                if (i32(nameAddress) != cache.index) {
                    cache.index = i32(nameAddress);
                    cache.fetched = ReadName(v, nameAddress);
                    cache.shown = cache.fetched;
                }
                CellDot(v, cache.shown, x, y, subCell, c, prio);
            }
        }
        if (clear) {
            c = 0;
            prio = 0;
        }
        if (hi) {
            for (u32 k = 2 * d; k < 2 * d + 2; ++k) {
                colour[k] = mask[k] ? 0 : c;
                priority[k] = mask[k] ? 0 : prio;
            }
        } else {
            colour[d] = mask[d] ? 0 : c;
            priority[d] = mask[d] ? 0 : prio;
        }
    }
    return true;
}

bool Renderer::FloorLine(float* out) {
    const LayerRegs& l = vdp2.rbg0;
    const RotationParams& a = vdp2.rotation[0];
    const bool rpmdOk = vdp2.rotationMode == 0 ||
                        (vdp2.rotationMode == 3 && !vdp2.rotationWindow.enable[0] && !vdp2.rotationWindow.enable[1]);
    bool anyBank = false;
    for (int b = 0; b < 4; ++b) anyBank |= l.lateNames[b] || l.dotShift[b];
    if (!rpmdOk || !rotation[0].linear || vdp2.layerOn[5] || l.bitmapOn || l.mosaicOn || l.lineColourInsert ||
        l.windowSet.enable[0] || l.windowSet.enable[1] || l.windowSet.enable[2] || l.colourCount > 1 ||
        l.specialPriorityMode == 2 || a.overMode == 1 || anyBank)
        return false;
    const u32 w = width > 352 ? width / 2 : width;
    const u32 m = gpuMode ? std::min(widescreenMargin, kMaxWidescreenMargin) : 0;
    const Rotation& r = rotation[0];
    const double b = w > 1 ? double(m) / double(w - 1) : 0.0;
    const double ex = (r.end[0] - r.start[0]) * b, ey = (r.end[1] - r.start[1]) * b;
    out[0] = float(r.start[0] - ex);
    out[1] = float(r.start[1] - ey);
    out[2] = float(r.end[0] + ex);
    out[3] = float(r.end[1] + ey);
    const bool transparent =
        a.coefficientOn && !r.transparent.empty() && r.transparent[std::min<size_t>(m, r.transparent.size() - 1)];
    out[4] = transparent ? 0.0f : 1.0f;
    out[5] = out[6] = out[7] = 0.0f;
    return true;
}

}  // namespace morvane::video
