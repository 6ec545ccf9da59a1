// The rasterizer's rules checked on framebuffer words, cases worked out by hand.
#include <gtest/gtest.h>

#include <tuple>

#include "raster_fixture.h"

namespace morvane::video::test {
namespace {

TEST(Vdp1RegsTest, TvmrRows) {
    const struct {
        u16 tvmr;
        u32 width, height, shift;
        bool eightBit, rotation, hdtv, vbe;
    } rows[] = {
        {0, 512, 256, 9, false, false, false, false}, {1, 1024, 256, 9, true, false, false, false},
        {2, 512, 256, 9, false, true, false, false},  {3, 512, 512, 8, true, true, false, false},
        {4, 512, 512, 9, false, false, true, false},  {5, 512, 512, 8, true, false, true, false},
        {6, 512, 512, 9, false, true, true, false},   {7, 512, 512, 8, true, true, true, false},
        {8, 512, 256, 9, false, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tvmr);
        Vdp1Regs regs{};
        regs.Write(0, r.tvmr);
        EXPECT_EQ(regs.width, r.width);
        EXPECT_EQ(regs.height, r.height);
        EXPECT_EQ(regs.eraseShift, r.shift);
        EXPECT_EQ(regs.eightBit, r.eightBit);
        EXPECT_EQ(regs.rotation, r.rotation);
        EXPECT_EQ(regs.hdtv, r.hdtv);
        EXPECT_EQ(regs.vblankErase, r.vbe);
    }
}

TEST(Vdp1RegsTest, EraseWindowAndOtherOffsets) {
    Vdp1Regs regs{};
    regs.Write(0x08, u16((0x3F << 9) | 0x1FF) | 0x8000);  // bit 15 of EWLR is not part of x1
    EXPECT_EQ(regs.eraseX1, 504);
    EXPECT_EQ(regs.eraseY1, 0x1FF);
    regs.Write(0x0A, u16((0x7F << 9) | 5));
    EXPECT_EQ(regs.eraseX3, 1016);
    EXPECT_EQ(regs.eraseY3, 5);
    regs.Write(0x06, 0x8123);
    regs.Write(0x22, 0x1F);  // masked with 0x1E: FBCR
    EXPECT_TRUE(regs.frameChange && regs.frameChangeMode && regs.drawInterlaceLine && regs.doubleInterlace &&
                regs.evenOdd);
    const Vdp1Regs before = regs;
    for (u32 offset : {0x04u, 0x0Cu, 0x10u, 0x16u, 0x1Eu}) regs.Write(offset, 0xFFFF);
    EXPECT_EQ(regs.eraseColor, 0x8123);
    auto fields = [](const Vdp1Regs& r) {
        return std::make_tuple(r.vblankErase, r.hdtv, r.rotation, r.eightBit, r.frameChange, r.frameChangeMode,
                               r.drawInterlaceLine, r.doubleInterlace, r.evenOdd, r.width, r.height, r.eraseShift,
                               r.eraseColor, r.eraseX1, r.eraseY1, r.eraseX3, r.eraseY3);
    };
    EXPECT_EQ(fields(before), fields(regs));
}

struct LineCase {
    const char* name;
    CoordS32 from, to;
    bool antiAlias;
    Pixels pixels;
};

TEST(RasterLineTest, PixelSets) {
    const LineCase cases[] = {
        {"x-major", {0, 0}, {5, 2}, false, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        // Reversed, the negative major direction moves the minor step to the mirrored pixel.
        {"reversed", {5, 2}, {0, 0}, false, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"y-major", {0, 0}, {2, 5}, false, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {"negative slope", {0, 5}, {5, 3}, false, {{0, 5}, {1, 5}, {2, 4}, {3, 4}, {4, 3}, {5, 3}}},
        // Extra pixels: (x, y - ystep) when dx and dy share a sign, else (x - xstep, y).
        {"x-major aa", {0, 0}, {5, 2}, true, {{0, 0}, {1, 0}, {2, 1}, {2, 0}, {3, 1}, {4, 2}, {4, 1}, {5, 2}}},
        {"reversed aa", {5, 2}, {0, 0}, true, {{5, 2}, {4, 2}, {3, 1}, {3, 2}, {2, 1}, {1, 0}, {1, 1}, {0, 0}}},
        {"y-major aa", {0, 0}, {2, 5}, true, {{0, 0}, {0, 1}, {1, 2}, {1, 1}, {1, 3}, {2, 4}, {2, 3}, {2, 5}}},
        {"negative slope aa", {0, 5}, {5, 3}, true, {{0, 5}, {1, 5}, {2, 4}, {1, 4}, {3, 4}, {4, 3}, {3, 3}, {5, 3}}},
        {"one point", {7, 7}, {7, 7}, true, {{7, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterRig rig;
        EXPECT_TRUE(rig.Make().RasterLine(c.from, c.to, 0, 0x801F, 0, 0, c.antiAlias));
        EXPECT_EQ(rig.Written(), c.pixels);
    }
}

TEST(RasterLineTest, ResultCountsPixelsNotWrites) {
    RasterRig rig;
    Raster r = rig.Make();
    // Rejections: both x negative, both y negative, beyond the clip.
    EXPECT_FALSE(r.RasterLine({-5, 3}, {-1, 9}, 0, 1, 0, 0, false));
    EXPECT_FALSE(r.RasterLine({3, -5}, {9, -1}, 0, 1, 0, 0, false));
    EXPECT_FALSE(r.RasterLine({320, 3}, {400, 9}, 0, 1, 0, 0, false));
    // Crossing the clip without a pixel inside it.
    EXPECT_FALSE(r.RasterLine({-3, 2}, {2, -3}, 0, 1, 0, 0, false));
    // A mesh line of one odd pixel writes nothing but still reports it.
    EXPECT_TRUE(r.RasterLine({1, 0}, {1, 0}, 0x100, 1, 0, 0, false));
    // Outside the user clip in inside mode.
    rig.state.userClip = {10, 10, 20, 20};
    EXPECT_FALSE(r.RasterLine({0, 0}, {5, 0}, 0x400, 1, 0, 0, false));
    EXPECT_TRUE(r.RasterLine({0, 0}, {5, 0}, 0x600, 1, 0, 0, false));
    EXPECT_EQ(rig.Written(), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
}

TEST(RasterLineTest, GouraudAlongLine) {
    RasterRig rig;
    // Red 0 to 31 over 4 pixels samples 4, 12, 20, 28; a base of 16 passes it unchanged.
    rig.Make().RasterLine({0, 0}, {3, 0}, 4, 16, 0, 31, false);
    EXPECT_EQ(rig.Pixel(0, 0), 4);
    EXPECT_EQ(rig.Pixel(1, 0), 12);
    EXPECT_EQ(rig.Pixel(2, 0), 20);
    EXPECT_EQ(rig.Pixel(3, 0), 28);
    // Clamping at both ends, bit 15 kept: base 0x8000 | (31 << 5) with green +15 and blue -16.
    rig.Make().RasterLine({0, 1}, {0, 1}, 4, u16(0x8000 | (31 << 5) | (3 << 10)), u16((31 << 5)), u16(31 << 5), false);
    EXPECT_EQ(rig.Pixel(0, 1), u16(0x8000 | (31 << 5)));
    // Gouraud bit clear: the colour is written as it is.
    rig.Make().RasterLine({0, 2}, {1, 2}, 0, 16, 0, 31, false);
    EXPECT_EQ(rig.Pixel(1, 2), 16);
}

// A 16-texel 8-bit character (mode 4) whose texel i is i + 1 at VRAM 0x1000.
void PutRamp(RasterRig& rig, u32 n) {
    for (u32 i = 0; i < n; ++i) rig.vram[0x1000 + i] = u8(i + 1);
}

TEST(RasterTexturedLineTest, SteppingSamplesTheMiddle) {
    RasterRig rig;
    PutRamp(rig, 16);
    Texture t{0x1000, 16, 4 << 3, 0, false};
    EXPECT_TRUE(rig.Make().RasterTexturedLine({0, 0}, {3, 0}, t, 0, 0, 0));
    // 16 texels over 4 pixels: 2, 6, 10, 14.
    EXPECT_EQ(rig.Pixel(0, 0), 3);
    EXPECT_EQ(rig.Pixel(1, 0), 7);
    EXPECT_EQ(rig.Pixel(2, 0), 11);
    EXPECT_EQ(rig.Pixel(3, 0), 15);
    // Flipped: texel 15 first.
    t.flipH = true;
    rig.Make().RasterTexturedLine({0, 1}, {15, 1}, t, 0, 0, 0);
    EXPECT_EQ(rig.Pixel(0, 1), 16);
    EXPECT_EQ(rig.Pixel(15, 1), 1);
}

TEST(RasterTexturedLineTest, EndCodes) {
    struct Case {
        const char* name;
        std::vector<u8> texels;  // mode 4 bytes, 8 wide
        u16 extraMode;
        i32 pixels;  // drawn on a line this long
        std::vector<u16> expect;
    };
    const Case cases[] = {
        {"one end code is skipped", {1, 2, 0xFF, 4, 5, 6, 7, 8}, 0, 8, {1, 2, 0, 4, 5, 6, 7, 8}},
        {"the second ends the line", {1, 0xFF, 3, 0xFF, 5, 6, 7, 8}, 0, 8, {1, 0, 3, 0, 0, 0, 0, 0}},
        {"disabled end codes draw", {1, 0xFF, 3, 0xFF, 5, 6, 7, 8}, 0x80, 8, {1, 0xFF, 3, 0xFF, 5, 6, 7, 8}},
        {"transparent without SPD", {0, 2, 0, 4, 5, 6, 7, 8}, 0, 8, {0, 2, 0, 4, 5, 6, 7, 8}},
        // Drawn on 2 pixels the line samples texels 2 and 6 and fetches 0-6: two end codes in
        // texels never shown still end it after the first pixel.
        {"skipped texels count", {0xFF, 1, 2, 0xFF, 4, 5, 6, 7}, 0, 2, {2, 0}},
        // High-speed shrink: u moves in steps of 2 and end codes never end the line.
        {"shrink ignores the count", {0xFF, 1, 0xFF, 3, 0xFF, 5, 6, 7}, 0x1000, 4, {0, 0, 0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterRig rig;
        for (size_t i = 0; i < c.texels.size(); ++i) rig.vram[0x1000 + i] = c.texels[i];
        const Texture t{0x1000, 8, u16((4 << 3) | c.extraMode), 0, false};
        rig.Make().RasterTexturedLine({0, 0}, {c.pixels - 1, 0}, t, 0, 0, 0);
        std::vector<u16> got;
        for (i32 x = 0; x < c.pixels; ++x) got.push_back(rig.Pixel(x, 0));
        EXPECT_EQ(got, c.expect);
    }
}

TEST(RasterTexturedLineTest, SpdDrawsTransparentTexels) {
    RasterRig rig;
    rig.vram[0x1000] = 0;
    rig.SetPixel(0, 0, 0x1234);
    const Texture t{0x1000, 1, u16((4 << 3) | 0x40), 0x8100, false};
    rig.Make().RasterTexturedLine({0, 0}, {0, 0}, t, 0, 0, 0);
    EXPECT_EQ(rig.Pixel(0, 0), 0x8100);
}

TEST(RasterTexturedLineTest, ColourModes) {
    struct Case {
        u32 mode;
        std::vector<u8> data;  // at 0x1000
        u16 color;
        u16 expect;  // first pixel
        bool drawn;
    };
    const Case cases[] = {
        {0, {0xA5}, 0x1230, 0x123A, true},
        {0, {0x0F}, 0x1230, 0, false},      // transparent nibble 0
        {1, {0x30}, 0x0400, 0xBEEF, true},  // look-up table at 0x2000, entry 3
        {2, {0xC5}, 0x12FF, 0x12C5, true},
        {3, {0xC5}, 0x12FF, 0x12C5, true},
        {3, {0x45}, 0x1200, 0x1245, true},
        {4, {0x45}, 0x12FF, 0x1245, true},
        {5, {0x80, 0x01}, 0, 0x8001, true},
        {5, {0x7F, 0xFF}, 0, 0, false},  // end code: with one, only this texel is skipped
        {5, {0x00, 0x01}, 0, 0, false},  // bit 15 clear: transparent
        {6, {0x12}, 0x1234, 0, false},
        {7, {0x12}, 0x1234, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        RasterRig rig;
        for (size_t i = 0; i < c.data.size(); ++i) rig.vram[0x1000 + i] = c.data[i];
        rig.Put16(0x2000 + 3 * 2, 0xBEEF);
        rig.SetPixel(0, 0, 0x5555);
        const Texture t{0x1000, 8, u16(c.mode << 3), c.color, false};
        rig.Make().RasterTexturedLine({0, 0}, {7, 0}, t, 0, 0, 0);
        EXPECT_EQ(rig.Pixel(0, 0), c.drawn ? c.expect : 0x5555);
    }
}

TEST(RasterPixelTest, WriteSteps) {
    struct Case {
        const char* name;
        u16 mode;
        u16 old, color;
        u16 expect;
    };
    const Case cases[] = {
        {"replace", 0, 0x1234, 0x7C1F, 0x7C1F},
        {"shadow over MSB", 1, 0x8000 | (31 << 10) | (10 << 5) | 3, 0x7FFF, 0x8000 | (15 << 10) | (5 << 5) | 1},
        {"shadow without MSB", 1, 0x1234, 0x7FFF, 0x1234},
        {"half-luminance", 2, 0, 0x8000 | (31 << 10) | (10 << 5) | 3, 0x8000 | (15 << 10) | (5 << 5) | 1},
        {"half-transparency", 3, 0x8000 | (30 << 10) | (0 << 5) | 31, (2 << 10) | (31 << 5) | 1,
         0x8000 | (16 << 10) | (15 << 5) | 16},
        {"half-transparency without MSB", 3, 0x1234, 0x0421, 0x0421},
        {"MSB on", 0x8000, 0x1234, 0x0421, 0x9234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterRig rig;
        rig.SetPixel(4, 4, c.old);
        rig.Make().RasterLine({4, 4}, {4, 4}, c.mode, c.color, 0, 0, false);
        EXPECT_EQ(rig.Pixel(4, 4), c.expect);
    }
}

TEST(RasterPixelTest, ClipsMeshAndRows) {
    RasterRig rig;
    rig.state.systemClip = {9, 9};
    rig.state.userClip = {2, 2, 5, 5};
    Raster r = rig.Make();
    // Outside mode draws the rest of the system window only.
    for (i32 y = 0; y < 12; ++y) r.RasterLine({0, y}, {11, y}, 0x600, 1, 0, 0, false);
    Pixels expect;
    for (i32 y = 0; y <= 9; ++y)
        for (i32 x = 0; x <= 9; ++x)
            if (!(x >= 2 && x <= 5 && y >= 2 && y <= 5)) expect.insert({x, y});
    EXPECT_EQ(rig.Written(), expect);

    RasterRig mesh;
    Raster m = mesh.Make();
    for (i32 y = 0; y < 4; ++y) m.RasterLine({0, y}, {3, y}, 0x100, 1, 0, 0, false);
    EXPECT_EQ(mesh.Written(), (Pixels{{0, 0}, {2, 0}, {1, 1}, {3, 1}, {0, 2}, {2, 2}, {1, 3}, {3, 3}}));
}

TEST(RasterPixelTest, DoubleInterlaceRows) {
    struct Case {
        const char* name;
        u8 lsmd;
        bool die, dil;
        Pixels expect;  // after drawing x = 0 on lines 0-3
    };
    const Case cases[] = {
        {"DIE clear", 3, false, false, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"double density, DIL 0", 3, true, false, {{0, 0}, {0, 1}}},
        {"double density, DIL 1", 3, true, true, {{0, 0}, {0, 1}}},
        {"single density halves rows", 0, true, false, {{0, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterRig rig;
        rig.interlaceMode = c.lsmd;
        rig.regs.Write(2, u16((c.die ? 8 : 0) | (c.dil ? 4 : 0)));
        Raster r = rig.Make();
        for (i32 y = 0; y < 4; ++y) r.RasterLine({0, y}, {0, y}, 0, u16(0x100 + y), 0, 0, false);
        EXPECT_EQ(rig.Written(), c.expect);
        if (c.die && c.lsmd == 3) {
            EXPECT_EQ(rig.Pixel(0, 1), c.dil ? 0x103 : 0x102);
        }
        if (c.die && c.lsmd == 0) {
            EXPECT_EQ(rig.Pixel(0, 1), 0x103);  // later line wins the shared row
        }
    }
}

TEST(RasterPixelTest, EightBitFramebuffer) {
    RasterRig rig;
    rig.regs.Write(0, 1);  // 8-bit, 1024 wide
    Raster r = rig.Make();
    r.RasterLine({3, 0}, {3, 0}, 0, 0x1234, 0, 0, false);
    EXPECT_EQ(rig.fb[3], 0x34);
    r.RasterLine({5, 1}, {5, 1}, 0, 0x0056, 0, 0, false);
    EXPECT_EQ(rig.fb[1024 + 5], 0x56);
    // MSB on sets bit 7 of the even byte of the pair.
    r.RasterLine({3, 0}, {3, 0}, 0x8000, 0, 0, 0, false);
    EXPECT_EQ(rig.fb[2], 0x80);
    EXPECT_EQ(rig.fb[3], 0x34);
}

TEST(RasterCommandTest, ShapesAndStateCommands) {
    RasterRig rig;
    Raster r = rig.Make();
    // Normal sprite with width bits 0 and height 0: one pixel.
    rig.vram[0x800] = 0x11;
    r.RasterCommand(MakeCommand(0, (4 << 3), 0, 0x100, 0, {10, 10}));
    EXPECT_EQ(rig.Written(), (Pixels{{10, 10}}));
    // Scaled sprite, horizontal zoom point 2, width 5 at x = 10: x 8 to 13; vertical
    // zoom point 1 height 0: one row.
    RasterRig s;
    std::fill(s.vram.begin() + 0x800, s.vram.begin() + 0x840, 0x22);
    s.Make().RasterCommand(MakeCommand(0x0601, (4 << 3), 0, 0x100, 0x0801, {10, 20, 5, 0}));
    Pixels expect;
    for (i32 x = 8; x <= 13; ++x) expect.insert({x, 20});
    EXPECT_EQ(s.Written(), expect);
    // A polygon whose corners coincide: one pixel.
    RasterRig p;
    p.Make().RasterCommand(MakeCommand(4, 0, 0x8001, 0, 0, {7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(p.Written(), (Pixels{{7, 7}}));
    // A polyline with all four x negative draws nothing; local origin moves it on.
    RasterRig l;
    Raster lr = l.Make();
    const Command poly = MakeCommand(5, 0, 0x8001, 0, 0, {-4, 0, -1, 0, -1, 3, -4, 3});
    lr.RasterCommand(poly);
    EXPECT_TRUE(l.Written().empty());
    lr.RasterCommand(MakeCommand(10, 0, 0, 0, 0, {0x1FFA & 0x1FFF, 0}));  // 13-bit: origin x = -6
    EXPECT_EQ(l.state.localOrigin.x, -6);
    lr.RasterCommand(MakeCommand(10, 0, 0, 0, 0, {10, 0}));
    lr.RasterCommand(poly);
    EXPECT_EQ(l.Written().size(), 12u);
    // Clip commands take raw words; 12-15 change nothing.
    lr.RasterCommand(MakeCommand(8, 0, 0, 0, 0, {1, 2, 0, 0, 300, 400}));
    EXPECT_EQ(l.state.userClip.x2, 300);
    lr.RasterCommand(MakeCommand(9, 0, 0, 0, 0, {0, 0, 0, 0, 100, 50}));
    EXPECT_EQ(l.state.systemClip.x, 100);
    const Pixels before = l.Written();
    for (u16 t = 12; t < 16; ++t) lr.RasterCommand(MakeCommand(t, 0, 0x8001, 0, 0, {0, 0, 50, 0, 50, 50, 0, 50}));
    EXPECT_EQ(l.Written(), before);
    EXPECT_EQ(l.state.systemClip.x, 100);
}

TEST(RasterCommandTest, SpriteRowsRepeatWhenStretched) {
    RasterRig rig;
    // 8x8 character, 8-bit, row r holds the value r + 1; drawn 16 lines high.
    for (u32 row = 0; row < 8; ++row)
        for (u32 x = 0; x < 8; ++x) rig.vram[0x1000 + row * 8 + x] = u8(row + 1);
    rig.Make().RasterCommand(MakeCommand(1, (4 << 3), 0, 0x200, 0x0108, {0, 0, 0, 0, 7, 15}));
    for (i32 y = 0; y < 16; ++y) EXPECT_EQ(rig.Pixel(3, y), y / 2 + 1) << y;
}

TEST(RasterCommandTest, MirroredBowTieKeepsItsSecondRun) {
    // A(0,0) B(100,0) C(0,100) D(100,100): lines cross the clip x <= 30 at the top and
    // the bottom only; the lines in between miss it, and the second run must be drawn.
    RasterRig rig;
    rig.state.systemClip = {30, 223};
    rig.Make().RasterCommand(MakeCommand(4, 0, 0x8001, 0, 0, {0, 0, 100, 0, 0, 100, 100, 100}));
    bool top = false, bottom = false;
    for (const auto& [x, y] : rig.Written()) {
        top |= y <= 30;
        bottom |= y >= 70;
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

TEST(RasterEraseTest, Budgets) {
    struct Case {
        const char* name;
        u64 budget;
        u64 words;
    };
    // A 16-word area: x 0-15 (x3 16), row 0.
    const Case cases[] = {{"budget 0: all", 0, 16}, {"budget 10: eleven", 10, 11}, {"budget 1: two", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterRig rig;
        const EraseLatch latch{0x8421, 0, 0, 16, 0};
        EXPECT_EQ(RasterErase(rig.fb.data(), rig.regs, latch, 0, 0, 224, c.budget), c.words);
        EXPECT_EQ(rig.Written().size(), c.words);
        EXPECT_EQ(rig.Pixel(0, 0), 0x8421);
    }
}

TEST(RasterEraseTest, LimitsAndDoubleDensity) {
    RasterRig rig;
    // EWRR x 63 (504 words) in 320-dot mode stops at word 399; 352-dot modes at 427.
    EXPECT_EQ(RasterErase(rig.fb.data(), rig.regs, {1, 0, 0, 504, 0}, 0, 0, 224, 0), 400u);
    EXPECT_EQ(rig.Pixel(399, 0), 1);
    EXPECT_EQ(rig.Pixel(400, 0), 0);
    EXPECT_EQ(RasterErase(rig.fb.data(), rig.regs, {1, 0, 1, 504, 1}, 0, 1, 224, 0), 428u);
    // Rows stop at the display height.
    RasterRig h;
    EXPECT_EQ(RasterErase(h.fb.data(), h.regs, {1, 0, 220, 8, 511}, 0, 0, 224, 0), 8u * 5);

    // Double density with DIE: a partial erase of lines 10-20 changes only rows 10-20,
    // where those lines' pixels land; nothing wraps past row 255.
    RasterRig d;
    d.regs.Write(2, 8);
    for (i32 y = 0; y < 256; ++y) d.SetPixel(1, y, 0x7777);
    RasterErase(d.fb.data(), d.regs, {0, 0, 10, 8, 20}, 3, 0, 448, 0);
    for (i32 y = 0; y < 256; ++y) EXPECT_EQ(d.Pixel(1, y), (y >= 10 && y <= 20) ? 0 : 0x7777) << y;
    // Without DIE the same area covers framebuffer rows 20-40.
    RasterRig n;
    for (i32 y = 0; y < 256; ++y) n.SetPixel(1, y, 0x7777);
    RasterErase(n.fb.data(), n.regs, {0, 0, 10, 8, 20}, 3, 0, 448, 0);
    for (i32 y = 0; y < 256; ++y) EXPECT_EQ(n.Pixel(1, y), (y >= 20 && y <= 40) ? 0 : 0x7777) << y;
}

}  // namespace
}  // namespace morvane::video::test
