// The quad programs on lavapipe: VDP1 quads drawn into a sprite texture and
// read back word for word.
#include <cmath>

#include "tests/video/gpu/gpu_fixture.h"

namespace morvane::video::test {
namespace {

constexpr u32 kW = 48, kH = 32;
constexpr u16 kBackground = 0x7777;  // painted first where a case needs "not drawn" to show

// A VDP1 VRAM image of kVdp1SnapshotBytes, all zero until written. Word stores the high byte
// first, so colour words and table entries here are big-endian whatever the host.
struct Vram {
    std::vector<u8> bytes = std::vector<u8>(kVdp1SnapshotBytes);
    void Byte(u32 a, u8 v) { bytes[a] = v; }
    void Word(u32 a, u16 v) {
        bytes[a] = u8(v >> 8);
        bytes[a + 1] = u8(v);
    }
};

class GpuQuad : public GpuTest {
  protected:
    // Draws the quads in one draw event at the given scale; the words of the
    // texture drawn into.
    std::vector<u16> DrawQuads(const std::vector<Quad>& quads, const Vram& vram, u32 scale = 1) {
        // Start sets internalScale back to 1, so the wanted scale has to be assigned after it and
        // before gpu.Draw. Start also runs Init, which is why a test that calls this in a loop
        // calls Shutdown after each round.
        Start(kW, kH);
        gpu.internalScale = scale;
        Scene scene(kW, kH);
        scene.Draw(quads, vram.bytes);
        gpu.Draw(scene.Get());
        // The scene holds no swap event, so the quads land in texture 1, the one being drawn into,
        // while texture 0 is the displayed one.
        return SpriteWords(1);
    }
    // Rows are kW times scale words long, so a picture drawn above scale 1 needs its own width
    // passed here.
    static u16 At(const std::vector<u16>& words, u32 x, u32 y, u32 width = kW) { return words[size_t(y) * width + x]; }
};

// An 8 x 4 RGB character whose texel (tx, ty) is 0x8000 | (tx + 8 ty + 1).
Vram RgbCharacter(u32 address) {
    // Numbering from 1 makes all 32 words differ from each other and from blank 0. Texel (3, 2) is
    // number 20, word 0x8014, stored 38 bytes past the address.
    Vram v;
    for (u32 ty = 0; ty < 4; ++ty)
        for (u32 tx = 0; tx < 8; ++tx) v.Word(address + 2 * (tx + 8 * ty), u16(0x8000 | (tx + 8 * ty + 1)));
    return v;
}

// The corners span exactly width x height pixels, one texel each. Tests that move corners
// afterwards change only the shape on screen; width and height stay the size of the character in
// VRAM.
Quad Sprite(float x, float y, u16 width, u16 height, u32 address, u16 mode) {
    Quad q = Rect(x, y, x + width, y + height);
    q.address = address;
    q.width = width;
    q.height = height;
    q.mode = mode;
    return q;
}

// The colour mode sits from bit 3 of the mode word up; 5 takes texels as RGB words.
constexpr u16 kRgbMode = 5 << 3;

TEST_F(GpuQuad, UprightCharacterLandsTexelForPixel) {
    for (u32 scale : {1u, 2u, 4u}) {
        SCOPED_TRACE(scale);
        const std::vector<u16> words = DrawQuads({Sprite(10, 5, 8, 4, 0x100, kRgbMode)}, RgbCharacter(0x100), scale);
        const u32 width = kW * scale;
        for (u32 y = 0; y < kH * scale; ++y) {
            for (u32 x = 0; x < width; ++x) {
                // Each texel must fill a scale x scale block. At scale 2 the texture pixel (21,
                // 11) belongs to pixel (10, 5), the first texel, so it holds 0x8001.
                const u32 px = x / scale, py = y / scale;
                const bool inside = px >= 10 && px < 18 && py >= 5 && py < 9;
                const u16 expected = inside ? u16(0x8000 | ((px - 10) + 8 * (py - 5) + 1)) : 0;
                ASSERT_EQ(At(words, x, y, width), expected) << x << "," << y;
            }
        }
        // Releases this round's objects so that the next Init starts with blank textures. TearDown
        // calls Shutdown once more after the last round, so a repeated call has to be harmless.
        gpu.Shutdown();
    }
}

TEST_F(GpuQuad, FlipsMirrorTheCharacter) {
    const struct {
        u16 flags;
        bool h, v;
    } cases[] = {{kQuadFlipH, true, false}, {kQuadFlipV, false, true}, {kQuadFlipH | kQuadFlipV, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Quad q = Sprite(0, 0, 8, 4, 0, kRgbMode);
        q.flags = c.flags;
        const std::vector<u16> words = DrawQuads({q}, RgbCharacter(0));
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 8; ++x) {
                // With both flips pixel (0, 0) reads texel (7, 3), word 0x8020; with only the
                // horizontal one it reads (7, 0), word 0x8008.
                const u32 tx = c.h ? 7 - x : x, ty = c.v ? 3 - y : y;
                ASSERT_EQ(At(words, x, y), 0x8000 | (tx + 8 * ty + 1));
            }
        gpu.Shutdown();
    }
}

// A 16-wide 256-colour character (bytes 1 .. 16) drawn 8 wide with
// high-speed shrink: every other texel, the even or odd ones.
TEST_F(GpuQuad, HighSpeedShrinkTakesEveryOtherTexel) {
    Vram vram;
    for (u32 i = 0; i < 16; ++i) vram.Byte(0x200 + i, u8(i + 1));
    for (u16 evenOdd : {u16(0), u16(kQuadEvenOdd)}) {
        SCOPED_TRACE(evenOdd);
        Quad q = Sprite(0, 0, 16, 1, 0x200, 4 << 3 | 0x1000);
        // Only the right-hand corners move: 16 texels now share 8 pixels.
        q.corners[1].x = q.corners[2].x = 8;
        q.color = 0x0300;
        q.flags = evenOdd;
        const std::vector<u16> words = DrawQuads({q}, vram);
        // Pixel 3 takes texel 6 (byte 7, word 0x0307) for the even texels and texel 7 (word
        // 0x0308) for the odd ones.
        for (u32 x = 0; x < 8; ++x) ASSERT_EQ(At(words, x, 0), 0x0300 | (2 * x + (evenOdd ? 1 : 0) + 1)) << x;
        EXPECT_EQ(At(words, 8, 0), 0);
        gpu.Shutdown();
    }
}

// Each colour mode on one 8 x 1 character; columns not drawn keep the
// background word.
TEST_F(GpuQuad, ColourModesEndCodesAndTransparency) {
    Vram vram;
    // 4-bit texels 1, 15, 2, 0, 3, 4, 5, 6 at 0x400.
    const u8 nibbles[4] = {0x1F, 0x20, 0x34, 0x56};
    for (u32 i = 0; i < 4; ++i) vram.Byte(0x400 + i, nibbles[i]);
    // Look-up table at 8 x 0x10 = 0x80: entry d is 0x8000 | 0x100 d.
    for (u32 d = 0; d < 16; ++d) vram.Word(0x80 + 2 * d, u16(0x8000 | 0x100 * d));
    // 8-bit texels 5, 255, 0, 0x47, 0x80, 0xC1, 9, 10 at 0x500.
    const u8 bytes[8] = {5, 255, 0, 0x47, 0x80, 0xC1, 9, 10};
    for (u32 i = 0; i < 8; ++i) vram.Byte(0x500 + i, bytes[i]);
    // RGB texels at 0x600: 0x801F, 0x7FFF (end code), 0x1234 (transparent), 0xFFFF ...
    const u16 rgb[8] = {0x801F, 0x7FFF, 0x1234, 0xFFFF, 0x8001, 0x8002, 0x8003, 0x8004};
    for (u32 i = 0; i < 8; ++i) vram.Word(0x600 + 2 * i, rgb[i]);
    const u16 B = kBackground;
    // Colour bits under the texel's range are replaced, not added: in 64 colours 0xABCD keeps
    // 0xABC0 and texel 0x47 gives 7, so 0xABC7. Transparency looks at the whole byte before
    // masking, so 0x80 is drawn as 0xABC0. An end code skips just its own pixel and the row goes
    // on. Half luminance halves each component rounding down: 31 becomes 15, 1 becomes 0.
    const struct {
        const char* what;
        u32 address;
        u16 mode;
        u16 colour;
        u16 expected[8];
    } cases[] = {
        {"16 colours with bank", 0x400, 0 << 3, 0x1230, {0x1231, B, 0x1232, B, 0x1233, 0x1234, 0x1235, 0x1236}},
        {"16 colours, end codes drawn",
         0x400,
         0 << 3 | 0x80,
         0x1230,
         {0x1231, 0x123F, 0x1232, B, 0x1233, 0x1234, 0x1235, 0x1236}},
        {"16 colours, transparent drawn",
         0x400,
         0 << 3 | 0x40,
         0x1230,
         {0x1231, B, 0x1232, 0x1230, 0x1233, 0x1234, 0x1235, 0x1236}},
        {"16 colours through a table", 0x400, 1 << 3, 0x0010, {0x8100, B, 0x8200, B, 0x8300, 0x8400, 0x8500, 0x8600}},
        {"64 colours", 0x500, 2 << 3, 0xABCD, {0xABC5, B, B, 0xABC7, 0xABC0, 0xABC1, 0xABC9, 0xABCA}},
        {"128 colours", 0x500, 3 << 3, 0xABCD, {0xAB85, B, B, 0xABC7, 0xAB80, 0xABC1, 0xAB89, 0xAB8A}},
        {"256 colours", 0x500, 4 << 3, 0xABCD, {0xAB05, B, B, 0xAB47, 0xAB80, 0xABC1, 0xAB09, 0xAB0A}},
        {"RGB", 0x600, 5 << 3, 0, {0x801F, B, B, 0xFFFF, 0x8001, 0x8002, 0x8003, 0x8004}},
        {"RGB, half luminance", 0x600, 5 << 3 | 2, 0, {0x800F, B, B, 0xBDEF, 0x8000, 0x8001, 0x8001, 0x8002}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Quad q = Sprite(0, 0, 8, 1, c.address, c.mode);
        q.color = c.colour;
        // The background comes first in the same draw event, as later quads overwrite earlier
        // ones. Without it a skipped pixel could not be told from one written as 0.
        const std::vector<u16> words = DrawQuads({Polygon(0, 0, 8, 1, B), q}, vram);
        for (u32 x = 0; x < 8; ++x) ASSERT_EQ(At(words, x, 0), c.expected[x]) << x;
        gpu.Shutdown();
    }
}

TEST_F(GpuQuad, MeshLeavesACheckerboardTiedToTheFramebuffer) {
    // The corner has an odd x and an even y, so a pattern counted from the corner would be the
    // inverse of one counted from the framebuffer origin. Pixel (3, 4) must stay background.
    Quad mesh = Polygon(3, 4, 11, 12, 0x8123);
    mesh.mode = 0x100;
    const std::vector<u16> words = DrawQuads({Polygon(0, 0, kW, kH, kBackground), mesh}, Vram{});
    for (u32 y = 4; y < 12; ++y)
        for (u32 x = 3; x < 11; ++x) ASSERT_EQ(At(words, x, y), ((x ^ y) & 1) ? kBackground : 0x8123) << x << "," << y;
}

TEST_F(GpuQuad, GouraudShiftsEachComponent) {
    // Red 10, green 12, blue 20. Each component becomes itself plus shade minus 16, held to 0 ..
    // 31: shade 0 takes red to 0 and blue to 4, shade 31 takes red to 25 and blue from 35 down to
    // 31. Bit 15 stays set.
    const u16 base = 0x8000 | 10 | 12 << 5 | 20 << 10;
    const struct {
        u16 shade;  // all four corners
        u16 expected;
    } cases[] = {
        {16 | 16 << 5 | 16 << 10, base},
        {0, 0x8000 | 0 | 0 << 5 | 4 << 10},
        {31 | 31 << 5 | 31 << 10, 0x8000 | 25 | 27 << 5 | 31 << 10},
        {20 | 16 << 5 | 8 << 10, 0x8000 | 14 | 12 << 5 | 12 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shade);
        Quad q = Polygon(0, 0, 6, 6, base);
        q.mode = 4;
        // Equal corners leave nothing to interpolate, so each pixel shows the plain sum.
        for (u16& g : q.gouraud) g = c.shade;
        const std::vector<u16> words = DrawQuads({q}, Vram{});
        for (u32 y = 0; y < 6; ++y)
            for (u32 x = 0; x < 6; ++x) ASSERT_EQ(At(words, x, y), c.expected) << x << "," << y;
        gpu.Shutdown();
    }
}

TEST_F(GpuQuad, ClipWindowsAndErase) {
    Quad outside = Polygon(20, 20, 30, 30, 0x8001);
    outside.clip[0] = 0, outside.clip[1] = 0, outside.clip[2] = 10, outside.clip[3] = 10;
    Quad inside = Polygon(0, 0, 16, 16, 0x8002);
    // Clip ends are exclusive, and clipOut cuts a hole inside the clip: (7, 6) stays blank, (8, 6)
    // is drawn.
    inside.clip[0] = 2, inside.clip[1] = 3, inside.clip[2] = 14, inside.clip[3] = 12;
    inside.clipOut[0] = 4, inside.clipOut[1] = 5, inside.clipOut[2] = 8, inside.clipOut[3] = 7;
    const std::vector<u16> words = DrawQuads({outside, inside}, Vram{});
    for (u32 y = 0; y < kH; ++y) {
        for (u32 x = 0; x < kW; ++x) {
            const bool clipped = x >= 2 && x < 14 && y >= 3 && y < 12;
            const bool hole = x >= 4 && x < 8 && y >= 5 && y < 7;
            ASSERT_EQ(At(words, x, y), clipped && !hole ? 0x8002 : 0) << x << "," << y;
        }
    }
    // An erase writes its colour over its area of the displayed texture.
    Scene scene(kW, kH);
    Quad erase = Rect(5, 6, 9, 8);
    erase.flags = kQuadUntextured | kQuadErase;
    erase.color = 0x4567;
    // The fields are kind, first quad, quad count and VRAM copy. The frame has no VRAM copy, which
    // an untextured erase does not need.
    scene.frame.events.push_back({FrameEvent::kErase, 0, 1, 0});
    scene.frame.quads.push_back(erase);
    gpu.Draw(scene.Get());
    // Neither frame swapped, so the displayed texture is still 0 and is blank outside the erased
    // area.
    const std::vector<u16> shown = SpriteWords(0);
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW; ++x)
            ASSERT_EQ(At(shown, x, y), x >= 5 && x < 9 && y >= 6 && y < 8 ? 0x4567 : 0) << x << "," << y;
}

// A sheared parallelogram through the inverse bilinear map: every pixel
// whose centre lies inside takes the texel of its exact affine position.
TEST_F(GpuQuad, ParallelogramMapsExactly) {
    const Vram vram = [] {
        Vram v;
        for (u32 i = 0; i < 64; ++i) v.Word(2 * i, u16(0x8000 | (i + 1)));
        return v;
    }();
    Quad q = Sprite(0, 0, 8, 8, 0, kRgbMode);
    q.corners[0] = {10, 10};
    q.corners[1] = {18, 10};
    q.corners[2] = {22, 18};
    q.corners[3] = {14, 18};
    q.lines = 8;
    const std::vector<u16> words = DrawQuads({q}, vram);
    // Turns a fraction along an edge into one of n texels. Length 8 with 8 texels takes the second
    // form, which comes to floor(8 x along - 1/14); at along 0 that is -1, hence the clamp.
    auto step = [](double along, double length, int n) {
        double t = length <= n - 1 ? std::floor(along * n)
                                   : std::floor(((along * length - 0.5) * (n - 1) - 0.5) / (length - 1) + 0.5);
        return int(std::clamp(t, 0.0, double(n - 1)));
    };
    int drawn = 0;
    for (u32 y = 0; y < kH; ++y) {
        for (u32 x = 0; x < kW; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            // Undoes the shear x = 10 + 8u + 4v, y = 10 + 8v, so v has to come first. Pixel (12,
            // 13) gives 8v = 3.5 and 8u = 0.75: texel (0, 3), word 0x8019.
            const double v = (cy - 10) / 8, u = (cx - 10 - 4 * v) / 8;
            u16 expected = 0;
            // No pixel centre falls on an edge here, since 8u ends in .25 or .75 and 8v in .5, so
            // the inclusive ends decide nothing.
            if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
                expected = u16(0x8000 | (step(u, 8, 8) + 8 * step(v, 8, 8) + 1));
                ++drawn;
            }
            ASSERT_EQ(At(words, x, y), expected) << x << "," << y;
        }
    }
    // Eight rows of eight centres; this guards the expectation itself, which would pass on a blank
    // picture if the inside test matched nothing.
    EXPECT_EQ(drawn, 64);
}

}  // namespace
}  // namespace morvane::video::test
