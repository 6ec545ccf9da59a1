// Runs copies of the launcher program, each in a folder of its own with
// childprobe as the game program beside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/probe_record.h"
#include "launcher/run_program.h"
#include "launcher/update_install/release_host.h"
#include "launcher/update_sha256.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ReadRecord;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Runs the real launcher as a child process and judges it by its exit code, its output, its
// pictures and the record that childprobe leaves. SetUp builds a fresh folder with the programs
// and passes settings through environment variables, which the child inherits; ChooseDisc adds a
// disc when a test needs one, and Run starts the launcher. The environment belongs to the test
// process and outlasts a test, so SetUp clears what an earlier test may have set. LauncherUpdate
// builds on this fixture and adds a local release host, so its SetUp and TearDown must call the
// ones here.
class LauncherWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Values left by an earlier test or by the user's shell would change the probe's exit code
        // or send the launcher to another release list.
        for (const char* name : {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL",
                                 "CHILDPROBE_EXIT", "CHILDPROBE_FEATURES", "RECOMP_UPDATE_RELEASES", "APPIMAGE"}) {
            unsetenv(name);
        }
        fs::create_directories(dir / "bin");
        // The launcher is a real copy because an update replaces it in place; a link here would
        // put the built program at stake. The game program can stay a link, since the update tests
        // don't list it in their manifest.
        fs::copy_file(LAUNCHER, dir / "bin" / "corvessa1-launcher");
        fs::create_symlink(CHILDPROBE, dir / "bin" / "corvessa1");
        fs::create_directories(dir / "home");
        setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
        setenv("CHILDPROBE_RECORD", (dir / "record").c_str(), 1);
        // A Steam installation the launcher must never touch.
        setenv("HOME", (dir / "fakehome").c_str(), 1);
        fs::create_directories(dir / "fakehome" / ".steam" / "steam" / "userdata" / "1" / "config");
        WriteFile(dir / "fakehome" / ".steam" / "steam" / "userdata" / "1" / "config" / "shortcuts.vdf", "shortcuts");
    }
    // Runs after the tests of the derived fixture as well, so updates are also held to leaving the
    // shortcuts file alone.
    void TearDown() override {
        EXPECT_EQ(ReadFile(dir / "fakehome" / ".steam" / "steam" / "userdata" / "1" / "config" / "shortcuts.vdf"),
                  "shortcuts");
    }
    int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
        return launcher::run_program(dir / "bin" / "corvessa1-launcher", args, output);
    }
    void ChooseDisc() {
        // Builds the start of a disc image: 272 bytes of spaces with the hardware name at 0, the
        // product number at 0x20 and the version at 0x2A. The product number has eight characters,
        // so two spaces remain before the version.
        std::string head(272, ' ');
        head.replace(0, 16, "SEGA SEGASATURN ");
        head.replace(0x20, 8, "T-47215G");
        head.replace(0x2A, 6, "V1.000");
        WriteFile(dir / "home" / "game.iso", head);
        // The disc is named without a folder; the launcher looks it up beside launcher.ini, as the
        // play test below confirms.
        WriteFile(dir / "home" / "launcher.ini", "[game]\ndisc=game.iso\n");
    }
    // rfind with position 0 tests only the start of the file, so this checks the eight-byte PNG
    // signature and not the picture.
    bool IsPng(const fs::path& path) { return ReadFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

    TempDir dir;
};

TEST_F(LauncherWindow, ScreenshotModeShootsEveryPage) {
    std::string output;
    EXPECT_EQ(Run({"--screenshot", (dir / "s").string()}, &output), 0) << output;
    for (const char* name : {"s-0.png", "s-1.png", "s-2.png"}) EXPECT_TRUE(IsPng(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "s-3.png"));
    // The features were learned once.
    EXPECT_EQ(ReadRecord(dir / "record").args.back(), "--list-features");
}

TEST_F(LauncherWindow, ScriptWithAGamepadLetter) {
    std::string output;
    // With --press the launcher writes one picture named exactly after the argument, pad.png, and
    // not one per page.
    EXPECT_EQ(Run({"--screenshot", (dir / "pad").string(), "--press", "2A"}, &output), 0) << output;
    EXPECT_TRUE(IsPng(dir / "pad.png"));
}

TEST_F(LauncherWindow, PlayFromAScriptShowsTheExitCode) {
    ChooseDisc();
    // The probe ends with 3 while the launcher still ends with 0: in screenshot mode the game's
    // code is shown on the page and not passed on.
    setenv("CHILDPROBE_EXIT", "3", 1);
    std::string output;
    EXPECT_EQ(Run({"--screenshot", (dir / "played").string(), "--press", "rrs"}, &output), 0) << output;
    EXPECT_TRUE(IsPng(dir / "played.png"));
    auto record = ReadRecord(dir / "record");
    // Guards the indexes below. args[0] is the program itself, so the options begin at 1.
    ASSERT_GE(record.args.size(), 3u);
    EXPECT_EQ(record.args[1], "--disc");
    EXPECT_EQ(record.args[2], (dir / "home" / "game.iso").string());
}

TEST_F(LauncherWindow, AShotThatCannotBeWrittenFails) {
    // An ordinary file stands where the path needs a folder, so creating "file/s-0.png" fails
    // whatever rights the user has.
    WriteFile(dir / "file", "");
    std::string output;
    EXPECT_EQ(Run({"--screenshot", (dir / "file" / "s").string()}, &output), 1);
    EXPECT_NE(output.find((dir / "file" / "s-0.png").string()), std::string::npos) << output;
}

TEST_F(LauncherWindow, UnusablePortableFolderEndsWithCodeOne) {
    // SetUp points this variable at a usable folder, which would keep portable.txt from deciding
    // where the settings go.
    unsetenv("CORVESSA1_HOME");
    // This run has no --screenshot, so SDL's dummy driver lets it start on a machine without a
    // display.
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    WriteFile(dir / "bin" / "portable.txt", "");
    // An empty file takes the name of the folder the launcher needs, so the folder can't be
    // created.
    WriteFile(dir / "bin" / "user", "");
    std::string output;
    EXPECT_EQ(Run({}, &output), 1);
    EXPECT_NE(output.find("Ostrelle: portable.txt is beside the launcher, so your settings and saves go in "),
              std::string::npos)
        << output;
}

TEST_F(LauncherWindow, PlayDirectlyWithoutADisc) {
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    std::string output;
    EXPECT_EQ(Run({"--play"}, &output), 1);
    EXPECT_NE(output.find("Ostrelle: The game isn't set up yet. Open the launcher (without --play) once to choose "
                          "your game disc.\n"),
              std::string::npos)
        << output;
    // With a disc chosen, the same option starts the game. The probe's code 2 comes back as the
    // launcher's own, and it differs from the 1 the launcher gave above for its own failure. What
    // follows "--" reaches the game as its last argument.
    ChooseDisc();
    setenv("CHILDPROBE_EXIT", "2", 1);
    EXPECT_EQ(Run({"--play", "--", "--no-such-option"}), 2);
    EXPECT_EQ(ReadRecord(dir / "record").args.back(), "--no-such-option");
}

// The launcher beside a release host on 127.0.0.1 that offers 0.2.0, whose
// only file is a new launcher program: childprobe, which records its start.
class LauncherUpdate : public LauncherWindow {
  protected:
    void SetUp() override {
        // Must come first: it creates the folders used below and clears RECOMP_UPDATE_RELEASES,
        // which this method sets at its end.
        LauncherWindow::SetUp();
        host = std::make_unique<morvane::test::ReleaseHost>(dir / "work");
        ASSERT_TRUE(host->running()) << "the test's release host did not start";
        fs::create_directories(dir / "release" / "corvessa1");
        fs::copy_file(CHILDPROBE, dir / "release" / "corvessa1" / "corvessa1-launcher");
        fs::permissions(dir / "release" / "corvessa1" / "corvessa1-launcher", fs::perms(0755));
        const fs::path archive = host->files() / "corvessa1-0.2.0.tar";
        // -C makes the names in the archive start at "corvessa1/", which has to match the
        // manifest's top line. The probe's mode is set before this, so tar stores 0755.
        ASSERT_EQ(
            launcher::run_program("/usr/bin/tar",
                                  {"-cf", archive.string(), "-C", (dir / "release").string(), "corvessa1"}, nullptr),
            0);
        // The digests and sizes are taken from the finished files, because the manifest must
        // describe exactly the bytes the host serves.
        const std::string program = ReadFile(dir / "release" / "corvessa1" / "corvessa1-launcher");
        const std::string bytes = ReadFile(archive);
        WriteFile(host->files() / "m020.txt", "recomp-update 2\nversion 0.2.0\narchive " + sha(bytes) + " " +
                                                  std::to_string(bytes.size()) +
                                                  " corvessa1-0.2.0.tar\ntop corvessa1\nfile " + sha(program) + " " +
                                                  std::to_string(program.size()) + " x corvessa1-launcher\n");
        // A list with one release. The asset is named update-linux-x64.txt while its address ends
        // in m020.txt, so the launcher has to choose by name and follow the address given.
        WriteFile(host->files() / "releases.json",
                  "[{\"tag_name\":\"v0.2.0\",\"draft\":false,\"prerelease\":false,\"html_url\":\"" + host->url("page") +
                      "\",\"assets\":[{\"name\":\"update-linux-x64.txt\"," + "\"browser_download_url\":\"" +
                      host->url("m020.txt") + "\"}]}]");
        setenv("RECOMP_UPDATE_RELEASES", host->url("releases.json").c_str(), 1);
        // Points to the test host's own CA file, without which its certificate would not be
        // accepted.
        setenv("CURL_CA_BUNDLE", host->ca().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("RECOMP_UPDATE_RELEASES");
        // The base SetUp does not clear this one, so leaving it set would carry it into later
        // tests.
        unsetenv("CURL_CA_BUNDLE");
        LauncherWindow::TearDown();
    }
    static std::string sha(const std::string& bytes) {
        launcher::Sha256 s;
        s.update(bytes.data(), bytes.size());
        return launcher::Sha256::hex(s.finish());
    }
    // Created in SetUp because it works inside dir. As a member of the derived class it is
    // destroyed before dir, so the host ends while its folder still exists.
    std::unique_ptr<morvane::test::ReleaseHost> host;
};

// Screenshot mode waits for the release check and shows the news on the Game
// page; nothing is downloaded and nothing installed.
TEST_F(LauncherUpdate, TheGamePageTellsOfTheNewVersion) {
    const std::string before = ReadFile(dir / "bin" / "corvessa1-launcher");
    std::string output;
    ASSERT_EQ(Run({"--screenshot", (dir / "s").string()}, &output), 0) << output;
    EXPECT_TRUE(IsPng(dir / "s-0.png"));
    const std::string log = host->log();
    EXPECT_NE(log.find("GET /releases.json "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /m020.txt "), std::string::npos) << log;
    // Of the served files only the archive has ".tar" in its name, so its absence from the log
    // shows that no download was started.
    EXPECT_EQ(log.find(".tar"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "bin" / "corvessa1-launcher"), before);
}

// Right thrice reaches the Update button; Space presses it. The launcher
// installs the release, starts the new launcher program and ends with 0.
// The script's first character does nothing: it passes only once the check
// has ended, so no arrow falls on the frames the check keeps busy.
TEST_F(LauncherUpdate, PressingUpdateInstallsAndStartsTheNewLauncher) {
    std::string output;
    // timeout stops a launcher that hangs after 60 seconds and then returns 124, which fails the
    // comparison with 0.
    ASSERT_EQ(launcher::run_program("/usr/bin/timeout",
                                    {"60", (dir / "bin" / "corvessa1-launcher").string(), "--press", "wrrrs"}, &output),
              0)
        << output;
    const fs::path started = dir / "bin" / "corvessa1-launcher";
    // The new launcher is a process of its own and may write its record after the old one has
    // ended, hence the wait. The probe also stands in for the game program and writes to the same
    // record, so args[0] must show that it was started under the launcher's path.
    EXPECT_TRUE(WaitUntil([&] {
        const auto record = ReadRecord(dir / "record");
        return !record.args.empty() && record.args[0] == started.string();
    }));
    EXPECT_EQ(ReadFile(started), ReadFile(CHILDPROBE));
    EXPECT_EQ(fs::status(started).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(dir / "bin" / ".update"));
    // The link is not in the manifest, so the update has to leave it as it was.
    EXPECT_TRUE(fs::is_symlink(dir / "bin" / "corvessa1"));
    EXPECT_NE(host->log().find("GET /corvessa1-0.2.0.tar "), std::string::npos) << host->log();
}

}  // namespace
