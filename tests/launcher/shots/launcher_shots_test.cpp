// The real launcher, with the real game program beside it, drawn on a virtual
// display: each page's picture must match its golden picture by decoded
// pixels, with the software renderer and with the default one alike.
// CORVESSA1_WRITE_GOLDENS=1 writes the software renderer's pictures as the
// goldens instead (look at each before committing it).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include "launcher/description.h"
#include "launcher/probe_record.h"
#include "launcher/run_program.h"
#include "launcher/golden_shot.h"
#include "port/png/png_read.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadPng;
using morvane::test::TempDir;
using morvane::test::WriteFile;

struct Shot {
    const char* name;  // golden file name without ".png"
    bool disc;         // a verified disc is chosen
    std::vector<std::string> args;
    const char* picture;  // the file the launcher writes, relative to the run folder
};

class LauncherShots : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        for (const char* name : {"CHILDPROBE_RECORD", "RECOMP_UPDATE_RELEASES", "APPIMAGE", "SDL_RENDER_DRIVER"}) {
            unsetenv(name);
        }
        if (GetParam()) setenv("SDL_RENDER_DRIVER", GetParam(), 1);
        fs::create_directories(dir / "bin");
        fs::copy_file(LAUNCHER, dir / "bin" / "corvessa1-launcher");
        fs::create_symlink(GAME, dir / "bin" / "corvessa1");
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "tree" / "sub");
        for (const char* f : {"a game.cue", "b.iso", "c.bin", ".hidden.cue"}) WriteFile(dir / "tree" / f, "");
        setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
        setenv("HOME", (dir / "tree").c_str(), 1);
    }
    void ChooseDisc() {
        std::string head(272, ' ');
        head.replace(0, 16, "SEGA SEGASATURN ");
        head.replace(0x20, 8, "T-47215G");
        head.replace(0x2A, 6, "V1.000");
        WriteFile(dir / "home" / "game.iso", head);
        WriteFile(dir / "home" / "launcher.ini", "[game]\ndisc=game.iso\n");
    }
    void Check(const Shot& shot) {
        SCOPED_TRACE(shot.name);
        if (shot.disc) ChooseDisc();
        std::string output;
        std::vector<std::string> args = shot.args;
        ASSERT_EQ(launcher::run_program(dir / "bin" / "corvessa1-launcher", args, &output), 0) << output;
        morvane::test::ExpectLikeGolden(dir / shot.picture, fs::path(GOLDEN) / (std::string(shot.name) + ".png"),
                                        GetParam());
    }
    TempDir dir;
};

TEST_P(LauncherShots, GameVerifiedFeaturesControllers) {
    ChooseDisc();
    Check({"game", true, {"--screenshot", (dir / "s").string()}, "s-0.png"});
    for (const auto& [name, file] : {std::pair{"features", "s-1.png"}, std::pair{"controllers", "s-2.png"}}) {
        morvane::test::ExpectLikeGolden(dir / file, fs::path(GOLDEN) / (std::string(name) + ".png"), GetParam());
    }
}

TEST_P(LauncherShots, GameWithoutADisc) {
    Check({"no-disc", false, {"--screenshot", (dir / "n").string(), "--page", "none"}, "n-0.png"});
}

TEST_P(LauncherShots, ControllersWithTheTestGamepad) {
    Check({"test-gamepad", true, {"--screenshot", (dir / "p").string(), "--press", "]]"}, "p.png"});
}

TEST_P(LauncherShots, BrowserOverAFolder) {
    Check({"browser", false, {"--screenshot", (dir / "b").string(), "--press", "RRA"}, "b.png"});
}

TEST_P(LauncherShots, SmallWindow) {
    Check({"small", true, {"--screenshot", (dir / "w").string(), "--size", "700x500", "--page", "none"}, "w-0.png"});
}

// The virtual "Test gamepad" alone drives the launcher.
class LauncherPad : public LauncherShots {};

TEST_P(LauncherPad, DpadAndSouthFlipFullScreen) {
    ChooseDisc();
    std::string output;
    ASSERT_EQ(launcher::run_program(dir / "bin" / "corvessa1-launcher",
                                    {"--screenshot", (dir / "f").string(), "--press", "RRDDA"}, &output),
              0)
        << output;
    EXPECT_NE(morvane::test::ReadFile(dir / "home" / "launcher.ini").find("[video]\nfullscreen=1\n"), std::string::npos)
        << morvane::test::ReadFile(dir / "home" / "launcher.ini");
}

TEST_P(LauncherPad, ShouldersThenAChipAndEastBindsIt) {
    std::string output;
    // "]]" reaches Controllers, "[" comes back and "]" goes again; right enters
    // the page; down to the first gamepad chip, "A" waits on it, "B" binds east.
    ASSERT_EQ(launcher::run_program(dir / "bin" / "corvessa1-launcher",
                                    {"--screenshot", (dir / "c").string(), "--press", "]][]RDDDDDRAB"}, &output),
              0)
        << output;
    const std::string ini = morvane::test::ReadFile(dir / "home" / "settings.ini");
    EXPECT_NE(ini.find("[gamepad1]"), std::string::npos) << ini;
    // "Right" now has east, swapped with "C", which takes right's d-pad right.
    const auto b = recomp::LoadBindings((dir / "home" / "settings.ini").string(), launcher::describe().bindings);
    EXPECT_NE(ini.find("right=b\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("c=dpright\n"), std::string::npos) << ini;
    EXPECT_EQ(b.pads[0][3].button, SDL_GAMEPAD_BUTTON_EAST);
}

INSTANTIATE_TEST_SUITE_P(Pad, LauncherPad, ::testing::Values("software"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Renderers, LauncherShots, ::testing::Values("software", nullptr),
                         [](const auto& info) { return std::string(info.param ? info.param : "default"); });

}  // namespace
