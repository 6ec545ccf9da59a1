// VDP1 software rasterizer. Coordinates and the walkers' error terms are 13-bit
// wrapping values (SignExtend13); memory is reached through address masks.
#include "video/raster.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "video/compose.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace morvane::video {
namespace {

using iptr = std::intptr_t;
using uptr = std::uintptr_t;

// The per-pixel helpers stay inline in the line loops.
#define RASTER_INLINE [[gnu::always_inline]] inline

constexpr u32 kVramMask = 0x7FFFF;
constexpr u32 kFramebufferMask = 0x3FFFF;

inline u16 Load16(const u8* base, u32 offset) {
    return u16((base[offset & kVramMask] << 8) | base[(offset + 1) & kVramMask]);
}

// One value moved from a to b over n steps and sampled n + 1 times.
struct Stepper {
    i32 value = 0;
    i32 step = 1;
    i32 error = -1;
    i32 add = 0;
    i32 sub = 0;

    void Start(i32 a, i32 b, i32 n) {
        Begin(a, b, n);
        Settle();
    }
    // Sets the stepper at a without its first settling.
    void Begin(i32 a, i32 b, i32 n) {
        const i32 d = std::abs(b - a);
        const i32 back = b < a ? 1 : 0;
        step = back ? -1 : 1;
        value = a;
        if (d < n + 1) {
            add = 2 * d;
            sub = 2 * n;
            error = back - n - 1;
        } else {
            add = 2 * d + 2;
            sub = 2 * n + 2;
            error = d + (1 - back) - 2 * n - 2;
        }
    }
    void Settle() {
        while (error >= 0) {
            value += step;
            error -= sub;
        }
    }
    void Next() {
        error += add;
        Settle();
    }
};

// Gouraud colour: one stepper per 5-bit component.
struct Gouraud {
    Stepper r, g, b;

    void Start(Color555 from, Color555 to, i32 n) {
        r.Start(from & 31, to & 31, n);
        g.Start((from >> 5) & 31, (to >> 5) & 31, n);
        b.Start((from >> 10) & 31, (to >> 10) & 31, n);
    }
    // Start without the first settling.
    RASTER_INLINE void Begin(Color555 from, Color555 to, i32 n) {
        r.Begin(from & 31, to & 31, n);
        g.Begin((from >> 5) & 31, (to >> 5) & 31, n);
        b.Begin((from >> 10) & 31, (to >> 10) & 31, n);
    }
    void Next() {
        r.Next();
        g.Next();
        b.Next();
    }
    // Next, telling whether any component moved.
    RASTER_INLINE bool NextMoved() {
        // A stepper moves exactly when its error reaches 0 (Settle does
        // nothing to the others): one test for the three.
        r.error += r.add;
        g.error += g.add;
        b.error += b.add;
        if ((r.error & g.error & b.error) < 0) return false;
        r.Settle();
        g.Settle();
        b.Settle();
        return true;
    }
    Color555 Color() const { return Color555((r.value & 31) | ((g.value & 31) << 5) | ((b.value & 31) << 10)); }
};

// clamp(c + g - 16) for component sums 0-62.
constexpr std::array<u8, 64> kShade = [] {
    std::array<u8, 64> t{};
    for (int i = 0; i < 64; ++i) t[i] = u8(std::clamp(i - 16, 0, 31));
    return t;
}();

// kShade with its result moved to the place of component k (red, green, blue).
constexpr std::array<std::array<u16, 64>, 3> kShadeAt = [] {
    std::array<std::array<u16, 64>, 3> t{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 64; ++i) t[k][i] = u16(kShade[i] << (5 * k));
    return t;
}();

inline u16 Shade(u16 c, Color555 g) {
    const u32 r = kShade[(c & 31) + (g & 31)];
    const u32 gg = kShade[((c >> 5) & 31) + ((g >> 5) & 31)];
    const u32 b = kShade[((c >> 10) & 31) + ((g >> 10) & 31)];
    return u16((c & 0x8000) | r | (gg << 5) | (b << 10));
}

// Shade with the Gouraud components read straight from their steppers.
RASTER_INLINE u16 Shade(u16 c, const Gouraud& g) {
    const u32 r = kShade[(c & 31) + (g.r.value & 31)];
    const u32 gg = kShade[((c >> 5) & 31) + (g.g.value & 31)];
    const u32 b = kShade[((c >> 10) & 31) + (g.b.value & 31)];
    return u16((c & 0x8000) | r | (gg << 5) | (b << 10));
}

inline u16 Halve(u16 v) {
    return u16((v & 0x8000) | ((v >> 1) & 0x3DEF));
}

// The per-command pixel tests and the framebuffer write.
struct PixelSink {
    u8* fb;
    u32 sysX, sysY;
    i32 ux1, uy1, ux2, uy2;
    bool userOn, userOutside;
    bool mesh;
    bool halfRows;     // pixels land on row y >> 1
    bool oddRowsOnly;  // double density: only rows whose bit 0 equals `rowBit`
    u32 rowBit;
    u32 width;
    bool eightBit, msbOn;
    u32 calc;

    PixelSink(u8* target, const Vdp1Regs& regs, u8 interlaceMode, const DrawState& st, u16 mode)
        : fb(target),
          sysX(st.systemClip.x),
          sysY(st.systemClip.y),
          ux1(st.userClip.x1),
          uy1(st.userClip.y1),
          ux2(st.userClip.x2),
          uy2(st.userClip.y2),
          userOn(mode & 0x400),
          userOutside(mode & 0x200),
          mesh(mode & 0x100),
          halfRows(regs.doubleInterlace),
          oddRowsOnly(regs.doubleInterlace && interlaceMode == 3),
          rowBit(regs.drawInterlaceLine ? 1 : 0),
          width(regs.width),
          eightBit(regs.eightBit),
          msbOn(mode & 0x8000),
          calc(mode & 3) {}

    // On the drawn side of the system clip and, when enabled, the user clip.
    RASTER_INLINE bool Inside(i32 x, i32 y) const {
        if (u32(x) > sysX || u32(y) > sysY) return false;
        if (userOn) {
            const bool in = x >= ux1 && x <= ux2 && y >= uy1 && y <= uy2;
            if (in == userOutside) return false;
        }
        return true;
    }

    // Writes value at (x, y), which passed Inside.
    RASTER_INLINE void Write(i32 x, i32 y, u16 value) const {
        if (mesh && ((x ^ y) & 1)) return;
        u32 row = u32(y);
        if (halfRows) {
            if (oddRowsOnly && (row & 1) != rowBit) return;
            row >>= 1;
        }
        const u32 index = row * width + u32(x);
        if (eightBit) {
            if (msbOn)
                fb[index & kFramebufferMask & ~1u] |= 0x80;
            else
                fb[index & kFramebufferMask] = u8(value);
            return;
        }
        u8* p = fb + ((index * 2) & (kFramebufferMask - 1));
        if (msbOn) {
            p[0] |= 0x80;
            return;
        }
        const u16 old = u16((p[0] << 8) | p[1]);
        switch (calc) {
            case 0: break;
            case 1:  // shadow
                if (!(old & 0x8000)) return;
                value = Halve(old);
                break;
            case 2: value = Halve(value); break;  // half-luminance
            case 3:                               // half-transparency
                if (old & 0x8000) {
                    const u16 o = old & 0x7FFF, n = value & 0x7FFF;
                    value = u16(0x8000 | ((o & n) + (((o ^ n) >> 1) & 0x3DEF)));
                }
                break;
        }
        p[0] = u8(value >> 8);
        p[1] = u8(value);
    }
};

// The walk of one line: one major step per pixel, the minor one by a 13-bit error.
struct LineWalk {
    i32 x, y, xs, ys;
    i32 major, minor;
    i32 error, threshold;
    bool xMajor, sameSign;

    void Start(CoordS32 from, CoordS32 to, bool antiAlias) {
        const i32 dx = to.x - from.x, dy = to.y - from.y;
        xs = dx < 0 ? -1 : 1;
        ys = dy < 0 ? -1 : 1;
        sameSign = (dx < 0) == (dy < 0);
        xMajor = std::abs(dx) >= std::abs(dy);
        major = xMajor ? std::abs(dx) : std::abs(dy);
        minor = xMajor ? std::abs(dy) : std::abs(dx);
        const bool negative = xMajor ? dx < 0 : dy < 0;
        error = SignExtend13(u32(major + 2 * minor + (antiAlias ? 0 : 1)));
        threshold = antiAlias ? -1 : (negative ? 1 : 0);
        x = from.x;
        y = from.y;
        if (xMajor)
            x -= xs;
        else
            y -= ys;
    }

    // Moves to the next pixel; true when the minor coordinate stepped too.
    bool Step() {
        if (xMajor)
            x += xs;
        else
            y += ys;
        error = SignExtend13(u32(error - 2 * minor));
        if (error <= threshold) {
            if (xMajor)
                y += ys;
            else
                x += xs;
            error = SignExtend13(u32(error + 2 * major));
            return true;
        }
        return false;
    }
    i32 ExtraX() const { return sameSign ? x : x - xs; }
    i32 ExtraY() const { return sameSign ? y - ys : y; }
};

// A line walk whose error never leaves 13 bits ends exactly at its far end,
// so all its pixels lie in the box of its two ends. Longer walks wrap and may
// wander past that box.
inline bool PlainWalk(CoordS32 from, CoordS32 to) {
    const i64 dx = std::abs(i64(to.x) - from.x), dy = std::abs(i64(to.y) - from.y);
    const i64 major = std::max(dx, dy), minor = std::min(dx, dy);
    return major + 2 * minor + 1 <= 4095 && 2 * major + 1 <= 4095;
}

// Rejection of a shape wholly left of, above, or beyond the system clip.
template <size_t N>
bool Rejected(const CoordS32 (&v)[N], const SystemClip& clip) {
    bool allXNeg = true, allYNeg = true;
    i32 minX = v[0].x, minY = v[0].y;
    for (const CoordS32& p : v) {
        allXNeg &= p.x < 0;
        allYNeg &= p.y < 0;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    return allXNeg || allYNeg || minX > i32(clip.x) || minY > i32(clip.y);
}

struct TexelRead {
    u16 value;
    bool end;
    bool transparent;
};

// The colour bits of CMDCOLR kept by the 8-bit colour modes 2-4.
constexpr u16 kTexelBank[3] = {0xFFC0, 0xFF80, 0xFF00};

// One texel by colour mode (CMDPMOD bits 5-3).
RASTER_INLINE TexelRead ReadTexel(const u8* vram, const Texture& t, u32 mode, u32 index, u32 u) {
    switch (mode) {
        case 0:
        case 1: {
            const u8 byte = vram[(t.address + index / 2) & kVramMask];
            const u32 nib = (u & 1) ? byte & 0xF : byte >> 4;
            const u16 v =
                mode == 0 ? u16((t.color & 0xFFF0) | nib) : Load16(vram, (u32(t.color) * 8 + nib * 2) & 0x7FFFE);
            return {v, nib == 0xF, nib == 0};
        }
        case 2:
        case 3:
        case 4: {
            const u8 byte = vram[(t.address + index) & kVramMask];
            return {u16((t.color & kTexelBank[mode - 2]) | (byte & ~kTexelBank[mode - 2] & 0xFF)), byte == 0xFF,
                    byte == 0};
        }
        case 5: {
            const u16 w = Load16(vram, (t.address + index * 2) & 0x7FFFE);
            return {w, w == 0x7FFF, !(w & 0x8000)};
        }
        default: return {0, false, true};
    }
}

}  // namespace

namespace {

// The pixel tests and write of the common case: no user clip, mesh,
// double-interlace rows, 8-bit pixels, MSB-on or colour calculation.
struct PlainSink {
    u8* fb;
    u32 sysX, sysY;
    u32 width;

    static bool Applies(const Vdp1Regs& regs, u16 mode) {
        return !(mode & (0x8000 | 0x400 | 0x100 | 3)) && !regs.doubleInterlace && !regs.eightBit;
    }
    PlainSink(u8* target, const Vdp1Regs& regs, u8, const DrawState& st, u16)
        : fb(target), sysX(st.systemClip.x), sysY(st.systemClip.y), width(regs.width) {}
    RASTER_INLINE bool Inside(i32 x, i32 y) const { return u32(x) <= sysX && u32(y) <= sysY; }
    RASTER_INLINE void Write(i32 x, i32 y, u16 value) const {
        u8* p = fb + (((u32(y) * width + u32(x)) * 2) & (kFramebufferMask - 1));
        p[0] = u8(value >> 8);
        p[1] = u8(value);
    }
};

// A plain line whose box of ends lies inside the system clip: every pixel is.
struct InsideSink : PlainSink {
    using PlainSink::PlainSink;
    static bool Holds(const PlainSink& sink, CoordS32 from, CoordS32 to) {
        return u32(std::min(from.x, to.x)) <= sink.sysX && u32(std::max(from.x, to.x)) <= sink.sysX &&
               u32(std::min(from.y, to.y)) <= sink.sysY && u32(std::max(from.y, to.y)) <= sink.sysY;
    }
    RASTER_INLINE bool Inside(i32, i32) const { return true; }
};

// Plain pixels drawn with double interlace: pixel row y lands on framebuffer
// row y >> 1 and, in double density, only the rows of the field drawn are.
struct HalfRowSink {
    u8* fb;
    u32 sysX, sysY;
    u32 width;
    u32 skipMask;  // 1: rows whose bit 0 differs from rowBit are skipped
    u32 rowBit;

    static bool Applies(const Vdp1Regs& regs, u16 mode) {
        return !(mode & (0x8000 | 0x400 | 0x100 | 3)) && regs.doubleInterlace && !regs.eightBit;
    }
    HalfRowSink(u8* target, const Vdp1Regs& regs, u8 interlaceMode, const DrawState& st, u16)
        : fb(target),
          sysX(st.systemClip.x),
          sysY(st.systemClip.y),
          width(regs.width),
          skipMask(interlaceMode == 3 ? 1 : 0),
          rowBit(regs.drawInterlaceLine ? 1 : 0) {}
    static bool Holds(const HalfRowSink& sink, CoordS32 from, CoordS32 to) {
        return u32(std::min(from.x, to.x)) <= sink.sysX && u32(std::max(from.x, to.x)) <= sink.sysX &&
               u32(std::min(from.y, to.y)) <= sink.sysY && u32(std::max(from.y, to.y)) <= sink.sysY;
    }
    RASTER_INLINE bool Inside(i32 x, i32 y) const { return u32(x) <= sysX && u32(y) <= sysY; }
    RASTER_INLINE void Write(i32 x, i32 y, u16 value) const {
        if ((u32(y) ^ rowBit) & skipMask) return;
        u8* p = fb + ((((u32(y) >> 1) * width + u32(x)) * 2) & (kFramebufferMask - 1));
        p[0] = u8(value >> 8);
        p[1] = u8(value);
    }
};

// A double-interlace line whose box of ends lies inside the system clip.
struct HalfRowInsideSink : HalfRowSink {
    using HalfRowSink::HalfRowSink;
    RASTER_INLINE bool Inside(i32, i32) const { return true; }
};

template <class Sink, bool kShaded>
bool DrawLine(const Sink& sink, CoordS32 from, CoordS32 to, u16 color, Color555 gouraudFrom, Color555 gouraudTo,
              bool antiAlias, LineEnd& lineEnd) {
    LineWalk walk;
    walk.Start(from, to, antiAlias);
    Gouraud g;
    if (kShaded) g.Start(gouraudFrom, gouraudTo, walk.major);
    bool result = false;
    for (i32 p = 0; p <= walk.major; ++p) {
        if (kShaded && p) g.Next();
        const bool stepped = walk.Step();
        const u16 value = kShaded ? Shade(color, g) : color;
        if (sink.Inside(walk.x, walk.y)) {
            result = true;
            sink.Write(walk.x, walk.y, value);
        }
        if (antiAlias && stepped) {
            const i32 ex = walk.ExtraX(), ey = walk.ExtraY();
            if (sink.Inside(ex, ey)) {
                result = true;
                sink.Write(ex, ey, value);
            }
        }
    }
    lineEnd = {walk.x, walk.y, walk.error, kShaded ? g.Color() : Color555(0), 0, 0};
    return result;
}

// The textured line for one colour mode, shading and sink.
template <class Sink, u32 kColorMode, bool kShaded>
bool DrawTexturedLine(const u8* vram, const Sink& sink, u32 evenOdd, CoordS32 from, CoordS32 to, const Texture& texture,
                      u32 row, Color555 gouraudFrom, Color555 gouraudTo, LineEnd& lineEnd) {
    const u16 mode = texture.mode;
    LineWalk walk;
    walk.Start(from, to, true);
    Gouraud g;
    if (kShaded) g.Start(gouraudFrom, gouraudTo, walk.major);

    const bool endCodes = !(mode & 0x80);
    const bool drawTransparent = mode & 0x40;
    const i32 w = texture.width ? i32(texture.width) : 1;
    const i32 first = texture.flipH ? w - 1 : 0;
    const i32 last = texture.flipH ? 0 : w - 1;
    const bool shrink = (mode & 0x1000) && walk.major < (texture.width ? i32(texture.width) - 1 : 0);
    const u32 rowBase = row * u32(w);
    const u32 shrinkShift = shrink ? 1 : 0;
    const u32 shrinkBit = shrink ? evenOdd : 0;

    // The end-code count of a shrunk line starts where it can never reach 2.
    u32 count = shrink ? 0x80000000u : 0;
    Stepper us;
    TexelRead texel{};
    auto fetch = [&](i32 v) __attribute__((always_inline)) {
        const u32 u = (u32(v) << shrinkShift) | shrinkBit;
        texel = ReadTexel(vram, texture, kColorMode, rowBase + u, u);
        if (texel.end && endCodes) ++count;
    };
    // Every texel the stepper passes is fetched, the starting one included.
    auto settle = [&]() __attribute__((always_inline)) {
        while (us.error >= 0) {
            us.value += us.step;
            us.error -= us.sub;
            fetch(us.value);
        }
    };
    us.Begin(shrink ? first >> 1 : first, shrink ? last >> 1 : last, walk.major);
    fetch(us.value);
    settle();

    bool result = false;
    for (i32 p = 0; p <= walk.major; ++p) {
        if (p) {
            us.error += us.add;
            settle();
            if (kShaded) g.Next();
        }
        const bool stepped = walk.Step();
        if (count == 2) [[unlikely]] {
            // Stopped at the second end code: the pixel still counts for the result.
            result |= sink.Inside(walk.x, walk.y) || (stepped && sink.Inside(walk.ExtraX(), walk.ExtraY()));
            break;
        }
        const bool draw = !(texel.end && endCodes) && (drawTransparent || !texel.transparent);
        const u16 value = kShaded ? Shade(texel.value, g) : texel.value;
        if (sink.Inside(walk.x, walk.y)) {
            result = true;
            if (draw) sink.Write(walk.x, walk.y, value);
        }
        if (stepped) {
            const i32 ex = walk.ExtraX(), ey = walk.ExtraY();
            if (sink.Inside(ex, ey)) {
                result = true;
                if (draw) sink.Write(ex, ey, value);
            }
        }
    }
    const u32 u = (u32(us.value) << shrinkShift) | shrinkBit;
    lineEnd = {walk.x, walk.y, walk.error, kShaded ? g.Color() : Color555(0), u, count};
    return result;
}

template <class Sink, bool kShaded>
bool TexturedBySink(const u8* vram, const Sink& sink, u32 evenOdd, CoordS32 from, CoordS32 to, const Texture& t,
                    u32 row, Color555 gFrom, Color555 gTo, LineEnd& end) {
    switch ((t.mode >> 3) & 7) {
        case 0: return DrawTexturedLine<Sink, 0, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        case 1: return DrawTexturedLine<Sink, 1, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        case 2: return DrawTexturedLine<Sink, 2, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        case 3: return DrawTexturedLine<Sink, 3, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        case 4: return DrawTexturedLine<Sink, 4, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        case 5: return DrawTexturedLine<Sink, 5, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
        default: return DrawTexturedLine<Sink, 6, kShaded>(vram, sink, evenOdd, from, to, t, row, gFrom, gTo, end);
    }
}

// The fast lines: every pixel inside the system clip, plain writes, a walk
// whose error stays within 13 bits and a box of ends whose framebuffer bytes
// do not wrap. They take the general lines' steps in the same order; the
// pixel address is stepped instead of recomputed, the minor step is taken
// without a branch, pixels that are not written go to a scratch word instead
// of being skipped, and every setting lives in a local, so the byte stores
// cannot make the compiler reload it.
struct FastWalk {
    i32 xs, ys, major, minor, error;
    bool xMajor, sameSign;
    i32 majorStep, minorStep, extraStep;  // in pixels
    i32 pos;                              // pixel index, one major step before the first pixel

    FastWalk(CoordS32 from, CoordS32 to, i32 width, i32 errorStart) {
        const i32 dx = to.x - from.x, dy = to.y - from.y;
        xs = dx < 0 ? -1 : 1;
        ys = dy < 0 ? -1 : 1;
        xMajor = std::abs(dx) >= std::abs(dy);
        major = xMajor ? std::abs(dx) : std::abs(dy);
        minor = xMajor ? std::abs(dy) : std::abs(dx);
        error = major + 2 * minor + errorStart;
        majorStep = xMajor ? xs : ys * width;
        minorStep = xMajor ? ys * width : xs;
        sameSign = (dx < 0) == (dy < 0);
        extraStep = sameSign ? -ys * width : -xs;
        pos = from.y * width + from.x - majorStep;
    }
    // The end of the walk after pixel p with `minorSteps` minor steps taken.
    LineEnd End(CoordS32 from, i32 p, i32 minorSteps) const {
        LineEnd end;
        end.x = from.x + (xMajor ? p * xs : minorSteps * xs);
        end.y = from.y + (xMajor ? minorSteps * ys : p * ys);
        end.error = error;
        return end;
    }
};

// Whether the fast lines may draw from..to into a framebuffer of `width`.
inline bool FastFits(CoordS32 from, CoordS32 to, u32 width) {
    const u64 last = u64(std::max(from.y, to.y)) * width + u64(std::max(from.x, to.x));
    return last < (kFramebufferMask + 1) / 2;
}

#if defined(__SSE2__)
// Sixteen one-byte texels of a row into texel words: `fixed` ORed with the
// byte's low bits, and the drawn bit unless the texel is transparent. False,
// with nothing stored, where an end code is among them.
RASTER_INLINE bool SixteenTexels(const u8* bytes, u32* out, __m128i fixed, __m128i lowMask, __m128i drawnBit,
                                 bool endCodes, bool drawTransparent, bool& allDrawn) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if (endCodes && _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1)))) return false;
    const __m128i clear = drawTransparent ? zero : _mm_cmpeq_epi8(v, zero);
    allDrawn &= _mm_movemask_epi8(clear) == 0;
    auto put4 = [&](int h, __m128i w, __m128i c) __attribute__((always_inline)) {
        const __m128i texel =
            _mm_or_si128(_mm_or_si128(fixed, _mm_and_si128(w, lowMask)), _mm_andnot_si128(c, drawnBit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * h), texel);
    };
    const __m128i vl = _mm_unpacklo_epi8(v, zero), vh = _mm_unpackhi_epi8(v, zero);
    const __m128i cl = _mm_unpacklo_epi8(clear, clear), ch = _mm_unpackhi_epi8(clear, clear);
    put4(0, _mm_unpacklo_epi16(vl, zero), _mm_unpacklo_epi16(cl, cl));
    put4(1, _mm_unpackhi_epi16(vl, zero), _mm_unpackhi_epi16(cl, cl));
    put4(2, _mm_unpacklo_epi16(vh, zero), _mm_unpacklo_epi16(ch, ch));
    put4(3, _mm_unpackhi_epi16(vh, zero), _mm_unpackhi_epi16(ch, ch));
    return true;
}
#endif

RASTER_INLINE void Put(u8* p, u16 value) {
    p[0] = u8(value >> 8);
    p[1] = u8(value);
}

template <bool kShaded, bool kAntiAlias>
void FastLine(u8* fb, i32 width, CoordS32 from, CoordS32 to, u16 color, Color555 gouraudFrom, Color555 gouraudTo,
              bool negativeMajor, LineEnd& lineEnd) {
    FastWalk walk(from, to, width, kAntiAlias ? 0 : 1);
    const i32 threshold = kAntiAlias ? -1 : (negativeMajor ? 1 : 0);
    Gouraud g;
    if (kShaded) g.Start(gouraudFrom, gouraudTo, walk.major);
    const i32 twoMinor = 2 * walk.minor, twoMajor = 2 * walk.major;
    const i32 majorStep = walk.majorStep, minorStep = walk.minorStep, extraStep = walk.extraStep;
    i32 error = walk.error, minorSteps = 0;
    // The pixel's byte address, kept as an integer: one major step before the
    // first pixel it may lie outside the framebuffer.
    const iptr majorBytes = 2 * iptr(majorStep), minorBytes = 2 * iptr(minorStep), extraBytes = 2 * iptr(extraStep);
    uptr at = uptr(fb) + uptr(2 * iptr(walk.pos));
    // The colour's components offset into the shading tables: the colour is
    // shaded again, by three look-ups, only when a Gouraud component moved.
    const u16* const shadeR = kShadeAt[0].data() + (color & 31);
    const u16* const shadeG = kShadeAt[1].data() + ((color >> 5) & 31);
    const u16* const shadeB = kShadeAt[2].data() + ((color >> 10) & 31);
    const u32 msb = color & 0x8000;
    auto shade = [&]() __attribute__((always_inline)) {
        return u16(msb | shadeR[g.r.value & 31] | shadeG[g.g.value & 31] | shadeB[g.b.value & 31]);
    };
    auto swapped = [](u16 v) { return u16((v << 8) | (v >> 8)); };  // in memory order
    u16 value = swapped(kShaded ? shade() : color);
    // The three Gouraud errors side by side in one word, each in a 21-bit
    // field biased by 2^20: one add steps all three, and a field's bit 20 is
    // set exactly when its error reached 0 (a settled error lies in
    // [-sub, 0), sub <= 4098, and an add is at most 64, so no field carries
    // into the next). Fewer live values keep the loop in registers.
    constexpr u64 kBias = u64(1) << 20, kField = (u64(1) << 21) - 1;
    auto pack = [](i32 r, i32 gg, i32 b) {
        return u64(i64(r) + i64(kBias)) | (u64(i64(gg) + i64(kBias)) << 21) | (u64(i64(b) + i64(kBias)) << 42);
    };
    const u64 moves = kBias | (kBias << 21) | (kBias << 42);
    const u64 adds = kShaded ? pack(g.r.add, g.g.add, g.b.add) - pack(0, 0, 0) : 0;
    u64 errors = kShaded ? pack(g.r.error, g.g.error, g.b.error) : 0;
    const i32 errorStart = error;
    for (i32 p = 0; p <= walk.major; ++p) {
        if (kShaded && p) {
            errors += adds;
            if (errors & moves) [[unlikely]] {
                // One moved (Settle leaves the others as they are).
                g.r.error = i32(i64(errors & kField) - i64(kBias));
                g.g.error = i32(i64((errors >> 21) & kField) - i64(kBias));
                g.b.error = i32(i64(errors >> 42) - i64(kBias));
                g.r.Settle();
                g.g.Settle();
                g.b.Settle();
                errors = pack(g.r.error, g.g.error, g.b.error);
                value = swapped(shade());
            }
        }
        at += uptr(majorBytes);
        error -= twoMinor;
        const bool stepped = error <= threshold;
        if (stepped) {
            at += uptr(minorBytes);
            error += twoMajor;
        }
        std::memcpy(reinterpret_cast<u8*>(at), &value, 2);
        if (kAntiAlias && stepped) std::memcpy(reinterpret_cast<u8*>(at + uptr(extraBytes)), &value, 2);
    }
    // Each pixel took twoMinor off the error and each minor step added twoMajor.
    minorSteps = walk.major ? (error - errorStart + (walk.major + 1) * twoMinor) / twoMajor : 0;
    walk.error = error;
    lineEnd = walk.End(from, walk.major, minorSteps);
    lineEnd.gouraud = kShaded ? g.Color() : Color555(0);
}

// A value stepper taken on after its first settling and advanced without
// branches: each sample moves it q or q + 1 steps. Its error stays in
// [-sub, 0) between samples, which is what the division relies on.
struct FastStepper {
    i32 value = 0, error = -1, q = 0, r = 0, sub = 1, step = 1;

    // n >= 1: the stepper has samples to take.
    void From(const Stepper& s, i32 n) {
        value = s.value;
        error = s.error;
        step = s.step;
        sub = n >= 1 ? s.sub : 1;
        q = s.add / sub;
        r = s.add % sub;
    }
    RASTER_INLINE void Next() {
        error += r;
        const i32 more = -i32(error >= 0);
        value += step * q + (step & more);
        error -= sub & more;
    }
};

// A texel as the fast textured line keeps it: value in bits 15-0, bit 16
// set when it is drawn, bit 17 set when a line that reaches it stops there
// (its second end code, on a line that is not shrunk), the end codes
// fetched up to and including it from bit 18 up.
constexpr u32 kTexelDrawn = 1u << 16;
constexpr u32 kTexelStop = 1u << 17;
constexpr u32 kTexelEndShift = 18;
// Texels a line can fetch: the widest character (63 x 8).
constexpr i32 kMaxTexels = 504;
// Pixels of a line whose walk stays within 13 bits (2 * major + 1 <= 4095).
constexpr i32 kMaxLinePixels = 2048;

// Shades the colours in bits 14-0 of t[0..n) by the Gouraud colours g[0..n);
// bits 31-15 of t stay.
inline void ShadeRun(u32* t, const u32* g, i32 n) {
    i32 i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each component summed in place and clamped to
    // 16..47 by saturating subtractions.
    const __m128i keep = _mm_set1_epi32(i32(~0x7FFFu));
    auto component = [](__m128i tv, __m128i gv, __m128i mask, __m128i sixteen) __attribute__((always_inline)) {
        const __m128i sum = _mm_add_epi32(_mm_and_si128(tv, mask), _mm_and_si128(gv, mask));
        const __m128i low = _mm_subs_epu16(sum, sixteen);
        return _mm_sub_epi16(low, _mm_subs_epu16(low, mask));
    };
    const __m128i r = _mm_set1_epi32(0x1F), gg = _mm_set1_epi32(0x3E0), b = _mm_set1_epi32(0x7C00);
    const __m128i r16 = _mm_set1_epi32(16), g16 = _mm_set1_epi32(16 << 5), b16 = _mm_set1_epi32(16 << 10);
    for (; i + 4 <= n; i += 4) {
        const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i shaded = _mm_or_si128(_mm_or_si128(component(tv, gv, r, r16), component(tv, gv, gg, g16)),
                                            component(tv, gv, b, b16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_or_si128(_mm_and_si128(tv, keep), shaded));
    }
#endif
    for (; i < n; ++i) t[i] = (t[i] & ~0xFFFFu) | Shade(u16(t[i]), Color555(g[i]));
}

// The Gouraud colour of pixels 0..count-1 into out; the steppers end having
// taken `steps` steps in all (the first pixel takes none).
RASTER_INLINE void GouraudRun(Gouraud& g, u32* out, i32 count, i32 steps) {
    // The errors and their steps in locals, so that the stores to out cannot
    // make the compiler reload them; the steppers are touched only when one
    // moves.
    u32 c = g.Color();
    if (count > 0) out[0] = c;
    i32 er = g.r.error, eg = g.g.error, eb = g.b.error;
    const i32 ar = g.r.add, ag = g.g.add, ab = g.b.add;
    for (i32 p = 1; p < count; ++p) {
        er += ar;
        eg += ag;
        eb += ab;
        if ((er & eg & eb) >= 0) [[unlikely]] {
            // One moved (Settle leaves the others as they are).
            g.r.error = er;
            g.g.error = eg;
            g.b.error = eb;
            g.r.Settle();
            g.g.Settle();
            g.b.Settle();
            c = g.Color();
            er = g.r.error;
            eg = g.g.error;
            eb = g.b.error;
        }
        out[p] = c;
    }
    g.r.error = er;
    g.g.error = eg;
    g.b.error = eb;
    for (i32 taken = count > 0 ? count - 1 : 0; taken < steps; ++taken) g.Next();
}

#if defined(__SSE2__)
// A Gouraud component as Begin left it, its value for four pixels at a
// time without stepping: error + sub starts at 0 or above and a settled
// stepper keeps its error in [-sub, 0), so by sample i (the first settling
// included) it has moved (error + sub + i * add) / sub times, never past its
// far end. The quotient is at most 31 and the
// dividend, kept as a float, an integer below 2^24, so the single-precision
// division truncated (toward zero, the divisor carrying the direction) is
// exact.
struct GouraudLanes {
    __m128 dividend, increment, divisor;
    __m128i start;

    RASTER_INLINE explicit GouraudLanes(const Stepper& s) {
        // A stepper over no steps (sub 0) never moves.
        const bool moves = s.sub > 0;
        const __m128 add = _mm_set1_ps(float(moves ? s.add : 0));
        dividend = _mm_add_ps(_mm_set1_ps(float(moves ? s.error + s.sub : 0)),
                              _mm_mul_ps(add, _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)));
        increment = _mm_mul_ps(add, _mm_set1_ps(4.0f));
        divisor = _mm_set1_ps(float(moves ? s.sub * s.step : 1));
        start = _mm_set1_epi32(s.value);
    }
    // The component's values at the four pixels, then on to the next four.
    RASTER_INLINE __m128i Next() {
        const __m128i moved = _mm_cvttps_epi32(_mm_div_ps(dividend, divisor));
        dividend = _mm_add_ps(dividend, increment);
        return _mm_add_epi32(start, moved);
    }
};

// The component of four texels at bit `place` shaded by gouraud (0-31):
// clamp(texel + gouraud - 16) by saturating subtractions, back in its place.
RASTER_INLINE __m128i ShadeComponent(__m128i texel, __m128i gouraud, int place, __m128i five, __m128i sixteen) {
    const __m128i sum = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(texel, place), five), gouraud);
    const __m128i low = _mm_subs_epu16(sum, sixteen);
    return _mm_slli_epi32(_mm_sub_epi16(low, _mm_subs_epu16(low, five)), place);
}
#endif

// Shades the colours in bits 14-0 of t[0..count) by the Gouraud colours of
// pixels 0..count-1 (bits 31-15 of t stay) and returns the Gouraud colour of
// pixel `last` (count - 1 <= last <= count, at most the steppers' steps). g is
// as Begin left it. t has room for count rounded up to four: the texels past
// count are shaded too.
RASTER_INLINE Color555 ShadeLine(Gouraud& g, u32* t, i32 count, i32 last) {
#if defined(__SSE2__)
    GouraudLanes r(g.r), gg(g.g), b(g.b);
    const __m128i keep = _mm_set1_epi32(i32(~0x7FFFu));
    const __m128i five = _mm_set1_epi32(0x1F), sixteen = _mm_set1_epi32(16);
    __m128i vr = _mm_setzero_si128(), vg = vr, vb = vr;
    i32 i = 0;
    for (; i < count; i += 4) {
        vr = r.Next();
        vg = gg.Next();
        vb = b.Next();
        const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i shaded = _mm_or_si128(
            _mm_or_si128(ShadeComponent(tv, vr, 0, five, sixteen), ShadeComponent(tv, vg, 5, five, sixteen)),
            ShadeComponent(tv, vb, 10, five, sixteen));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_or_si128(_mm_and_si128(tv, keep), shaded));
    }
    if (last >= i) {
        // Pixel `last` starts the next four.
        vr = r.Next();
        vg = gg.Next();
        vb = b.Next();
        i += 4;
    }
    // The colour of pixel `last`, one of the last four.
    alignas(16) u32 colour[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(colour),
                    _mm_or_si128(_mm_or_si128(vr, _mm_slli_epi32(vg, 5)), _mm_slli_epi32(vb, 10)));
    return Color555(colour[last - (i - 4)]);
#else
    g.r.Settle();
    g.g.Settle();
    g.b.Settle();
    u32 gouraud[kMaxLinePixels];
    GouraudRun(g, gouraud, count, last);
    ShadeRun(t, gouraud, count);
    return g.Color();
#endif
}

// Set by ClipRun on a pixel whose extra dot is drawn.
constexpr u32 kExtraDrawn = 1u << 31;

// Keeps the drawn mark of the first `count` pixels of seq only where the
// pixel lies inside the system clip and marks those whose extra dot is drawn
// and inside it (kExtraDrawn). Returns whether a dot of the first `walked`
// pixels lies inside the clip, drawn or not.
inline bool ClipRun(const FastWalk& walk, CoordS32 from, SystemClip clip, u32* seq, i32 count, i32 walked) {
    const i32 xs = walk.xs, ys = walk.ys, twoMinor = 2 * walk.minor, twoMajor = 2 * walk.major;
    const u32 sysX = clip.x, sysY = clip.y;
    // The extra dot lies one step back along x or y.
    const i32 exOff = walk.sameSign ? 0 : -xs, eyOff = walk.sameSign ? -ys : 0;
    i32 x = from.x, y = from.y, error = walk.error;
    if (walk.xMajor)
        x -= xs;
    else
        y -= ys;
    bool any = false;
    for (i32 p = 0; p < walked; ++p) {
        if (walk.xMajor)
            x += xs;
        else
            y += ys;
        error -= twoMinor;
        const bool stepped = error < 0;
        if (stepped) {
            if (walk.xMajor)
                y += ys;
            else
                x += xs;
            error += twoMajor;
        }
        const bool in = u32(x) <= sysX && u32(y) <= sysY;
        const bool extraIn = stepped && u32(x + exOff) <= sysX && u32(y + eyOff) <= sysY;
        any |= in || extraIn;
        if (p < count) {
            const u32 t = seq[p];
            const bool drawn = t & kTexelDrawn;
            seq[p] = (t & ~kTexelDrawn) | (drawn && in ? kTexelDrawn : 0) | (drawn && extraIn ? kExtraDrawn : 0);
        }
    }
    return any;
}

// Walks `drawn` pixels writing seq's values (those marked drawn), then
// `more` pixels without writing; returns the minor steps taken. kClip: the
// extra dots drawn are those ClipRun marked. allDrawn (without kClip): every
// one of the `drawn` pixels is marked drawn.
template <bool kStraight, bool kClip = false>
RASTER_INLINE i32 WalkWrite(const FastWalk& walk, u8* fb, const u32* seq, i32 drawn, i32 more, i32& errorOut,
                            bool allDrawn = false) {
    const iptr majorBytes = 2 * iptr(walk.majorStep), minorBytes = 2 * iptr(walk.minorStep);
    const iptr extraBytes = 2 * iptr(walk.extraStep);
    const i32 twoMinor = 2 * walk.minor, twoMajor = 2 * walk.major;
    const i32 start = walk.error;
    const i32 walked = drawn + more;
    // Pointer-wide, so that its sign spread is the step mask of the address.
    iptr error = start;
    const iptr twoMinorW = twoMinor, twoMajorW = twoMajor;
    u8 scratch[2];
    // The pixel's byte address, kept as an integer: one major step before the
    // first pixel it may lie outside the framebuffer.
    uptr at = uptr(fb) + uptr(2 * iptr(walk.pos));
    if (!kClip && allDrawn) {
        // No pixel goes to the scratch word: both writes land.
        for (i32 p = 0; p < drawn; ++p) {
            const u32 t = seq[p];
            at += uptr(majorBytes);
            iptr stepped = 0;
            if (!kStraight) {
                error -= twoMinorW;
                stepped = error >> (8 * sizeof(iptr) - 1);
                at += uptr(minorBytes & stepped);
                error += twoMajorW & stepped;
            }
            const u16 value = u16((t << 8) | ((t >> 8) & 0xFF));
            std::memcpy(reinterpret_cast<u8*>(at), &value, 2);
            if (!kStraight) std::memcpy(reinterpret_cast<u8*>(at + uptr(extraBytes & stepped)), &value, 2);
        }
        drawn = 0;
    }
    for (i32 p = 0; p < drawn; ++p) {
        const u32 t = seq[p];
        at += uptr(majorBytes);
        iptr stepped = 0;
        if (!kStraight) {
            error -= twoMinorW;
            stepped = error >> (8 * sizeof(iptr) - 1);
            at += uptr(minorBytes & stepped);
            error += twoMajorW & stepped;
        }
        const bool draw = t & kTexelDrawn;
        // The value in memory order, stored by both writes.
        const u16 value = u16((t << 8) | ((t >> 8) & 0xFF));
        const uptr dst = draw ? at : uptr(scratch);
        std::memcpy(reinterpret_cast<u8*>(dst), &value, 2);
        if (kStraight) continue;
        if (kClip) {
            const bool extra = t & kExtraDrawn;
            std::memcpy(extra ? reinterpret_cast<u8*>(at + uptr(extraBytes)) : scratch, &value, 2);
        } else {
            // The extra dot of a drawn pixel; without a minor step it is the
            // pixel itself written again with the same value.
            const uptr off = draw ? uptr(extraBytes & stepped) : 0;
            std::memcpy(reinterpret_cast<u8*>(dst + off), &value, 2);
        }
    }
    if (!kStraight)
        for (i32 p = 0; p < more; ++p) {
            error -= twoMinorW;
            if (error < 0) error += twoMajorW;
        }
    errorOut = i32(error);
    if (kStraight || twoMajor == 0) return 0;
    // Each pixel took twoMinor off the error and each minor step added twoMajor.
    return (i32(error) - start + walked * twoMinor) / twoMajor;
}

// The texels of one character row as the fast textured line fetched them.
// The lines of one shape read the same texture from an unchanging VRAM, so a
// line on the row (and the shrink choice) of the line before reuses them.
struct TexelRow {
    // Wider than a row: a shape of height 0 steps its row to 0xFFFFFFFF, which
    // must not read as the empty cache.
    i64 row = -1;  // none yet
    bool shrink = false;
    bool allDrawn = false;        // every texel drawn (so none stops a line)
    u32 texels[kMaxTexels + 16];  // room for whole vector loads past the row
};

#if defined(__SSE2__)
// A stepper over the pixels of a line, eight pixels in the lanes at a time:
// lane i holds its value and error at pixel p + i. Its error stays in
// [-sub, 0) after each sample; one block of eight samples adds 8 * add =
// q * sub + rest to it, so it moves q times plus once more where the rest
// brings it to 0 or above.
struct LaneStepper {
    __m256i value, error, rest, sub, blockStep, moveStep;
};

// The lanes of pixels 0-7 of a stepper whose error + sub, before its first
// settling, is start (0 or more): by sample i it has moved (start + i * add)
// / sub times. moveStep is added to the value for each move and pixelStep for
// each pixel. The dividends stay below 2^24, so the single-precision
// quotients, truncated, are exact.
[[gnu::target("avx2")]] RASTER_INLINE LaneStepper MakeLanes(i32 value, i32 start, i32 add, i32 sub, i32 moveStep,
                                                            i32 pixelStep) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(start), _mm256_mullo_epi32(lane, _mm256_set1_epi32(add)));
    const __m256 divisor = _mm256_set1_ps(float(sub));
    const __m256i moves = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), divisor));
    const i32 block = i32(float(8 * add) / float(sub));
    LaneStepper s;
    s.value = _mm256_add_epi32(_mm256_set1_epi32(value),
                               _mm256_add_epi32(_mm256_mullo_epi32(moves, _mm256_set1_epi32(moveStep)),
                                                _mm256_mullo_epi32(lane, _mm256_set1_epi32(pixelStep))));
    s.sub = _mm256_set1_epi32(sub);
    s.error = _mm256_sub_epi32(x, _mm256_mullo_epi32(_mm256_add_epi32(moves, _mm256_set1_epi32(1)), s.sub));
    s.rest = _mm256_set1_epi32(8 * add - block * sub);
    s.blockStep = _mm256_set1_epi32(block * moveStep + 8 * pixelStep);
    s.moveStep = _mm256_set1_epi32(moveStep);
    return s;
}

// On to the next eight pixels.
[[gnu::target("avx2")]] RASTER_INLINE void NextLanes(LaneStepper& s) {
    const __m256i e = _mm256_add_epi32(s.error, s.rest);
    const __m256i moved = _mm256_cmpgt_epi32(e, _mm256_set1_epi32(-1));
    s.value = _mm256_add_epi32(s.value, _mm256_add_epi32(s.blockStep, _mm256_and_si256(moved, s.moveStep)));
    s.error = _mm256_sub_epi32(e, _mm256_and_si256(moved, s.sub));
}

[[gnu::target("avx2")]] RASTER_INLINE __m256i ShadeLanes(__m256i texel, __m256i gouraud, int place) {
    const __m256i five = _mm256_set1_epi32(0x1F);
    const __m256i sum = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(texel, place), five), gouraud);
    const __m256i low = _mm256_subs_epu16(sum, _mm256_set1_epi32(16));
    return _mm256_slli_epi32(_mm256_sub_epi16(low, _mm256_subs_epu16(low, five)), place);
}

// The texels of eight pixels at the lanes' indices, from the lane 0 one on:
// eight pixels span at most eight texels, or sixteen (twoLoads) with two a
// pixel.
[[gnu::target("avx2")]] RASTER_INLINE __m256i LaneTexels(const u32* texels, __m256i index, bool twoLoads) {
    const i32 first = _mm_cvtsi128_si32(_mm256_castsi256_si128(index));
    const __m256i rel = _mm256_sub_epi32(index, _mm256_set1_epi32(first));
    const __m256i t =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + first)), rel);
    if (!twoLoads) return t;
    const __m256i high =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + first + 8)), rel);
    return _mm256_blendv_epi8(t, high, _mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7)));
}

// The shaded textured line with minor steps over a texel row whose texels are
// all drawn: the texel index, the Gouraud components and the walk are
// steppers taken eight pixels at a time, the texels gathered and shaded in
// the lanes; the pixels are then written in order, each with its extra dot
// (the pixel itself again without a minor step). The plain way is the
// gather, ShadeLine and WalkWrite of FastTexturedLine. major >= 1; index is
// the texel stepper after its first settling, moving at most two texels a
// pixel (add < 2 * sub); texels has room for 16 past the row. Returns the
// last pixel's texel word, texel index and Gouraud colour, and sets
// walk.error and the minor steps taken. kClip: as ClipRun, only the dots
// inside the system clip `clip` are written, and `any` tells whether one of
// them (drawn or not) lay inside; the line starts at `from`.
struct ShadedWalkEnd {
    u32 texel;
    i32 index;
    Color555 gouraud;
    i32 minorSteps;
    bool any;
};
template <bool kClip = false>
[[gnu::target("avx2"), gnu::noinline]] ShadedWalkEnd ShadedWalkAvx2(FastWalk& walk, u8* fb, const u32* texels,
                                                                    i32 indexValue, i32 indexError, i32 indexAdd,
                                                                    i32 indexSub, const Gouraud& g, CoordS32 from = {},
                                                                    SystemClip clip = {}) {
    const i32 major = walk.major, twoMinor = 2 * walk.minor, twoMajor = 2 * walk.major;
    const i32 majorBytes = 2 * walk.majorStep, minorBytes = 2 * walk.minorStep, extraBytes = 2 * walk.extraStep;
    LaneStepper index = MakeLanes(indexValue, indexError + indexSub, indexAdd, indexSub, 1, 0);
    const bool twoLoads = indexAdd >= indexSub;
    auto component = [](const Stepper& s) __attribute__((always_inline, target("avx2"))) {
        // A component over no steps (sub 0) never moves.
        return s.sub > 0 ? MakeLanes(s.value, s.error + s.sub, s.add, s.sub, s.step, 0)
                         : MakeLanes(s.value, 0, 0, 1, 0, 0);
    };
    LaneStepper r = component(g.r), gg = component(g.g), b = component(g.b);
    // The walk's error w in [0, twoMajor) as a stepper error -(w + 1): it
    // starts at w = major, and its value is the pixel's byte offset from one
    // major step before the first pixel.
    LaneStepper at = MakeLanes(majorBytes, major - 1, twoMinor, twoMajor, minorBytes, majorBytes);
    // A pixel took a minor step exactly where its error is below
    // twoMinor - twoMajor; the first pixel never does.
    // kClip: the pixel's coordinates, the major one stepped each pixel and
    // the minor one on the walk's minor steps.
    const bool xMajor = walk.xMajor;
    const i32 majorSign = xMajor ? walk.xs : walk.ys, minorSign = xMajor ? walk.ys : walk.xs;
    LaneStepper along{}, across{};
    if (kClip) {
        along = MakeLanes(xMajor ? from.x : from.y, 0, 0, 1, 0, majorSign);
        across = MakeLanes(xMajor ? from.y : from.x, major - 1, twoMinor, twoMajor, minorSign, 0);
    }
    // The extra dot lies one step back along x or y.
    const __m256i extraX = _mm256_set1_epi32(walk.sameSign ? 0 : -walk.xs);
    const __m256i extraY = _mm256_set1_epi32(walk.sameSign ? -walk.ys : 0);
    const __m256i clipX = _mm256_set1_epi32(i32(clip.x)), clipY = _mm256_set1_epi32(i32(clip.y));
    auto inside = [&](__m256i x, __m256i y) __attribute__((always_inline, target("avx2"))) {
        return _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(x, clipX), clipX),
                                _mm256_cmpeq_epi32(_mm256_max_epu32(y, clipY), clipY));
    };
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i any = _mm256_setzero_si256();
    u8 scratch[2];
    const __m256i steppedBelow = _mm256_set1_epi32(twoMinor - twoMajor);
    __m256i firstMask = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
    const __m256i extra = _mm256_set1_epi32(extraBytes);
    const __m256i keep = _mm256_set1_epi32(i32(~0x7FFFu));
    // Bytes 1 and 0 of each lane's value into bytes 0 and 1: memory order.
    const __m256i swap = _mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1, 1, 0, -1, -1, 5, 4,
                                          -1, -1, 9, 8, -1, -1, 13, 12, -1, -1);
    const uptr base = uptr(fb) + uptr(2 * iptr(walk.pos));
    alignas(32) u32 values[8], where[8], extraWhere[8];
    alignas(32) u32 lastTexel[8];
    alignas(32) i32 lastIndex[8], lastColour[8], lastError[8];
    for (i32 p = 0;; p += 8) {
        const i32 left = major + 1 - p;
        __m256i t = LaneTexels(texels, index.value, twoLoads);
        const __m256i shaded = _mm256_or_si256(_mm256_or_si256(ShadeLanes(t, r.value, 0), ShadeLanes(t, gg.value, 5)),
                                               ShadeLanes(t, b.value, 10));
        const __m256i value = _mm256_or_si256(_mm256_and_si256(t, keep), shaded);
        const __m256i stepped = _mm256_and_si256(_mm256_cmpgt_epi32(steppedBelow, at.error), firstMask);
        firstMask = _mm256_set1_epi32(-1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_shuffle_epi8(value, swap));
        _mm256_store_si256(reinterpret_cast<__m256i*>(where), at.value);
        _mm256_store_si256(reinterpret_cast<__m256i*>(extraWhere),
                           _mm256_add_epi32(at.value, _mm256_and_si256(stepped, extra)));
        u32 in = 0xFF, extraIn = 0xFF;
        if (kClip) {
            const __m256i x = xMajor ? along.value : across.value, y = xMajor ? across.value : along.value;
            const __m256i pixelIn = inside(x, y);
            const __m256i dotIn =
                _mm256_and_si256(stepped, inside(_mm256_add_epi32(x, extraX), _mm256_add_epi32(y, extraY)));
            const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane);
            any = _mm256_or_si256(any, _mm256_and_si256(live, _mm256_or_si256(pixelIn, dotIn)));
            in = u32(_mm256_movemask_ps(_mm256_castsi256_ps(pixelIn)));
            extraIn = u32(_mm256_movemask_ps(_mm256_castsi256_ps(dotIn)));
        }
        auto put = [&](i32 j) __attribute__((always_inline)) {
            if (kClip) {
                // Dots outside the clip go to the scratch word.
                u8* const dot = (in >> j) & 1 ? reinterpret_cast<u8*>(base + uptr(iptr(i32(where[j])))) : scratch;
                std::memcpy(dot, &values[j], 2);
                u8* const more =
                    (extraIn >> j) & 1 ? reinterpret_cast<u8*>(base + uptr(iptr(i32(extraWhere[j])))) : scratch;
                std::memcpy(more, &values[j], 2);
                return;
            }
            std::memcpy(reinterpret_cast<u8*>(base + uptr(iptr(i32(where[j])))), &values[j], 2);
            std::memcpy(reinterpret_cast<u8*>(base + uptr(iptr(i32(extraWhere[j])))), &values[j], 2);
        };
        if (left >= 8) {
            for (i32 j = 0; j < 8; ++j) put(j);
        } else {
            for (i32 j = 0; j < left; ++j) put(j);
        }
        if (left <= 8) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastTexel), t);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastIndex), index.value);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastColour),
                               _mm256_or_si256(_mm256_or_si256(r.value, _mm256_slli_epi32(gg.value, 5)),
                                               _mm256_slli_epi32(b.value, 10)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastError), at.error);
            break;
        }
        NextLanes(index);
        NextLanes(r);
        NextLanes(gg);
        NextLanes(b);
        if (kClip) {
            NextLanes(along);
            NextLanes(across);
        }
        NextLanes(at);
    }
    const i32 k = (major + 1 - 1) & 7;
    const i32 error = -(lastError[k] + 1);
    const i32 start = walk.error;
    walk.error = error;
    // Each pixel took twoMinor off the error and each minor step added twoMajor.
    const i32 minorSteps = (error - start + (major + 1) * twoMinor) / twoMajor;
    return {lastTexel[k], lastIndex[k], Color555(lastColour[k]), minorSteps, !kClip || !_mm256_testz_si256(any, any)};
}

// An unshaded row drawn left to right (one pixel a step) over texels without
// a stop: the texel index a stepper eight pixels at a time in the lanes, the
// texels moved into place by permutes and the eight pixels blended into the
// framebuffer by their drawn bits in one store. The plain way is the draw
// loop of FastTexturedLine. major >= 1; index as for ShadedWalkAvx2; out is
// the first pixel. Returns the last pixel's texel word and texel index.
struct StraightRowEnd {
    u32 texel;
    i32 index;
};
[[gnu::target("avx2"), gnu::noinline]] StraightRowEnd StraightRowAvx2(u8* out, i32 major, const u32* texels,
                                                                      i32 indexValue, i32 indexError, i32 indexAdd,
                                                                      i32 indexSub) {
    LaneStepper index = MakeLanes(indexValue, indexError + indexSub, indexAdd, indexSub, 1, 0);
    const bool twoLoads = indexAdd >= indexSub;
    const __m256i drawnBit = _mm256_set1_epi32(i32(kTexelDrawn));
    // Bytes 1 and 0 of each lane's value into bytes 0 and 1 (memory order),
    // the four lanes of each half packed into its low eight bytes.
    const __m256i swap = _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 5, 4, 9, 8,
                                          13, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    alignas(32) u32 lastTexel[8];
    alignas(32) i32 lastIndex[8];
    for (i32 p = 0;; p += 8) {
        const i32 left = major + 1 - p;
        __m256i t = LaneTexels(texels, index.value, twoLoads);
        if (left < 8) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastTexel), t);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastIndex), index.value);
            for (i32 j = 0; j < left; ++j)
                if (lastTexel[j] & kTexelDrawn) Put(out + 2 * (p + j), u16(lastTexel[j]));
            break;
        }
        // Both halves' words packed, the drawn masks likewise.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(t, swap), 0x08);
        const __m256i drawn = _mm256_cmpeq_epi32(_mm256_and_si256(t, drawnBit), drawnBit);
        const __m128i keep = _mm_packs_epi32(_mm256_castsi256_si128(drawn), _mm256_extracti128_si256(drawn, 1));
        u8* dst = out + 2 * p;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(old, _mm256_castsi256_si128(words), keep));
        if (left == 8) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastTexel), t);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lastIndex), index.value);
            break;
        }
        NextLanes(index);
    }
    const i32 k = major & 7;
    return {lastTexel[k], lastIndex[k]};
}
#endif

// kStraight: the line has no minor steps (a horizontal or vertical line, or
// a point), so it has no extra pixels either. kClip: the line may reach
// past the system clip `clip` (whose box must fit the framebuffer
// unwrapped); its dots outside are not drawn. Returns whether a dot lay
// inside the clip.
template <u32 kColorMode, bool kShaded, bool kStraight, bool kClip = false>
bool FastTexturedLine(const u8* vram, u8* fb, i32 width, u32 evenOdd, CoordS32 from, CoordS32 to,
                      const Texture& texture, u32 row, Color555 gouraudFrom, Color555 gouraudTo, LineEnd& lineEnd,
                      TexelRow& cache, SystemClip clip = {}) {
    static_assert(!(kClip && kStraight), "clipped lines take the walk with minor steps");
    const Texture tex = texture;
    FastWalk walk(from, to, width, 0);
    const i32 major = walk.major;
    // Settled, where needed, by ShadeLine.
    Gouraud g;
    if (kShaded) g.Begin(gouraudFrom, gouraudTo, major);

    const bool endCodes = !(tex.mode & 0x80);
    const bool drawTransparent = tex.mode & 0x40;
    const i32 w = tex.width ? i32(tex.width) : 1;
    const i32 first = tex.flipH ? w - 1 : 0;
    const i32 last = tex.flipH ? 0 : w - 1;
    const bool shrink = (tex.mode & 0x1000) && major < (tex.width ? i32(tex.width) - 1 : 0);
    const u32 rowBase = row * u32(w);
    const u32 shrinkShift = shrink ? 1 : 0;
    const u32 shrinkBit = shrink ? evenOdd : 0;
    const i32 a = shrink ? first >> 1 : first, b = shrink ? last >> 1 : last;
    const i32 dir = b < a ? -1 : 1;

    const i32 n = std::abs(b - a) + 1;
    const i32 twoMinor = 2 * walk.minor, twoMajor = 2 * walk.major;
    const i32 majorStep = walk.majorStep, minorStep = walk.minorStep, extraStep = walk.extraStep;
    i32 pos = walk.pos, error = walk.error, minorSteps = 0;
    u8 scratch[2];
    // A shrunk line's end-code count starts at 2^31 and never reaches 2.
    const u32 countBase = shrink ? 0x80000000u : 0;

    // Shaded and clipped lines: the texels of the line's pixels up to the stop
    // go into seq, then pass by pass they are shaded, clipped and written.
    // Room past the line for the vector loads of ShadedWalkAvx2.
    u32 seq[kShaded || kClip ? kMaxLinePixels + 16 : 1];
    // p pixels drawn, then stopped at pixel p (not drawn, still walked) when
    // p <= major.
    auto finish = [&](i32 p, u32 texelEnd, u32 endCodeCount, bool allDrawn) __attribute__((always_inline)) {
        const bool stopped = p <= major;
        const i32 last = stopped ? p : major;
        const Color555 lastColor = kShaded ? ShadeLine(g, seq, p, last) : Color555(0);
        const bool any = kClip ? ClipRun(walk, from, clip, seq, p, last + 1) : true;
        const i32 minorSteps = WalkWrite<kStraight, kClip>(walk, fb, seq, p, stopped ? 1 : 0, walk.error, allDrawn);
        lineEnd = walk.End(from, last, minorSteps);
        lineEnd.gouraud = lastColor;
        lineEnd.texel = texelEnd;
        lineEnd.endCodes = endCodeCount;
        return any;
    };

    if constexpr (kShaded || kClip) {
        if (n == major + 1) {
            u32 count = countBase;
            i32 p = 0;
            bool allDrawn = true;
            auto gather = [&](auto fetch) __attribute__((always_inline)) {
                for (; p <= major; ++p) {
                    const TexelRead t = fetch(p);
                    const bool end = t.end && endCodes;
                    count += end;
                    if (count == 2) [[unlikely]]
                        break;  // stopped at the second end code
                    const bool drawn = !end && (drawTransparent || !t.transparent);
                    allDrawn &= drawn;
                    seq[p] = t.value | (drawn ? kTexelDrawn : 0);
                }
            };
            const u32 start = tex.address + rowBase + u32(std::min(a, b));
            if (kColorMode >= 2 && kColorMode <= 4 && !shrink && start + u32(n) <= kVramMask + 1) {
                const u32 bank = tex.color & kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2];
                const u32 low = ~u32(kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2]) & 0xFF;
                const u8* bytes = vram + start + (dir < 0 ? u32(n - 1) : 0);
#if defined(__SSE2__)
                if (dir > 0) {
                    // Sixteen texels at a time while no end code is among them.
                    const __m128i lowMask = _mm_set1_epi32(i32(low));
                    const __m128i fixed = _mm_set1_epi32(i32(bank)), drawnBit = _mm_set1_epi32(i32(kTexelDrawn));
                    for (; p + 16 <= major + 1; p += 16)
                        if (!SixteenTexels(bytes + p, seq + p, fixed, lowMask, drawnBit, endCodes, drawTransparent,
                                           allDrawn))
                            break;
                }
#endif
                gather([&](i32 k) __attribute__((always_inline)) {
                    const u32 byte = bytes[k * dir];
                    return TexelRead{u16(bank | (byte & low)), byte == 0xFF, byte == 0};
                });
            } else {
                gather([&](i32 k) __attribute__((always_inline)) {
                    const u32 u = (u32(a + k * dir) << shrinkShift) | shrinkBit;
                    return ReadTexel(vram, tex, kColorMode, rowBase + u, u);
                });
            }
#if defined(__SSE2__)
            if (kShaded && !kStraight && useAvx2 && allDrawn && p > major && major >= 1) {
                // Every pixel gathered and drawn: seq read as a texel row,
                // one texel a pixel.
                const ShadedWalkEnd end =
                    ShadedWalkAvx2<kClip>(walk, fb, seq, 0, -1, twoMajor, twoMajor, g, from, clip);
                lineEnd = walk.End(from, major, end.minorSteps);
                lineEnd.gouraud = end.gouraud;
                lineEnd.texel = (u32(a + major * dir) << shrinkShift) | shrinkBit;
                lineEnd.endCodes = count;
                return end.any;
            }
#endif
            return finish(p, (u32(a + std::min(p, major) * dir) << shrinkShift) | shrinkBit, count, allDrawn);
        }
    }

    if (n == major + 1) {
        // One texel per pixel (the stepper takes exactly one step a pixel):
        // each pixel fetches its own texel.
        u32 count = countBase;
        i32 p = 0;
        // The pixel's byte address, kept as an integer: one major step before
        // the first pixel it may lie outside the framebuffer.
        const iptr majorBytes = 2 * iptr(majorStep), minorBytes = 2 * iptr(minorStep);
        const iptr extraBytes = 2 * iptr(extraStep);
        uptr at = uptr(fb) + uptr(2 * iptr(pos));
        auto draw = [&](auto fetch) __attribute__((always_inline)) {
            for (; p <= major; ++p) {
                const TexelRead t = fetch(p);
                const bool end = t.end && endCodes;
                count += end;
                if (kShaded && p) g.Next();
                at += uptr(majorBytes);
                i32 stepped = 0;
                if (!kStraight) {
                    error -= twoMinor;
                    stepped = -i32(error < 0);
                    at += uptr(minorBytes & iptr(stepped));
                    error += twoMajor & stepped;
                    minorSteps -= stepped;
                }
                if (count == 2) [[unlikely]]
                    break;  // stopped at the second end code
                const bool drawn = !end && (drawTransparent || !t.transparent);
                const u16 value = kShaded ? Shade(t.value, g) : t.value;
                Put(drawn ? reinterpret_cast<u8*>(at) : scratch, value);
                if (!kStraight) Put(drawn && stepped ? reinterpret_cast<u8*>(at + uptr(extraBytes)) : scratch, value);
            }
        };
        const u32 start = tex.address + rowBase + u32(std::min(a, b));
#if defined(__SSE2__)
        if (kStraight && !kShaded && majorStep == 1 && dir > 0 && !shrink) {
            // A row drawn left to right from its first texel: eight pixels at
            // a time, while no end code is among them, blended into the
            // framebuffer by their drawn mask.
            const __m128i zero = _mm_setzero_si128();
            auto put8 = [&](__m128i values, __m128i clear) __attribute__((always_inline)) {
                u8* dst = reinterpret_cast<u8*>(at + 2);
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
                const __m128i swapped = _mm_or_si128(_mm_slli_epi16(values, 8), _mm_srli_epi16(values, 8));
                const __m128i keep = drawTransparent ? zero : clear;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                                 _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, swapped)));
                at += 16;
            };
            if constexpr (kColorMode >= 2 && kColorMode <= 4) {
                if (start + u32(n) <= kVramMask + 1) {
                    const __m128i bank = _mm_set1_epi16(i16(tex.color & kTexelBank[kColorMode - 2]));
                    const __m128i low = _mm_set1_epi16(i16(~kTexelBank[kColorMode - 2] & 0xFF));
                    for (; p + 8 <= major + 1; p += 8) {
                        const __m128i b8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vram + start + p));
                        if (endCodes && (_mm_movemask_epi8(_mm_cmpeq_epi8(b8, _mm_set1_epi8(-1))) & 0xFF)) break;
                        const __m128i w = _mm_unpacklo_epi8(b8, zero);
                        put8(_mm_or_si128(bank, _mm_and_si128(w, low)), _mm_cmpeq_epi16(w, zero));
                    }
                }
            }
            if constexpr (kColorMode == 0) {
                // Two texels a byte, the high nibble first.
                const u32 first = tex.address + rowBase / 2;
                if (!(rowBase & 1) && first + u32(n + 1) / 2 <= kVramMask + 1) {
                    const __m128i bank = _mm_set1_epi16(i16(tex.color & 0xFFF0));
                    const __m128i nibble = _mm_set1_epi8(0x0F);
                    for (; p + 8 <= major + 1; p += 8) {
                        u32 four;
                        std::memcpy(&four, vram + first + p / 2, 4);
                        const __m128i b4 = _mm_cvtsi32_si128(i32(four));
                        const __m128i nibs =
                            _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b4, 4), nibble), _mm_and_si128(b4, nibble));
                        if (endCodes && (_mm_movemask_epi8(_mm_cmpeq_epi8(nibs, nibble)) & 0xFF)) break;
                        const __m128i w = _mm_unpacklo_epi8(nibs, zero);
                        put8(_mm_or_si128(bank, w), _mm_cmpeq_epi16(w, zero));
                    }
                }
            }
        }
#endif
        if (kColorMode >= 2 && kColorMode <= 4 && !shrink && start + u32(n) <= kVramMask + 1) {
            // One byte a texel from one unwrapped run of VRAM.
            const u32 bank = tex.color & kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2];
            const u32 low = ~u32(kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2]) & 0xFF;
            const u8* bytes = vram + start + (dir < 0 ? u32(n - 1) : 0);
            draw([&](i32 k) __attribute__((always_inline)) {
                const u32 byte = bytes[k * dir];
                return TexelRead{u16(bank | (byte & low)), byte == 0xFF, byte == 0};
            });
        } else {
            draw([&](i32 k) __attribute__((always_inline)) {
                const u32 u = (u32(a + k * dir) << shrinkShift) | shrinkBit;
                return ReadTexel(vram, tex, kColorMode, rowBase + u, u);
            });
        }
        p = std::min(p, major);
        walk.error = error;
        lineEnd = walk.End(from, p, minorSteps);
        lineEnd.gouraud = kShaded ? g.Color() : Color555(0);
        lineEnd.texel = (u32(a + p * dir) << shrinkShift) | shrinkBit;
        lineEnd.endCodes = count;
        return true;
    }

    // Every texel from a to b in the order the stepper passes them, with the
    // end codes counted so far; the stepper then moves an index into them.
    u32* texels = cache.texels;
    // A shrunk line never stops at an end code.
    const u32 stopAt = shrink ? ~0u : 2;
    if (cache.row != i64(row) || cache.shrink != shrink) {
        u32 ends = 0;
        bool allDrawn = true;
        const u32 start = tex.address + rowBase + u32(std::min(a, b));
        if (kColorMode >= 2 && kColorMode <= 4 && !shrink && start + u32(n) <= kVramMask + 1) {
            // One byte a texel from one unwrapped run of VRAM.
            const u32 bank = tex.color & kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2];
            const u32 low = ~u32(kTexelBank[kColorMode < 2 ? 0 : kColorMode - 2]) & 0xFF;
            const u8* bytes = vram + start + (dir < 0 ? u32(n - 1) : 0);
            i32 k = 0;
#if defined(__SSE2__)
            if (dir > 0) {
                // Sixteen texels at a time while no end code is among them.
                const __m128i lowMask = _mm_set1_epi32(i32(low));
                const __m128i drawnBit = _mm_set1_epi32(i32(kTexelDrawn));
                const __m128i fixed =
                    _mm_set1_epi32(i32(bank | (ends == stopAt ? kTexelStop : 0) | (ends << kTexelEndShift)));
                for (; k + 16 <= n; k += 16)
                    if (!SixteenTexels(bytes + k, texels + k, fixed, lowMask, drawnBit, endCodes, drawTransparent,
                                       allDrawn))
                        break;
            }
#endif
            for (; k < n; ++k) {
                const u32 byte = bytes[k * dir];
                const bool end = byte == 0xFF && endCodes;
                ends += end;
                const bool drawn = !end && (drawTransparent || byte != 0);
                allDrawn &= drawn;
                texels[k] = (bank | (byte & low)) | (drawn ? kTexelDrawn : 0) | (ends == stopAt ? kTexelStop : 0) |
                            (ends << kTexelEndShift);
            }
        } else {
            for (i32 k = 0; k < n; ++k) {
                const u32 u = (u32(a + k * dir) << shrinkShift) | shrinkBit;
                const TexelRead t = ReadTexel(vram, tex, kColorMode, rowBase + u, u);
                const bool end = t.end && endCodes;
                ends += end;
                const bool drawn = !end && (drawTransparent || !t.transparent);
                allDrawn &= drawn;
                texels[k] =
                    t.value | (drawn ? kTexelDrawn : 0) | (ends == stopAt ? kTexelStop : 0) | (ends << kTexelEndShift);
            }
        }
        cache.row = i64(row);
        cache.shrink = shrink;
        cache.allDrawn = allDrawn;
    }

    // The texel stepper runs from a to b as on the general line; its index
    // into the texels moves one for each of its steps.
    Stepper us;
    us.Begin(a, b, major);
    us.Settle();
#if defined(__SSE2__)
    if (kShaded && !kStraight && useAvx2 && cache.allDrawn && major >= 1 && us.add < 2 * us.sub) {
        // At most two texels a pixel.
        const ShadedWalkEnd end =
            ShadedWalkAvx2<kClip>(walk, fb, texels, (us.value - a) * dir, us.error, us.add, us.sub, g, from, clip);
        lineEnd = walk.End(from, major, end.minorSteps);
        lineEnd.gouraud = end.gouraud;
        lineEnd.texel = (u32(a + end.index * dir) << shrinkShift) | shrinkBit;
        lineEnd.endCodes = countBase + (end.texel >> kTexelEndShift);
        return end.any;
    }
#endif
    FastStepper index;
    index.From(us, major);
    index.value = (us.value - a) * dir;
    index.step = 1;

    if constexpr (kShaded || kClip) {
        // The index stepper as a texel pointer: q + 1 texels a pixel, one
        // back while the error stays negative.
        // Pointer-wide, so that the error's sign spread moves the pointer.
        const iptr q1 = index.q + 1, r = index.r, sub = index.sub;
        const u32* at = texels + index.value;
        iptr e = index.error;
        u32* out = seq;
        u32* const end = seq + major + 1;
        u32 t = *at;
        auto gather = [&](auto mayStop) __attribute__((always_inline)) {
            for (;;) {
                *out = t;
                if (decltype(mayStop)::value && (t & kTexelStop)) [[unlikely]]
                    break;
                if (++out == end) break;
                e += r;
                const iptr still = e >> (8 * sizeof(iptr) - 1);
                at += q1 + still;
                e -= sub & ~still;
                t = *at;
            }
        };
        // A row whose texels are all drawn holds no stop.
        if (cache.allDrawn)
            gather(std::false_type{});
        else
            gather(std::true_type{});
        const i32 p = i32(out - seq);
        const i32 reached = i32(at - texels);
        return finish(p, (u32(a + reached * dir) << shrinkShift) | shrinkBit, countBase + (t >> kTexelEndShift),
                      cache.allDrawn);
    }

#if defined(__SSE2__)
    // A row left to right whose texels hold no stop (a shrunk line has none;
    // otherwise the end codes, counted cumulatively, never reach two).
    if (kStraight && !kShaded && useAvx2 && majorStep == 1 && major >= 1 && us.add < 2 * us.sub &&
        (shrink || (texels[n - 1] >> kTexelEndShift) < 2)) {
        const StraightRowEnd end =
            StraightRowAvx2(fb + 2 * (pos + 1), major, texels, index.value, index.error, us.add, us.sub);
        lineEnd = walk.End(from, major, 0);
        lineEnd.gouraud = Color555(0);
        lineEnd.texel = (u32(a + end.index * dir) << shrinkShift) | shrinkBit;
        lineEnd.endCodes = countBase + (end.texel >> kTexelEndShift);
        return true;
    }
#endif
    // The pixel's byte address, kept as an integer: one major step before the
    // first pixel it may lie outside the framebuffer.
    const iptr majorBytes = 2 * iptr(majorStep), minorBytes = 2 * iptr(minorStep), extraBytes = 2 * iptr(extraStep);
    uptr at = uptr(fb) + uptr(2 * iptr(pos));
    // The index stepper as a texel pointer, as in the gather above.
    const i32 q1 = index.q + 1, r = index.r, sub = index.sub;
    const u32* tp = texels + index.value;
    i32 e = index.error, p = 0;
    u32 texel = *tp;
    const i32 errorStart = error;
    auto draw = [&](auto allDrawn) __attribute__((always_inline)) {
        constexpr bool kAll = decltype(allDrawn)::value;
        for (;;) {
            at += uptr(majorBytes);
            i32 stepped = 0;
            if (!kStraight) {
                error -= twoMinor;
                stepped = -i32(error < 0);
                at += uptr(minorBytes & iptr(stepped));
                error += twoMajor & stepped;
            }
            if (!kAll && (texel & kTexelStop)) [[unlikely]]
                break;  // stopped at the second end code
            const bool drawn = kAll || (texel & kTexelDrawn);
            const u16 value = u16((texel << 8) | ((texel >> 8) & 0xFF));  // in memory order
            const uptr dst = drawn ? at : uptr(scratch);
            std::memcpy(reinterpret_cast<u8*>(dst), &value, 2);
            if (!kStraight) {
                // The extra dot; without a minor step the pixel itself again.
                const uptr off = drawn ? uptr(extraBytes & iptr(stepped)) : 0;
                std::memcpy(reinterpret_cast<u8*>(dst + off), &value, 2);
            }
            if (++p > major) break;
            e += r;
            const i32 still = e >> 31;
            tp += q1 + still;
            e -= sub & ~still;
            texel = *tp;
        }
    };
    // A row whose texels are all drawn holds no stop and sends no pixel to
    // the scratch word.
    if (cache.allDrawn)
        draw(std::true_type{});
    else
        draw(std::false_type{});
    const i32 lastPixel = std::min(p, major);
    // Each pixel took twoMinor off the error and each minor step added twoMajor.
    minorSteps = kStraight || twoMajor == 0 ? 0 : (error - errorStart + (lastPixel + 1) * twoMinor) / twoMajor;
    walk.error = error;
    lineEnd = walk.End(from, lastPixel, minorSteps);
    lineEnd.gouraud = kShaded ? g.Color() : Color555(0);
    lineEnd.texel = (u32(a + i32(tp - texels) * dir) << shrinkShift) | shrinkBit;
    lineEnd.endCodes = countBase + (texel >> kTexelEndShift);
    return true;
}

template <bool kShaded, bool kStraight, bool kClip = false>
bool FastTexturedByMode(const u8* vram, u8* fb, i32 width, u32 evenOdd, CoordS32 from, CoordS32 to, const Texture& t,
                        u32 row, Color555 gFrom, Color555 gTo, LineEnd& end, TexelRow& cache, SystemClip clip = {}) {
    switch ((t.mode >> 3) & 7) {
        case 0:
            return FastTexturedLine<0, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        case 1:
            return FastTexturedLine<1, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        case 2:
            return FastTexturedLine<2, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        case 3:
            return FastTexturedLine<3, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        case 4:
            return FastTexturedLine<4, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        case 5:
            return FastTexturedLine<5, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
        default:
            return FastTexturedLine<6, kShaded, kStraight, kClip>(vram, fb, width, evenOdd, from, to, t, row, gFrom,
                                                                  gTo, end, cache, clip);
    }
}

// A fast textured line of one colour mode, chosen once per shape.
using FastTexturedFn = bool (*)(const u8*, u8*, i32, u32, CoordS32, CoordS32, const Texture&, u32, Color555, Color555,
                                LineEnd&, TexelRow&, SystemClip);

template <bool kShaded, bool kStraight>
FastTexturedFn FastTexturedFor(u16 mode) {
    static constexpr FastTexturedFn kByMode[8] = {
        FastTexturedLine<0, kShaded, kStraight>, FastTexturedLine<1, kShaded, kStraight>,
        FastTexturedLine<2, kShaded, kStraight>, FastTexturedLine<3, kShaded, kStraight>,
        FastTexturedLine<4, kShaded, kStraight>, FastTexturedLine<5, kShaded, kStraight>,
        FastTexturedLine<6, kShaded, kStraight>, FastTexturedLine<6, kShaded, kStraight>};
    return kByMode[(mode >> 3) & 7];
}

}  // namespace

bool Raster::RasterLine(CoordS32 from, CoordS32 to, u16 mode, u16 color, Color555 gouraudFrom, Color555 gouraudTo,
                        bool antiAlias) {
    const CoordS32 ends[2] = {from, to};
    const bool plainWalk = PlainWalk(from, to);
    if (plainWalk && Rejected(ends, state_.systemClip)) return false;
    const bool shaded = mode & 4;
    if (PlainSink::Applies(regs_, mode) && !generalPath) {
        const InsideSink sink(target_, regs_, interlaceMode_, state_, mode);
        const bool inside = plainWalk && InsideSink::Holds(sink, from, to);
        if (inside && FastFits(from, to, regs_.width)) {
            const i32 width = i32(regs_.width);
            const bool negativeMajor =
                std::abs(to.x - from.x) >= std::abs(to.y - from.y) ? to.x < from.x : to.y < from.y;
            if (antiAlias)
                shaded ? FastLine<true, true>(target_, width, from, to, color, gouraudFrom, gouraudTo, false, lineEnd)
                       : FastLine<false, true>(target_, width, from, to, color, gouraudFrom, gouraudTo, false, lineEnd);
            else
                shaded ? FastLine<true, false>(target_, width, from, to, color, gouraudFrom, gouraudTo, negativeMajor,
                                               lineEnd)
                       : FastLine<false, false>(target_, width, from, to, color, gouraudFrom, gouraudTo, negativeMajor,
                                                lineEnd);
            return true;
        }
        if (inside)
            return shaded
                       ? DrawLine<InsideSink, true>(sink, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd)
                       : DrawLine<InsideSink, false>(sink, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd);
        const PlainSink& plain = sink;
        return shaded ? DrawLine<PlainSink, true>(plain, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd)
                      : DrawLine<PlainSink, false>(plain, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd);
    }
    if (HalfRowSink::Applies(regs_, mode) && !generalPath) {
        const HalfRowInsideSink sink(target_, regs_, interlaceMode_, state_, mode);
        const Color555 gf = gouraudFrom, gt = gouraudTo;
        if (plainWalk && HalfRowSink::Holds(sink, from, to))
            return shaded ? DrawLine<HalfRowInsideSink, true>(sink, from, to, color, gf, gt, antiAlias, lineEnd)
                          : DrawLine<HalfRowInsideSink, false>(sink, from, to, color, gf, gt, antiAlias, lineEnd);
        const HalfRowSink& half = sink;
        return shaded ? DrawLine<HalfRowSink, true>(half, from, to, color, gf, gt, antiAlias, lineEnd)
                      : DrawLine<HalfRowSink, false>(half, from, to, color, gf, gt, antiAlias, lineEnd);
    }
    const PixelSink sink(target_, regs_, interlaceMode_, state_, mode);
    return shaded ? DrawLine<PixelSink, true>(sink, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd)
                  : DrawLine<PixelSink, false>(sink, from, to, color, gouraudFrom, gouraudTo, antiAlias, lineEnd);
}

bool Raster::RasterTexturedLine(CoordS32 from, CoordS32 to, const Texture& texture, u32 row, Color555 gouraudFrom,
                                Color555 gouraudTo) {
    const CoordS32 ends[2] = {from, to};
    const bool plainWalk = PlainWalk(from, to);
    if (plainWalk && Rejected(ends, state_.systemClip)) return false;
    const u16 mode = texture.mode;
    const bool shaded = mode & 4;
    const u32 evenOdd = regs_.evenOdd ? 1 : 0;
    const u8* v = vram_;
    const Texture& t = texture;
    const Color555 gf = gouraudFrom, gt = gouraudTo;
    if (PlainSink::Applies(regs_, mode) && !generalPath) {
        const InsideSink sink(target_, regs_, interlaceMode_, state_, mode);
        const bool inside = plainWalk && InsideSink::Holds(sink, from, to);
        if (inside && FastFits(from, to, regs_.width) && texture.width <= u32(kMaxTexels)) {
            const i32 width = i32(regs_.width);
            const bool straight = from.x == to.x || from.y == to.y;
            TexelRow cache;
            if (shaded)
                straight ? FastTexturedByMode<true, true>(v, target_, width, evenOdd, from, to, t, row, gf, gt, lineEnd,
                                                          cache)
                         : FastTexturedByMode<true, false>(v, target_, width, evenOdd, from, to, t, row, gf, gt,
                                                           lineEnd, cache);
            else
                straight ? FastTexturedByMode<false, true>(v, target_, width, evenOdd, from, to, t, row, gf, gt,
                                                           lineEnd, cache)
                         : FastTexturedByMode<false, false>(v, target_, width, evenOdd, from, to, t, row, gf, gt,
                                                            lineEnd, cache);
            return true;
        }
        if (inside)
            return shaded ? TexturedBySink<InsideSink, true>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd)
                          : TexturedBySink<InsideSink, false>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd);
        const SystemClip clip = state_.systemClip;
        if (plainWalk && FastFits({0, 0}, {clip.x, clip.y}, regs_.width) && texture.width <= u32(kMaxTexels)) {
            // Partly outside the clip: the fast passes with the clip applied.
            const i32 width = i32(regs_.width);
            TexelRow cache;
            return shaded ? FastTexturedByMode<true, false, true>(v, target_, width, evenOdd, from, to, t, row, gf, gt,
                                                                  lineEnd, cache, clip)
                          : FastTexturedByMode<false, false, true>(v, target_, width, evenOdd, from, to, t, row, gf, gt,
                                                                   lineEnd, cache, clip);
        }
        const PlainSink& plain = sink;
        return shaded ? TexturedBySink<PlainSink, true>(v, plain, evenOdd, from, to, t, row, gf, gt, lineEnd)
                      : TexturedBySink<PlainSink, false>(v, plain, evenOdd, from, to, t, row, gf, gt, lineEnd);
    }
    if (HalfRowSink::Applies(regs_, mode) && !generalPath) {
        const HalfRowInsideSink sink(target_, regs_, interlaceMode_, state_, mode);
        if (plainWalk && HalfRowSink::Holds(sink, from, to))
            return shaded
                       ? TexturedBySink<HalfRowInsideSink, true>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd)
                       : TexturedBySink<HalfRowInsideSink, false>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd);
        const HalfRowSink& half = sink;
        return shaded ? TexturedBySink<HalfRowSink, true>(v, half, evenOdd, from, to, t, row, gf, gt, lineEnd)
                      : TexturedBySink<HalfRowSink, false>(v, half, evenOdd, from, to, t, row, gf, gt, lineEnd);
    }
    const PixelSink sink(target_, regs_, interlaceMode_, state_, mode);
    return shaded ? TexturedBySink<PixelSink, true>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd)
                  : TexturedBySink<PixelSink, false>(v, sink, evenOdd, from, to, t, row, gf, gt, lineEnd);
}

namespace {

// One edge of a quad: its point moves on the lines whose error term says so.
struct Edge {
    i32 x, y, xs, ys;
    i32 adx, ady, length;
    i32 moveBelow;  // the point stays while E < -moveBelow
    i32 xAt, yAt;   // ex, ey thresholds
    i32 e, ex, ey;
    Gouraud g;
    i32 moves = 0;  // the point's moves so far (plain steps)

    void Start(CoordS32 from, CoordS32 to, i32 count, bool shaded, Color555 gFrom, Color555 gTo) {
        const i32 dx = SignExtend13(u32(to.x - from.x)), dy = SignExtend13(u32(to.y - from.y));
        x = from.x;
        y = from.y;
        xs = dx < 0 ? -1 : 1;
        ys = dy < 0 ? -1 : 1;
        adx = std::abs(dx);
        ady = std::abs(dy);
        length = std::max(adx, ady);
        const bool yMajor = ady > adx;
        moveBelow = (yMajor ? dy < 0 : dx < 0) ? 1 : 0;
        xAt = dy < 0 ? -1 : 0;
        yAt = dx < 0 ? -1 : 0;
        e = SignExtend13(u32(-count - 1));
        ex = ey = SignExtend13(u32(-length - 1));
        if (shaded) g.Start(gFrom, gTo, length);
    }

    // kPlain: the quad spans at most kPlainSpan, so no error term leaves 13
    // bits (each stays within twice the longest edge) and the wrap can be
    // left out.
    template <bool kPlain>
    RASTER_INLINE void Step(i32 count, bool shaded) {
        auto wrap = [](i32 v) { return kPlain ? v : SignExtend13(u32(v)); };
        e = wrap(e + 2 * length);
        if (e < -moveBelow) return;
        e = wrap(e - 2 * count);
        ex = wrap(ex + 2 * adx);
        if (ex >= xAt) {
            ex = wrap(ex - 2 * length);
            x += xs;
        }
        ey = wrap(ey + 2 * ady);
        if (ey >= yAt) {
            ey = wrap(ey - 2 * length);
            y += ys;
        }
        // The moves index the colours of ShadeTable; without it the
        // steppers take the colour (shaded: step them).
        ++moves;
        if (shaded) g.Next();
    }

    // The colour after each of the point's moves 0..length into out (room
    // for length + 4). The steppers never pass their far ends, so each
    // lane's count of moves is exact as in ShadeLine; a settled stepper
    // gives the same counts as one just begun.
    void ShadeTable(Color555* out) const {
#if defined(__SSE2__)
        GouraudLanes r(g.r), gg(g.g), b(g.b);
        for (i32 k = 0; k <= length; k += 4) {
            const __m128i c =
                _mm_or_si128(_mm_or_si128(r.Next(), _mm_slli_epi32(gg.Next(), 5)), _mm_slli_epi32(b.Next(), 10));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(c, c));
        }
#else
        Gouraud c = g;
        for (i32 k = 0; k <= length; ++k) {
            out[k] = c.Color();
            c.Next();
        }
#endif
    }
};

// Quads no wider or taller than this walk their edges and lines without any
// 13-bit wrap, so every pixel of a line lies in the box of its two ends and
// each edge point stays between its two corners.
constexpr i32 kPlainSpan = 1024;
// Room left around the remaining edges for the rounding of their points.
constexpr i32 kEdgeSlack = 2;

}  // namespace

void Raster::RasterQuad(const Command& command, CoordS32 a, CoordS32 b, CoordS32 c, CoordS32 d, bool textured) {
    const CoordS32 corners[4] = {a, b, c, d};
    const SystemClip& sys = state_.systemClip;
    const u16* w = command.words;
    const u16 mode = w[kCmdPmod];
    const bool shaded = mode & 4;
    Color555 colors[4] = {};
    if (shaded) {
        for (u32 i = 0; i < 4; ++i) colors[i] = Load16(vram_, (u32(w[kCmdGrda]) * 8 + i * 2) & 0x7FFFE);
    }

    const i32 lengthL = std::max(std::abs(SignExtend13(u32(d.x - a.x))), std::abs(SignExtend13(u32(d.y - a.y))));
    const i32 lengthR = std::max(std::abs(SignExtend13(u32(c.x - b.x))), std::abs(SignExtend13(u32(c.y - b.y))));
    const i32 count = std::max(lengthL, lengthR) & 0xFFF;
    Edge left, right;
    left.Start(a, d, count, shaded, colors[0], colors[3]);
    right.Start(b, c, count, shaded, colors[1], colors[2]);

    Texture texture;
    Stepper rows;
    const u32 charWidth = ((w[kCmdSize] >> 8) & 0x3F) * 8;
    const bool rowStep = textured && charWidth != 0;
    if (textured) {
        const u32 colorMode = (mode >> 3) & 7;
        texture.address = (u32(w[kCmdSrca]) * 8) & (colorMode == 5 ? ~0xFu : ~0u);
        texture.width = charWidth;
        texture.mode = mode;
        texture.color = w[kCmdColr];
        texture.flipH = w[kCmdCtrl] & 0x10;
        if (rowStep) {
            const i32 h = w[kCmdSize] & 0xFF;
            if (w[kCmdCtrl] & 0x20)
                rows.Start(h - 1, 0, count);
            else
                rows.Start(0, h - 1, count);
        }
    }

    // The quad ends early once no later line can reach the drawn window: the
    // lines to come lie in the box of the remaining edges.
    i32 minX = a.x, maxX = a.x, minY = a.y, maxY = a.y;
    for (const CoordS32& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Rejection and the early end hold only where nothing wraps.
    const bool mayEnd = maxX - minX <= kPlainSpan && maxY - minY <= kPlainSpan;
    if (mayEnd && Rejected(corners, sys)) return;
    i32 wx1 = 0, wy1 = 0, wx2 = sys.x, wy2 = sys.y;
    if ((mode & 0x600) == 0x400) {
        wx1 = std::max<i32>(wx1, state_.userClip.x1);
        wy1 = std::max<i32>(wy1, state_.userClip.y1);
        wx2 = std::min<i32>(wx2, state_.userClip.x2);
        wy2 = std::min<i32>(wy2, state_.userClip.y2);
    }

    // Lines of a quad this small walk plainly (no 13-bit wrap); with plain
    // pixel writes and a clip window that fits the framebuffer unwrapped, a
    // line with both ends inside the clip goes straight to the fast lines.
    const SystemClip clip = sys;
    const bool fastLines = mayEnd && !generalPath && PlainSink::Applies(regs_, mode) &&
                           FastFits({0, 0}, {clip.x, clip.y}, regs_.width) &&
                           (!textured || texture.width <= u32(kMaxTexels));
    const i32 fbWidth = i32(regs_.width);
    const u32 evenOdd = regs_.evenOdd ? 1 : 0;
    auto inside = [&](CoordS32 p) { return u32(p.x) <= clip.x && u32(p.y) <= clip.y; };
    // The edge points of such a quad stay in the box of its corners: with
    // that box inside the clip, so is every line's pair of ends.
    const bool allInside = inside({minX, minY}) && inside({maxX, maxY});
    TexelRow texels;
    // The textured lines' colour mode and shading are the quad's.
    const FastTexturedFn straightLine =
        shaded ? FastTexturedFor<true, true>(mode) : FastTexturedFor<false, true>(mode);
    const FastTexturedFn slantLine = shaded ? FastTexturedFor<true, false>(mode) : FastTexturedFor<false, false>(mode);

    // A plain quad's edge colours by the edges' moves (the general path
    // steps them, the reference for these tables).
    Color555 shadesL[kPlainSpan + 4], shadesR[kPlainSpan + 4];
    const bool shadeTable = mayEnd && shaded && !generalPath;
    if (shadeTable) {
        left.ShadeTable(shadesL);
        right.ShadeTable(shadesR);
    }
    // A plain quad's texel rows by line, counted four lines at a time as the
    // edge colours are (the row stepper never passes its far end either).
    // A height of 0 steps between -1 and 0: signed.
    i16 rowAt[kPlainSpan + 4];
    bool rowTable = false;
#if defined(__SSE2__)
    if (rowStep && mayEnd && !generalPath) {
        GouraudLanes lanes(rows);
        for (i32 k = 0; k <= count; k += 4) {
            const __m128i v = lanes.Next();
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rowAt + k), _mm_packs_epi32(v, v));
        }
        rowTable = true;
    }
#endif
    for (i32 i = 0; i <= count; ++i) {
        const CoordS32 from{left.x, left.y}, to{right.x, right.y};
        const u32 row = rowTable ? u32(i32(rowAt[i])) : rowStep ? u32(rows.value) : 0;
        const Color555 gFrom = !shaded ? Color555(0) : shadeTable ? shadesL[left.moves] : left.g.Color();
        const Color555 gTo = !shaded ? Color555(0) : shadeTable ? shadesR[right.moves] : right.g.Color();
        bool touched = true;
        if (fastLines && (allInside || (inside(from) && inside(to)))) {
            if (!textured)
                shaded ? FastLine<true, true>(target_, fbWidth, from, to, w[kCmdColr], gFrom, gTo, false, lineEnd)
                       : FastLine<false, true>(target_, fbWidth, from, to, w[kCmdColr], gFrom, gTo, false, lineEnd);
            else
                (from.y == to.y || from.x == to.x ? straightLine : slantLine)(
                    vram_, target_, fbWidth, evenOdd, from, to, texture, row, gFrom, gTo, lineEnd, texels, clip);
        } else {
            touched = textured ? RasterTexturedLine(from, to, texture, row, gFrom, gTo)
                               : RasterLine(from, to, mode, w[kCmdColr], gFrom, gTo, true);
        }
        if (!touched && mayEnd) {
            const i32 lo_x = std::min({left.x, right.x, c.x, d.x}) - kEdgeSlack;
            const i32 hi_x = std::max({left.x, right.x, c.x, d.x}) + kEdgeSlack;
            const i32 lo_y = std::min({left.y, right.y, c.y, d.y}) - kEdgeSlack;
            const i32 hi_y = std::max({left.y, right.y, c.y, d.y}) + kEdgeSlack;
            if (hi_x < wx1 || lo_x > wx2 || hi_y < wy1 || lo_y > wy2) break;
        }
        if (mayEnd) {
            left.Step<true>(count, shaded && !shadeTable);
            right.Step<true>(count, shaded && !shadeTable);
        } else {
            left.Step<false>(count, shaded);
            right.Step<false>(count, shaded);
        }
        if (rowStep && !rowTable) rows.Next();
    }
}

void Raster::RasterCommand(const Command& command) {
    const u16* w = command.words;
    const u32 type = w[kCmdCtrl] & 0xF;
    const CoordS32 origin = state_.localOrigin;
    auto vertex = [&](u32 xi) { return CoordS32{SignExtend13(w[xi]) + origin.x, SignExtend13(w[xi + 1]) + origin.y}; };
    switch (type) {
        case 0: {
            const CoordS32 p = vertex(kCmdXA);
            i32 width = ((w[kCmdSize] >> 8) & 0x3F) * 8, height = w[kCmdSize] & 0xFF;
            if (!width) width = 1;
            if (!height) height = 1;
            const i32 x1 = p.x + width - 1, y1 = p.y + height - 1;
            RasterQuad(command, p, {x1, p.y}, {x1, y1}, {p.x, y1}, true);
            break;
        }
        case 1: {
            const CoordS32 p = vertex(kCmdXA);
            auto span = [&](u32 zoom, i32 at, i32 size, i32 other, i32& lo, i32& hi) {
                switch (zoom) {
                    case 0: lo = at, hi = other; break;
                    case 1: lo = at, hi = at + size; break;
                    case 2: lo = at - (size >> 1), hi = at + ((size + 1) >> 1); break;
                    default: lo = at - size, hi = at; break;
                }
            };
            i32 x0, x1, y0, y1;
            span((w[kCmdCtrl] >> 8) & 3, p.x, SignExtend13(w[kCmdXB]), SignExtend13(w[kCmdXC]) + origin.x, x0, x1);
            span((w[kCmdCtrl] >> 10) & 3, p.y, SignExtend13(w[kCmdYB]), SignExtend13(w[kCmdYC]) + origin.y, y0, y1);
            RasterQuad(command, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, true);
            break;
        }
        case 2:
        case 3:
        case 4: RasterQuad(command, vertex(kCmdXA), vertex(kCmdXB), vertex(kCmdXC), vertex(kCmdXD), type != 4); break;
        case 5:
        case 6:
        case 7: {
            Color555 g[4];
            for (u32 i = 0; i < 4; ++i) g[i] = Load16(vram_, (u32(w[kCmdGrda]) * 8 + i * 2) & 0x7FFFE);
            const u16 mode = w[kCmdPmod], color = w[kCmdColr];
            if (type == 6) {
                RasterLine(vertex(kCmdXA), vertex(kCmdXB), mode, color, g[0], g[1], false);
                break;
            }
            const CoordS32 v[4] = {vertex(kCmdXA), vertex(kCmdXB), vertex(kCmdXC), vertex(kCmdXD)};
            bool plain = true;
            for (u32 i = 0; i < 4; ++i) plain &= PlainWalk(v[i], v[(i + 1) & 3]);
            if (plain && Rejected(v, state_.systemClip)) break;
            for (u32 i = 0; i < 4; ++i) RasterLine(v[i], v[(i + 1) & 3], mode, color, g[i], g[(i + 1) & 3], false);
            break;
        }
        case 8:
        case 11: state_.userClip = {w[kCmdXA], w[kCmdYA], w[kCmdXC], w[kCmdYC]}; break;
        case 9: state_.systemClip = {w[kCmdXC], w[kCmdYC]}; break;
        case 10: state_.localOrigin = {SignExtend13(w[kCmdXA]), SignExtend13(w[kCmdYA])}; break;
        default: break;
    }
}

u64 RasterErase(u8* framebuffer, const Vdp1Regs& regs, const EraseLatch& latch, u8 interlaceMode, u8 horizontalRes,
                u32 displayHeight, u64 budget) {
    const u32 limit = (horizontalRes & 1) ? 428 : 400;
    const u32 x1 = std::min<u32>(latch.x1, limit), x3 = std::min<u32>(latch.x3, limit);
    // In double density the area's lines are field lines. Pixels drawn with
    // DIE land on row y >> 1, so the area's own rows are erased; otherwise
    // every line is two framebuffer rows apart.
    const bool doubleDensity = interlaceMode == 3;
    const u32 h = doubleDensity ? displayHeight >> 1 : displayHeight;
    const u32 shift = doubleDensity && !regs.doubleInterlace ? 1 : 0;
    const u32 y1 = std::min<u32>(latch.y1, h) << shift, y3 = std::min<u32>(latch.y3, h) << shift;
    const u8 hi = u8(latch.color >> 8), lo = u8(latch.color);
    const u8 pattern[8] = {hi, lo, hi, lo, hi, lo, hi, lo};
    const bool limited = budget != 0;
    if (!limited) {
        // The whole area: each row is one run of words (wrapped by the mask).
        u64 written = 0;
        for (u32 row = y1; row <= y3; ++row) {
            const u32 base = row << regs.eraseShift;
            const u32 start = ((base + x1) * 2) & (kFramebufferMask - 1);
            if (x3 > x1 && u64(start) + 2 * u64(x3 - x1) <= kFramebufferMask + 1) {
                // A run that does not wrap: sixteen, then four words at a time
                // through one pointer.
                u8* p = framebuffer + start;
                const u32 words = x3 - x1;
                u32 i = 0;
#if defined(__SSE2__)
                const __m128i pattern16 = _mm_set1_epi16(i16((lo << 8) | hi));
                for (; i + 16 <= words; i += 16) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), pattern16);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i + 16), pattern16);
                }
#endif
                for (; i + 4 <= words; i += 4) std::memcpy(p + 2 * i, pattern, 8);
                for (; i < words; ++i) {
                    p[2 * i] = hi;
                    p[2 * i + 1] = lo;
                }
            } else {
                for (u32 x = x1; x < x3; ++x) {
                    u8* p = framebuffer + (((base + x) * 2) & (kFramebufferMask - 1));
                    p[0] = hi;
                    p[1] = lo;
                }
            }
            written += x3 > x1 ? x3 - x1 : 0;
        }
        return written;
    }
    u64 left = budget;
    u64 written = 0;
    for (u32 row = y1; row <= y3; ++row) {
        for (u32 x = x1; x < x3; ++x) {
            u8* p = framebuffer + ((((row << regs.eraseShift) + x) * 2) & (kFramebufferMask - 1));
            p[0] = hi;
            p[1] = lo;
            ++written;
            if (limited) {
                if (left == 0) return written;
                --left;
            }
        }
    }
    return written;
}

}  // namespace morvane::video
