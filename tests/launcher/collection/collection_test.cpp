// The collection mode of the launcher's App on the test collection: the
// sidebar order and its series, folding, the installed-only filter, the
// multi-game options and runs of stand-in games, and the shipped launcher,
// which has one game and no collection.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "launcher/app.h"
#include "launcher/probe_record.h"
#include "launcher/ui.h"
#include "test_collection.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, at)) out.push_back(piece);
    return out;
}

class Collection : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL", "CHILDPROBE_EXIT",
              "CHILDPROBE_FEATURES", "CHILDPROBE_RECORD", "RECOMP_UPDATE_RELEASES", "COLLECTION_SERVICE"}) {
            unsetenv(name);
        }
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("CORVESSA1_HOME", home.c_str(), 1);
        setenv("CHILDPROBE_LOG", (dir / "log").c_str(), 1);
        setenv("CHILDPROBE_EXITS", control.c_str(), 1);
        fs::create_directories(base);
        fs::create_directories(control);
        for (const char* id : collection_test::kIds) {
            fs::create_symlink(CHILDPROBE, base / id);
            fs::create_directories(home / id);
        }
    }
    void TearDown() override {
        if (app) {
            WaitUntil([&] { return !app->any_running(); });
            app.reset();
        }
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }
    // Sets up the given games: a check file ("ok") chosen for each.
    void Ready(const std::vector<std::string>& ids, const std::string& more = "") {
        std::string ini = "[launcher]\npreset_chosen.ayla=1\npreset_chosen.ayla2=1\npreset_chosen.brick=1\n";
        for (const std::string& id : ids) {
            WriteFile(home / id / "check", "ok");
            ini += "[game." + id + "]\nfile=check\n";
        }
        WriteFile(home / "launcher.ini", ini + more);
    }
    App& Make(const launcher::Collection* record = &collection_test::record()) {
        App::Seams seams;
        seams.targets = collection_test::targets(home);
        seams.collection = record;
        app = std::make_unique<App>(nullptr, base, std::move(seams));
        return *app;
    }
    std::string Ids(const std::vector<std::size_t>& slots) const {
        std::string out;
        for (std::size_t i : slots) out += (out.empty() ? "" : ",") + app->slots[i]->id;
        return out;
    }
    std::string Units() const {
        std::string out;
        for (const auto& unit : app->units()) out += (out.empty() ? "" : " ") + Ids(unit);
        return out;
    }
    std::size_t Slot(const std::string& id) const {
        for (std::size_t i = 0; i < app->slots.size(); ++i) {
            if (app->slots[i]->id == id) return i;
        }
        ADD_FAILURE() << id;
        return 0;
    }
    std::string Ini(const std::string& section, const std::string& key) const {
        recomp::Ini ini(home / "launcher.ini");
        ini.load();
        return ini.get(section, key);
    }
    // The stand-ins' starts, each "id args..." with blanks between.
    std::vector<std::string> Starts() const {
        std::vector<std::string> out;
        for (const std::string& line : split(ReadFile(dir / "log"), '\n')) {
            std::string text = line;
            for (char& c : text) c = c == '\t' ? ' ' : c;
            out.push_back(text);
        }
        return out;
    }
    // Runs the frame's end-of-game step until the run is over (at most ten seconds).
    bool Finish() {
        for (int i = 0; i < 400 && app->run_mode >= 0; ++i) {
            if (!WaitUntil([&] { return !app->any_running(); })) return false;
            app->notice_ended_games();
        }
        return app->run_mode < 0;
    }
    TempDir dir;
    fs::path base = dir / "base", home = dir / "home", control = dir / "control";
    std::unique_ptr<App> app;
};

TEST(CollectionTexts, InstalledOnlyHelpCountsTheGamesLeftOut) {
    struct Case {
        bool on;
        std::size_t left_out;
        const char* help;
    };
    const Case cases[] = {
        {false, 2, "Leave out the games you have not set up, here and on the Features and Controllers pages."},
        {true, 0, "Every game is set up."},
        {true, 1, "1 game you have not set up is left out. Choose folder\xE2\x80\xA6 above still finds them."},
        {true, 3, "3 games you have not set up are left out. Choose folder\xE2\x80\xA6 above still finds them."},
    };
    for (const Case& c : cases) EXPECT_EQ(installed_only_help(c.on, c.left_out), c.help) << c.left_out;
}

TEST(CollectionTexts, NowPlayingNamesTheRoundOnceTheFirstIsOver) {
    const std::string tail =
        ". Quit the game (its menu's Quit game, or close its window) to stop, or stop after this game.";
    struct Case {
        std::size_t position, count, started;
        const char* head;
    };
    const Case cases[] = {
        {0, 5, 1, "T: game 1 of 5"},
        {4, 5, 5, "T: game 5 of 5"},
        {0, 5, 6, "T: game 1 of 5 (round 2)"},
        {2, 5, 8, "T: game 3 of 5 (round 2)"},
        {0, 5, 11, "T: game 1 of 5 (round 3)"},
        {0, 1, 4, "T: game 1 of 1 (round 4)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(now_playing_help("T", c.position, c.count, c.started), c.head + tail) << c.started;
    }
}

TEST_F(Collection, TheShippedLauncherOrdersItsOneSlotAlone) {
    for (const char* stored : {"", "order=\n", "order=x,y\n", "order=,,\n", "order=ayla,brick\n"}) {
        SCOPED_TRACE(stored);
        WriteFile(home / "launcher.ini", std::string("[games]\n") + stored);
        fs::remove(base / "corvessa1");
        fs::create_symlink(CHILDPROBE, base / "corvessa1");
        App shipped(nullptr, base);
        EXPECT_EQ(shipped.collection, nullptr);
        EXPECT_EQ(shipped.order, std::vector<std::size_t>{0});
        EXPECT_EQ(shipped.run_mode, -1);
        EXPECT_EQ(shipped.page_count(), 3);
        EXPECT_EQ(shipped.fixed_pages(), 0);
        EXPECT_FALSE(shipped.installed_only());
        EXPECT_EQ(shipped.slots[0]->description->online.host_option, nullptr);
    }
}

TEST_F(Collection, OrderFromLauncherIniAndSeriesGrouping) {
    struct Case {
        const char* stored;
        std::vector<std::string> ready;
        const char* order;
        const char* units;
    };
    const Case cases[] = {
        {"", {"ayla", "ayla2", "brick"}, "ayla,ayla2,brick", "ayla,ayla2 brick"},
        {"brick,ayla", {"ayla", "ayla2", "brick"}, "brick,ayla,ayla2", "brick ayla,ayla2"},
        {"brick,brick,ayla2", {"ayla", "ayla2", "brick"}, "brick,ayla2,ayla", "brick ayla2,ayla"},
        {"nobody,,ayla2", {"ayla", "ayla2", "brick"}, "ayla2,ayla,brick", "ayla2,ayla brick"},
        // A series stands where its first ready member stood.
        {"ayla,brick,ayla2", {"ayla", "ayla2", "brick"}, "ayla,ayla2,brick", "ayla,ayla2 brick"},
        {"ayla,brick,ayla2", {"ayla2", "brick"}, "brick,ayla,ayla2", "brick ayla2"},
        // None of the series ready: its first member's place.
        {"ayla,brick,ayla2", {"brick"}, "ayla,ayla2,brick", "brick"},
        {"", {}, "ayla,ayla2,brick", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + std::to_string(c.ready.size()));
        app.reset();
        for (const char* id : collection_test::kIds) fs::remove(home / id / "check");
        Ready(c.ready, std::string("[games]\norder=") + c.stored + "\n");
        Make();
        EXPECT_EQ(Ids(app->order), c.order);
        EXPECT_EQ(Units(), c.units);
    }
}

TEST_F(Collection, MovesClampStayInTheirSeriesAndWriteTheOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> ready;
        std::function<void(App&, std::size_t ayla, std::size_t ayla2, std::size_t brick)> move;
        const char* order;  // "" : nothing written
    };
    const Case cases[] = {
        {"first unit up", {"ayla", "ayla2", "brick"}, [](App& a, auto, auto, auto) { a.move_unit(0, -1); }, ""},
        {"last unit past the end", {"ayla", "ayla2", "brick"}, [](App& a, auto, auto, auto) { a.move_unit(1, 9); }, ""},
        {"unit out of range", {"ayla", "ayla2", "brick"}, [](App& a, auto, auto, auto) { a.move_unit(2, 0); }, ""},
        {"last unit up",
         {"ayla", "ayla2", "brick"},
         [](App& a, auto, auto, auto) { a.move_unit(1, 0); },
         "brick,ayla,ayla2"},
        {"lone game moves its unit",
         {"ayla", "ayla2", "brick"},
         [](App& a, auto, auto, std::size_t brick) { a.move_game(brick, 0); },
         "brick,ayla,ayla2"},
        {"game up within its series",
         {"ayla", "ayla2", "brick"},
         [](App& a, auto, std::size_t ayla2, auto) { a.move_game(ayla2, 0); },
         "ayla2,ayla,brick"},
        {"game never leaves its series",
         {"ayla", "ayla2", "brick"},
         [](App& a, std::size_t ayla, auto, auto) { a.move_game(ayla, 5); },
         "ayla2,ayla,brick"},
        {"game at its own place",
         {"ayla", "ayla2", "brick"},
         [](App& a, auto, std::size_t ayla2, auto) { a.move_game(ayla2, 3); },
         ""},
        {"game not ready", {"ayla", "brick"}, [](App& a, auto, std::size_t ayla2, auto) { a.move_game(ayla2, 0); }, ""},
        {"one unit", {"brick"}, [](App& a, auto, auto, std::size_t brick) { a.move_game(brick, 1); }, ""},
        // Only the ready games move; the others keep their places.
        {"ready ones swap around one that is not",
         {"ayla", "brick"},
         [](App& a, auto, auto, std::size_t brick) { a.move_game(brick, 0); },
         "brick,ayla2,ayla"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        for (const char* id : collection_test::kIds) fs::remove(home / id / "check");
        Ready(c.ready);
        Make();
        c.move(*app, Slot("ayla"), Slot("ayla2"), Slot("brick"));
        EXPECT_EQ(Ini("games", "order"), c.order);
        if (*c.order) {
            EXPECT_EQ(Ids(app->order), c.order);
        }
    }
}

TEST_F(Collection, FoldingKeepsOneCopyAtTheEndAndTheRowsFollow) {
    struct Case {
        const char* stored;
        const char* name;
        bool open;
        const char* written;
    };
    const Case cases[] = {
        {"", "Ayla", true, "Ayla"},
        {"Ayla", "Ayla", true, "Ayla"},
        {"Ayla,Other", "Ayla", true, "Other,Ayla"},
        {"Ayla,,Ayla,Other,", "Ayla", false, "Other"},
        {"Other", "Ayla", false, "Other"},
    };
    Ready({"ayla", "ayla2", "brick"});
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.open ? " +" : " -") + c.name);
        app->launcher_ini.set("games", "open", c.stored);
        app->opened_series.clear();
        app->open_series(c.name, c.open);
        EXPECT_EQ(Ini("games", "open"), c.written);
        EXPECT_EQ(app->series_open(c.name), c.open);
        EXPECT_EQ(app->opened_series, c.open ? c.name : "");
    }
    // Folded: the series row and the lone game; unfolded: its games nested under it.
    app->open_series("Ayla", false);
    auto rows = app->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].series);
    EXPECT_EQ(app->page_count(), app->fixed_pages() + 2);
    EXPECT_EQ(app->fixed_pages(), 4);  // Games, Features, Controllers, Multi game
    EXPECT_EQ(app->own_page(0, nullptr), 3);
    EXPECT_EQ(app->own_page(3, nullptr), 5);
    std::size_t slot = 99;
    EXPECT_EQ(app->own_page(4, &slot), 7);
    EXPECT_EQ(slot, Slot("ayla"));
    app->open_series("Ayla", true);
    rows = app->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].nested && rows[2].nested && !rows[3].nested);
    EXPECT_EQ(app->own_page(6, &slot), 4);
    EXPECT_EQ(slot, Slot("ayla2"));
}

TEST_F(Collection, ReorderKeepsTheShownGamePage) {
    Ready({"ayla", "ayla2", "brick"}, "[games]\nopen=Ayla\n");
    Make();
    app->set_page("ayla2");
    std::size_t slot = 0;
    ASSERT_EQ(app->own_page(app->page_index, &slot), 4);
    ASSERT_EQ(slot, Slot("ayla2"));
    app->move_unit(0, 1);  // the series goes below the lone game
    EXPECT_EQ(Ini("games", "order"), "brick,ayla,ayla2");
    EXPECT_EQ(app->own_page(app->page_index, &slot), 4);
    EXPECT_EQ(slot, Slot("ayla2"));
    // A folded series: a series page stays on its series row.
    app->open_series("Ayla", false);
    app->page_index = app->fixed_pages() + 1;
    ASSERT_EQ(app->own_page(app->page_index, &slot), 7);
    app->move_unit(1, 0);
    EXPECT_EQ(app->own_page(app->page_index, &slot), 7);
    EXPECT_EQ(app->slots[slot]->series, "Ayla");
    EXPECT_THROW(app->keep_page({}), std::bad_function_call);
}

TEST_F(Collection, InstalledOnlyFilter) {
    struct Case {
        const char* value;
        std::vector<std::string> ready;
        bool in_force;
        std::set<std::string> listed;
    };
    const Case cases[] = {
        {"1", {"ayla", "brick"}, true, {"ayla", "brick"}},
        {"true", {"ayla", "brick"}, false, {"ayla", "ayla2", "brick"}},
        {"0", {"ayla"}, false, {"ayla", "ayla2", "brick"}},
        {"1", {}, false, {"ayla", "ayla2", "brick"}},  // nothing ready: not in force
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.ready.size()));
        app.reset();
        for (const char* id : collection_test::kIds) fs::remove(home / id / "check");
        Ready(c.ready, std::string("[games]\ninstalled_only=") + c.value + "\n");
        Make();
        EXPECT_EQ(app->installed_only(), c.in_force);
        std::set<std::string> listed;
        for (std::size_t i = 0; i < app->slots.size(); ++i) {
            if (app->shown(i)) listed.insert(app->slots[i]->id);
        }
        EXPECT_EQ(listed, c.listed);
    }
    // A game whose program is missing is never listed.
    fs::remove(base / "brick");
    EXPECT_FALSE(app->shown(Slot("brick")));
}

TEST_F(Collection, MultiOptionValuesOrderAndLeftOutGames) {
    launcher::Collection record = collection_test::record();
    record.modes[0].options.push_back({"empty", "No choices", "", {}, 3, nullptr, 0});
    Ready({"ayla", "ayla2", "brick"});
    Make(&record);
    struct Case {
        std::size_t option;
        const char* stored;  // nullptr: not in the file
        int value;
    };
    const Case values[] = {
        {0, "7", 2},
        {0, "-1", 0},
        {0, nullptr, 1},
        {0, "", 1},
        {0, "x", 0},
        {0, "1", 1},
        {0, "2x", 2},
        {0, "99999999999999999999", 2},
        {0, "-99999999999999999999", 0},
        {3, nullptr, 0},
        {3, "2", 0},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(std::to_string(c.option) + " " + (c.stored ? c.stored : "(none)"));
        app->launcher_ini = recomp::Ini(home / "launcher.ini");
        if (c.stored) app->launcher_ini.set("multi.relay", record.modes[0].options[c.option].key, c.stored);
        EXPECT_EQ(app->multi_value(0, c.option), c.value);
    }
    for (const auto& [stored, shuffled] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"", false},
                                           std::pair{"yes", false}, std::pair{"01", false}}) {
        app->launcher_ini.set("multi.relay", "order", stored);
        EXPECT_EQ(app->multi_shuffled(0), shuffled) << stored;
    }
    struct Choice {
        const char* stored;
        const char* id;
        bool chosen;
        const char* written;
    };
    const Choice choices[] = {
        {",ayla,,brick", "ayla2", false, "ayla,brick,ayla2"},
        {"ayla,brick,ayla", "ayla", true, "brick"},
        {"", "brick", false, "brick"},
        {"brick", "brick", false, "brick"},
        {"ayla2x", "ayla2", true, "ayla2x"},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.stored);
        app->launcher_ini.set("multi.relay", "off", c.stored);
        app->set_multi_chosen(0, Slot(c.id), c.chosen);
        EXPECT_EQ(Ini("multi.relay", "off"), c.written);
        EXPECT_EQ(app->multi_chosen(0, Slot(c.id)), c.chosen);
    }
    EXPECT_TRUE(app->multi_chosen(0, Slot("ayla2")));  // "ayla2x" is another id
}

TEST_F(Collection, ARunGoesRoundInSidebarOrderAndEndsWhenAGameIsQuit) {
    Ready({"ayla", "ayla2", "brick"}, "[multi.relay]\nlength=2\n");
    WriteFile(control / "ayla.exits", "7 0");
    WriteFile(control / "ayla2.exits", "7");
    WriteFile(control / "brick.exits", "7");
    Make();
    app->move_unit(1, 0);  // brick first
    app->start_multi(0);
    EXPECT_EQ(app->run_mode, 0);
    ASSERT_TRUE(Finish());
    const std::string tail = " --relay --length 2 --lives 1";
    auto file = [&](const char* id) { return " --file " + (home / id / "check").string(); };
    EXPECT_EQ(Starts(), (std::vector<std::string>{"brick" + file("brick") + tail, "ayla" + file("ayla") + tail,
                                                  "ayla2" + file("ayla2") + tail, "brick" + file("brick") + tail,
                                                  "ayla" + file("ayla") + tail}));
    EXPECT_EQ(app->run_message, "Ayla Rush was quit: the run is over.");
    EXPECT_EQ(app->run_started, 5u);
    // Code 7 asks for the next game: the Play button does not call it a failure.
    EXPECT_EQ(app->slots[Slot("brick")]->process.exit_code(), 7);
    EXPECT_EQ(app->play_message(Slot("brick")), "");
}

TEST_F(Collection, ARunEndsWithTheCodeOfAGameThatFailed) {
    Ready({"brick"});
    WriteFile(control / "brick.exits", "7 7 3");
    Make();
    app->start_multi(0);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Starts().size(), 3u);  // one game, round after round
    EXPECT_EQ(app->run_message, "Brickfall stopped with code 3: the run is over.");
    EXPECT_EQ(app->play_message(Slot("brick")), "The game stopped with code 3.");
}

TEST_F(Collection, AShuffledRoundNeverOpensWithTheGameThatEndedTheLast) {
    Ready({"ayla", "ayla2", "brick"}, "[multi.relay]\norder=1\n");
    // Eight rounds of three, then the first game of the ninth is quit.
    for (const char* id : collection_test::kIds) {
        std::string codes;
        for (int i = 0; i < 8; ++i) codes += "7 ";
        WriteFile(control / (std::string(id) + ".exits"), codes + "0");
    }
    Make();
    app->start_multi(0);
    ASSERT_TRUE(Finish());
    std::vector<std::string> ids;
    for (const std::string& start : Starts()) ids.push_back(start.substr(0, start.find(' ')));
    ASSERT_EQ(ids.size(), 25u);
    for (std::size_t round = 0; round < 8; ++round) {
        const std::set<std::string> games(ids.begin() + std::ptrdiff_t(round * 3),
                                          ids.begin() + std::ptrdiff_t(round * 3 + 3));
        EXPECT_EQ(games.size(), 3u) << round;  // every game once a round
        EXPECT_NE(ids[round * 3 + 3], ids[round * 3 + 2]) << round;
    }
    EXPECT_NE(app->run_message.find("was quit: the run is over."), std::string::npos);
}

TEST_F(Collection, NoneOfTheGamesWouldStart) {
    Ready({"ayla", "brick"}, "[multi.relay]\noff=brick\n");
    // A program that is there but cannot be run.
    fs::remove(base / "ayla");
    WriteFile(base / "ayla", "not a program");
    Make();
    app->start_multi(0);
    EXPECT_EQ(app->run_mode, -1);
    EXPECT_EQ(app->run_message, "None of the games would start.");
    EXPECT_FALSE(app->slots[Slot("ayla")]->launch_error.empty());
    EXPECT_EQ(Starts().size(), 0u);

    // Everything left out: no run, and the last message is cleared.
    app->launcher_ini.set("multi.relay", "off", "ayla,ayla2,brick");
    app->start_multi(0);
    EXPECT_EQ(app->run_mode, -1);
    EXPECT_EQ(app->run_message, "");
}

TEST_F(Collection, AGameThatWillNotStartIsSkipped) {
    Ready({"ayla", "brick"});
    WriteFile(control / "brick.exits", "0");
    fs::remove(base / "ayla");
    WriteFile(base / "ayla", "not a program");
    Make();
    app->start_multi(0);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_EQ(Starts()[0].substr(0, 6), "brick ");
    EXPECT_EQ(app->run_message, "Brickfall was quit: the run is over.");
}

// The Multi game page in a Dear ImGui frame without a renderer.
class MultiPage : public Collection {
  protected:
    void SetUp() override {
        Collection::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.DisplaySize = ImVec2(980, 660);
        ui::load_fonts();
        ui::set_dark(true);
        ui::apply_style(1.0f);
    }
    void Frame() {
        ui::begin_frame(1.0f / 60);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        app->frame();
        ImGui::Render();
    }
    void Tap(ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        Frame();
        ImGui::GetIO().AddKeyEvent(key, false);
        Frame();
    }
};

TEST_F(MultiPage, StopAfterThisGameLetsTheLastGamePlayOn) {
    Ready({"ayla", "brick"});
    WriteFile(control / "ayla.exits", "7");
    WriteFile(control / "brick.exits", "7");
    Make();
    setenv("CHILDPROBE_SLEEP_MS", "1500", 1);  // the games, not their feature lists
    app->page_index = app->fixed_pages() - 1;  // Multi game
    Frame();
    app->start_multi(0);
    ASSERT_TRUE(app->any_running());
    Tap(ImGuiKey_Escape);      // the sidebar's selected row takes the focus
    Tap(ImGuiKey_RightArrow);  // the page's first item: "Stop after this game"
    Frame();
    Tap(ImGuiKey_Space);
    EXPECT_EQ(app->run_mode, -1);
    EXPECT_EQ(app->run_message, "Stopped: Ayla Rush is the last.");
    EXPECT_TRUE(app->any_running());
    ASSERT_TRUE(WaitUntil([&] { return !app->any_running(); }));
    Frame();  // the game's end continues nothing
    EXPECT_FALSE(app->any_running());
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_EQ(app->run_message, "Stopped: Ayla Rush is the last.");
    unsetenv("CHILDPROBE_SLEEP_MS");
}

TEST_F(MultiPage, WhileAGameRunsThePageKeysWaitForTheWindowToHaveTheFocus) {
    Ready({"ayla", "brick"});
    bool focus = false;
    App::Seams seams;
    seams.targets = collection_test::targets(home);
    seams.collection = &collection_test::record();
    seams.focused = [&] { return focus; };
    app = std::make_unique<App>(nullptr, base, std::move(seams));
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    app->interactive = true;
    setenv("CHILDPROBE_SLEEP_MS", "1000", 1);
    app->play(Slot("brick"), {});
    unsetenv("CHILDPROBE_SLEEP_MS");
    ASSERT_TRUE(app->any_running());
    Frame();
    Tap(ImGuiKey_GamepadR1);
    EXPECT_EQ(app->page_index, 0);  // the game's window has the focus
    focus = true;
    Tap(ImGuiKey_GamepadR1);
    EXPECT_EQ(app->page_index, 1);
    EXPECT_TRUE(app->any_running());
}

}  // namespace
