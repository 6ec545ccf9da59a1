// The HUD layer over the GPU picture, the overlay picture and presenting to
// a window under Xvfb.
#include "tests/video/gpu/gpu_fixture.h"

namespace morvane::video::test {
namespace {

constexpr u32 kW = 32, kH = 16;
constexpr u32 kBack = Rgb(0, 0, 200);

class GpuPresent : public GpuTest {
  protected:
    void DrawBack() {
        Scene scene(kW, kH);
        scene.back.assign(kFrameBackColours, kBack);
        gpu.Draw(scene.Get());
    }
    // One HUD layer of a single colour (straight alpha).
    void Hud(u32 colour) {
        const std::vector<u32> layer(8 * 4, colour);
        gpu.SetHudLayer(layer.data(), 8, 4);
    }
    u32 Shown() {
        std::vector<u32> pixels;
        EXPECT_TRUE(gpu.ReadShown(pixels));
        for (u32 p : pixels)
            if (p != pixels[0]) ADD_FAILURE() << "the HUD layer of one colour gave an uneven picture";
        return pixels.empty() ? 0 : pixels[0];
    }
};

// Each channel within 1 of the expected value (blending rounds).
bool Near(u32 a, u32 b) {
    for (int c = 0; c < 32; c += 8)
        if (std::abs(i32((a >> c) & 0xFF) - i32((b >> c) & 0xFF)) > 1) return false;
    return true;
}

// The HUD states through ReadShown, step by step: flags after each step and
// the picture read. Half-transparent layers show whether an old HUD shows
// through a new one.
TEST_F(GpuPresent, HudStatesThroughReadShown) {
    Start(kW, kH);
    DrawBack();
    const u32 red = Rgb(255, 0, 0, 128), green = Rgb(0, 255, 0, 128);
    // Blending: colour = layer x a + picture x (1 - a); alpha = a + 1, stored as 1.
    const u32 overRed = Rgb(128, 0, 100), overGreen = Rgb(0, 128, 100);
    enum Op { kSet, kSetGreen, kClear, kRead, kDraw };
    const struct {
        const char* what;
        Op op;
        bool shown, applied, changed;
        u32 picture;  // after kRead; 0: not read
    } steps[] = {
        {"no HUD: the picture as composed", kRead, false, false, false, kBack},
        {"a layer is set", kSet, true, false, true, 0},
        {"HUD set, not in picture: applied", kRead, true, true, false, overRed},
        {"HUD in picture: nothing to do", kRead, true, true, false, overRed},
        {"layer replaced", kSetGreen, true, true, true, 0},
        {"clean copy restored, new HUD drawn", kRead, true, true, false, overGreen},
        {"layer dropped", kClear, false, true, true, 0},
        {"clean copy restored, no HUD", kRead, false, true, false, kBack},
        {"dropped again: nothing changes", kClear, false, true, false, 0},
        {"layer set again", kSet, true, true, true, 0},
        {"a new picture has no HUD", kDraw, true, false, true, 0},
        {"HUD drawn over the new picture", kRead, true, true, false, overRed},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        u32 picture = 0;
        switch (s.op) {
            case kSet: Hud(red); break;
            case kSetGreen: Hud(green); break;
            case kClear: gpu.ClearHudLayer(); break;
            case kRead: picture = Shown(); break;
            case kDraw: DrawBack(); break;
        }
        EXPECT_EQ(gpu.hudShown, s.shown);
        EXPECT_EQ(gpu.hudApplied, s.applied);
        EXPECT_EQ(gpu.hudChanged, s.changed);
        if (s.picture) {
            EXPECT_PRED2(Near, picture, s.picture) << std::hex << picture;
        }
    }
    // Read leaves the HUD out; the clean copy holds the picture as composed.
    std::vector<u32> plain;
    ASSERT_TRUE(gpu.Read(plain));
    EXPECT_PRED2(Near, plain[0], overRed);
}

TEST_F(GpuPresent, ClearWithoutAnyLayerChangesNothing) {
    Start(kW, kH);
    gpu.ClearHudLayer();
    EXPECT_FALSE(gpu.hudShown);
    EXPECT_FALSE(gpu.hudChanged);
    DrawBack();
    EXPECT_EQ(Shown(), kBack);
}

// Presenting to a window: the overlay, then the game picture, frame after
// frame; each Present asks for the output size the window needs.
TEST_F(GpuPresent, PresentsToAWindowFrameAfterFrame) {
    Start(kW, kH);
    SDL_Window* window = SDL_CreateWindow("gpu present", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device, window)) << SDL_GetError();
    const std::vector<u32> overlay(64 * 48, Rgb(10, 200, 30));
    gpu.SetOverlay(overlay.data(), 64, 48);
    EXPECT_TRUE(gpu.overlayShown);
    DrawBack();
    EXPECT_TRUE(gpu.Present(window));
    gpu.overlayShown = false;
    Hud(Rgb(255, 255, 255, 255));
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        DrawBack();
        ASSERT_TRUE(gpu.Present(window));
        EXPECT_TRUE(gpu.hudApplied);
    }
    // The window's fit: 640 x 480 at 4:3 gives the whole window.
    EXPECT_EQ(gpu.requestedWidth, 640u);
    EXPECT_EQ(gpu.requestedHeight, 480u);
    DrawBack();
    EXPECT_EQ(gpu.outputWidth, 640u);
    SDL_ReleaseWindowFromGPUDevice(device, window);
    SDL_DestroyWindow(window);
}

// A window with no area (minimised) gives no swapchain texture: Present
// shows nothing and still succeeds, frame after frame, keeping the output
// size it had instead of fitting the picture into nothing; once the window
// has an area again the picture is shown and fitted to it.
TEST_F(GpuPresent, WindowWithNoAreaPresentsNothing) {
    Start(kW, kH);
    SDL_Window* window = SDL_CreateWindow("gpu present", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device, window)) << SDL_GetError();
    Hud(Rgb(255, 255, 255, 255));
    gpu.objects.areaLessWindows = 3;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        DrawBack();
        ASSERT_TRUE(gpu.Present(window));
        EXPECT_EQ(gpu.requestedWidth, kW);
        EXPECT_EQ(gpu.requestedHeight, kH);
        EXPECT_EQ(gpu.outputWidth, kW);
    }
    EXPECT_EQ(gpu.objects.areaLessWindows, 0u);
    // The picture is still whole for a screenshot: the back colour under the
    // opaque white HUD.
    EXPECT_EQ(Shown(), Rgb(255, 255, 255));
    DrawBack();
    ASSERT_TRUE(gpu.Present(window));
    EXPECT_EQ(gpu.requestedWidth, 640u);
    EXPECT_EQ(gpu.requestedHeight, 480u);
    SDL_ReleaseWindowFromGPUDevice(device, window);
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace morvane::video::test
