// The port's features, the widescreen shape of the GPU picture and the choice
// of the shader preset.
#include "port/features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/game.h"

namespace {

namespace fs = std::filesystem;
using port::ChooseShaderPreset;
using port::LayOutWidescreen;

// Checks which features the port registers, how a widescreen setting becomes a margin and an
// output size, and how a shader choice becomes a preset path. The layout and preset functions take
// all they need as arguments, while registration changes the shared game object, so its test
// empties the feature list before and after. Preset tests that need real files build them in a
// temporary Folder.
TEST(PortFeatures, SixInOrderEachTimeCalled) {
    morvane::TheGame().features.clear();
    port::RegisterPortFeatures();
    // Registering appends without looking for duplicates, so two calls give 6 + 6 = 12 entries,
    // the second six in the order of the first.
    port::RegisterPortFeatures();
    const auto& f = morvane::TheGame().features;
    ASSERT_EQ(f.size(), 12u);
    const char* keys[] = {"run_ahead",     "widescreen",     "display_scaling",
                          "display_shape", "display_shader", "window_size"};
    for (size_t i = 0; i < 12; ++i) EXPECT_STREQ(f[i].key, keys[i % 6]);
    EXPECT_EQ(f[1].flags, 0x10u);
    EXPECT_TRUE(f[1].choices.empty());
    EXPECT_EQ(f[4].choices.size(), 13u);
    // The last index, 12, is also the value the preset tests pass for the user's own shader, so a
    // choice inserted before it would break that match.
    EXPECT_STREQ(f[4].choices[12], "Your own");
    EXPECT_EQ(f[5].choices.size(), 5u);
    morvane::TheGame().features.clear();
}

TEST(Widescreen, Table) {
    struct Case {
        bool on;
        float aspect;
        unsigned outW, outH;
        int margin;
        float picture;
        unsigned width, height;
    };
    const float k43 = 4.0f / 3.0f, k169 = 16.0f / 9.0f, k219 = 21.0f / 9.0f;
    // An output width of 0 is derived from the picture: at 16:9 it has 352 + 2 x 59 = 470 columns,
    // so the aspect is 470 / 352 x 4/3 = 1.780303 and the width 2 x 470 = 940. A given output size
    // is kept, and 4:3 with widescreen on gets the 16:9 margin.
    const Case cases[] = {
        {false, k43, 0, 448, 0, k43, 704, 448},
        {true, k43, 0, 448, 59, 1.780303f, 940, 448},
        {false, k169, 0, 448, 0, k43, 704, 448},
        {true, k169, 0, 448, 59, 1.780303f, 940, 448},
        {false, k219, 0, 448, 0, k43, 704, 448},
        {true, k219, 0, 448, 132, 2.3333333f, 1232, 448},
        {false, k43, 1280, 720, 0, k43, 1280, 720},
        {true, k43, 1280, 720, 59, 1.780303f, 1280, 720},
        {true, k169, 1280, 720, 59, 1.780303f, 1280, 720},
        {true, k219, 1280, 720, 132, 2.3333333f, 1280, 720},
    };
    for (const Case& c : cases) {
        const port::WidescreenLayout l = LayOutWidescreen(c.on, c.aspect, c.outW, c.outH);
        EXPECT_EQ(l.margin, c.margin) << c.on << " " << c.aspect << " " << c.outW;
        EXPECT_NEAR(l.pictureAspect, c.picture, 1e-5) << c.on << " " << c.aspect;
        EXPECT_EQ(l.outputWidth, c.width) << c.on << " " << c.aspect << " " << c.outW;
        EXPECT_EQ(l.outputHeight, c.height);
    }
}

struct Folder {
    fs::path root;
    Folder() {
        // mkdtemp writes the folder's real name over the X's, so it needs a writable string.
        std::string p = (fs::temp_directory_path() / "shader-test-XXXXXX").string();
        root = ::mkdtemp(p.data());
    }
    ~Folder() { fs::remove_all(root); }
    void Touch(const fs::path& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
};

TEST(ShaderPreset, CommandLineWins) {
    EXPECT_EQ(ChooseShaderPreset("my.slangp", "", 0, nullptr, "."), "my.slangp");
    EXPECT_EQ(ChooseShaderPreset("my.slangp", "", 3, "/s", "."), "my.slangp");
}

TEST(ShaderPreset, OffOrOutOfRangeIsNone) {
    for (int v : {0, -1, 13, 99}) EXPECT_EQ(ChooseShaderPreset("", "settings.ini", v, "/s", "."), "") << v;
}

TEST(ShaderPreset, EnvironmentFolderIsJoinedUnchecked) {
    EXPECT_EQ(ChooseShaderPreset("", "", 1, "/nowhere", "."), "/nowhere/crt/crt-geom-mini.slangp");
    EXPECT_EQ(ChooseShaderPreset("", "", 11, "/nowhere", "."), "/nowhere/edge-smoothing/scalefx/scalefx.slangp");
}

TEST(ShaderPreset, ProgramFolderThenBundleResources) {
    Folder f;
    const std::string bin = (f.root / "bin").string();
    fs::create_directories(bin);
    EXPECT_EQ(ChooseShaderPreset("", "", 2, nullptr, bin), "");
    // The fallback file is made first; the one in bin/shaders, added later, must then take
    // precedence over it.
    f.Touch("Resources/shaders/crt/crt-lottes.slangp");
    EXPECT_EQ(ChooseShaderPreset("", "", 2, nullptr, bin), bin + "/../Resources/shaders/crt/crt-lottes.slangp");
    f.Touch("bin/shaders/crt/crt-lottes.slangp");
    EXPECT_EQ(ChooseShaderPreset("", "", 2, nullptr, bin), bin + "/shaders/crt/crt-lottes.slangp");
}

TEST(ShaderPreset, YourOwnIsTheFirstSlangpBesideTheSettings) {
    Folder f;
    const std::string settings = (f.root / "settings.ini").string();
    EXPECT_EQ(ChooseShaderPreset("", settings, 12, nullptr, "."), "");
    EXPECT_EQ(ChooseShaderPreset("", "", 12, nullptr, "."), "");
    f.Touch("shaders/b.slangp");
    f.Touch("shaders/a.slangp");
    // Both names starting with 0 sort before a.slangp, so they would win if the extension were
    // matched without regard to case or only by its beginning.
    f.Touch("shaders/0.SLANGP");
    f.Touch("shaders/0.slangpx");
    EXPECT_EQ(ChooseShaderPreset("", settings, 12, nullptr, "."), (f.root / "shaders/a.slangp").string());
}

}  // namespace
