// The fast lines against the general per-pixel path (Raster::generalPath):
// the same framebuffer, result and stepper end state over random lines,
// textures and shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "raster_fixture.h"
#include "tests/video/vector_paths.h"

namespace morvane::video::test {
namespace {

// Character data rich in end codes, transparent texels and MSB-clear words.
void FillVram(RasterRig& rig, std::mt19937& rng) {
    const u8 special[] = {0x00, 0xFF, 0x0F, 0xF0, 0x7F, 0x80, 0x11};
    for (u8& b : rig.vram) b = rng() % 4 == 0 ? special[rng() % 7] : u8(rng());
}

CoordS32 Point(std::mt19937& rng, const SystemClip& clip) {
    // Mostly inside the clip, sometimes on or past its edges.
    const int spread = rng() % 8 == 0 ? 40 : 0;
    std::uniform_int_distribution<int> x(-spread, clip.x + spread), y(-spread, clip.y + spread);
    return {x(rng), y(rng)};
}

// Double-interlace drawing one time in three, double density or not, either
// field; from its own generator so the other draws stay as they were.
void RandomInterlace(RasterRig& fast, RasterRig& general, std::mt19937& rng) {
    const bool on = rng() % 3 == 0;
    fast.regs.doubleInterlace = general.regs.doubleInterlace = on;
    fast.regs.drawInterlaceLine = general.regs.drawInterlaceLine = rng() & 1;
    fast.interlaceMode = general.interlaceMode = rng() % 2 ? 3 : 0;
}

void ExpectSameEnd(const LineEnd& a, const LineEnd& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.gouraud, b.gouraud);
    EXPECT_EQ(a.texel, b.texel);
    EXPECT_EQ(a.endCodes, b.endCodes);
}

// One textured line drawn by the fast path on `fast` and by the general path
// on `general`: the same answer, the same framebuffer, and the same line end
// where the line was drawn (or always, with `endAlways`).
void ExpectSameTexturedLine(RasterRig& fast, RasterRig& general, CoordS32 a, CoordS32 b, const Texture& t, u32 row,
                            u16 g0, u16 g1, bool endAlways = false) {
    Raster f = fast.Make();
    Raster g = general.Make();
    g.generalPath = true;
    const bool got = f.RasterTexturedLine(a, b, t, row, g0, g1);
    const bool want = g.RasterTexturedLine(a, b, t, row, g0, g1);
    ASSERT_EQ(got, want);
    if (want || endAlways) ExpectSameEnd(f.lineEnd, g.lineEnd);
    ASSERT_EQ(std::memcmp(fast.fb.data(), general.fb.data(), fast.fb.size()), 0);
}

TEST(RasterFastPathTest, TexturedLinesEqualTheGeneralPath) {
    std::mt19937 rng(2024), interlace(2025);
    RasterRig fast, general;
    FillVram(fast, rng);
    general.vram = fast.vram;
    ForEachVectorPath([&] {
        for (int i = 0; i < 6000; ++i) {
            const bool wide = rng() % 4 == 0;
            fast.regs.width = general.regs.width = wide ? 1024 : 512;
            fast.state.systemClip = general.state.systemClip = {u16(rng() % 2 ? 319 : 511), u16(rng() % 2 ? 223 : 255)};
            fast.regs.evenOdd = general.regs.evenOdd = rng() & 1;
            RandomInterlace(fast, general, interlace);
            Texture t;
            t.address = rng() & 0x7FFFF;
            t.width = rng() % 8 == 0 ? 0 : (1 + rng() % 63) * 8;
            if (rng() % 4 == 0) t.width = 8 + 8 * (rng() % 4);
            // Colour modes 0-7, shading, SPD, end codes off, high-speed shrink; plain pixel writes.
            t.mode = u16((rng() & 0x38) | (rng() & 4) | (rng() & 0x40) | (rng() % 4 == 0 ? 0x80 : 0) |
                         (rng() % 3 == 0 ? 0x1000 : 0));
            t.color = u16(rng());
            t.flipH = rng() & 1;
            const u32 row = rng() % 300;
            const CoordS32 a = Point(rng, fast.state.systemClip);
            // Short lines shrink and skip texels, long ones stretch them.
            const int reach = rng() % 3 == 0 ? 8 : 300;
            CoordS32 b = rng() % 2 ? Point(rng, fast.state.systemClip)
                                   : CoordS32{a.x + int(rng() % (2 * reach + 1)) - reach,
                                              rng() % 3 ? a.y : a.y + int(rng() % 9) - 4};
            if (rng() % 4 == 0) {
                // As long as the texture is wide: one texel per pixel.
                const int major = t.width ? int(t.width) - 1 : 0;
                const int minor = int(rng() % (major + 1)) * (rng() % 2 ? 1 : -1);
                const int sign = rng() % 2 ? 1 : -1;
                b = rng() % 2 ? CoordS32{a.x + sign * major, a.y + minor} : CoordS32{a.x + minor, a.y + sign * major};
            }
            const u16 g0 = u16(rng()), g1 = u16(rng());
            SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " - " << b.x << "," << b.y << " mode "
                                            << t.mode << " width " << t.width << " flip " << t.flipH);
            ExpectSameTexturedLine(fast, general, a, b, t, row, g0, g1);
            if (HasFailure()) return;
        }
    });
}

// Rows of sprites drawn left to right, one texel a pixel, in the 4- and
// 8-bit modes: the fast lines take them eight pixels at a time up to the
// first end code.
TEST(RasterFastPathTest, SpriteRowsEqualTheGeneralPath) {
    std::mt19937 rng(41);
    RasterRig fast, general;
    FillVram(fast, rng);
    general.vram = fast.vram;
    const u16 colorModes[] = {0 << 3, 2 << 3, 3 << 3, 4 << 3};
    for (int i = 0; i < 3000; ++i) {
        Texture t;
        t.address = rng() & 0x7FFFF;
        t.width = 8 * (1 + rng() % 8);
        // Shading one time in four; SPD and end codes off at random.
        t.mode = u16(colorModes[rng() % 4] | (rng() % 4 == 0 ? 4 : 0) | (rng() & 0x40) | (rng() % 3 == 0 ? 0x80 : 0));
        t.color = u16(rng());
        t.flipH = rng() % 4 == 0;
        const u32 row = rng() % 64;
        const CoordS32 a{int(rng() % 200), int(rng() % 200)}, b{a.x + int(t.width) - 1, a.y};
        SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " width " << t.width << " mode " << t.mode
                                        << " address " << t.address);
        const u16 g0 = u16(rng()), g1 = u16(rng());
        ExpectSameTexturedLine(fast, general, a, b, t, row, g0, g1, true);
        if (HasFailure()) return;
    }
}

// Short lines round each corner of the system clip, so that some touch it
// by an extra dot alone: the fast passes clip them as the general path does.
TEST(RasterFastPathTest, TexturedLinesRoundTheClipCornersEqualTheGeneralPath) {
    std::mt19937 rng(31);
    RasterRig fast, general;
    FillVram(fast, rng);
    general.vram = fast.vram;
    const SystemClip clip{319, 223};
    const CoordS32 corners[4] = {{0, 0}, {clip.x, 0}, {0, clip.y}, {clip.x, clip.y}};
    std::uniform_int_distribution<int> near(-6, 6);
    for (int i = 0; i < 4000; ++i) {
        const CoordS32 c = corners[i % 4];
        const CoordS32 a{c.x + near(rng), c.y + near(rng)}, b{c.x + near(rng), c.y + near(rng)};
        Texture t;
        t.address = rng() & 0x7FFFF;
        t.width = 8 * (1 + rng() % 4);
        t.mode = u16((rng() & 0x38) | (rng() & 4) | (rng() & 0x40) | (rng() % 4 == 0 ? 0x80 : 0));
        t.color = u16(rng());
        t.flipH = rng() & 1;
        const u32 row = rng() % 8;
        const u16 g0 = u16(rng()), g1 = u16(rng());
        SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " - " << b.x << "," << b.y << " mode "
                                        << t.mode);
        fast.state.systemClip = general.state.systemClip = clip;
        ExpectSameTexturedLine(fast, general, a, b, t, row, g0, g1);
        if (HasFailure()) return;
    }
}

TEST(RasterFastPathTest, LinesEqualTheGeneralPath) {
    std::mt19937 rng(77), interlace(78);
    RasterRig fast, general;
    for (int i = 0; i < 6000; ++i) {
        fast.regs.width = general.regs.width = rng() % 4 == 0 ? 1024 : 512;
        RandomInterlace(fast, general, interlace);
        const CoordS32 a = Point(rng, fast.state.systemClip), b = Point(rng, fast.state.systemClip);
        const u16 mode = u16(rng() & 4);
        const u16 color = u16(rng()), g0 = u16(rng()), g1 = u16(rng());
        const bool antiAlias = rng() & 1;
        SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " - " << b.x << "," << b.y);
        Raster f = fast.Make();
        Raster g = general.Make();
        g.generalPath = true;
        ASSERT_EQ(f.RasterLine(a, b, mode, color, g0, g1, antiAlias),
                  g.RasterLine(a, b, mode, color, g0, g1, antiAlias));
        ExpectSameEnd(f.lineEnd, g.lineEnd);
        ASSERT_EQ(std::memcmp(fast.fb.data(), general.fb.data(), fast.fb.size()), 0);
        if (HasFailure()) return;
    }
}

// Whole shapes: sprites of every kind, turned and mirrored, with Gouraud.
TEST(RasterFastPathTest, ShapesEqualTheGeneralPath) {
    std::mt19937 rng(5), interlace(6);
    RasterRig fast, general;
    FillVram(fast, rng);
    general.vram = fast.vram;
    std::uniform_int_distribution<int> coord(-60, 380);
    ForEachVectorPath([&] {
        for (int i = 0; i < 1500; ++i) {
            std::vector<i16> xy;
            for (int k = 0; k < 8; ++k) xy.push_back(i16(coord(rng)));
            const u16 type = u16(rng() % 5);
            const u16 pmod =
                u16((rng() & 0x3C) | (rng() & 0x40) | (rng() % 4 == 0 ? 0x80 : 0) | (rng() % 3 == 0 ? 0x1000 : 0));
            // Heights from 0: such a shape steps its texel row to 0xFFFFFFFF.
            const u16 size = u16(((1 + rng() % 8) << 8) | (rng() % 41));
            const Command c = MakeCommand(u16(type | (rng() & 0x30) | (rng() & 0xF00)), pmod, u16(rng()), u16(rng()),
                                          size, xy, u16(rng()));
            RandomInterlace(fast, general, interlace);
            SCOPED_TRACE(testing::Message() << i << ": type " << type << " mode " << pmod);
            fast.Make().RasterCommand(c);
            Raster g = general.Make();
            g.generalPath = true;
            g.RasterCommand(c);
            ASSERT_EQ(std::memcmp(fast.fb.data(), general.fb.data(), fast.fb.size()), 0);
        }
    });
}

// Turned, distorted Gouraud sprites over characters with neither end codes
// nor transparent texels, so that whole rows are drawn: the lines that stretch
// or skip texels take the all-drawn loops, with the vector loops on and off.
TEST(RasterFastPathTest, TurnedShadedSpritesOfDrawnTexelsEqualTheGeneralPath) {
    std::mt19937 rng(12);
    RasterRig fast, general;
    // High nibble 8-14, low nibble 1-14: drawn in every colour mode.
    for (u8& b : fast.vram) b = u8(((8 + rng() % 7) << 4) | (1 + rng() % 14));
    general.vram = fast.vram;
    std::uniform_int_distribution<int> cx(-30, 350), cy(-30, 250), half(1, 40), jitter(-3, 3);
    std::uniform_real_distribution<double> turn(0.0, 6.3);
    ForEachVectorPath([&] {
        for (int i = 0; i < 1500; ++i) {
            const int x = cx(rng), y = cy(rng), h = half(rng);
            const double a = turn(rng), c = std::cos(a), s = std::sin(a);
            std::vector<i16> xy;
            for (const auto& [u, v] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}}) {
                xy.push_back(i16(x + int(u * c - v * s) + jitter(rng)));
                xy.push_back(i16(y + int(u * s + v * c) + jitter(rng)));
            }
            // Any colour mode, Gouraud, SPD, end codes off and high-speed shrink at times.
            const u16 pmod = u16(((rng() % 6) << 3) | 4 | (rng() & 0x40) | (rng() % 4 == 0 ? 0x80 : 0) |
                                 (rng() % 4 == 0 ? 0x1000 : 0));
            const u16 size = u16(((1 + rng() % 8) << 8) | (1 + rng() % 64));
            const Command cmd =
                MakeCommand(u16(2 | (rng() & 0x30)), pmod, u16(rng()), u16(rng()), size, xy, u16(rng()));
            SCOPED_TRACE(testing::Message() << i << ": mode " << pmod << " size " << size);
            fast.Make().RasterCommand(cmd);
            Raster g = general.Make();
            g.generalPath = true;
            g.RasterCommand(cmd);
            ASSERT_EQ(std::memcmp(fast.fb.data(), general.fb.data(), fast.fb.size()), 0);
        }
        // Single shaded lines of such rows, their line ends compared too.
        for (int i = 0; i < 3000; ++i) {
            Texture t;
            t.address = rng() & 0x7FFFF;
            t.width = 8 * (1 + rng() % 8);
            t.mode = u16(((rng() % 6) << 3) | 4 | (rng() & 0x40) | (rng() % 3 == 0 ? 0x1000 : 0));
            t.color = u16(rng());
            t.flipH = rng() & 1;
            const CoordS32 a = Point(rng, fast.state.systemClip);
            const CoordS32 b{a.x + int(rng() % 121) - 60, a.y + int(rng() % 121) - 60};
            SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " - " << b.x << "," << b.y << " mode "
                                            << t.mode << " width " << t.width);
            ExpectSameTexturedLine(fast, general, a, b, t, rng() % 64, u16(rng()), u16(rng()));
            if (HasFailure()) return;
        }
    });
}

// The whole-area erase (runs through one pointer) writes what the word-by-word
// budgeted erase writes when its budget never runs out, wrapping rows included.
TEST(RasterFastPathTest, WholeEraseEqualsTheWordByWordErase) {
    std::mt19937 rng(9);
    for (int i = 0; i < 300; ++i) {
        RasterRig fast, general;
        const u16 tvmr = u16(rng() & 7);
        fast.regs.Write(0, tvmr);
        general.regs.Write(0, tvmr);
        const u16 fbcr = u16(rng() & 8);
        fast.regs.Write(2, fbcr);
        general.regs.Write(2, fbcr);
        const EraseLatch latch{u16(rng()), u16((rng() % 64) * 8), u16(rng() % 512), u16((rng() % 128) * 8),
                               u16(rng() % 512)};
        const u8 lsmd = u8(rng() % 4), hreso = u8(rng() % 8);
        const u32 height = rng() % 2 ? 224 : 480;
        SCOPED_TRACE(testing::Message() << i << ": tvmr " << tvmr << " x " << latch.x1 << "-" << latch.x3 << " y "
                                        << latch.y1 << "-" << latch.y3);
        const u64 a = RasterErase(fast.fb.data(), fast.regs, latch, lsmd, hreso, height, 0);
        const u64 b = RasterErase(general.fb.data(), general.regs, latch, lsmd, hreso, height, ~u64(0));
        ASSERT_EQ(a, b);
        ASSERT_EQ(std::memcmp(fast.fb.data(), general.fb.data(), fast.fb.size()), 0);
    }
}

}  // namespace
}  // namespace morvane::video::test
