// The test collection's Online page against the fake lobby, drawn on a
// virtual display with the software renderer (pictures compared with their
// goldens by decoded pixels; CORVESSA1_WRITE_GOLDENS=1 writes them instead),
// and two test launchers with their own player folders in one waiting room.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "launcher/online/fake_lobby.h"
#include "launcher/probe_record.h"
#include "launcher/run_program.h"
#include "launcher/golden_shot.h"
#include "port/png/png_read.h"
#include "test_collection.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::ReadPng;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Runs the real launcher program as a child process against a lobby of the test's own. The
// launcher is steered through environment variables, which it inherits, and judged by what it
// leaves behind: a picture, the start log of its games, the argument log of the curl wrapper and
// the lobby's request log. These logs grow over the runs of one test, so a check on a single run
// has to cut off what was there before.
class OnlineShots : public ::testing::Test {
  protected:
    void SetUp() override {
        // Child processes inherit the environment, so a value left by the shell or by another test
        // would change what the launcher and its games do.
        for (const char* name : {"CHILDPROBE_RECORD", "CHILDPROBE_EXITS", "CHILDPROBE_FEATURES",
                                 "RECOMP_UPDATE_RELEASES", "APPIMAGE", "COLLECTION_RUN", "CHILDPROBE_SLEEP_MS"}) {
            unsetenv(name);
        }
        // The lobby has to run before its address can go into COLLECTION_SERVICE below. A failed
        // ASSERT in SetUp skips the test's body, but TearDown still runs.
        lobby = std::make_unique<morvane::test::FakeLobby>(dir / "lobby");
        ASSERT_TRUE(lobby->running());
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("COLLECTION_SERVICE", lobby->url("").c_str(), 1);
        setenv("COLLECTION_ADDRESSES", "192.168.1.20=home network", 1);
        setenv("CHILDPROBE_LOG", (dir / "starts.log").c_str(), 1);
        // The wrapper appends each argument to argv.log on a line of its own, then becomes the
        // real curl with the same arguments, so requests still reach the lobby. The log lets a
        // test show that something was not put on a command line.
        const fs::path wrapper = dir / "curl";
        WriteFile(wrapper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (dir / "argv.log").string() +
                               "'; done\nexec /usr/bin/curl \"$@\"\n");
        // Without the execute bit the wrapper could not be started.
        fs::permissions(wrapper, fs::perms::owner_all);
        setenv("COLLECTION_CURL", wrapper.c_str(), 1);
        fs::create_directories(dir / "bin");
        fs::copy_file(LAUNCHER, dir / "bin" / "corvessa1-launcher-collection");
        // Each game id is a link to the same probe program beside the launcher, so a start leaves
        // a line in starts.log and no real game is needed.
        for (const char* id : collection_test::kIds) fs::create_symlink(CHILDPROBE, dir / "bin" / id);
    }
    // Undoes the variables of SetUp. CHILDPROBE_EXITS and CHILDPROBE_SLEEP_MS belong to single
    // tests, which unset them; SetUp clears them as well, in case a test ended early.
    void TearDown() override {
        for (const char* name :
             {"SDL_RENDER_DRIVER", "COLLECTION_SERVICE", "COLLECTION_ADDRESSES", "CHILDPROBE_LOG", "COLLECTION_CURL"}) {
            unsetenv(name);
        }
    }
    // A player folder with Ayla Rush and Brickfall set up (Ayla Rush II's file
    // is missing), and the player's name.
    fs::path Home(const std::string& name, const std::string& player) {
        const fs::path home = dir / name;
        for (const char* id : collection_test::kIds) fs::create_directories(home / id);
        // The ini below stores the plain name "check". The start log later shows it completed with
        // the game's own folder, as in home/ayla/check.
        WriteFile(home / "ayla" / "check", "ok");
        WriteFile(home / "brick" / "check", "ok");
        WriteFile(home / "launcher.ini",
                  "[game.ayla]\nfile=check\n[game.brick]\nfile=check\n[online]\nname=" + player + "\n");
        return home;
    }
    // Blocks until the launcher has ended, so two players in one test take turns. Each call points
    // both home variables at its player's folder. A failed ASSERT returns from this helper only;
    // the calling test goes on to its own checks.
    void Run(const fs::path& home, const std::vector<std::string>& args) {
        setenv("CORVESSA1_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        std::string output;
        ASSERT_EQ(launcher::run_program(dir / "bin" / "corvessa1-launcher-collection", args, &output), 0) << output;
    }
    void Compare(const fs::path& picture, const std::string& name) {
        SCOPED_TRACE(name);
        morvane::test::ExpectLikeGolden(picture, fs::path(GOLDEN) / (name + ".png"));
    }
    // The log of all starts so far in this test. To see what one run added, callers keep the text
    // from before the run and skip that many characters afterwards.
    std::string Starts() const { return ReadFile(dir / "starts.log"); }

    // Declared before the lobby: members are destroyed in reverse order, so the lobby, which works
    // in a folder under this one, goes first.
    TempDir dir;
    std::unique_ptr<morvane::test::FakeLobby> lobby;
};

TEST_F(OnlineShots, LobbyInvitationAndWaitingRoom) {
    // The launcher is the service's first player, so its id is "p1".
    ASSERT_TRUE(lobby->control(
        R"({"players":[{"id":"p50","name":"Cy","games":["ayla"]}],)"
        R"("invite":{"to":"p1","code":"INV-1","from":"p50","name":"Cy","game":"ayla","title":"Ayla Rush",)"
        R"("version":"0.1.0"}})"));
    // The matches differ in what this player has for them: Ayla Rush in version 0.1.0 and in
    // 0.2.0, Ayla Rush II, whose file is missing, and a game Home() sets nothing up for. The
    // waiting times 30, 125, 61 and 0 fall on different sides of 60 and 120.
    for (const char* match :
         {R"({"game":"ayla","title":"Ayla Rush","version":"0.1.0","code":"M-1","name":"Dee","waiting":30})",
          R"({"game":"ayla","title":"Ayla Rush","version":"0.2.0","code":"M-2","name":"Eve","waiting":125})",
          R"({"game":"ayla2","title":"Ayla Rush II","code":"M-4","name":"Hal","waiting":61})",
          R"({"game":"zed","title":"Zed Rally","code":"M-3","name":"Flo","waiting":0})"}) {
        ASSERT_TRUE(lobby->control(std::string(R"({"match":)") + match + "}"));
    }
    const fs::path home = Home("a", "Ann");
    Run(home, {"--screenshot", (dir / "online").string(), "--page", "online", "--press", ""});
    Compare(dir / "online.png", "online-lobby");
    // The secret must travel in the request body and stay out of curl's arguments, since other
    // processes on a machine can commonly read a command line. It also has a file of its own,
    // apart from launcher.ini.
    const std::string secret = ReadFile(home / "private" / "room-secret");
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_NE(lobby->log().find("POST /room {\"secret\":\"" + secret + "\",\"name\":\"Ann\""), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "argv.log").find(secret), std::string::npos);
    EXPECT_EQ(ReadFile(home / "launcher.ini").find(secret), std::string::npos);
}

TEST_F(OnlineShots, InAMatchSetsTheOnlineFeaturesOfEveryGame) {
    const fs::path control = dir / "control";
    fs::create_directories(control);
    // A feature line is split by tabs: key, group, a number, title, description and, for a feature
    // with choices, their names split by "|". Ayla Rush gets both features, Ayla Rush II only the
    // display one and Brickfall only the online one, so the picture covers games with and without
    // an online feature.
    const std::string delay = "delay\tonline\t0\tInput delay\tFrames the game waits for the other player.\t0|1|2\n";
    const std::string hud = "hud\tdisplay\t0\tWide HUD\tThe HUD at the sides.\n";
    WriteFile(control / "ayla.features", delay + hud);
    WriteFile(control / "ayla2.features", hud);
    WriteFile(control / "brick.features", delay);
    setenv("CHILDPROBE_EXITS", control.c_str(), 1);
    const fs::path home = Home("a", "Ann");
    // The stored 2 differs from the 0 in the feature line, so the picture can tell a value read
    // from this file from one that was not.
    WriteFile(home / "ayla" / "settings.ini", "[features]\npreset=custom\ndelay=2\n");
    // Into the page, then down to its last row.
    Run(home, {"--screenshot", (dir / "match").string(), "--page", "online", "--press", "xr" + std::string(40, 'd')});
    unsetenv("CHILDPROBE_EXITS");
    Compare(dir / "match.png", "online-in-a-match");
}

TEST_F(OnlineShots, TitlePageCardAndItsOpenMatches) {
    // 59 and 179 lie one below 60 and 180, where rounding up instead of down would change a time
    // shown in whole minutes.
    for (const char* match :
         {R"({"game":"ayla","title":"Ayla Rush","version":"0.1.0","code":"M-1","name":"Dee","waiting":59})",
          R"({"game":"ayla","title":"Ayla Rush","version":"0.2.0","code":"M-2","name":"Eve","waiting":179})"}) {
        ASSERT_TRUE(lobby->control(std::string(R"({"match":)") + match + "}"));
    }
    const fs::path home = Home("a", "Ann");
    Run(home, {"--screenshot", (dir / "title").string(), "--page", "ayla", "--press", ""});
    Compare(dir / "title.png", "online-title-card");
    // The card's lobby is fetched, and no waiting-room check-in is made off the Online page.
    EXPECT_NE(lobby->log().find("GET /lobby "), std::string::npos);
    EXPECT_EQ(lobby->log().find("POST /room"), std::string::npos);
}

// Clicks at (x, y) in the press script's notation.
std::string Click(int x, int y) {
    // For example Click(682, 265) gives "@682,265;()". The numbers are window positions read off
    // the page's layout, so moving a control means changing the clicks as well as the goldens.
    return "@" + std::to_string(x) + "," + std::to_string(y) + ";()";
}

TEST_F(OnlineShots, WaitingRoomAndCodeLookups) {
    ASSERT_TRUE(lobby->control(R"({"players":[{"id":"p50","name":"Cy","games":["ayla"]}],)"
                               R"("lookup":{"code":"FULL","status":409,"error":"That match is full."}})"));
    // Adds to the lookup above: both codes are used below. NOPE is given to the lobby nowhere,
    // which makes it the unknown code of the 404 picture.
    ASSERT_TRUE(lobby->control(R"({"lookup":{"code":"OK-1","status":200,"game":"brick","title":"Brickfall"}})"));
    const fs::path home = Home("a", "Ann");
    Run(home, {"--screenshot", (dir / "room").string(), "--page", "online", "--press", ""});
    Compare(dir / "room.png", "online-room");

    // Codes typed into the field: blanks and dots are dropped before the lookup.
    struct Case {
        std::string typed, picture;
        std::string started;  // the line the start log gains; empty: no start
    } cases[] = {
        {"NO.PE", "online-code-404", ""},
        {"FULL", "online-code-409", ""},
        {" OK-1 ", "", "brick\t--file\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string before = Starts();
        // Clicks the code field, types the quoted text and clicks the button beside it. " OK-1 "
        // loses its blanks but keeps the hyphen, and NO.PE reaches the service as NOPE, as the
        // last check of this test confirms.
        Run(home, {"--screenshot", (dir / "code").string(), "--page", "online", "--press",
                   Click(682, 265) + "\"" + c.typed + "\"" + Click(852, 265)});
        if (!c.picture.empty()) Compare(dir / "code.png", c.picture);
        const std::string added = Starts().substr(before.size());
        if (c.started.empty()) {
            EXPECT_EQ(added, "");
        } else {
            // rfind with position 0 can match only at the start, so the added text has to begin
            // with Brickfall's line.
            EXPECT_EQ(added.rfind("brick\t--file\t", 0), 0u) << added;
            EXPECT_NE(added.find("\t--join\tOK-1\t--name\tAnn\n"), std::string::npos) << added;
        }
    }
    EXPECT_NE(lobby->log().find("GET /code/NOPE "), std::string::npos);
}

TEST_F(OnlineShots, TwoLaunchersInOneRoom) {
    // The order of the runs matters: the service numbers players as they appear, so A becomes p1
    // and B becomes p2, and the ids below rely on it.
    const fs::path a = Home("a", "Ann"), b = Home("b", "Bo");
    // A opens its Online page and stays listed; B sees A and invites A.
    Run(a, {"--screenshot", (dir / "a1").string(), "--page", "online", "--press", ""});
    setenv("CHILDPROBE_SLEEP_MS", "1500", 1);  // the game runs for a few frames
    Run(b, {"--screenshot", (dir / "b1").string(), "--page", "online", "--press", Click(742, 448)});
    unsetenv("CHILDPROBE_SLEEP_MS");
    Compare(dir / "b1.png", "online-two-invite");
    const std::string secret_b = ReadFile(b / "private" / "room-secret");
    ASSERT_EQ(secret_b.size(), 32u);
    EXPECT_NE(Starts().find("ayla\t--file\t" + (b / "ayla" / "check").string() +
                            "\t--host\t--name\tBo\t--invite\tp1:p2\t--peer-name\tAnn\n"),
              std::string::npos)
        << Starts();
    // Starting the game left the room.
    EXPECT_NE(lobby->log().find("POST /room/leave {\"secret\":\"" + secret_b + "\"}"), std::string::npos);

    // Invitations from B to A: declined, accepted and blocked by A, each in a run of its own.
    struct Case {
        // Each case has its own code, which is part of the logged body, so the decline of INV-1
        // cannot satisfy the check for INV-3. A null "logged" skips the log check; a null
        // "started" demands that no game was started.
        const char* code;
        int x;
        const char* logged;  // what the service's log gains
        const char* started;
    } cases[] = {
        {"INV-1", 747, "POST /room/decline", nullptr},
        {"INV-2", 612, nullptr, "\t--join\tINV-2\t--name\tAnn\n"},
        {"INV-3", 867, "POST /room/decline", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // B's launcher is not running here, so the test puts the invitation in through the lobby's
        // control call.
        ASSERT_TRUE(lobby->control(std::string(R"({"invite":{"to":"p1","code":")") + c.code +
                                   R"(","from":"p2","name":"Bo","game":"ayla","title":"Ayla Rush"}})"));
        const std::string before = Starts();
        Run(a, {"--screenshot", (dir / "a2").string(), "--page", "online", "--press", Click(c.x, 169)});
        const std::string added = Starts().substr(before.size());
        if (c.started) {
            EXPECT_NE(added.find(c.started), std::string::npos) << added;
        } else {
            EXPECT_EQ(added, "");
        }
        if (c.logged) {
            EXPECT_NE(lobby->log().find(std::string(c.logged) + " {\"secret\":\"" +
                                        ReadFile(a / "private" / "room-secret") + "\",\"code\":\"" + c.code + "\"}"),
                      std::string::npos);
        }
    }
    // The last one blocked B: stored, and sent with A's next check-in.
    EXPECT_NE(ReadFile(a / "launcher.ini").find("blocked=p2"), std::string::npos);
    // The block was made during the previous run, so it takes one more run with a check-in for the
    // service to hear of it.
    Run(a, {"--screenshot", (dir / "a3").string(), "--page", "online", "--press", ""});
    EXPECT_NE(lobby->log().find("\"blocked\":[\"p2\"]"), std::string::npos);

    // A hosts from its game's page; once the match is listed, B joins it.
    Run(a, {"--screenshot", (dir / "a4").string(), "--page", "ayla", "--press", Click(852, 271)});
    // Hosting from the game's page passes --list, whereas the invitation from the waiting room
    // passed --invite and the peer's name.
    EXPECT_NE(Starts().find("\t--host\t--list\t--name\tAnn\n"), std::string::npos) << Starts();
    ASSERT_TRUE(lobby->control(
        R"({"match":{"game":"ayla","title":"Ayla Rush","version":"0.1.0","code":"HOST-9","name":"Ann"}})"));
    Run(b, {"--screenshot", (dir / "b2").string(), "--page", "online", "--press", Click(852, 169)});
    EXPECT_NE(Starts().find("\t--join\tHOST-9\t--name\tBo\n"), std::string::npos) << Starts();
    // No child ever saw a secret.
    for (const fs::path& home : {a, b}) {
        // Both logs cover all runs of the test, so this holds for the hosting, joining, declining
        // and blocking runs alike.
        const std::string secret = ReadFile(home / "private" / "room-secret");
        EXPECT_EQ(Starts().find(secret), std::string::npos);
        EXPECT_EQ(ReadFile(dir / "argv.log").find(secret), std::string::npos);
    }
}

}  // namespace
