// The demo disc headless on the GPU renderer: the same picture as the software
// renderer draws, and the same machine states frame by frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "port/png/png_read.h"
#include "port/subprocess.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::PngPicture;
using morvane::test::ReadPng;
using morvane::test::ReadText;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;
const std::string kDemo = DEMO_CUE;

struct Shot {
    PngPicture picture;
    std::string hashLog;
    std::string err;
};

// 300 frames of the demo headless, the last picture as a PNG file and the
// machine's hash log (without the picture, which differs in size by mode).
Shot RunDemo(const std::vector<std::string>& extra) {
    Scratch s;
    std::vector<std::string> args = {"--disc",       kDemo,       "--headless", "--frames", "300",
                                     "--shot-every", "300:shot_", "--hash-log", "hash.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunProgram(kProgram, args, s, {{"MORVANE_HASH_NO_PICTURE", "1"}});
    Shot shot;
    shot.err = r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    shot.picture = ReadPng((s.work() / "shot_000300.png").string());
    shot.hashLog = ReadText(s.work() / "hash.log");
    return shot;
}

int Channel(uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

TEST(GpuStart, HeadlessGpuPictureAndHashesMatchSoftware) {
    const Shot soft = RunDemo({});
    // The GPU renders at the software picture's size: one output pixel per picture pixel.
    const Shot gpu = RunDemo({"--video", "gpu", "--output", "320x224", "--internal-scale", "1"});
    ASSERT_TRUE(soft.picture.error.empty()) << soft.picture.error;
    ASSERT_TRUE(gpu.picture.error.empty()) << gpu.picture.error << "\n" << gpu.err;
    EXPECT_EQ(gpu.err.find("No GPU renderer"), std::string::npos) << gpu.err;
    ASSERT_EQ(gpu.picture.width, soft.picture.width);
    ASSERT_EQ(gpu.picture.height, soft.picture.height);
    // The demo's Gouraud square (40..140 on both axes) is interpolated in
    // floating point on the GPU: there a channel may be one 5-bit colour step
    // (8 levels) off; everywhere else the pictures are equal.
    constexpr int kShadingStep = 8;
    size_t off = 0, changed = 0;
    for (uint32_t y = 0; y < soft.picture.height; ++y) {
        for (uint32_t x = 0; x < soft.picture.width; ++x) {
            const size_t i = size_t(y) * soft.picture.width + x;
            const bool shaded = x >= 40 && x <= 140 && y >= 40 && y <= 140;
            if (gpu.picture.pixels[i] == soft.picture.pixels[i]) continue;
            ++changed;
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(Channel(gpu.picture.pixels[i], shift) - Channel(soft.picture.pixels[i], shift));
                if (!shaded || d > kShadingStep) {
                    ++off;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(off, 0u) << "pixels the GPU draws differently (of " << changed << " not equal)";
    ASSERT_FALSE(soft.hashLog.empty());
    EXPECT_EQ(gpu.hashLog, soft.hashLog);
}

TEST(GpuStart, DefaultGpuPictureIsTwiceTheColumnsAndRows) {
    const Shot gpu = RunDemo({"--video", "gpu"});
    ASSERT_TRUE(gpu.picture.error.empty()) << gpu.picture.error << "\n" << gpu.err;
    EXPECT_EQ(gpu.picture.width, 704u);
    EXPECT_EQ(gpu.picture.height, 448u);
}

}  // namespace
