// The launcher on the test collection, drawn on a virtual display with the
// software renderer: each picture must match its golden picture by decoded
// pixels. CORVESSA1_WRITE_GOLDENS=1 writes the pictures as the goldens
// instead (look at each before committing it).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "launcher/probe_record.h"
#include "launcher/run_program.h"
#include "launcher/golden_shot.h"
#include "port/png/png_read.h"
#include "test_collection.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadPng;
using morvane::test::TempDir;
using morvane::test::WriteFile;

class CollectionShots : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"CHILDPROBE_RECORD", "CHILDPROBE_LOG", "CHILDPROBE_EXITS", "CHILDPROBE_FEATURES",
              "RECOMP_UPDATE_RELEASES", "APPIMAGE", "COLLECTION_SERVICE", "COLLECTION_RUN", "COLLECTION_CURL"}) {
            unsetenv(name);
        }
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("COLLECTION_ADDRESSES", "192.168.1.20=home network,100.72.1.2=Tailscale", 1);
        fs::create_directories(dir / "bin");
        fs::copy_file(LAUNCHER, dir / "bin" / "corvessa1-launcher-collection");
        for (const char* id : collection_test::kIds) {
            fs::create_symlink(CHILDPROBE, dir / "bin" / id);
            fs::create_directories(dir / "home" / id);
        }
        // Two games of the series set up, Brickfall not; installed-only on, the series unfolded.
        WriteFile(dir / "home" / "ayla" / "check", "ok");
        WriteFile(dir / "home" / "ayla2" / "check", "other");
        WriteFile(dir / "home" / "launcher.ini",
                  "[game.ayla]\nfile=check\n[game.ayla2]\nfile=check\n[games]\ninstalled_only=1\nopen=Ayla\n"
                  "[multi.relay]\nlives=0\n");
        setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("COLLECTION_RUN");
    }
    void Run(const std::vector<std::string>& args) {
        std::string output;
        ASSERT_EQ(launcher::run_program(dir / "bin" / "corvessa1-launcher-collection", args, &output), 0) << output;
    }
    void Compare(const fs::path& picture, const std::string& name) {
        SCOPED_TRACE(name);
        morvane::test::ExpectLikeGolden(picture, fs::path(GOLDEN) / (name + ".png"));
    }
    TempDir dir;
};

TEST_F(CollectionShots, EveryPage) {
    // Games (Brickfall left out), Features, Controllers, Multi game, the
    // series page, then both games' title pages.
    Run({"--screenshot", (dir / "s").string()});
    const char* const names[] = {"games", "features", "controllers", "multi", "series", "title", "title-other"};
    for (int i = 0; i < 7; ++i)
        Compare(dir / ("s-" + std::to_string(i) + ".png"), std::string("collection-") + names[i]);
    EXPECT_FALSE(fs::exists(dir / "s-7.png"));
}

TEST_F(CollectionShots, SharedFeaturesWithTheirNotes) {
    // Brickfall (left out) shares "speed" with Ayla Rush only; the two Ayla
    // games share the rest, and Ayla Rush II has its HUD on.
    const fs::path control = dir / "control";
    fs::create_directories(control);
    const std::string hud = "hud\tdisplay\t0\tWide HUD\tThe HUD at the sides.\n";
    const std::string lives = "lives\tcheats\t0\tInfinite lives\tNever lose a life.\n";
    const std::string speed = "speed\tplay\t0\tSpeed\tHow fast.\tslow|fast|turbo\n";
    WriteFile(control / "ayla.features", hud + lives + speed);
    WriteFile(control / "ayla2.features", hud + lives);
    WriteFile(control / "brick.features", hud + speed);
    WriteFile(dir / "home" / "ayla2" / "settings.ini", "[features]\npreset=custom\nhud=1\n");
    setenv("CHILDPROBE_EXITS", control.c_str(), 1);
    Run({"--screenshot", (dir / "f").string()});
    unsetenv("CHILDPROBE_EXITS");
    Compare(dir / "f-1.png", "collection-shared-features");
}

TEST_F(CollectionShots, NowPlaying) {
    setenv("COLLECTION_RUN", "1,5", 1);  // the second game, in round 3 of two games
    Run({"--screenshot", (dir / "p").string(), "--press", "3"});
    Compare(dir / "p.png", "collection-now-playing");
}

}  // namespace
