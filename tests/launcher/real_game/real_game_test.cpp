// The launcher with the real game program beside it: the features it learns,
// and "--play" runs on a demo-style disc that carries this game's product
// number and release, written by mkdisc from the demo's own programs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/temp_dir.h"
#include "launcher/app.h"
#include "launcher/description.h"
#include "launcher/run_program.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

class RealGame : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"RECOMP_UPDATE_RELEASES", "APPIMAGE", "CHILDPROBE_RECORD"}) unsetenv(name);
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);  // message boxes fail at once
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "home");
        fs::copy_file(LAUNCHER, dir / "bin" / "corvessa1-launcher");
        fs::create_symlink(GAME, dir / "bin" / "corvessa1");
        setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
    }
    // A disc like the demo's with the given product number and release,
    // chosen in launcher.ini.
    void ChooseDisc(const std::string& product, const std::string& version) {
        const fs::path disc = dir / "disc";
        fs::create_directories(disc);
        for (const char* f : {"demo.bin", "ip.bin"}) fs::copy_file(fs::path(DEMO_DIR) / f, disc / f);
        WriteFile(disc / "game.txt", "header title \"OSTRELLE\"\nheader product \"" + product +
                                         "\"\nheader version \"" + version +
                                         "\"\nheader code ip.bin\nheader load 0x06004000\nvolume DEMO\n"
                                         "file DEMO.BIN from demo.bin\n");
        std::string output;
        ASSERT_EQ(launcher::run_program(MKDISC, {(disc / "game.txt").string(), (disc / "game.cue").string()}, &output),
                  0)
            << output;
        WriteFile(dir / "home" / "launcher.ini",
                  "[launcher]\npreset_chosen=1\n[game]\ndisc=" + (disc / "game.cue").string() + "\n");
    }
    int Play(const std::vector<std::string>& rest, std::string* output = nullptr) {
        std::vector<std::string> args = {"--play", "--"};
        args.insert(args.end(), rest.begin(), rest.end());
        return launcher::run_program(dir / "bin" / "corvessa1-launcher", args, output);
    }
    TempDir dir;
};

TEST_F(RealGame, FeaturesAreLearnedFromTheGame) {
    App app(nullptr, dir / "bin");
    EXPECT_EQ(app.slots[0]->feature_error, "");
    ASSERT_FALSE(app.slots[0]->features.empty());
    // The game's own list, as it prints it, read the same way.
    std::string listed;
    ASSERT_EQ(launcher::run_program(GAME, {"--list-features"}, &listed), 0);
    EXPECT_EQ(app.slots[0]->features.size(), recomp::ParseFeatureList(listed).size());
    for (const auto& f : app.slots[0]->features) EXPECT_FALSE(f.name.empty());
}

TEST_F(RealGame, PlaysTheDiscHeadless) {
    ChooseDisc("T-47215G", "V1.000");
    std::string output;
    EXPECT_EQ(Play({"--headless", "--frames", "60"}, &output), 0) << output;
    EXPECT_TRUE(fs::is_regular_file(dir / "home" / "logs" / "game.log"));
    EXPECT_TRUE(fs::is_directory(dir / "home" / "saves"));
}

TEST_F(RealGame, TheGamesOwnExitCodeComesBack) {
    ChooseDisc("T-47215G", "V1.000");
    EXPECT_EQ(Play({"--no-such-option"}), 2);
    // The game's usage text went to the log, not to the launcher's streams.
    EXPECT_EQ(ReadFile(dir / "home" / "logs" / "game.log").rfind("Usage: ", 0), 0u)
        << ReadFile(dir / "home" / "logs" / "game.log");
}

TEST_F(RealGame, ADiscThatFailsItsCheckIsNotStarted) {
    struct Case {
        const char* product;
        bool track_gone;  // the CUE sheet's track file is removed
    } cases[] = {{"MVDEMO-01", false}, {"T-47215G", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.track_gone ? " without its track" : ""));
        fs::remove_all(dir / "disc");
        fs::remove_all(dir / "home" / "logs");
        ChooseDisc(c.product, "V1.000");
        if (c.track_gone) {
            int removed = 0;
            for (const auto& e : fs::directory_iterator(dir / "disc")) {
                if (e.path().extension() == ".bin" && e.path().filename() != "demo.bin" &&
                    e.path().filename() != "ip.bin") {
                    removed += fs::remove(e.path()) ? 1 : 0;
                }
            }
            ASSERT_EQ(removed, 1);
        }
        std::string output;
        EXPECT_EQ(Play({"--headless", "--frames", "60"}, &output), 1);
        EXPECT_NE(output.find(std::string("Ostrelle: ") + launcher::describe().not_set_up_text), std::string::npos)
            << output;
        EXPECT_FALSE(fs::exists(dir / "home" / "logs" / "game.log"));
    }
}

}  // namespace
