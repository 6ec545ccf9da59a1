// Presenting through a preset with the stand-in librashader (which inverts
// the colours) on llvmpipe: the picture lands inverted in its rectangle with
// black bars around it, the menu picture is only scaled, a failed second
// preset keeps the first, and chain failures are reported once at most.
#include "port/shading.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"

namespace {

using morvane::test::TempDir;
using morvane::test::WriteFile;

constexpr uint32_t kRedNoAlpha = 0x000000FF;  // red, alpha byte 0
constexpr uint32_t kBlue = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;

uint32_t Rgb(uint32_t pixel) {
    return pixel & 0x00FFFFFF;
}

class Shading : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        WriteFile(dir / "first.slangp", "shaders = 0\n");
        WriteFile(dir / "refused.slangp", "shaders = 0\n");
    }
    void TearDown() override {
        shading.Close();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // An OpenGL window with a loaded preset.
    void OpenLoaded() {
        port::Shading::PrepareWindow();
        window = SDL_CreateWindow("shading", 80, 60, SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(shading.Open(window, error)) << error;
        ASSERT_TRUE(shading.Load((dir / "first.slangp").string(), error)) << error;
        shading.keep = true;
    }
    // A 8 x 4 picture: the top two rows red (alpha 0) on the left, blue on
    // the right; the bottom two rows green.
    std::vector<uint32_t> Picture() const {
        std::vector<uint32_t> p(8 * 4);
        for (int i = 0; i < 32; ++i) p[i] = i >= 16 ? kGreen : i % 8 < 4 ? kRedNoAlpha : kBlue;
        return p;
    }
    uint32_t At(int x, int y) {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        EXPECT_TRUE(shading.ReadBack(pixels, w, h));
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 60);
        return pixels.empty() ? 0 : pixels[static_cast<size_t>(y) * w + x];
    }

    TempDir dir;
    SDL_Window* window = nullptr;
    port::Shading shading;
};

TEST_F(Shading, InvertedInsideTheRectangleBlackOutside) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_FALSE(shading.ReadBack(pixels, w, h));  // nothing kept yet
    OpenLoaded();
    EXPECT_EQ(shading.glslVersion, 410);  // llvmpipe gives 4.5 core
    const auto picture = Picture();
    shading.Show(picture.data(), 8, 4, SDL_FRect{10, 10, 40, 20}, true);
    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        // Red inverted is cyan (red in the low byte), at the top left; blue
        // inverted is yellow, top right; green inverted is magenta, below.
        {12, 12, 0xFFFF00},
        {28, 19, 0xFFFF00},
        {32, 12, 0x00FFFF},
        {48, 19, 0x00FFFF},
        {12, 21, 0xFF00FF},
        {48, 28, 0xFF00FF},
        // The bars.
        {5, 5, 0},
        {9, 20, 0},
        {50, 20, 0},
        {30, 9, 0},
        {30, 30, 0},
        {79, 59, 0},
    };
    for (const Probe& p : probes) EXPECT_EQ(Rgb(At(p.x, p.y)), p.rgb) << p.x << "," << p.y;
    EXPECT_EQ(At(12, 12) >> 24, 0xFFu);  // no alpha channel: opaque
    EXPECT_EQ(shading.frameCount, 1u);
}

TEST_F(Shading, MenuPictureIsOnlyScaled) {
    OpenLoaded();
    const auto picture = Picture();
    shading.Show(picture.data(), 8, 4, SDL_FRect{0, 0, 80, 60}, false);
    EXPECT_EQ(Rgb(At(70, 5)), Rgb(kBlue));  // upright, not inverted
    EXPECT_EQ(Rgb(At(40, 55)), Rgb(kGreen));
    EXPECT_EQ(shading.frameCount, 0u);  // the chain was not run
}

TEST_F(Shading, ZeroWidthRectangleShowsBlackWithoutTheChain) {
    OpenLoaded();
    const auto picture = Picture();
    shading.Show(picture.data(), 8, 4, SDL_FRect{10, 10, 0.4f, 20}, true);
    EXPECT_EQ(shading.frameCount, 0u);
    EXPECT_EQ(Rgb(At(10, 20)), 0u);
}

TEST_F(Shading, FailingSecondPresetKeepsTheFirst) {
    setenv("MORVANE_STANDIN_FAIL_PRESET", "refused", 1);
    OpenLoaded();
    std::string error;
    EXPECT_FALSE(shading.Load((dir / "refused.slangp").string(), error));
    EXPECT_NE(error.find("the preset is refused"), std::string::npos) << error;
    EXPECT_FALSE(shading.Load((dir / "missing.slangp").string(), error));
    EXPECT_NE(error.find("cannot read the preset"), std::string::npos) << error;
    EXPECT_EQ(shading.preset, (dir / "first.slangp").string());
    const auto picture = Picture();
    shading.Show(picture.data(), 8, 4, SDL_FRect{0, 0, 80, 60}, true);
    EXPECT_EQ(Rgb(At(5, 5)), 0xFFFF00u);  // still inverting
}

TEST_F(Shading, ChainFailuresReportedOnlyOnTheFirstFrame) {
    struct Case {
        const char* failFrom;
        const char* expected;
    } cases[] = {{"0", "shader: the chain failed\n"}, {"1", ""}};
    for (const Case& c : cases) {
        setenv("MORVANE_STANDIN_FAIL_FRAME", c.failFrom, 1);
        if (!window) OpenLoaded();
        std::string error;
        ASSERT_TRUE(shading.Load((dir / "first.slangp").string(), error)) << error;
        const auto picture = Picture();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) shading.Show(picture.data(), 8, 4, SDL_FRect{0, 0, 80, 60}, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.failFrom;
        EXPECT_EQ(Rgb(At(40, 30)), 0u) << c.failFrom;  // the failed frame is black
    }
}

TEST_F(Shading, CloseIsIdempotentAndKeepsTheLastPicture) {
    OpenLoaded();
    const auto picture = Picture();
    shading.Show(picture.data(), 8, 4, SDL_FRect{0, 0, 80, 60}, true);
    shading.Close();
    shading.Close();
    EXPECT_EQ(shading.context, nullptr);
    EXPECT_EQ(shading.chain, nullptr);
    EXPECT_TRUE(shading.preset.empty());
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(shading.ReadBack(pixels, w, h));
    std::string error;
    EXPECT_FALSE(shading.Load((dir / "first.slangp").string(), error));  // no context
}

// The context's own version picks the shading language. Mesa reads the
// version it reports once per display connection, so each row connects anew.
TEST(ShadingVersion, ContextVersionPicksTheShadingLanguage) {
    struct Row {
        const char* version;
        int glsl;
    };
    for (const Row& r : {Row{"3.3", 330}, Row{"4.0", 330}, Row{"4.1", 410}, Row{"4.5", 410}}) {
        setenv("MESA_GL_VERSION_OVERRIDE", r.version, 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        port::Shading::PrepareWindow();
        SDL_Window* window = SDL_CreateWindow("version", 32, 32, SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        port::Shading shading;
        std::string error;
        EXPECT_TRUE(shading.Open(window, error)) << r.version << ": " << error;
        EXPECT_EQ(shading.glslVersion, r.glsl) << r.version;
        shading.Close();
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    unsetenv("MESA_GL_VERSION_OVERRIDE");
}

TEST(ShadingLibrary, WrongAbiIsRefusedWithoutTryingFurther) {
    setenv("MORVANE_STANDIN_ABI", "1", 1);
    std::string why;
    EXPECT_FALSE(port::Shading::Available(why));
    EXPECT_EQ(why, "librashader.so is not the version the game was made for (or has no OpenGL)");
    // Decided once for the run.
    setenv("MORVANE_STANDIN_ABI", "2", 1);
    EXPECT_FALSE(port::Shading::Available(why));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    port::Shading::PrepareWindow();
    SDL_Window* window = SDL_CreateWindow("abi", 32, 32, SDL_WINDOW_OPENGL);
    port::Shading shading;
    std::string error;
    EXPECT_FALSE(shading.Open(window, error));
    EXPECT_EQ(error, why);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
