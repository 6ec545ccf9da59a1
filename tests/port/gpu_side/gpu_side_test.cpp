// The shell's picture side on a real GPU (Mesa's lavapipe): the HUD layer the
// Port keeps on the Gpu, and the pictures it reads back from the Gpu for the
// menu and for screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/gpu_backend_link.h"
#include "port/hud.h"
#include "port/png/png_read.h"
#include "port/port.h"
#include "port/subprocess.h"
#include "video/gpu/gpu_fixture.h"

namespace {

using morvane::video::test::Rgb;
using morvane::video::test::Scene;

class PortOnGpu : public morvane::video::test::GpuTest {
  protected:
    // One frame drawn into an output of the given size: NBG0 a plain green.
    void DrawAt(uint32_t width, uint32_t height) {
        gpu.SetOutputSize(width, height);
        Scene scene(320, 224);
        scene.FillLayer(1, Rgb(20, 200, 40), 3);
        gpu.Draw(scene.Get());
        ASSERT_EQ(gpu.outputWidth, width);
        ASSERT_EQ(gpu.outputHeight, height);
    }
    void TearDown() override {
        port::SetHudNote("");
        GpuTest::TearDown();
    }
};

TEST_F(PortOnGpu, HudLayerSizesFollowTheOutput) {
    ASSERT_TRUE(gpu.Init(device));
    gpu.internalScale = 1;
    port::Port p;
    port::GpuBackendLink link(gpu);
    p.gpu = &link;
    port::SetHudNote("a note");
    struct Case {
        uint32_t width, height, layerWidth, layerHeight;
    };
    // The Gpu's smallest output side is 16: 3 x 2,000 asks for 16 x 2,000.
    const Case cases[] = {{1920, 1080, 1280, 720}, {640, 480, 640, 480}, {16, 2000, 5, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        DrawAt(c.width, c.height);
        p.UpdateHud();
        EXPECT_TRUE(gpu.hudShown);
        EXPECT_EQ(gpu.hudWidth, c.layerWidth);
        EXPECT_EQ(gpu.hudHeight, c.layerHeight);
    }
    port::SetHudNote("");
    p.UpdateHud();
    EXPECT_FALSE(gpu.hudShown);
}

TEST_F(PortOnGpu, MenuPictureAndScreenshotComeFromTheGpu) {
    ASSERT_TRUE(gpu.Init(device));
    gpu.internalScale = 1;
    port::Port p;
    port::GpuBackendLink link(gpu);
    p.gpu = &link;
    // The software picture is another size and colour: never what is read.
    p.picture.assign(6, Rgb(255, 0, 0));
    p.pictureWidth = 3;
    p.pictureHeight = 2;
    DrawAt(640, 480);

    std::vector<uint32_t> menu;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(p.MenuPicture(menu, width, height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    ASSERT_EQ(menu.size(), 640u * 480u);
    EXPECT_EQ(menu[240 * 640 + 320], Rgb(20, 200, 40));

    // With a note on the HUD the screenshot shows it; the rest is the picture.
    port::SetHudNote("Saved");
    p.UpdateHud();
    morvane::test::Scratch s;
    const std::string path = (s.work() / "shot.png").string();
    ASSERT_TRUE(p.SaveShot(path));
    const morvane::test::PngPicture shot = morvane::test::ReadPng(path);
    ASSERT_TRUE(shot.error.empty()) << shot.error;
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    size_t changed = 0;
    for (size_t i = 0; i < menu.size(); ++i) changed += shot.pixels[i] != (menu[i] | 0xFF000000u);
    EXPECT_GT(changed, 100u);              // the note's box and text
    EXPECT_LT(changed, menu.size() / 10);  // near the top only
    EXPECT_EQ(shot.pixels[470 * 640 + 320], Rgb(20, 200, 40));
}

}  // namespace
