// The HUD: the note and its serial, the blend, the placement and scale of text
// boxes, circles and the diagram, hostile numbers, and one golden picture.
#include "port/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/game_services.h"
#include "port/golden/golden.h"

namespace {

// Draws the HUD into small pictures in memory and checks single pixels just inside and just
// outside each shape's edge. Notes, text lines, circles and the diagram are set through global
// setters, and DrawHud then blends whatever is set into the caller's pixels. Because that state
// outlives a test, the fixture clears it on both sides of each one. Pixels hold alpha in the top
// byte, then blue, green and red.
constexpr uint32_t kBoxOverClear = 215u << 24 | 30u << 16 | 22u << 8 | 20u;

class Hud : public ::testing::Test {
  protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        port::SetHudNote("");
        morvane::SetHud({});
        morvane::SetHudCircles({});
        morvane::SetHudDiagram({});
    }
};

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
    // The default fill of 0 is fully transparent, so a pixel that still reads 0 was not drawn on.
    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    void Draw() { port::DrawHud(pixels.data(), width, height); }
};

TEST_F(Hud, NoteSerial) {
    // The serial keeps counting across tests, since clearing a shown note raises it too; only
    // differences from this starting value can be checked.
    const uint64_t start = port::HudShownSerial();
    EXPECT_FALSE(port::HudShows());
    port::SetHudNote("");
    EXPECT_EQ(port::HudShownSerial(), start);
    port::SetHudNote("RESET POINT SET");
    port::SetHudNote("RESET POINT SET");
    // Two calls with the same text count as one change, so a caller can compare serials to see
    // whether the note is different.
    EXPECT_EQ(port::HudShownSerial(), start + 1);
    EXPECT_TRUE(port::HudShows());
    port::SetHudNote("");
    EXPECT_EQ(port::HudShownSerial(), start + 2);
    EXPECT_FALSE(port::HudShows());
    morvane::SetHudDiagram({0, 0, 0, 0.1f, 0.1f});
    EXPECT_TRUE(port::HudShows());
}

TEST_F(Hud, BlendTable) {
    // Results are rounded down: over opaque black at alpha 120, blue is 50 x 120 / 255 = 23.5,
    // stored as 23. Over white the remaining 135 is added, giving 158.
    const struct {
        uint32_t dst, r, g, b, a, out;
    } cases[] = {
        {0x00000000, 200, 100, 50, 120, 120u << 24 | 50 << 16 | 100 << 8 | 200},  // over clear: the source
        {0x00FFFFFF, 200, 100, 50, 120, 120u << 24 | 50 << 16 | 100 << 8 | 200},  // clear, whatever its colour
        {0xFF000000, 200, 100, 50, 120, 0xFF000000 | 23 << 16 | 47 << 8 | 94},    // over opaque black
        {0xFFFFFFFF, 200, 100, 50, 120, 0xFF000000 | 158 << 16 | 182 << 8 | 229},
        {0x12345678, 9, 9, 9, 0, 0x12345678},  // both alphas 0 would divide by 0: unchanged
        {0x00345678, 9, 9, 9, 0, 0x00345678},
        {0x80FF0000, 0, 0, 255, 255, 0xFFFF0000},  // opaque source replaces
    };
    for (const auto& c : cases) {
        uint32_t p = c.dst;
        port::BlendOver(p, c.r, c.g, c.b, c.a);
        EXPECT_EQ(p, c.out) << std::hex << c.dst << " a " << c.a;
    }
}

TEST_F(Hud, NoteIsCentredNearTheTop) {
    Picture pic(640, 480);  // k = 2: the box of "HI" is 36 x 28
    port::SetHudNote("HI");
    pic.Draw();
    // The box covers columns 302 to 337, as (640 - 36) / 2 = 302, and rows 9 to 36. The four zero
    // checks below sit one pixel outside it.
    EXPECT_EQ(pic.at(302, 9), kBoxOverClear);
    EXPECT_EQ(pic.at(337, 36), kBoxOverClear);
    EXPECT_EQ(pic.at(301, 9), 0u);
    EXPECT_EQ(pic.at(338, 9), 0u);
    EXPECT_EQ(pic.at(302, 8), 0u);
    EXPECT_EQ(pic.at(302, 37), 0u);
    EXPECT_EQ(pic.at(308, 15), 0xFFFFFFFFu);  // the H's first column at (left + 3k, top + 3k)
}

TEST_F(Hud, LinePlacementAndScale) {
    {
        Picture pic(320, 240);
        // Two characters take 2 x 6 columns plus 3 of padding on each side, 18 in all, so the box
        // covers columns 302 to 319.
        morvane::SetHud({{1.0f, 0.5f, 1, "AB"}});  // box 18 wide, ending at the right edge
        pic.Draw();
        EXPECT_EQ(pic.at(319, 120), kBoxOverClear);
        EXPECT_EQ(pic.at(302, 120), kBoxOverClear);
        EXPECT_EQ(pic.at(301, 120), 0u);
    }
    {
        Picture pic(320, 240);
        // At 0.7 the box would start at column 224 and run off the right side; it is moved back to
        // column 0 instead, so the beginning of the text stays visible.
        morvane::SetHud({{0.7f, 0.5f, -1, std::string(100, 'W')}});  // wider than the picture
        pic.Draw();
        EXPECT_EQ(pic.at(0, 120), kBoxOverClear);
        EXPECT_EQ(pic.at(3, 123), 0xFFFFFFFFu);
    }
    // The scale is height / 240 but not below 1: 360 gives 1.5 and 14 x 1.5 = 21 rows, while 100
    // still gives 14.
    const struct { int height, rows; } scales[] = {{240, 14}, {360, 21}, {480, 28}, {100, 14}};
    for (const auto& s : scales) {
        Picture pic(640, s.height);
        morvane::SetHud({{0, 0, -1, "X"}});
        pic.Draw();
        int rows = 0;
        // Column 0 lies in the box's padding, left of the text, so counting its drawn pixels gives
        // the box height.
        for (int y = 0; y < s.height; ++y) rows += pic.at(0, y) != 0;
        EXPECT_EQ(rows, s.rows) << s.height;
    }
}

TEST_F(Hud, CirclesOverATransparentLayer) {
    Picture pic(240, 240);
    // The last field chooses a filled disc (1) or a ring (0). The disc is blended at alpha 120,
    // while the ring's line is opaque and its inside stays clear.
    morvane::SetHudCircles({{0.25f, 0.5f, 0.1f, 10, 20, 30, 1}, {0.75f, 0.5f, 0.1f, 40, 50, 60, 0}});
    pic.Draw();
    EXPECT_EQ(pic.at(60, 120), 120u << 24 | 30 << 16 | 20 << 8 | 10);
    EXPECT_EQ(pic.at(180, 120), 0u);                                          // inside the ring
    EXPECT_EQ(pic.at(180 + 23, 120), 0xFF000000u | 60 << 16 | 50 << 8 | 40);  // on it (R 24, width 1)
    EXPECT_EQ(pic.at(180 + 25, 120), 0u);
}

TEST_F(Hud, DiagramPanelAndPoints) {
    Picture pic(240, 240);
    // The point is placed by its share of the range: 5 / 10 of 120 columns from 60 gives x 120,
    // and 5 / 10 of 60 rows from 60 gives y 90.
    morvane::HudDiagram d{0.5f, 0.25f, 0, 0.5f, 0.25f, 10, 10, {{5, 5, 0.5f, 255, 0, 0, 1}}};
    morvane::SetHudDiagram(d);
    pic.Draw();
    // Panel 120 x 60 centred on x 120: columns 60-179, rows 60-119; the point at (120, 90), radius 6.
    EXPECT_EQ(pic.at(60, 60), kBoxOverClear);
    EXPECT_EQ(pic.at(179, 119), kBoxOverClear);
    EXPECT_EQ(pic.at(59, 60), 0u);
    EXPECT_EQ(pic.at(60, 120), 0u);
    EXPECT_EQ(pic.at(120, 90), 0xFF0000FFu);
    EXPECT_EQ(pic.at(120, 97), kBoxOverClear);

    // No range: the panel alone.
    d.xRange = 0;
    morvane::SetHudDiagram(d);
    Picture none(240, 240);
    none.Draw();
    EXPECT_EQ(none.at(120, 90), kBoxOverClear);
    // Larger than the picture: nothing.
    d.xRange = 10;
    d.width = 1.5f;
    morvane::SetHudDiagram(d);
    Picture big(240, 240);
    big.Draw();
    EXPECT_EQ(big.pixels, std::vector<uint32_t>(240 * 240, 0));
}

// Run under the sanitizers: no float reaches an integer out of range.
TEST_F(Hud, HostileNumbersDrawSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    morvane::SetHud({{nan, nan, 0, "N"}, {inf, -inf, 1, "I"}, {1e30f, 1e30f, -1, "B"}});
    morvane::SetHudCircles(
        {{nan, nan, nan, 1, 2, 3, 1}, {inf, 0.5f, inf, 1, 2, 3, 0}, {0.5f, 0.5f, 1e30f, 1, 2, 3, 0}});
    morvane::SetHudDiagram({nan, inf, 0, 0.5f, 0.5f, nan, 0, {{nan, inf, nan, 1, 1, 1, 1}}});
    port::SetHudNote("note");
    Picture pic(64, 48, 0xFF000000);
    pic.Draw();
    morvane::SetHudDiagram({-inf, nan, 1, nan, inf, 1, 1, {}});
    pic.Draw();
    // Here the inputs are finite but the division is not: 1e30 / 1e-30 is beyond the largest float
    // and becomes infinity.
    morvane::SetHudDiagram({0.5f, 0.5f, 0, 0.5f, 0.5f, 1e-30f, 1e-30f, {{1e30f, -1e30f, 1e30f, 1, 1, 1, 0}}});
    pic.Draw();
    // A null buffer or a size of zero or less must make DrawHud return before it touches a pixel.
    port::DrawHud(nullptr, 64, 48);
    port::DrawHud(pic.pixels.data(), 0, 48);
    port::DrawHud(pic.pixels.data(), 64, -1);
    SUCCEED();
}

TEST_F(Hud, Golden) {
    // The gradient puts a different opaque colour under each part of the HUD, so a wrong blend
    // shows up in the comparison. ExpectGolden forces alpha to 255 on the drawn pixels, which
    // leaves alpha to the tests above.
    auto pixels = morvane::test::Gradient(352, 224);
    port::SetHudNote("RESET POINT SET");
    morvane::SetHud({{0.02f, 0.9f, -1, "Left line"}, {0.98f, 0.9f, 1, "Right: 12"}});
    morvane::SetHudCircles({{0.2f, 0.5f, 0.08f, 255, 200, 0, 1}, {0.2f, 0.5f, 0.12f, 255, 255, 255, 0}});
    morvane::SetHudDiagram(
        {0.95f,
         0.3f,
         1,
         0.5f,
         0.4f,
         20,
         10,
         {{2, 2, 0.6f, 255, 60, 60, 1}, {10, 5, 0.8f, 60, 255, 60, 0}, {18, 9, 0.5f, 60, 60, 255, 1}}});
    port::DrawHud(pixels.data(), 352, 224);
    morvane::test::ExpectGolden(HUD_GOLDEN_DIR "/hud_352x224.png", pixels, 352, 224);
}

}  // namespace
