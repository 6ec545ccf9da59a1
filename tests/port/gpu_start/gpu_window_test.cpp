// The demo disc in a window on the GPU path: the swapchain presentation runs,
// a SHOT shows the GPU picture, and the window takes the picture's shape.
#include <gtest/gtest.h>

#include "port/png/png_read.h"
#include "port/subprocess.h"

namespace {

using morvane::test::PngPicture;
using morvane::test::ReadPng;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;
const std::string kDemo = DEMO_CUE;

std::map<std::string, std::string> Env(const std::string& keys) {
    return {{"MORVANE_WINDOW_KEYS", keys}, {"MORVANE_WINDOW_HIDDEN", "1"}, {"SDL_AUDIO_DRIVER", "dummy"}};
}

TEST(GpuWindow, ShotEqualsTheHeadlessGpuPicture) {
    Scratch s;
    const auto w = RunProgram(kProgram, {"--disc", kDemo, "--video", "gpu", "--scale", "2"}, s,
                              Env("300:SHOT=window.png,301:QUIT"));
    ASSERT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(w.err.find("No GPU renderer"), std::string::npos) << w.err;
    const PngPicture shown = ReadPng((s.work() / "window.png").string());
    ASSERT_TRUE(shown.error.empty()) << shown.error << "\n" << w.err;
    // The window renders at its own size: 640x480 at scale 2.
    EXPECT_EQ(shown.width, 640u);
    EXPECT_EQ(shown.height, 480u);

    // The same frame headless at that output size.
    const std::string size = std::to_string(shown.width) + "x" + std::to_string(shown.height);
    const auto h = RunProgram(kProgram,
                              {"--disc", kDemo, "--video", "gpu", "--output", size, "--headless", "--frames", "299",
                               "--shot-every", "299:h_"},
                              s, {});
    ASSERT_EQ(h.code, 0) << h.err;
    const PngPicture alone = ReadPng((s.work() / "h_000299.png").string());
    ASSERT_TRUE(alone.error.empty()) << alone.error << "\n" << h.err;
    ASSERT_EQ(alone.width, shown.width);
    ASSERT_EQ(alone.height, shown.height);
    EXPECT_TRUE(shown.pixels == alone.pixels) << "the window's picture differs from the headless one";
}

TEST(GpuWindow, WidescreenAtScaleThreeWidensTheWindow) {
    Scratch s;
    const auto r = RunProgram(kProgram, {"--disc", kDemo, "--video", "gpu", "--aspect", "16:9", "--scale", "3"}, s,
                              Env("60:SHOT=wide.png,61:QUIT"));
    ASSERT_EQ(r.code, 0) << r.err;
    const PngPicture p = ReadPng((s.work() / "wide.png").string());
    ASSERT_TRUE(p.error.empty()) << p.error << "\n" << r.err;
    // The 960x720 window is widened to the widescreen picture's shape, 59
    // columns more on each side of 352 (aspect 470 / 352 x 4/3), and the GPU
    // renders at the whole window.
    const float aspect = ((2.0f * 235.0f) / 352.0f) * 4.0f / 3.0f;
    EXPECT_EQ(p.width, static_cast<uint32_t>(720.0f * aspect + 0.5f));
    EXPECT_EQ(p.height, 720u);
}

}  // namespace
