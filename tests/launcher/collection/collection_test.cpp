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

// std::getline yields an empty piece between two separators but none after a final one, so
// "a\nb\n" gives two pieces and an empty text gives none. Starts() relies on this: the number of
// pieces is the number of logged lines.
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
        // SDL's dummy video driver lets the tests run on a machine without a display.
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("CORVESSA1_HOME", home.c_str(), 1);
        setenv("CHILDPROBE_LOG", (dir / "log").c_str(), 1);
        // Tests put "<id>.exits" (exit codes) and "<id>.features" (feature list) into this folder
        // to steer one game without touching the others.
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
        // Just the page tests create a context; the check lets the other tests share this
        // teardown.
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }
    // Sets up the given games: a check file ("ok") chosen for each.
    void Ready(const std::vector<std::string>& ids, const std::string& more = "") {
        std::string ini = "[launcher]\npreset_chosen.ayla=1\npreset_chosen.ayla2=1\npreset_chosen.brick=1\n";
        // A game is set up by two things together: a check file with accepted content, and a
        // launcher.ini section whose "file" names it.
        for (const std::string& id : ids) {
            WriteFile(home / id / "check", "ok");
            ini += "[game." + id + "]\nfile=check\n";
        }
        // launcher.ini is written anew as a whole. `more` lands after the last game's section, so
        // it has to begin with its own "[section]" line or its keys would belong to that game.
        WriteFile(home / "launcher.ini", ini + more);
    }
    // The new App is built before the assignment destroys the old one. A test that builds a second
    // App therefore calls app.reset() first, so that the two do not exist side by side on the same
    // files.
    App& Make(const launcher::Collection* record = &collection_test::record()) {
        App::Seams seams;
        seams.targets = collection_test::targets(home);
        seams.collection = record;
        app = std::make_unique<App>(nullptr, base, std::move(seams));
        return *app;
    }
    // Turns slot indexes into ids joined by commas, such as "brick,ayla,ayla2"; no slots give "".
    std::string Ids(const std::vector<std::size_t>& slots) const {
        std::string out;
        for (std::size_t i : slots) out += (out.empty() ? "" : ",") + app->slots[i]->id;
        return out;
    }
    // Blanks stand between units and commas between the games of one unit, so "brick ayla,ayla2"
    // is a lone game followed by a series of two. Games that are not set up do not appear, unlike
    // in app->order.
    std::string Units() const {
        std::string out;
        for (const auto& unit : app->units()) out += (out.empty() ? "" : " ") + Ids(unit);
        return out;
    }
    // Finds a slot by id. A slot index is not a place in the sidebar: the places are in
    // app->order, whose entries are slot indexes. An unknown id records a failure and gives 0, so
    // the test goes on with a usable index.
    std::size_t Slot(const std::string& id) const {
        for (std::size_t i = 0; i < app->slots.size(); ++i) {
            if (app->slots[i]->id == id) return i;
        }
        ADD_FAILURE() << id;
        return 0;
    }
    // Reads launcher.ini from disk on each call, so a match shows that the App saved the value and
    // did not just keep it in memory. A key that is not there reads as "".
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
            // With the tabs turned into blanks, a whole start can be compared with one plain
            // string.
            for (char& c : text) c = c == '\t' ? ' ' : c;
            out.push_back(text);
        }
        return out;
    }
    // Runs the frame's end-of-game step until the run is over (at most ten seconds).
    bool Finish() {
        // Each pass waits for the running game to end, then lets notice_ended_games() start the
        // next one or close the run, which sets run_mode to -1. The limit on passes keeps a run
        // whose games keep asking for the next one from looping for good; false means that a game
        // did not end or the run was still going.
        for (int i = 0; i < 400 && app->run_mode >= 0; ++i) {
            if (!WaitUntil([&] { return !app->any_running(); })) return false;
            app->notice_ended_games();
        }
        return app->run_mode < 0;
    }
    // The order of these members matters: the three paths are built from `dir`, and `app`,
    // declared last, is destroyed first, while the folder still exists.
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
    // With the filter off the text is the same whatever the count, as the first case shows with 2.
    // With it on, none, one and several games left out each have their own wording.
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
    // `position` counts from 0 and `started` counts all starts of the run, so the round is
    // (started - 1) / count + 1. With 8 starts of 5 games, 7 / 5 is 1, which makes it round 2, and
    // position 2 reads "game 3 of 5". The fifth start of five is still round 1, which is not
    // named.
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
    // A stored order may be empty, hold just commas or name games of the collection. None of these
    // may add a slot or upset the single one at index 0.
    for (const char* stored : {"", "order=\n", "order=x,y\n", "order=,,\n", "order=ayla,brick\n"}) {
        SCOPED_TRACE(stored);
        WriteFile(home / "launcher.ini", std::string("[games]\n") + stored);
        // create_symlink throws when the path exists, so the link from the pass before has to go.
        // On the first pass there is none, and fs::remove simply returns false.
        fs::remove(base / "corvessa1");
        fs::create_symlink(CHILDPROBE, base / "corvessa1");
        // Built without seams, so there is no collection record: the page count is 3 with no fixed
        // pages, and run_mode is -1 because no run is going.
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
    // The stored ids come first, without repeats, blanks or unknown names; ids not stored follow
    // in their usual order; then each series is drawn together. "brick,brick,ayla2" becomes brick,
    // ayla2 and then the missing ayla. With "ayla,brick,ayla2" and ayla not ready, the series
    // stands at ayla2's place, so brick comes first, yet ayla still precedes ayla2 within the
    // series.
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
        // The old App goes before its files change, and the check files of the last case are
        // removed so that each case starts with just its own ready games.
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
        // The slot indexes are passed in because they can be looked up only once the App of the
        // case exists.
        std::function<void(App&, std::size_t ayla, std::size_t ayla2, std::size_t brick)> move;
        const char* order;  // "" : nothing written
    };
    // move_unit() takes the place of a unit and its new place; move_game() takes a slot and a
    // place within its series, or among the units for a lone game. Targets are clamped: -1 becomes
    // 0 and 9 becomes the last place, 1. A move that ends where it began writes nothing. In the
    // last case the ready games hold places 0 and 2 of ayla,ayla2,brick; these two are swapped
    // while ayla2 keeps place 1.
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
        // An empty expectation means that the file has no order at all, so there is no text to
        // compare app->order with.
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
    // All copies of the name and all empty pieces are dropped, then the name is added at the end
    // if the series is to be open. "Ayla,Other" opened again gives "Other,Ayla";
    // "Ayla,,Ayla,Other," closed gives "Other".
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
        // Cleared so that the check of opened_series below sees the result of this call and not
        // that of the case before.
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
    // The page index runs through the fixed pages first and then through the sidebar rows, so
    // folding or unfolding a series changes both the page count and the meaning of the later
    // indexes.
    EXPECT_EQ(app->page_count(), app->fixed_pages() + 2);
    EXPECT_EQ(app->fixed_pages(), 4);  // Games, Features, Controllers, Multi game
    // own_page() turns a page index into a kind of page: 3 for Games, 5 for Multi game, 7 for a
    // series and 4 for a single game.
    EXPECT_EQ(app->own_page(0, nullptr), 3);
    EXPECT_EQ(app->own_page(3, nullptr), 5);
    // 99 is no slot here, so the check below proves that own_page() filled it in. For a series
    // page it is the slot of the series' first game.
    std::size_t slot = 99;
    EXPECT_EQ(app->own_page(4, &slot), 7);
    EXPECT_EQ(slot, Slot("ayla"));
    app->open_series("Ayla", true);
    rows = app->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].nested && rows[2].nested && !rows[3].nested);
    // Index 6 is row 2 after the four fixed pages: row 0 is the series, row 1 ayla and row 2
    // ayla2.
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
    // The rows were the series, ayla, ayla2 and brick; now brick comes first. The page of ayla2
    // thus goes from index 6 to 7, and page_index has to follow or another game would be shown.
    app->move_unit(0, 1);  // the series goes below the lone game
    EXPECT_EQ(Ini("games", "order"), "brick,ayla,ayla2");
    EXPECT_EQ(app->own_page(app->page_index, &slot), 4);
    EXPECT_EQ(slot, Slot("ayla2"));
    // A folded series: a series page stays on its series row.
    app->open_series("Ayla", false);
    app->page_index = app->fixed_pages() + 1;
    ASSERT_EQ(app->own_page(app->page_index, &slot), 7);
    // The folded series goes from row 1 to row 0, so the same page is now one index lower.
    app->move_unit(1, 0);
    EXPECT_EQ(app->own_page(app->page_index, &slot), 7);
    EXPECT_EQ(app->slots[slot]->series, "Ayla");
    // Calling an empty std::function throws std::bad_function_call, which shows that keep_page()
    // does call the change it is handed.
    EXPECT_THROW(app->keep_page({}), std::bad_function_call);
}

TEST_F(Collection, InstalledOnlyFilter) {
    struct Case {
        const char* value;
        std::vector<std::string> ready;
        bool in_force;
        std::set<std::string> listed;
    };
    // The filter is on for exactly "1"; "true" counts as off. With nothing set up it does not
    // apply even when on, since it would otherwise leave an empty list.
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
    // The App from the last case is still in use and its filter is not in force, so Brickfall was
    // listed until its program went. shown() has to notice a program that disappears after the App
    // was built.
    EXPECT_FALSE(app->shown(Slot("brick")));
}

TEST_F(Collection, MultiOptionValuesOrderAndLeftOutGames) {
    launcher::Collection record = collection_test::record();
    // An option without choices, added behind the record's own ones; the cases below reach it as
    // option 3.
    record.modes[0].options.push_back({"empty", "No choices", "", {}, 3, nullptr, 0});
    Ready({"ayla", "ayla2", "brick"});
    Make(&record);
    struct Case {
        std::size_t option;
        const char* stored;  // nullptr: not in the file
        int value;
    };
    // Option 0 takes the values 0 to 2 and starts at 1. A missing or empty entry gives the start
    // value, text without leading digits gives 0, "2x" is read as 2, and numbers outside the
    // range, even ones too long for an int, go to the nearer end. An option without choices has
    // nothing to pick, so it gives 0 whatever is stored.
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
        // A new Ini drops what the case before set in memory, so the nullptr cases really find no
        // entry.
        app->launcher_ini = recomp::Ini(home / "launcher.ini");
        if (c.stored) app->launcher_ini.set("multi.relay", record.modes[0].options[c.option].key, c.stored);
        EXPECT_EQ(app->multi_value(0, c.option), c.value);
    }
    // The text must be exactly "1". "01" is off here, although an option value would be read as
    // the number 1.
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
    // The "off" entry lists the games left out, so choosing a game removes all its copies and
    // leaving it out adds it at the end unless it is there already. ",ayla,,brick" without ayla2
    // becomes "ayla,brick,ayla2": the empty pieces go as well. Ids are compared whole.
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
    // The codes are used up one per start, and the last one serves for the starts after it. The
    // run is brick, ayla, ayla2, brick, ayla: brick's single 7 covers both its starts, and ayla's
    // second code, 0, ends the run at the fifth.
    WriteFile(control / "ayla.exits", "7 0");
    WriteFile(control / "ayla2.exits", "7");
    WriteFile(control / "brick.exits", "7");
    Make();
    app->move_unit(1, 0);  // brick first
    app->start_multi(0);
    EXPECT_EQ(app->run_mode, 0);
    ASSERT_TRUE(Finish());
    // The length was set above and the lives were not, yet both are passed: an option that is not
    // stored goes to the game with its start value.
    const std::string tail = " --relay --length 2 --lives 1";
    auto file = [&](const char* id) { return " --file " + (home / id / "check").string(); };
    EXPECT_EQ(Starts(), (std::vector<std::string>{"brick" + file("brick") + tail, "ayla" + file("ayla") + tail,
                                                  "ayla2" + file("ayla2") + tail, "brick" + file("brick") + tail,
                                                  "ayla" + file("ayla") + tail}));
    EXPECT_EQ(app->run_message, "Ayla Rush was quit: the run is over.");
    // Counts starts over all rounds: three in the first and two in the second.
    EXPECT_EQ(app->run_started, 5u);
    // Code 7 asks for the next game: the Play button does not call it a failure.
    EXPECT_EQ(app->slots[Slot("brick")]->process.exit_code(), 7);
    EXPECT_EQ(app->play_message(Slot("brick")), "");
}

TEST_F(Collection, ARunEndsWithTheCodeOfAGameThatFailed) {
    Ready({"brick"});
    // Code 7 passes the turn on twice, with the only game following itself. Code 3 is neither that
    // nor the 0 of a game that was quit, so it ends the run and both messages report it.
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
        // Each game is started once a round, so its ninth code, the 0, is reached in round nine.
        // Whichever game opens that round quits, which makes 8 * 3 + 1 = 25 starts however the
        // rounds are shuffled.
        for (int i = 0; i < 8; ++i) codes += "7 ";
        WriteFile(control / (std::string(id) + ".exits"), codes + "0");
    }
    Make();
    app->start_multi(0);
    ASSERT_TRUE(Finish());
    std::vector<std::string> ids;
    for (const std::string& start : Starts()) ids.push_back(start.substr(0, start.find(' ')));
    ASSERT_EQ(ids.size(), 25u);
    // Starts round * 3 to round * 3 + 2 form one round, and the next one opens at round * 3 + 3.
    // For the last round checked this is index 24, the 25th start, so it exists.
    for (std::size_t round = 0; round < 8; ++round) {
        const std::set<std::string> games(ids.begin() + std::ptrdiff_t(round * 3),
                                          ids.begin() + std::ptrdiff_t(round * 3 + 3));
        EXPECT_EQ(games.size(), 3u) << round;  // every game once a round
        EXPECT_NE(ids[round * 3 + 3], ids[round * 3 + 2]) << round;
    }
    // Which game comes last is random, so just the fixed part of the message is checked.
    EXPECT_NE(app->run_message.find("was quit: the run is over."), std::string::npos);
}

TEST_F(Collection, NoneOfTheGamesWouldStart) {
    // Brickfall could start, so it is left out; ayla is then the one game to try.
    Ready({"ayla", "brick"}, "[multi.relay]\noff=brick\n");
    // A program that is there but cannot be run.
    fs::remove(base / "ayla");
    WriteFile(base / "ayla", "not a program");
    Make();
    app->start_multi(0);
    // start_multi() tries the games itself and gives up when none starts, so the run is already
    // over when it returns and no frame is needed. The reason stays in the slot's launch_error.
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
    // Ayla comes first in the order but cannot be run, so the run has to pass on to Brickfall,
    // whose 0 then ends it after a single start.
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

// Feature-list lines as the stand-ins print them.
constexpr const char* kHud = "hud\tdisplay\t0\tWide HUD\tThe HUD at the sides.\n";
// The fields are separated by tabs: name, group, flags, label and help text. A sixth field, when
// present, lists the choices separated by "|"; without it the feature is a switch with the values
// 0 and 1.
constexpr const char* kLives = "lives\tcheats\t0\tInfinite lives\tNever lose a life.\n";
// A value is the place of the choice in this list: 0 is slow, 1 is fast and 2 is turbo.
constexpr const char* kSpeed = "speed\tplay\t0\tSpeed\tHow fast.\tslow|fast|turbo\n";

class Shared : public Collection {
  protected:
    // Each stand-in's "--list-features" answer.
    void Features(const std::string& ayla, const std::string& ayla2, const std::string& brick) {
        WriteFile(control / "ayla.features", ayla);
        WriteFile(control / "ayla2.features", ayla2);
        WriteFile(control / "brick.features", brick);
    }
    // A feature's value in a game's "settings.ini" as the file holds it now.
    int Stored(const std::string& id, const std::string& name) const {
        recomp::Ini ini(home / id / "settings.ini");
        ini.load();
        const App::Slot& slot = *app->slots[Slot(id)];
        // The values come in the order of slot.features, so a name's index in that list is also
        // the index of its value.
        const std::vector<int> values = recomp::FeatureValues(ini, slot.features);
        for (std::size_t f = 0; f < slot.features.size(); ++f) {
            if (slot.features[f].name == name) return values.at(f);
        }
        // A name the game does not have fails the test and gives -1, which is no value of a
        // feature.
        ADD_FAILURE() << id << " has no " << name;
        return -1;
    }
    // What a game's own menu does while it runs: the file changes behind the launcher.
    void GameSets(const std::string& id, const std::string& name, int value) {
        const App::Slot& slot = *app->slots[Slot(id)];
        // Works on a separate Ini, so the App's own copy of the settings stays as it was until the
        // App loads the file again. Tests that do not go through the end of a game call
        // settings.load() for this.
        recomp::Ini ini(home / id / "settings.ini");
        ini.load();
        for (std::size_t f = 0; f < slot.features.size(); ++f) {
            if (slot.features[f].name == name) recomp::SetFeature(ini, slot.features, f, value);
        }
        // A failed ASSERT leaves just this helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_TRUE(ini.save());
    }
    // "name:slot,slot" per shared entry, joined by blanks.
    std::string Entries() const {
        // The numbers are slot indexes, so "hud:0,2 lives:0,1" means that ayla and brick share the
        // HUD while ayla and ayla2 share the lives.
        std::string out;
        for (const App::Shared& e : app->shared) {
            out += (out.empty() ? "" : " ") + e.feature.name + ":";
            for (std::size_t u = 0; u < e.uses.size(); ++u) {
                out += (u ? "," : "") + std::to_string(e.uses[u].first);
            }
        }
        return out;
    }
};

TEST_F(Shared, FeaturesOfTheSameNameAndChoicesAreSharedOthersStayWithTheirGame) {
    const std::string other_label = "hud\tdisplay\t2\tHUD at the edges\tOther words.\n";
    const std::string fewer = "speed\tplay\t0\tSpeed\tHow fast.\tslow|fast\n";
    // The same line in all three games, yet the case below expects no shared entry: the flag 64
    // keeps a feature with its game.
    const std::string per_game = "hud\tdisplay\t64\tWide HUD\tThe HUD at the sides.\n";
    struct Case {
        std::string ayla, ayla2, brick, entries;
    } cases[] = {
        {kHud, kHud, kHud, "hud:0,1,2"},      {std::string(kHud) + kLives, kLives, kHud, "hud:0,2 lives:0,1"},
        {kHud, other_label, "", "hud:0,1"},  // labels, groups and flags are not compared
        {kSpeed, kSpeed, fewer, "speed:0,1"}, {fewer, kSpeed, fewer, "speed:0,2"},
        {per_game, per_game, per_game, ""},   {kHud, kLives, kSpeed, ""},
    };
    // In the "speed:0,1" case all three games have a feature of that name, but brick offers two
    // choices and the others three, so one value could not mean the same in each and brick stays
    // out. A name found in a single game makes no entry at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Features(c.ayla, c.ayla2, c.brick);
        Ready({"ayla", "ayla2", "brick"});
        Make();
        EXPECT_EQ(Entries(), c.entries);
        app.reset();
    }
}

TEST_F(Shared, RowsNoteTheGamesThatHaveAFeatureAndValuesThatDiffer) {
    Features(std::string(kHud) + kLives, std::string(kHud) + kLives, kHud);
    Ready({"ayla", "ayla2", "brick"});
    Make();
    // Asks for the rows anew on each call, so the note reflects the settings of that moment. A
    // missing row gives a text of its own, since "" is the proper note of a feature that all games
    // share with equal values.
    auto note = [&](const std::string& name) {
        for (const App::FeatureRow& row : app->shared_rows()) {
            if (row.feature->name == name) return row.note;
        }
        return std::string("(no row)");
    };
    EXPECT_EQ(app->shared_rows().size(), 2u);
    EXPECT_EQ(note("hud"), "");
    EXPECT_EQ(note("lives"), "Only in Ayla Rush and Ayla Rush II.");

    // The second argument is the feature's index in that game's own list, where 1 is "lives"; the
    // third is the value.
    app->set_feature(*app->slots[Slot("ayla2")], 1, 1);  // lives in one game only
    EXPECT_EQ(note("lives"),
              "Only in Ayla Rush and Ayla Rush II. Not the same in every game yet: what you choose here is.");
    // The games disagree now, 0 in ayla and 1 in ayla2, and the row can show just one of them.
    EXPECT_EQ(app->shared_rows()[1].value, 0);  // the first game's value

    // The shared switch writes every game that has it.
    app->set_shared(app->shared_rows()[0].index, 1);
    for (const char* id : collection_test::kIds) EXPECT_EQ(Stored(id, "hud"), 1) << id;
    EXPECT_EQ(note("hud"), "");

    // Only the games listed count: with Brickfall left out, both listed games have "lives".
    app.reset();
    // Brickfall's check file is still there, but without its section in launcher.ini the game is
    // not set up, so the filter leaves it out. The settings files were kept as well, so "lives"
    // still differs between the two Ayla games and that part of the note remains.
    Ready({"ayla", "ayla2"}, "[games]\ninstalled_only=1\n");
    Make();
    EXPECT_EQ(note("lives"), "Not the same in every game yet: what you choose here is.");
    EXPECT_FALSE(app->shown(Slot("brick")));
}

TEST_F(Shared, APresetIsEveryGamesAndTheTitlePageLeavesTheSharedOut) {
    Features(std::string(kHud) + kLives, kHud, std::string(kHud) + kSpeed);
    Ready({"ayla", "ayla2", "brick"});
    Make();
    app->set_preset("enhanced");
    for (const char* id : collection_test::kIds) {
        recomp::Ini ini(home / id / "settings.ini");
        ini.load();
        EXPECT_EQ(recomp::Preset(ini), "enhanced") << id;
    }
    // The index counts in the game's own feature list. Index 1 is "lives" for ayla and "speed" for
    // brick, each found in that one game, so their title pages keep these.
    struct Case {
        const char* id;
        std::size_t feature;
        bool shared;
    } cases[] = {{"ayla", 0, true}, {"ayla", 1, false}, {"ayla2", 0, true}, {"brick", 0, true}, {"brick", 1, false}};
    for (const Case& c : cases) EXPECT_EQ(app->is_shared(Slot(c.id), c.feature), c.shared) << c.id << c.feature;
}

TEST_F(Shared, InAMatchListsTheOnlineGroupsSharedFeatures) {
    const std::string delay = "delay\tonline\t0\tInput delay\tFrames of delay.\t0|1|2\n";
    const std::string lone = "voice\tonline\t0\tVoice\tTalk.\n";
    // Brickfall lists "delay" second and the others first, so the entries have to be matched by
    // name and not by place.
    Features(delay + kHud + lone, delay, std::string(kHud) + delay);
    Ready({"ayla", "ayla2", "brick"});
    Make();
    GameSets("ayla", "delay", 2);
    // GameSets() changed the file behind the App's back; loading it lets the row show ayla's new
    // value.
    app->slots[Slot("ayla")]->settings.load();
    const std::vector<App::FeatureRow> rows = app->match_rows();
    ASSERT_EQ(rows.size(), 1u);  // "hud" is shared but not online; "voice" is in one game
    EXPECT_EQ(rows[0].feature->name, "delay");
    EXPECT_EQ(rows[0].value, 2);
    // set_shared() takes the index the row carries and not the row's place, because these rows are
    // just a selection of the shared features.
    app->set_shared(rows[0].index, 1);
    for (const char* id : collection_test::kIds) EXPECT_EQ(Stored(id, "delay"), 1) << id;

    // Without an online group in the record there is nothing to select by, so no rows are listed
    // even though "delay" is still shared.
    launcher::Collection no_group = collection_test::record();
    no_group.online_group = nullptr;
    app.reset();
    Make(&no_group);
    EXPECT_TRUE(app->match_rows().empty());
}

TEST_F(Shared, AChangeMadeInAGameReachesTheOthersAfterItEnds) {
    Features(kSpeed, kSpeed, kSpeed);
    Ready({"ayla", "ayla2", "brick"});
    Make();
    const std::size_t ayla = Slot("ayla"), ayla2 = Slot("ayla2");
    // A child gets the environment as it is when it starts, so setting the variable before each
    // play() gives the two games different lengths. Ayla Rush II has to outlast Ayla Rush for its
    // value to be queued.
    setenv("CHILDPROBE_SLEEP_MS", "1500", 1);
    app->play(ayla2, {});
    setenv("CHILDPROBE_SLEEP_MS", "200", 1);
    app->play(ayla, {});
    unsetenv("CHILDPROBE_SLEEP_MS");
    ASSERT_TRUE(app->slots[ayla]->process.running());
    // Ayla Rush was started with speed 0. When it ends, the file is compared with the values noted
    // at launch, and the difference, 1, is what counts as a change made in the game.
    GameSets("ayla", "speed", 1);
    ASSERT_TRUE(WaitUntil([&] { return !app->slots[ayla]->process.running(); }));
    ASSERT_TRUE(app->slots[ayla2]->process.running());
    app->notice_ended_games();
    // Brickfall is not running: set at once. Ayla Rush II runs: it waits.
    EXPECT_EQ(Stored("brick", "speed"), 1);
    EXPECT_EQ(Stored("ayla2", "speed"), 0);
    // The value is kept by feature name until the game ends; writing the file now could clash with
    // what the running game does to it.
    EXPECT_EQ(app->slots[ayla2]->pending, (std::vector<std::pair<std::string, int>>{{"speed", 1}}));
    EXPECT_TRUE(app->slots[ayla]->values_at_launch.empty());

    // Ayla Rush II sets its own value meanwhile: its change wins and reaches the others.
    GameSets("ayla2", "speed", 2);
    ASSERT_TRUE(WaitUntil([&] { return !app->slots[ayla2]->process.running(); }));
    // Ayla Rush II went from 0 at launch to 2, so its own change takes the place of the queued 1
    // and is passed on to the others. Had it left the feature alone, the queued 1 would have been
    // written.
    app->notice_ended_games();
    for (const char* id : collection_test::kIds) EXPECT_EQ(Stored(id, "speed"), 2) << id;
    EXPECT_TRUE(app->slots[ayla2]->pending.empty());
}

TEST_F(Shared, AQueuedValueIsSetWhenTheRunningGameLeftTheFeatureAlone) {
    Features(kSpeed, kSpeed, kSpeed);
    Ready({"ayla", "brick"});
    Make();
    const std::size_t ayla = Slot("ayla"), brick = Slot("brick");
    // Brickfall has to keep running while two changes from Ayla Rush arrive, so it sleeps far
    // longer.
    setenv("CHILDPROBE_SLEEP_MS", "1200", 1);
    app->play(brick, {});
    setenv("CHILDPROBE_SLEEP_MS", "100", 1);
    app->play(ayla, {});
    unsetenv("CHILDPROBE_SLEEP_MS");
    GameSets("ayla", "speed", 2);
    ASSERT_TRUE(WaitUntil([&] { return !app->slots[ayla]->process.running(); }));
    app->notice_ended_games();
    GameSets("ayla", "speed", 1);  // a later change of the same feature replaces the queued one
    app->slots[ayla]->settings.load();
    // Imitates a second session without starting the game: "speed", the one feature, was 2 at
    // launch and the file now says 1. Calling after_game() directly then handles the change as if
    // that session had ended.
    app->slots[ayla]->values_at_launch = {2};
    app->after_game(*app->slots[ayla]);
    // The entry for "speed" was replaced and not added to, so the older 2 cannot be written after
    // the 1.
    ASSERT_EQ(app->slots[brick]->pending.size(), 1u);
    EXPECT_EQ(app->slots[brick]->pending[0].second, 1);
    ASSERT_TRUE(WaitUntil([&] { return !app->slots[brick]->process.running(); }));
    app->notice_ended_games();
    EXPECT_EQ(Stored("brick", "speed"), 1);
    EXPECT_EQ(Stored("ayla2", "speed"), 1);  // not running: written at once, though it has no file
}

TEST_F(Collection, TheShippedLauncherSharesNothing) {
    // SetUp links just the ids of the collection, so the shipped launcher's one program needs a
    // link of its own.
    fs::create_symlink(CHILDPROBE, base / "corvessa1");
    app = std::make_unique<App>(nullptr, base);
    EXPECT_TRUE(app->shared.empty());
    EXPECT_FALSE(app->has_own_layout(0));
    EXPECT_TRUE(app->match_rows().empty());
}

TEST_F(Collection, AGameOfItsOwnLayoutKeepsItsKeysApart) {
    Ready({"ayla", "ayla2", "brick"});
    Make();
    const std::size_t brick = Slot("brick");
    const std::string action = app->shared_table().rows[0].key;
    // Reads the game's settings.ini from disk, where each game keeps its full set of keys even
    // when the layout is shared.
    auto key = [&](const char* id) {
        recomp::Ini ini(home / id / "settings.ini");
        ini.load();
        return ini.get("keyboard1", action);
    };
    // has_own_layout() tells whether the game may keep its keys apart, own_layout() whether it
    // does so now.
    EXPECT_TRUE(app->has_own_layout(brick));
    EXPECT_FALSE(app->own_layout(brick));
    app->bind(0, false, 0, SDL_SCANCODE_X, recomp::PadInput{});
    for (const char* id : collection_test::kIds) EXPECT_EQ(key(id), "X") << id;

    app->set_own_layout(brick, true);
    EXPECT_EQ(Ini("controls", "brick"), "own");
    EXPECT_EQ(key("brick"), "X");  // it starts as every game's
    // layout_for selects the layout that bind() changes: a slot index for that game's own one, -1
    // for the shared one.
    app->layout_for = int(brick);
    app->bind(0, false, 0, SDL_SCANCODE_Z, recomp::PadInput{});
    EXPECT_EQ(key("brick"), "Z");
    EXPECT_EQ(key("ayla"), "X");

    app->layout_for = -1;
    // A change of the shared layout is written to the games that follow it and has to pass over
    // brick, which would otherwise lose its Z.
    app->bind(0, false, 0, SDL_SCANCODE_C, recomp::PadInput{});
    EXPECT_EQ(key("ayla2"), "C");
    EXPECT_EQ(key("brick"), "Z");

    // The next start reads the own layout back.
    app.reset();
    Make();
    EXPECT_EQ(app->own_bindings[brick].keys[0][0], SDL_SCANCODE_Z);
    EXPECT_EQ(app->shared_bindings.keys[0][0], SDL_SCANCODE_C);

    // Giving up the own layout removes the entry from launcher.ini and writes the shared keys over
    // the game's own, so brick's Z becomes the C that was bound meanwhile.
    app->set_own_layout(brick, false);
    EXPECT_EQ(Ini("controls", "brick"), "");
    EXPECT_EQ(key("brick"), "C");
}

TEST_F(Collection, AnOwnLayoutBlanksWhatOnlyTheCollectionsTableHas) {
    // The collection's table: one row the games' own tables have, one they lack.
    recomp::BindRow rows[2];
    rows[0] = collection_test::description().bindings.rows[0];
    rows[1].key = "turbo";
    rows[1].label = "Turbo";
    rows[1].keys[0] = SDL_SCANCODE_T;
    launcher::Collection record = collection_test::record();
    // Two rows and one column of keys, while the games' own tables have two columns. The table
    // points to `rows` and does not copy them, which the check of shared_table().rows relies on.
    record.bindings = recomp::BindTable{rows, 2, 1};
    Ready({"ayla", "brick"});
    Make(&record);
    EXPECT_EQ(app->shared_table().rows, rows);
    // Puts the key of the first and of the second keyboard section around a slash, so "T/" means T
    // in the first and nothing in the second.
    auto value = [&](const char* id, const char* key) {
        recomp::Ini ini(home / id / "settings.ini");
        ini.load();
        return ini.get("keyboard1", key) + "/" + ini.get("keyboard2", key);
    };
    app->save_bindings();
    EXPECT_EQ(value("brick", "turbo"), "T/");  // one column: no second section
    app->set_own_layout(Slot("brick"), true);
    // Brickfall's own table has no "turbo", so its own layout cannot set it. Writing "none"
    // replaces the T that the shared layout had left in the file.
    EXPECT_EQ(value("brick", "turbo"), "none/");
    EXPECT_EQ(value("ayla", "turbo"), "T/");
    const std::string first = rows[0].key;
    // Its own table has two players: the first starts as every game's, the second from its defaults.
    const std::string own = value("brick", first.c_str());
    // Compares up to and including the slash: ayla's text ends there, as the shared table has one
    // column, while brick's goes on with the second player's key.
    EXPECT_EQ(own.substr(0, own.find('/') + 1), value("ayla", first.c_str()));
}

TEST(SidebarDrop, ADroppedRowMovesItsUnitOrItsGameWithinTheSeries) {
    // Brickfall, then the series Ayla unfolded with its two games.
    const std::vector<App::Row> rows = {{2, false, false}, {0, true, false}, {0, false, true}, {1, false, true}};
    // `what` is a unit's place when `game` is false and a slot when it is true; `to` is a place
    // among the units or within the series. Brickfall is unit 0 and the series unit 1. Dragging
    // row 0 onto row 3, a game of the series, thus moves unit 0 to place 1, and dragging row 3 up
    // to row 0 moves slot 1 to place 0 of its series and no further.
    struct Case {
        std::size_t dragged, target;
        bool game;
        std::size_t what;
        int to;
    } cases[] = {
        {0, 3, false, 0, 1},   // onto a series game: the series' place
        {1, 0, false, 1, 0},   // the series row moves its unit
        {0, 99, false, 0, 1},  // past the end: the last place
        {2, 3, true, 0, 1},    // a game within its series
        {3, 0, true, 1, 0},    // never out of its series
        {3, 3, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dragged) + " to " + std::to_string(c.target));
        const App::DropMove move = App::drop_move(rows, c.dragged, c.target);
        EXPECT_EQ(move.game, c.game);
        EXPECT_EQ(move.what, c.what);
        EXPECT_EQ(move.to, c.to);
    }
}

TEST_F(Collection, DroppingASeriesRowBelowAGameWritesTheNewOrder) {
    Ready({"ayla", "ayla2", "brick"});
    Make();
    ASSERT_EQ(Units(), "ayla,ayla2 brick");
    // No series is unfolded, so row 0 is the series and row 1 is Brickfall; with an unfolded one,
    // row 1 would be the series' first game.
    app->drop_row(0, 1);
    EXPECT_EQ(Units(), "brick ayla,ayla2");
    EXPECT_EQ(Ini("games", "order"), "brick,ayla,ayla2");
}

TEST_F(Collection, AFolderSearchFindsEachGamesFileByItsOwnNames) {
    Ready({});
    const fs::path found = dir / "found";
    fs::create_directories(found / "ayla");
    WriteFile(found / "brick.check", "ok");
    // Both "ok" and "other" pass the check, so ayla is found by a file in a folder with its id,
    // and brick by one with the id in its name.
    WriteFile(found / "ayla" / "check", "other");
    WriteFile(found / "ayla2.check", "not one");  // fails its check: not taken
    Make();
    app->find_in(found.string());
    // The search runs apart from the test's own flow, so the results are complete only once
    // `searching` is false.
    ASSERT_TRUE(WaitUntil([&] { return !app->searching.load(); }));
    std::vector<std::pair<std::size_t, std::string>> results;
    {
        // The results are shared with the search, so they are copied under the mutex, and the lock
        // is released before finish_search() runs.
        std::lock_guard lock(app->mutex);
        results = app->search_results;
    }
    // Takes the results into the slots, step by hand here because this test draws no frames.
    app->finish_search(results);
    EXPECT_EQ(app->search_message, "Found Ayla Rush and Brickfall (2 of 3).");
    EXPECT_EQ(app->slots[Slot("ayla")]->game_file, (found / "ayla" / "check").string());
    EXPECT_EQ(app->slots[Slot("brick")]->game_file, (found / "brick.check").string());
    EXPECT_EQ(app->slots[Slot("ayla2")]->game_file, "");
}

// The Multi game page in a Dear ImGui frame without a renderer.
class MultiPage : public Collection {
  protected:
    // The base SetUp comes first because it sets the environment and the folders. The context must
    // exist before the fonts and the style are loaded, and both must be in place before the first
    // frame.
    void SetUp() override {
        Collection::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps Dear ImGui from writing its own settings file into the working directory.
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // Announces a backend that handles textures, so that NewFrame() accepts fonts without an
        // atlas built beforehand. Nothing is drawn.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        // A fixed size keeps the rows where the mouse tests below expect them.
        io.DisplaySize = ImVec2(980, 660);
        ui::load_fonts();
        ui::set_dark(true);
        ui::apply_style(1.0f);
    }
    void Frame() {
        ui::begin_frame(1.0f / 60);
        // A fixed step makes each frame a sixtieth of a second long for Dear ImGui, however fast
        // the test runs.
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        app->frame();
        ImGui::Render();
    }
    // The press and the release each get a frame, so the page sees the key go down and come up
    // again.
    void Tap(ImGuiKey key) {
        ImGui::GetIO().AddKeyEvent(key, true);
        Frame();
        ImGui::GetIO().AddKeyEvent(key, false);
        Frame();
    }
};

TEST_F(MultiPage, StopAfterThisGameLetsTheLastGamePlayOn) {
    Ready({"ayla", "brick"});
    // Both games would ask for the next one, so it is the stop alone that keeps Brickfall from
    // starting.
    WriteFile(control / "ayla.exits", "7");
    WriteFile(control / "brick.exits", "7");
    Make();
    setenv("CHILDPROBE_SLEEP_MS", "1500", 1);  // the games, not their feature lists
    app->page_index = app->fixed_pages() - 1;  // Multi game
    // One frame before the run starts lets the page be laid out, so that the keys below have items
    // to move to.
    Frame();
    app->start_multi(0);
    ASSERT_TRUE(app->any_running());
    Tap(ImGuiKey_Escape);      // the sidebar's selected row takes the focus
    Tap(ImGuiKey_RightArrow);  // the page's first item: "Stop after this game"
    Frame();
    Tap(ImGuiKey_Space);
    // The run is over at once although its game still plays: stopping leaves the process alone.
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
    // The seam below captures this by reference, so the test can give the window the focus halfway
    // through.
    bool focus = false;
    App::Seams seams;
    seams.targets = collection_test::targets(home);
    seams.collection = &collection_test::record();
    seams.focused = [&] { return focus; };
    app = std::make_unique<App>(nullptr, base, std::move(seams));
    // The gamepad key is fed in as an event, so Dear ImGui is told here that a gamepad is present.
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

TEST_F(MultiPage, DraggingASidebarRowWithTheMouseMovesItsUnit) {
    Ready({"ayla", "ayla2", "brick"});
    Make();
    ASSERT_EQ(Units(), "ayla,ayla2 brick");
    ImGuiIO& io = ImGui::GetIO();
    // The game rows start under the four fixed pages and the caption: Ayla (the
    // folded series) at 312, Brickfall at 350, each 36 high.
    io.AddMousePosEvent(100, 330);
    // The pointer gets a frame over the row before the button goes down, so that the press lands
    // on a row already hovered.
    Frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Frame();
    // Moving in steps over several frames first carries the pointer far enough to count as a drag,
    // then onto Brickfall's row, which spans 350 to 386.
    for (float y : {340.0f, 360.0f, 380.0f}) {
        io.AddMousePosEvent(100, y);
        Frame();
    }
    EXPECT_EQ(app->drag_row, 0);
    EXPECT_EQ(Units(), "ayla,ayla2 brick");  // nothing moves before the drop
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Frame();
    // -1 means that no row is being dragged.
    EXPECT_EQ(app->drag_row, -1);
    EXPECT_EQ(Units(), "brick ayla,ayla2");
    EXPECT_EQ(Ini("games", "order"), "brick,ayla,ayla2");
    // The dragged series stays the page shown, at its new row.
    std::size_t slot = 0;
    EXPECT_EQ(app->own_page(app->page_index, &slot), 7);
    EXPECT_EQ(app->slots[slot]->series, "Ayla");
}

TEST_F(MultiPage, ADragStartingOnAnUnfoldedSeriesFoldsItFirst) {
    Ready({"ayla", "ayla2", "brick"}, "[games]\nopen=Ayla\n");
    Make();
    ASSERT_EQ(app->rows().size(), 4u);  // Ayla, its two games, Brickfall
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(100, 330);
    Frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Frame();
    // 15 pixels are enough to begin a drag, while 345 is still inside the series' own row, which
    // ends at 348.
    io.AddMousePosEvent(100, 345);
    Frame();
    EXPECT_FALSE(app->series_open("Ayla"));
    EXPECT_EQ(app->rows().size(), 2u);
    // With the series folded, Brickfall has moved up to the row right below it, so 380 hits
    // Brickfall. Had the series stayed open, its first nested game would be the row below.
    io.AddMousePosEvent(100, 380);
    Frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Frame();
    EXPECT_EQ(Ini("games", "order"), "brick,ayla,ayla2");
}

TEST_F(MultiPage, TheControllersPageEditsOnlyTheLayoutOfAListedGame) {
    // Brickfall is not set up and the filter leaves it out.
    Ready({"ayla", "ayla2"}, "[games]\ninstalled_only=1\n[controls]\nayla2=own\nbrick=own\n");
    Make();
    app->page_index = 2;  // Controllers
    // The page keeps -1, the shared layout, and the slot of a listed game, also that of ayla,
    // which has no layout of its own. Slot 2, Brickfall, has one but is not listed, and slot 7
    // does not exist; both fall back to -1, so that no key is bound for a game the page does not
    // show.
    struct Case {
        int layout_for, kept;
    } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout_for);
        app->layout_for = c.layout_for;
        Frame();
        EXPECT_EQ(app->layout_for, c.kept);
    }
    // Ayla Rush II has its own layout: a binding there stays its own.
    app->layout_for = 1;
    app->bind(0, false, 0, SDL_SCANCODE_Q, recomp::PadInput{});
    EXPECT_EQ(app->own_bindings[1].keys[0][0], SDL_SCANCODE_Q);
    // The shared layout must not have taken the key as well, or the other games would get it.
    EXPECT_NE(app->shared_bindings.keys[0][0], SDL_SCANCODE_Q);
}

}  // namespace
