// The GPU backend's life cycle and its faults: Init and its failures, the
// live-object count, frames it does not draw, run-ahead copies, the sprite
// clear, swaps and the shown framebuffer, and frames with many passes.
#include <algorithm>
#include <array>
#include <string>

#include "tests/video/gpu/gpu_fixture.h"
#include "video/gpu_plan.h"

namespace morvane::video::test {
namespace {

constexpr u32 kW = 64, kH = 32;

TEST_F(GpuTest, InitMakesObjectsAndShutdownReleasesThemAll) {
    ASSERT_TRUE(gpu.Init(device));
    EXPECT_NE(gpu.quadPipeline, nullptr);
    EXPECT_NE(gpu.composePipeline, nullptr);
    EXPECT_NE(gpu.hudPipeline, nullptr);
    EXPECT_GT(gpu.objects.Live(), 0u);
    // Every kind of object the Gpu makes later, then Shutdown.
    gpu.internalScale = 1;
    gpu.SetOutputSize(kW, kH);
    Scene scene(kW, kH);
    scene.Draw({Polygon(0, 0, 8, 8, 1)});
    gpu.Draw(scene.Get());
    gpu.KeepSprites();
    const std::vector<u32> layer(16, Rgb(1, 2, 3));
    gpu.SetHudLayer(layer.data(), 4, 4);
    gpu.SetOverlay(layer.data(), 4, 4);
    std::vector<u32> shown;
    EXPECT_TRUE(gpu.ReadShown(shown));
    EXPECT_NE(gpu.overlay, nullptr);
    EXPECT_NE(gpu.cleanCopy, nullptr);
    EXPECT_NE(gpu.keptSprites[0], nullptr);
    gpu.Shutdown();
    EXPECT_EQ(gpu.objects.Live(), 0u);
    EXPECT_EQ(gpu.device, nullptr);
}

// Each creation of Init in turn made to fail: Init fails except where the
// HUD is concerned (the Gpu then works without it), and nothing is left.
TEST_F(GpuTest, InitFailingAtEachCreationLeavesNothing) {
    struct Step {
        const char* what;
        bool initWorks;
    };
    const Step steps[] = {
        {"quad vertex shader", false},   {"quad fragment shader", false},
        {"screen vertex shader", false}, {"compose fragment shader", false},
        {"HUD fragment shader", true},   {"HUD pipeline", true},
        {"HUD sampler", true},           {"quad pipeline", false},
        {"compose pipeline", false},     {"sampler", false},
        {"VDP1 VRAM texture", false},    {"colour texture", false},
        {"back colour texture", false},  {"VDP2 VRAM texture", false},
        {"floor line texture", false},   {"(none: every creation made)", true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        Gpu g;
        g.objects.FailCreation(i32(i));
        EXPECT_EQ(g.Init(device), steps[i].initWorks);
        g.objects.FailCreation(-1);
        if (g.device) {
            // Without its HUD the Gpu still draws.
            EXPECT_EQ(g.hudPipeline != nullptr, i >= std::size(steps) - 1);
            g.internalScale = 1;
            g.SetOutputSize(kW, kH);
            Scene scene(kW, kH);
            scene.back.assign(kFrameBackColours, Rgb(9, 8, 7));
            g.Draw(scene.Get());
            std::vector<u32> pixels;
            ASSERT_TRUE(g.Read(pixels));
            EXPECT_EQ(pixels[0], Rgb(9, 8, 7));
            g.Shutdown();
        } else {
            EXPECT_EQ(g.hudPipeline, nullptr);
        }
        EXPECT_EQ(g.objects.Live(), 0u);
    }
}

TEST_F(GpuTest, ReadBeforeAnyFrameIsFalse) {
    ASSERT_TRUE(gpu.Init(device));
    std::vector<u32> pixels;
    EXPECT_FALSE(gpu.Read(pixels));
    EXPECT_FALSE(gpu.ReadShown(pixels));
}

TEST_F(GpuTest, FrameWithoutRowsKeepsThePreviousPicture) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.back.assign(kFrameBackColours, Rgb(40, 50, 60));
    gpu.Draw(scene.Get());
    scene.back.assign(kFrameBackColours, Rgb(200, 0, 0));
    scene.frame.rows = 0;
    gpu.Draw(scene.Get());
    scene.frame.rows = kH;
    scene.frame.rowWidth = 0;
    gpu.Draw(scene.Get());
    for (u32 p : Picture()) ASSERT_EQ(p, Rgb(40, 50, 60));
}

TEST_F(GpuTest, ClearSpritesEmptiesBothTextures) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.Draw({Polygon(0, 0, kW, kH, 0x1234)});
    scene.Swap();
    scene.Draw({Polygon(0, 0, kW, kH, 0x4321)});
    scene.frame.displayedBuffer = 0;
    gpu.Draw(scene.Get());
    EXPECT_EQ(SpriteWords(0)[0], 0x1234);
    EXPECT_EQ(SpriteWords(1)[0], 0x4321);
    Scene next(kW, kH);
    next.frame.displayedBuffer = 0;
    next.frame.clearSprites = true;
    gpu.Draw(next.Get());
    for (int i = 0; i < 2; ++i)
        for (u16 w : SpriteWords(i)) ASSERT_EQ(w, 0);
}

TEST_F(GpuTest, KeptSpritesComeBack) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.Draw({Polygon(0, 0, 8, 8, 0x00AA)});
    gpu.Draw(scene.Get());
    const std::vector<u16> before[2] = {SpriteWords(0), SpriteWords(1)};
    gpu.KeepSprites();
    // A hidden frame draws over both, then swaps.
    Scene hidden(kW, kH);
    hidden.Draw({Polygon(0, 0, kW, kH, 0x0BB0)});
    hidden.Swap();
    hidden.Draw({Polygon(0, 0, kW, kH, 0x0CC0)});
    hidden.frame.displayedBuffer = 0;
    gpu.Draw(hidden.Get());
    gpu.PutSpritesBack();
    EXPECT_EQ(SpriteWords(0), before[0]);
    EXPECT_EQ(SpriteWords(1), before[1]);
    // The next frame, with the displayed index the kept one had, draws into
    // the kept back texture.
    Scene after(kW, kH);
    after.Draw({Polygon(8, 0, 16, 8, 0x00DD)});
    gpu.Draw(after.Get());
    const std::vector<u16> drawn = SpriteWords(1);
    EXPECT_EQ(drawn[0], 0x00AA);
    EXPECT_EQ(drawn[8], 0x00DD);
}

TEST_F(GpuTest, PutSpritesBackAfterAScaleChangeCopiesNothing) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.Draw({Polygon(0, 0, 8, 8, 0x00AA)});
    gpu.Draw(scene.Get());
    gpu.KeepSprites();
    gpu.internalScale = 2;
    Scene blank(kW, kH);
    blank.Draw({Polygon(0, 0, 1, 1, 0x0001)});
    gpu.Draw(blank.Get());
    ASSERT_EQ(gpu.scale, 2u);
    gpu.PutSpritesBack();
    const std::vector<u16> words = SpriteWords(1);
    EXPECT_EQ(words[0], 0x0001);
    EXPECT_EQ(words[2 * 2], 0);  // pixel (2, 0): nothing of the kept 8 x 8 square
}

TEST_F(GpuTest, SwapBetweenDrawsSendsTheSecondIntoTheOtherTexture) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.colours[1] = Rgb(255, 0, 0);
    scene.colours[2] = Rgb(0, 255, 0);
    scene.frame.spritePriorities[0] = 1;
    scene.Draw({Polygon(0, 0, kW, kH, 1)});
    scene.Swap();
    scene.Draw({Polygon(0, 0, kW, kH, 2)});
    scene.frame.displayedBuffer = 0;
    gpu.Draw(scene.Get());
    EXPECT_EQ(SpriteWords(0)[0], 1);
    EXPECT_EQ(SpriteWords(1)[0], 2);
    EXPECT_EQ(Picture()[0], Rgb(255, 0, 0));
}

// A manual-swap sequence: draws and swaps in separate frames. Frame 2 (a
// swap) is lost one of three ways; from the next frame on the picture is
// what the console shows.
enum class Drop { Renderer, PrepareFails, MapFails };

class DroppedSwap : public GpuTest, public ::testing::WithParamInterface<Drop> {};

TEST_P(DroppedSwap, ShownFramebufferFollowsTheRecord) {
    Start(kW, kH);
    const u32 colours[] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 0)};
    struct Step {
        int draw;  // colour index drawn into the back framebuffer, 0: none
        bool swap;
    };
    const Step steps[] = {{1, false}, {0, true}, {2, false}, {3, false}, {0, true}, {4, false}};
    // The console: two framebuffers and the displayed index.
    int fb[2] = {0, 0};
    u8 displayed = 1;
    for (size_t f = 0; f < std::size(steps); ++f) {
        SCOPED_TRACE(f + 1);
        Scene scene(kW, kH);
        for (int c = 0; c < 5; ++c) scene.colours[c] = colours[c];
        scene.frame.spritePriorities[0] = 1;
        if (steps[f].draw) {
            scene.Draw({Polygon(0, 0, kW, kH, u16(steps[f].draw))});
            fb[displayed ^ 1] = steps[f].draw;
        }
        if (steps[f].swap) {
            scene.Swap();
            displayed ^= 1;
        }
        scene.frame.displayedBuffer = displayed;
        if (f == 1) {
            switch (GetParam()) {
                case Drop::Renderer: continue;  // never handed out
                case Drop::PrepareFails:
                    gpu.SetOutputSize(kW + 1, kH);  // the output texture is made anew, and fails
                    gpu.objects.FailCreation(0);
                    break;
                case Drop::MapFails: gpu.objects.refuseMaps = 1; break;
            }
            gpu.Draw(scene.Get());
            gpu.objects.FailCreation(-1);
            gpu.SetOutputSize(kW, kH);
            continue;
        }
        gpu.Draw(scene.Get());
        EXPECT_EQ(Picture()[0], colours[fb[displayed]]);
    }
}

std::string DropName(const ::testing::TestParamInfo<Drop>& info) {
    static const char* const kNames[] = {"Renderer", "PrepareFails", "MapFails"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, DroppedSwap, ::testing::Values(Drop::Renderer, Drop::PrepareFails, Drop::MapFails),
                         DropName);

// 10,000 drawing passes in one frame sharing 64 VRAM copies: the upload is
// bounded by the copies, and every pass draws.
TEST_F(GpuTest, TenThousandPassesDraw) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.frame.spritePriorities[0] = 1;
    for (u32 c = 0; c < 64; ++c) scene.colours[c] = Rgb(c * 4, 255 - c * 4, c);
    constexpr u32 kPasses = 10000, kCopies = 64;
    std::vector<u8> vram(kVdp1SnapshotBytes);
    for (u32 i = 0; i < kCopies; ++i) scene.frame.vdp1Snapshots.push_back(vram);
    for (u32 i = 0; i < kPasses; ++i) {
        // Pass i paints pixel (i mod 64, i / 64 mod 32) with colour i mod 64.
        const float x = float(i % kW), y = float((i / kW) % kH);
        scene.frame.events.push_back({FrameEvent::kDraw, i, 1, std::min(i, kCopies - 1)});
        scene.frame.quads.push_back(Polygon(x, y, x + 1, y + 1, u16(i % 64)));
    }
    scene.Swap();
    scene.frame.displayedBuffer = 0;
    gpu.Draw(scene.Get());
    EXPECT_LE(gpu.uploadCapacity, 2 * (u64(kCopies) * kVdp1SnapshotBytes + u64(kPasses) * kQuadBytes + (4 << 20)));
    const std::vector<u32> picture = Picture();
    // The last pass to reach each pixel decides it.
    for (u32 y = 0; y < kH; ++y) {
        for (u32 x = 0; x < kW; ++x) {
            u32 last = y * kW + x;
            while (last + kW * kH < kPasses) last += kW * kH;
            const u32 c = last % 64;
            ASSERT_EQ(picture[y * kW + x], c == 0 ? Rgb(0, 0, 0) : scene.colours[c]) << x << "," << y;
        }
    }
}

// Uploads beyond what 32-bit transfer sizes can hold: the frame is skipped,
// never written short, and the previous picture stays.
TEST_F(GpuTest, FrameBeyondTheTransferLimitIsSkipped) {
    Start(kW, kH);
    Scene scene(kW, kH);
    scene.back.assign(kFrameBackColours, Rgb(10, 20, 30));
    gpu.Draw(scene.Get());
    Scene huge(kW, kH);
    huge.back.assign(kFrameBackColours, Rgb(99, 99, 99));
    // 8,200 copies need 4.3 GB of staging; empty ones cost nothing here.
    huge.frame.vdp1Snapshots.resize(8200);
    huge.frame.events.push_back({FrameEvent::kDraw, 0, 0, 8199});
    gpu.Draw(huge.Get());
    EXPECT_EQ(gpu.framesTooLarge, 1u);
    EXPECT_LT(gpu.uploadCapacity, u64(1) << 32);
    for (u32 p : Picture()) ASSERT_EQ(p, Rgb(10, 20, 30));
}

}  // namespace
}  // namespace morvane::video::test
