/*
 * Builds the launcher's App on a temporary program folder and player folder, with a probe program
 * linked in as the game, and checks what it stores, starts and reports. The fixture sets the
 * environment before the App exists, because building the App already runs the probe to list its
 * features. Tests that play write launcher.ini and a disc file first, then call play and wait for
 * the child to end. What reached the child is read from the record it leaves, and what the
 * launcher kept is read from its ini files.
 */
#include "launcher/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/probe_record.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ReadRecord;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// A file the disc check takes for this game, release V1.000.
void WriteDisc(const fs::path& path, const std::string& product = "T-47215G") {
    // Spaces fill whatever the fields below leave open. The product number has ten bytes, from
    // 0x20 up to the version at 0x2A; a longer one would be partly overwritten by the version.
    std::string head(272, ' ');
    head.replace(0, 16, "SEGA SEGASATURN ");
    head.replace(0x20, product.size(), product);
    head.replace(0x2A, 6, "V1.000");
    fs::create_directories(path.parent_path());
    WriteFile(path, head);
}

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = dir / "base";
        home = dir / "home";
        // The environment belongs to the whole process, and tests set these variables without
        // clearing them, so each test has to start by removing what an earlier one left.
        for (const char* name : {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL",
                                 "CHILDPROBE_EXIT", "CHILDPROBE_FEATURES", "RECOMP_UPDATE_RELEASES"}) {
            unsetenv(name);
        }
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);  // message boxes fail at once
        setenv("CHILDPROBE_RECORD", (dir / "record").c_str(), 1);
        setenv("CORVESSA1_HOME", home.c_str(), 1);
        fs::create_directories(base);
        fs::create_directories(home);
        // The App looks for the game under this name in the program folder, so the link makes it
        // start the probe instead.
        fs::create_symlink(CHILDPROBE, base / "corvessa1");
    }
    TempDir dir;
    fs::path base, home;
};

// The two Apps live one after the other. The second finds preset_chosen=1 and must leave both
// files as the first wrote them.
TEST_F(AppTest, FirstStartGivesTheEnhancedPresetOnce) {
    { App app(nullptr, base); }
    EXPECT_EQ(ReadFile(home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
    EXPECT_EQ(ReadFile(home / "settings.ini"), "[features]\npreset=enhanced\n");
    { App app(nullptr, base); }
    EXPECT_EQ(ReadFile(home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
    EXPECT_EQ(ReadFile(home / "settings.ini"), "[features]\npreset=enhanced\n");
}

TEST_F(AppTest, AChosenPresetStays) {
    WriteFile(home / "settings.ini", "; mine\n[features]\npreset=pure\n");
    App app(nullptr, base);
    // The file must stay the same to the byte, the player's own comment line included; only the
    // marker in launcher.ini is new.
    EXPECT_EQ(ReadFile(home / "settings.ini"), "; mine\n[features]\npreset=pure\n");
    EXPECT_EQ(ReadFile(home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
}

TEST_F(AppTest, FeaturesAreLearnedFromTheGameProgram) {
    App app(nullptr, base);
    // No wait is needed: the constructor returns once the probe has listed its features or failed
    // to.
    ASSERT_EQ(app.slots[0]->features.size(), 2u);
    EXPECT_EQ(app.slots[0]->features[1].name, "infinite_lives");
    EXPECT_EQ(app.slots[0]->feature_error, "");
    auto record = ReadRecord(dir / "record");
    EXPECT_EQ(record.args, (std::vector<std::string>{(base / "corvessa1").string(), "--list-features"}));
}

TEST_F(AppTest, FeatureErrors) {
    setenv("CHILDPROBE_FEATURES", "", 1);
    {
        App app(nullptr, base);
        EXPECT_TRUE(app.slots[0]->features.empty());
        EXPECT_EQ(app.slots[0]->feature_error, "");
    }
    {
        App app(nullptr, dir / "nowhere");
        EXPECT_EQ(app.slots[0]->feature_error, "The game program wasn't found next to the launcher.");
        EXPECT_EQ(app.play_message(0), "The game program wasn't found next to the launcher.");
        EXPECT_FALSE(app.can_play(0));
    }
    // The probe now sleeps for 20 seconds against a limit of 200 ms, so building the App has to
    // stop the child rather than wait for it.
    setenv("CHILDPROBE_SLEEP_MS", "20000", 1);
    App::feature_limit = std::chrono::milliseconds(200);
    App app(nullptr, base);
    EXPECT_EQ(app.slots[0]->feature_error, "The game program didn't list its features in time, so it was stopped.");
    // The limit is static and would otherwise stay at 200 ms for later tests. The check above is
    // an EXPECT, which lets this line run even when it fails.
    App::feature_limit = GameProcess::kOutputLimit;
}

TEST_F(AppTest, StoredRelativeDiscIsCheckedAndPassedFromThePlayerFolder) {
    WriteDisc(home / "discs" / "game.iso");
    // With preset_chosen=1 the App skips its first start, and the disc path is relative to the
    // player folder, not to the folder the test runs in.
    WriteFile(home / "launcher.ini", "[launcher]\npreset_chosen=1\n[game]\ndisc=discs/game.iso\n[audio]\nmuted=1\n");
    App app(nullptr, base);
    ASSERT_TRUE(app.can_play(0));
    // Set after the App is built, so that the exit code applies to the game and not to the run
    // that lists features.
    setenv("CHILDPROBE_EXIT", "3", 1);
    app.play(0, {"--extra"});
    ASSERT_TRUE(WaitUntil([&] { return !app.any_running(); }));
    // Listing the features left a record too, so it is read only after the game has ended.
    auto record = ReadRecord(dir / "record");
    // Relative paths arrive complete, and the caller's extra arguments come last, after those made
    // from the settings.
    EXPECT_EQ(record.args,
              (std::vector<std::string>{(base / "corvessa1").string(), "--disc", (home / "discs/game.iso").string(),
                                        "--backup", (home / "saves/backup.bin").string(), "--settings",
                                        (home / "settings.ini").string(), "--mute", "--extra"}));
    EXPECT_EQ(fs::path(record.cwd), home);
    EXPECT_TRUE(fs::is_directory(home / "saves"));
    EXPECT_TRUE(fs::is_regular_file(home / "logs" / "game.log"));
    EXPECT_EQ(app.play_message(0), "The game stopped with code 3.");
}

TEST_F(AppTest, AGameThatEndsAtOnceStillReloadsItsSettings) {
    WriteDisc(home / "game.iso");
    WriteFile(home / "launcher.ini",
              "[launcher]\npreset_chosen=1\n[game]\ndisc=" + (home / "game.iso").string() + "\n");
    App app(nullptr, base);
    app.play(0, {});
    // The game is already over before notice_ended_games is first called, so the App cannot depend
    // on having seen it run.
    ASSERT_TRUE(WaitUntil([&] { return !app.any_running(); }));
    // The game's menu changed a feature while it ran.
    WriteFile(home / "settings.ini", "[features]\npreset=custom\ninfinite_lives=1\n");
    app.notice_ended_games();
    EXPECT_EQ(app.slots[0]->settings.get("features", "preset"), "custom");
    EXPECT_EQ(app.play_message(0), "");
}

TEST_F(AppTest, ADiscOfAnotherGameCannotBePlayed) {
    // The layout is that of a proper disc and only the product number differs, so it must be this
    // number that gets the disc refused.
    WriteDisc(home / "other.iso", "T-99999G");
    WriteFile(home / "launcher.ini", "[launcher]\npreset_chosen=1\n[game]\ndisc=other.iso\n");
    App app(nullptr, base);
    EXPECT_FALSE(app.can_play(0));
    EXPECT_EQ(app.slots[0]->disc_message, "This disc is a different game (), not Ostrelle.");
}

TEST_F(AppTest, DroppedFileIsStoredCheckedAndShowsTheGamePage) {
    WriteDisc(home / "drop.iso");
    App app(nullptr, base);
    app.page_index = 2;
    // The event keeps a bare pointer to these characters, so the string has to outlive the call to
    // consume.
    const std::string path = (home / "drop.iso").string();
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.data = path.c_str();
    EXPECT_TRUE(app.consume(event));
    EXPECT_EQ(app.page_index, 0);
    EXPECT_EQ(app.slots[0]->disc_status, 0);
    // A new Ini reads the file from disk, which proves that the path was saved and not just held
    // in memory.
    recomp::Ini ini(home / "launcher.ini");
    ini.load();
    EXPECT_EQ(ini.get("game", "disc"), path);
}

// The App owns the real updater: with a release list named in the
// environment the check starts while the App is built, without one it waits.
TEST_F(AppTest, TheUpdaterChecksAtOnceOnlyWithAReleaseList) {
    // An empty JSON array is a valid list with nothing newer in it. An object is valid JSON too,
    // but not a list, so the check fails with a message.
    struct Case {
        const char* list;  // written to releases.json; nullptr: no list named
        launcher::Updater::State state;
        const char* message;
    } cases[] = {
        {nullptr, launcher::Updater::idle, ""},
        {"[]", launcher::Updater::up_to_date, "This is the newest version."},
        {"{}", launcher::Updater::failed, "Couldn't check for a new version: GitHub's answer could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "none");
        if (c.list) {
            WriteFile(dir / "releases.json", c.list);
            setenv("RECOMP_UPDATE_RELEASES", ("file://" + (dir / "releases.json").string()).c_str(), 1);
        } else {
            unsetenv("RECOMP_UPDATE_RELEASES");
        }
        App app(nullptr, base);
        ASSERT_TRUE(WaitUntil([&] { return !app.updater.busy(); }));
        const auto status = app.updater.status();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(app.update_news(), false);
    }
    unsetenv("RECOMP_UPDATE_RELEASES");
}

TEST_F(AppTest, PagesOfThisBuild) {
    App app(nullptr, base);
    EXPECT_EQ(app.page_count(), 3);
    // Entry i + 1 belongs to page i: pages 0 to 2 give their own kind, while -1 and 3, just
    // outside the range, give 8.
    const int kinds[] = {8, 0, 1, 2, 8};
    for (int i = -1; i <= 3; ++i) EXPECT_EQ(app.own_page(i, nullptr), kinds[i + 1]) << i;
    for (const char* name : {"multi", "online", "Game", "corvessa1"}) {
        // Set again for every name, so that a name which wrongly changed the page cannot hide
        // behind the one before.
        app.page_index = 1;
        app.set_page(name);
        EXPECT_EQ(app.page_index, 1) << name;
    }
}

TEST_F(AppTest, DestroyedWhileTheGameRuns) {
    WriteDisc(home / "game.iso");
    WriteFile(home / "launcher.ini", "[launcher]\npreset_chosen=1\n[game]\ndisc=game.iso\n");
    {
        App app(nullptr, base);
        // Set once the App exists; earlier, the run that lists features would sleep as well.
        setenv("CHILDPROBE_SLEEP_MS", "300", 1);
        app.play(0, {});
        EXPECT_TRUE(app.any_running());
        EXPECT_TRUE(app.busy());
    }
    // The child needs 300 ms. Waiting twice as long keeps the process alive past its end, so
    // anything still acting for the destroyed App would do so during this test.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

TEST_F(AppTest, ArgumentsForSwitchesAndMute) {
    struct Case {
        std::string ini;
        // The arguments expected after the fixed ones. high_resolution=0 selects software video
        // and drops --widescreen with it, while "no" does not switch it off. In the same way
        // muted=1 mutes but muted=true does not.
        std::vector<std::string> tail;
    } cases[] = {
        {"", {}},
        {"[video]\nhigh_resolution=0\nwidescreen=1\n", {"--video", "software"}},
        {"[video]\nwidescreen=1\n", {"--widescreen"}},
        {"[video]\nhigh_resolution=no\nfullscreen=1\n", {"--fullscreen"}},
        {"[audio]\nmuted=true\n", {}},
        {"[audio]\nmuted=1\n", {"--mute"}},
    };
    Target target = targets().front();
    for (const Case& c : cases) {
        WriteFile(dir / "l.ini", "[game]\ndisc=/d/g.cue\n" + c.ini);
        recomp::Ini ini(dir / "l.ini");
        ini.load();
        std::vector<std::string> expected = {"--disc",     "/d/g.cue",
                                             "--backup",   (home / "saves/backup.bin").string(),
                                             "--settings", (home / "settings.ini").string()};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(arguments_for(ini, target), expected) << c.ini;
    }
}

TEST_F(AppTest, PlayDirectly) {
    // No usable disc: the game does not start.
    EXPECT_EQ(play_directly("", {}, base), 1);
    // No record means that the probe was not run at all, not even to list its features.
    EXPECT_FALSE(fs::exists(dir / "record"));
    WriteDisc(home / "game.iso");
    WriteFile(home / "launcher.ini", "[game]\ndisc=game.iso\n");
    setenv("CHILDPROBE_EXIT", "2", 1);
    // An unknown id still plays the game of this build, and the result is the game's own exit
    // code.
    EXPECT_EQ(play_directly("no-such-id", {"--no-such-option"}, base), 2);
    EXPECT_EQ(ReadRecord(dir / "record").args.back(), "--no-such-option");
    // The disc is fine by now, so this 1 comes from the missing game program.
    EXPECT_EQ(play_directly("", {}, dir / "nowhere"), 1);
}

}  // namespace
