// The App's online side against the fake lobby: argument lists, waiting-room
// membership and its timing (clock and focus injected), the room secret,
// blocking and lobby polling. Two Apps with their own player folders stand
// for two launchers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "launcher/app.h"
#include "launcher/online/fake_lobby.h"
#include "launcher/probe_record.h"
#include "launcher/update.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ReadRecord;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Keeps the secret in a string owned by the test, which can set it before the App loads it and
// read what the App stored. The string has to outlive the App, as only a pointer is held.
class MemoryStore : public launcher::SecretStore {
  public:
    explicit MemoryStore(std::string* text) : text_(text) {}
    std::string load() override { return *text_; }
    bool store(const std::string& secret) override {
        *text_ = secret;
        ++stores;
        return true;
    }
    int stores = 0;

  private:
    std::string* text_;
};

// The search goes on one byte after each hit, so overlapping hits count as well: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives a test one lobby and as many Apps as it makes. All of them read the clock and focus
// members below, so time moves only when the test changes the clock.
class OnlineApp : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL",
                                 "CHILDPROBE_EXIT", "CHILDPROBE_FEATURES", "RECOMP_UPDATE_RELEASES"}) {
            unsetenv(name);
        }
        // SDL's dummy driver needs no display.
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("CHILDPROBE_RECORD", (dir / "record").c_str(), 1);
        base = dir / "base";
        fs::create_directories(base);
        // Both games are links to the probe, so starting a game writes a record of its arguments.
        for (const char* id : {"g1", "g2"}) fs::create_symlink(CHILDPROBE, base / id);
        lobby = std::make_unique<morvane::test::FakeLobby>(dir / "lobby");
        ASSERT_TRUE(lobby->running());
        // The description and the collection below keep bare pointers into these strings. They are
        // members for that reason and must not change while an App is in use.
        lobby_url = lobby->url("/lobby");
        room_url = lobby->url("/room");
        lookup_url = lobby->url("/code/");
        argv_log = dir / "argv.log";
        const fs::path wrapper = dir / "curl";
        std::ofstream(wrapper) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << argv_log.string()
                               << "'; done\nexec /usr/bin/curl \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        launcher::set_online_curl(wrapper);

        description = launcher::describe();
        // Only an empty path fails, so the file names in launcher.ini pass although no such files
        // exist.
        description.check = [](const std::string& path) { return launcher::FileCheck{path.empty() ? 2 : 0, ""}; };
        // Every option is given a name here, so the tests can compare complete argument lists.
        description.online.host_option = "--host";
        description.online.join_option = "--join";
        description.online.udp_port = 7000;
        description.online.shows_code = true;
        description.online.lobby_url = lobby_url.c_str();
        description.online.list_option = "--list";
        description.online.name_option = "--name";
        description.online.arcade_option = "--arcade";
        description.online.invite_option = "--invite";
        description.online.peer_name_option = "--peer-name";
        collection.lobby_url = lobby_url.c_str();
        collection.room_url = room_url.c_str();
        collection.lookup_url = lookup_url.c_str();
        collection.protocol = 4;
        collection.file_word = "disc";
    }
    // The curl path outlives the fixture, while the wrapper goes with the temporary folder.
    void TearDown() override { launcher::set_online_curl({}); }

    // A launcher whose player folder is `home`, with both games set up.
    std::unique_ptr<App> make(const std::string& home, std::string* secret = nullptr) {
        const fs::path folder = dir / home;
        fs::create_directories(folder);
        // An ini that is already there is kept. A test can write its own first, or call this twice
        // with the same folder to stand for a second run.
        if (!fs::exists(folder / "launcher.ini")) {
            WriteFile(folder / "launcher.ini", "[g1]\ndisc=one.bin\n[g2]\ndisc=two.bin\n");
        }
        // The variable belongs to the whole process, so each call replaces the folder of the one
        // before. Each target also gets its folder directly.
        setenv("CORVESSA1_HOME", folder.c_str(), 1);
        App::Seams seams;
        for (const char* id : {"g1", "g2"}) {
            Target t;
            t.description = &description;
            t.id = id;
            t.title = std::string("Game ") + id;
            t.program_id = id;
            t.game_section = id;
            t.video_section = std::string("video.") + id;
            t.folder = folder;
            seams.targets.push_back(t);
        }
        seams.collection = &collection;
        // Reads the member at each call, so a test moves time for an App that already exists. The
        // App must not outlive the fixture.
        seams.clock = [this] { return clock; };
        seams.focused = [this] { return focus; };
        auto app = std::make_unique<App>(nullptr, base, std::move(seams));
        // Without a string the App keeps its own store, which the test of the secret file relies
        // on.
        if (secret) app->secrets = std::make_unique<MemoryStore>(secret);
        return app;
    }

    // Runs the waiting room's frame until the check-in in flight is answered.
    static void settle(App& app, bool stay = true) {
        // A check-in that is due starts in this frame. The answer is also picked up by a frame, so
        // the wait below has to keep calling follow_room() and not just watch room_check. With
        // nothing due it returns at once.
        app.follow_room(stay);
        ASSERT_TRUE(WaitUntil([&] {
            app.follow_room(stay);
            return !app.room_check.valid();
        }));
    }
    // The same for the lobby's own request. The address must be the one in use, since another one
    // drops the matches and starts over.
    static void settle_lobby(App& app, const std::string& url) {
        ASSERT_TRUE(WaitUntil([&] {
            app.follow_lobby(url);
            return !app.lobby_request.valid();
        }));
    }
    // The blank and the brace after the path keep /room/leave and /room/decline out of the count.
    size_t check_ins() const { return count(lobby->log(), "POST /room {"); }

    TempDir dir;
    fs::path base, argv_log;
    std::unique_ptr<morvane::test::FakeLobby> lobby;
    std::string lobby_url, room_url, lookup_url;
    launcher::Description description;
    launcher::Collection collection;
    // Not 0, because a room_time of 0 makes a check-in due at once and could not be told from an
    // answer at that time.
    std::uint64_t clock = 1000;
    bool focus = true;
};

// Compares complete lists, so order counts too. The lobby option needs a name, and an invitation
// never carries it. An invitation writes the name even when it is empty, while hosting and joining
// leave it out. Only the value 1 turns arcade on; "yes" does not, and joining ignores it.
TEST_F(OnlineApp, ArgumentLists) {
    auto app = make("a");
    launcher::RoomPlayer bo{"p7", "Bo", {}};
    // The invite option joins the other player's id and then the launcher's own, here p7:p3.
    app->room.id = "p3";
    struct Case {
        const char* name;
        const char* arcade;
        std::vector<std::string> host, join, invite;
    } cases[] = {
        {"", "0", {"--host"}, {"--join", "CODE"}, {"--host", "--name", "", "--invite", "p7:p3", "--peer-name", "Bo"}},
        {"Ann",
         "1",
         {"--host", "--list", "--name", "Ann", "--arcade"},
         {"--join", "CODE", "--name", "Ann"},
         {"--host", "--name", "Ann", "--invite", "p7:p3", "--peer-name", "Bo", "--arcade"}},
        {"Ann",
         "yes",
         {"--host", "--list", "--name", "Ann"},
         {"--join", "CODE", "--name", "Ann"},
         {"--host", "--name", "Ann", "--invite", "p7:p3", "--peer-name", "Bo"}},
    };
    for (const Case& c : cases) {
        // The name is an array of fixed size; snprintf cuts a longer text and still ends it with a
        // zero.
        std::snprintf(app->online_name, sizeof app->online_name, "%s", c.name);
        app->launcher_ini.set("online", "arcade", c.arcade);
        EXPECT_EQ(app->host_arguments(description.online), c.host) << c.name << c.arcade;
        EXPECT_EQ(app->join_arguments(description.online, "CODE"), c.join) << c.name << c.arcade;
        EXPECT_EQ(app->invite_arguments(description.online, bo), c.invite) << c.name << c.arcade;
    }
    launcher::Online no_lobby = description.online;
    // Without a lobby address the list option goes and the name stays. Arcade is missing because
    // the last case left it at "yes".
    no_lobby.lobby_url = nullptr;
    EXPECT_EQ(app->host_arguments(no_lobby), (std::vector<std::string>{"--host", "--name", "Ann"}));
}

TEST_F(OnlineApp, VersionsAndPeriods) {
    auto app = make("a");
    // An empty version is taken as a match. Otherwise the text must be equal, so even one trailing
    // blank fails.
    EXPECT_TRUE(App::version_matches(""));
    EXPECT_TRUE(App::version_matches(launcher::kLauncherVersion));
    EXPECT_FALSE(App::version_matches("0.1.1"));
    EXPECT_FALSE(App::version_matches(std::string(launcher::kLauncherVersion) + " "));
    focus = true;
    // Without focus the period doubles.
    EXPECT_EQ(app->online_every(), 10000u);
    focus = false;
    EXPECT_EQ(app->online_every(), 20000u);
}

// Walks the clock to both sides of each limit. The time since the last answer counts, so being
// exactly 10000 ms later is enough with focus but not without it.
TEST_F(OnlineApp, CheckInsComeAtOnceThenEveryTenOrTwentySeconds) {
    std::string secret;
    auto app = make("a", &secret);
    app->follow_room(true);
    EXPECT_TRUE(app->room_check.valid());  // the first frame checks in
    settle(*app);
    EXPECT_TRUE(app->room.ok);
    EXPECT_EQ(app->room_time, 1000u);
    EXPECT_EQ(check_ins(), 1u);
    struct Step {
        bool focus;
        std::uint64_t at;  // milliseconds after the last answer
        bool checks_in;
    } steps[] = {
        {true, 9999, false}, {true, 10000, true}, {false, 10000, false}, {false, 19999, false}, {false, 20000, true},
    };
    std::uint64_t answered = app->room_time;
    for (const Step& s : steps) {
        focus = s.focus;
        // Counted from the last answer, not from the step before, so two steps in a row can test
        // the same waiting period.
        clock = answered + s.at;
        app->follow_room(true);
        EXPECT_EQ(app->room_check.valid(), s.checks_in) << s.at;
        if (s.checks_in) {
            settle(*app);
            answered = app->room_time;
            EXPECT_EQ(answered, clock);
        }
    }
    // The first one and the two steps that were due. The other three steps must not have sent
    // anything.
    EXPECT_EQ(check_ins(), 3u);
    // The body carries what the launcher is.
    const std::string log = lobby->log();
    EXPECT_NE(log.find(R"("games":["g1","g2"],"protocol":4,"version":"0.1.0","invitable":true)"), std::string::npos);
    EXPECT_NE(log.find(R"("lobby":true})"), std::string::npos);
}

// Uses the App's own store and not a string, as the file and its permissions are under test. The
// secret is then looked for in each place where it could show: the ini, curl's arguments and the
// arguments of a started game.
TEST_F(OnlineApp, TheSecretIsPrivateAndNeverOnACommandLine) {
    auto app = make("a");
    settle(*app);
    ASSERT_TRUE(app->room.ok);
    const fs::path file = dir / "a" / "private" / "room-secret";
    const std::string secret = ReadFile(file);
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(lobby->log().find(secret), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "a" / "launcher.ini").find(secret), std::string::npos);
    EXPECT_EQ(ReadFile(argv_log).find(secret), std::string::npos);

    // A game started from the room: its arguments hold no secret either; the
    // room is left in the next frame with the same secret.
    app->room.id = "p1";
    std::snprintf(app->online_name, sizeof app->online_name, "Ann");
    // With the old record gone, the file's existence shows that the new game has run.
    fs::remove(dir / "record");
    app->play(0, app->invite_arguments(description.online, {"p2", "Bo", {}}));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "record"); }));
    // The record can exist before it is complete, so the reading waits until the game has ended.
    ASSERT_TRUE(WaitUntil([&] { return !app->any_running(); }));
    const auto record = ReadRecord(dir / "record");
    for (const std::string& arg : record.args) EXPECT_EQ(arg.find(secret), std::string::npos);
    const std::vector<std::string> invite = {"--host", "--name", "Ann", "--invite", "p2:p1", "--peer-name", "Bo"};
    ASSERT_GE(record.args.size(), invite.size());
    // Only the end of the list is compared, since the program's path and possibly other arguments
    // stand in front.
    EXPECT_EQ(std::vector<std::string>(record.args.end() - long(invite.size()), record.args.end()), invite);
    // Leaving clears the local state in this very frame, while the request runs on a thread and is
    // waited for below.
    app->follow_room(false);
    EXPECT_FALSE(app->in_room);
    EXPECT_FALSE(app->room.ok);
    ASSERT_TRUE(
        WaitUntil([&] { return lobby->log().find("POST /room/leave {\"secret\":\"" + secret) != std::string::npos; }));
    EXPECT_EQ(ReadFile(argv_log).find(secret), std::string::npos);

    // The same secret on the next run.
    app.reset();
    // A new App on the same folder has to find the secret file and keep what it holds.
    auto again = make("a");
    settle(*again);
    EXPECT_EQ(ReadFile(file), secret);
}

// A stored secret that is not 32 characters long is replaced by a new one. A room key in the ini
// comes before the stored secret, even when that one is good, and is removed from the ini once
// taken over.
TEST_F(OnlineApp, BadSecretsAreReplacedAndAnOldRoomKeyIsTakenOver) {
    const std::string old = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string stored, in_ini;
        bool kept;  // the secret sent is the one given
    } cases[] = {
        {std::string(31, 'a'), "", false},
        {std::string(33, 'a'), "", false},
        {"", "", false},
        {std::string(32, 'b'), "", true},
        {"", old, true},
        {std::string(32, 'b'), old, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case, so no ini or secret is carried over.
        const std::string home = "h" + std::to_string(n++);
        fs::create_directories(dir / home);
        WriteFile(dir / home / "launcher.ini", "[g1]\ndisc=one.bin\n[online]\nroom=" + c.in_ini + "\nname=Ann\n");
        std::string secret = c.stored;
        auto app = make(home, &secret);
        settle(*app);
        // The ini's key goes first, as in the last case, where the stored row of b gives way to
        // it. For the bad secrets this is the text that must not be in use afterwards.
        const std::string expected = !c.in_ini.empty() ? c.in_ini : c.stored;
        EXPECT_EQ(secret.size(), 32u) << home;
        EXPECT_EQ(secret == expected, c.kept) << home;
        EXPECT_EQ(app->room_key, secret) << home;
        EXPECT_NE(lobby->log().find("{\"secret\":\"" + secret + "\""), std::string::npos) << home;
        EXPECT_EQ(app->launcher_ini.get("online", "room"), "") << home;
        // The file on disk is checked as well as the loaded values, so the removal must have been
        // saved.
        EXPECT_EQ(ReadFile(dir / home / "launcher.ini").find(old), std::string::npos) << home;
    }
}

// Plays both sides of a meeting in turn. What one launcher does is seen by the other only at its
// next check-in, which is why the clock moves before most of the steps.
TEST_F(OnlineApp, TwoLaunchersMeetInviteDeclineAndBlock) {
    std::string secret_a, secret_b;
    auto a = make("a", &secret_a);
    a->load_online();
    std::snprintf(a->online_name, sizeof a->online_name, "Ann");
    settle(*a);
    auto b = make("b", &secret_b);
    b->load_online();
    std::snprintf(b->online_name, sizeof b->online_name, "Bo");
    settle(*b);
    // A checked in before B was there, so A needs a second check-in to see B.
    clock += 10000;
    settle(*a);
    ASSERT_EQ(a->room.players.size(), 1u);
    ASSERT_EQ(b->room.players.size(), 1u);
    EXPECT_EQ(a->room.players[0].name, "Bo");
    EXPECT_EQ(b->room.players[0].name, "Ann");
    // A knows B by the same id that the service gave to B itself; invitations and blocks depend on
    // this.
    EXPECT_EQ(a->room.players[0].id, b->room.id);

    // A invites B: the service passes the invitation on.
    const std::string invite = std::string(R"({"invite":{"to":")") + b->room.id + R"(","code":"INV-1","from":")" +
                               a->room.id + R"(","name":"Ann","game":"g2","title":"Game g2","version":"0.1.0"}})";
    ASSERT_TRUE(lobby->control(invite));
    ASSERT_TRUE(lobby->control(std::string(R"({"invite":{"to":")") + b->room.id +
                               R"(","code":"INV-2","from":"p99","name":"Cy","game":"g1"}})"));
    clock += 10000;
    settle(*b);
    ASSERT_EQ(b->room.invitations.size(), 2u);
    EXPECT_EQ(b->room.invitations[0].code, "INV-1");

    // Declining: the decline request names the code; the invitation stays hidden.
    b->answered.push_back("INV-2");
    // Entered and sent by hand here, without going through the screen. The code in answered is
    // what hides the invitation until the service stops listing it.
    launcher::room_decline(room_url, b->room_key, "INV-2");
    ASSERT_TRUE(WaitUntil([&] {
        return lobby->log().find("POST /room/decline {\"secret\":\"" + secret_b + "\",\"code\":\"INV-2\"}") !=
               std::string::npos;
    }));
    clock += 10000;
    settle(*b);
    EXPECT_EQ(b->room.invitations.size(), 1u);
    EXPECT_TRUE(b->answered.empty());  // the service dropped INV-2

    // Blocking A: saved, A's invitation declined and hidden, A gone from the list.
    b->block(a->room.id);
    EXPECT_NE(ReadFile(dir / "b" / "launcher.ini").find("blocked=" + a->room.id), std::string::npos);
    EXPECT_EQ(b->launcher_ini.get("online", "blocked"), a->room.id);
    EXPECT_TRUE(b->room.players.empty());
    // Only the invitation sent by the blocked player is left to decline, and its code is noted
    // without waiting for the service.
    EXPECT_EQ(b->answered, std::vector<std::string>{"INV-1"});
    // A time of 0 makes the next frame check in, so the service learns of the block early. For
    // that reason the clock is not moved before the settle below.
    EXPECT_EQ(b->room_time, 0u);
    ASSERT_TRUE(WaitUntil([&] { return lobby->log().find("\"code\":\"INV-1\"}") != std::string::npos; }));
    settle(*b);
    EXPECT_NE(lobby->log().find("\"blocked\":[\"" + a->room.id + "\"]"), std::string::npos);
    // Still empty after a fresh answer, so the block holds beyond the removal from the local list.
    EXPECT_TRUE(b->room.players.empty());
}

// Entries are compared whole: p1 and p11 can both be on the list, in either order. An empty id or
// one already listed changes nothing, and an empty entry between two commas is left as it is.
TEST_F(OnlineApp, BlockingTable) {
    std::string secret;
    auto app = make("a", &secret);
    struct Case {
        std::string before, id, after;
        bool early_check_in;
    } cases[] = {
        {"", "", "", false},           {"", "p1", "p1", true},
        {"p1", "p1", "p1", false},     {"p1,,p2", "p2", "p1,,p2", false},
        {"p1", "p11", "p1,p11", true}, {"p11", "p1", "p11,p1", true},
    };
    for (const Case& c : cases) {
        app->launcher_ini.set("online", "blocked", c.before);
        // Any value but 0 will do, as 0 is the sign that block() asks for an early check-in.
        app->room_time = 5;
        app->room.players = {{"p1", "One", {}}, {"p2", "Two", {}}};
        app->block(c.id);
        EXPECT_EQ(app->launcher_ini.get("online", "blocked"), c.after) << c.before << "+" << c.id;
        EXPECT_EQ(app->room_time == 0, c.early_check_in) << c.before << "+" << c.id;
        // Two players are listed before each case. Blocking p1 leaves one, p11 is not among them
        // so two remain, and a block that changes nothing leaves both.
        EXPECT_EQ(app->room.players.size(), c.early_check_in ? (c.id == "p11" ? 2u : 1u) : 2u) << c.id;
    }
}

// Covers the launcher outside the waiting room, where the matches are fetched by a request of
// their own.
TEST_F(OnlineApp, LobbyPollingAndSwitchingAddress) {
    auto app = make("a");
    ASSERT_TRUE(lobby->control(R"({"match":{"game":"g1","code":"M1","name":"Ann"}})"));
    app->follow_lobby(lobby_url);
    EXPECT_TRUE(app->lobby_request.valid());
    settle_lobby(*app, lobby_url);
    ASSERT_EQ(app->open_matches.size(), 1u);
    EXPECT_EQ(app->lobby_answered, clock);
    EXPECT_FALSE(app->lobby_failed);
    struct Step {
        bool focus;
        std::uint64_t at;
        // Unlike a check-in, this request starts only once more than the period has passed: not at
        // 10000 ms but at 10001.
        bool asks;
    } steps[] = {
        {true, 10000, false},
        {true, 10001, true},
        {false, 20000, false},
        {false, 20001, true},
    };
    std::uint64_t answered = app->lobby_answered;
    for (const Step& s : steps) {
        focus = s.focus;
        clock = answered + s.at;
        app->follow_lobby(lobby_url);
        EXPECT_EQ(app->lobby_request.valid(), s.asks) << s.at;
        if (s.asks) {
            settle_lobby(*app, lobby_url);
            answered = app->lobby_answered;
        }
    }
    // Another address: the old matches go and a request starts at once.
    const std::string other = lobby->url("/nothing-here");
    // The clock has not moved since the last answer, so it is the new address that starts this
    // request.
    app->follow_lobby(other);
    EXPECT_TRUE(app->open_matches.empty());
    EXPECT_TRUE(app->lobby_request.valid());
    settle_lobby(*app, other);
    // The failure is flagged and the list stays empty; matches from the old address do not come
    // back.
    EXPECT_TRUE(app->lobby_failed);
    EXPECT_TRUE(app->open_matches.empty());
}

// While the launcher is in the room, its check-ins carry the matches too, so no separate lobby
// request should go out.
TEST_F(OnlineApp, InTheRoomTheCheckInsBringTheLobby) {
    std::string secret;
    auto app = make("a", &secret);
    ASSERT_TRUE(lobby->control(R"({"match":{"game":"g1","code":"M1","name":"Ann","waiting":5}})"));
    settle(*app);
    EXPECT_TRUE(app->lobby_in_room);
    // Taken before the lobby is followed, so the comparison at the end shows that nothing was
    // fetched in between.
    const size_t gets = count(lobby->log(), "GET /lobby");
    app->follow_lobby(lobby_url);  // a new address while in the room: the next check-in brings it
    // Set to 0 so that the check-in comes in the next frame, and the screen does not wait out the
    // rest of the period for its matches.
    EXPECT_EQ(app->room_time, 0u);
    EXPECT_FALSE(app->lobby_request.valid());
    settle(*app);
    ASSERT_EQ(app->open_matches.size(), 1u);
    EXPECT_EQ(app->open_matches[0].code, "M1");
    // With the same address again nothing is due, and still no request of its own may start.
    app->follow_lobby(lobby_url);
    EXPECT_FALSE(app->lobby_request.valid());
    EXPECT_EQ(count(lobby->log(), "GET /lobby"), gets);
}

}  // namespace
