// The compose program on lavapipe over hand-built frame records: priority
// ties, shadow, colour offset, widescreen bars, floor kinds and the
// display-off rows.
#include "tests/video/gpu/gpu_fixture.h"

namespace morvane::video::test {
namespace {

// Each test fills a Scene with layers and frame fields, and Compose adds the sprite polygon, has
// the GPU draw the scene and returns the picture for checking. The polygon covers just the left
// half, so dots further right show the same scene without a sprite. Scene, Start and the index
// sums must agree on the size, hence the shared constants.
constexpr u32 kW = 160, kH = 32;

class GpuCompose : public GpuTest {
  protected:
    // The picture of a scene whose displayed sprite texture holds one
    // polygon of `word` over the left half (draw, then swap).
    std::vector<u32> Compose(Scene& scene, u16 word) {
        Start(kW, kH);
        scene.Draw({Polygon(0, 0, kW / 2, kH, word)});
        scene.Swap();
        scene.frame.displayedBuffer = 0;
        gpu.Draw(scene.Get());
        return Picture();
    }
};

// The grey has three different channels, so a mixed-up channel or a wrong rounding shows in the
// expected values.
constexpr u32 kRed = Rgb(200, 0, 0), kGreen = Rgb(0, 180, 0), kBlue = Rgb(0, 0, 160), kGrey = Rgb(100, 101, 102);

TEST_F(GpuCompose, PrioritiesShadowAndOffsets) {
    const struct {
        const char* what;
        void (*setUp)(Scene&);
        u16 sprite;       // word in the left half (type 0)
        u32 left, right;  // expected colours at (10, 5) and (120, 5)
    } cases[] = {
        {"sprite wins a tie with NBG0",
         [](Scene& s) {
             s.frame.spritePriorities[0] = 3;
             s.FillLayer(1, kGreen, 3);
         },
         1, kRed, kGreen},
        {"NBG1 priority 5 over RBG0 priority 4",
         [](Scene& s) {
             // FillLayer counts from RBG0 as 0, but shadow and colourOffsets sit one higher for
             // the same layer: NBG0 is 1 here and 2 there.
             s.FillLayer(0, kBlue, 4);
             s.FillLayer(2, kGreen, 5);
         },
         0, kGreen, kGreen},
        {"equal layers: the earlier one stays on top",
         [](Scene& s) {
             s.FillLayer(1, kBlue, 2);
             s.FillLayer(3, kGreen, 2);
         },
         0, kBlue, kBlue},
        {"priority 0 never shows", [](Scene& s) { s.FillLayer(1, kGreen, 0); }, 0, Rgb(0, 0, 0), Rgb(0, 0, 0)},
        {"shadow halves NBG0 where its shadow is on",
         [](Scene& s) {
             // Priority 1 keeps the sprite below NBG0 at 3, yet the halving is still expected.
             // Each channel rounds down, so 101 becomes 50.
             s.frame.spritePriorities[0] = 1;
             s.FillLayer(1, kGrey, 3);
             s.frame.shadow[2] = 1;
         },
         0x7FE, Rgb(50, 50, 51), kGrey},
        {"shadow leaves NBG0 whose shadow is off",
         [](Scene& s) {
             s.frame.spritePriorities[0] = 1;
             s.FillLayer(1, kGrey, 3);
         },
         0x7FE, kGrey, kGrey},
        {"colour offset of the top layer",
         [](Scene& s) {
             // Sums are clamped: red 100 + 64 is 164, and blue 102 - 200 stops at 0. Green stays
             // 101 because the back screen's offset must not leak into NBG0.
             s.FillLayer(1, kGrey, 3);
             s.frame.colourOffsets[2][0] = 64;
             s.frame.colourOffsets[2][2] = -200;
             s.frame.colourOffsets[6][1] = 255;  // back screen: not on top
         },
         0, Rgb(164, 101, 0), Rgb(164, 101, 0)},
        {"the sprite window cuts the sprite",
         [](Scene& s) {
             // Priority 5 would beat NBG0, so green at x 10 can come only from the window, which
             // covers x 0 to 19.
             s.frame.spritePriorities[0] = 5;
             s.FillLayer(1, kGreen, 3);
             for (u32 y = 0; y < kH; ++y)
                 for (u32 x = 0; x < 20; ++x) s.window[y * kW + x] = 1;
         },
         1, kGreen, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(kW, kH);
        scene.colours[1] = kRed;
        scene.colours[0x7FE] = Rgb(1, 2, 3);
        c.setUp(scene);
        const std::vector<u32> picture = Compose(scene, c.sprite);
        EXPECT_EQ(picture[5 * kW + 10], c.left);
        EXPECT_EQ(picture[5 * kW + 120], c.right);
        // Compose calls Start again for the next case, so this one's GPU state is released first.
        gpu.Shutdown();
    }
}

TEST_F(GpuCompose, MarginBarsAreBlack) {
    Scene scene(kW, kH);
    scene.FillLayer(1, kGreen, 3);
    // Bars of 59 on both sides leave 160 - 118 = 42 columns of the layer, x 59 to 100.
    scene.frame.borderWidth = 59;
    const std::vector<u32> picture = Compose(scene, 0);
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW; ++x)
            ASSERT_EQ(picture[y * kW + x], x < 59 || x >= kW - 59 ? Rgb(0, 0, 0) : kGreen) << x << "," << y;
}

TEST_F(GpuCompose, DisplayOffRowsShowTheirBackColour) {
    Scene scene(kW, kH);
    scene.FillLayer(1, kGreen, 3);
    // Alpha 0 in the back colour marks a row as display off: odd rows hide the green layer, and
    // their dots still come out opaque. Even rows keep the display on, so their blue stays
    // covered.
    for (u32 row = 0; row < kH; ++row) scene.back[row] = row % 2 ? Rgb(9, 9, 9, 0) : Rgb(0, 0, 40);
    const std::vector<u32> picture = Compose(scene, 1);
    for (u32 y = 0; y < kH; ++y) EXPECT_EQ(picture[y * kW + 120], y % 2 ? Rgb(9, 9, 9) : kGreen) << y;
}

// Floor kind 2 shows the renderer's RBG0 row; kind 0 shows the layers
// below, whatever the RBG0 row holds.
TEST_F(GpuCompose, FloorKindsChooseTheRbg0Source) {
    Scene scene(kW, kH);
    scene.FillLayer(0, kBlue, 6);
    scene.FillLayer(2, kGreen, 2);
    // Float 4 of a line's record is its floor kind. RBG0 has priority 6 against 2, so green in the
    // lower half proves that kind 0 drops it.
    for (u32 line = 0; line < kH; ++line) scene.floor[line * kFloorLineFloats + 4] = line < kH / 2 ? 2.0f : 0.0f;
    const std::vector<u32> picture = Compose(scene, 0);
    for (u32 y = 0; y < kH; ++y) EXPECT_EQ(picture[y * kW + 100], y < kH / 2 ? kBlue : kGreen) << y;
}

}  // namespace
}  // namespace morvane::video::test
