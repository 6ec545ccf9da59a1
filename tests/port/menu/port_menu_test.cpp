// The port's menu over a registry of the port's six features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/game.h"
#include "common/temp_dir.h"
#include "port/menu.h"

namespace {

using Action = port::Menu::Action;
using Type = recomp::Menu::Row::Type;

// The feature registry is global, so each test starts with a new Game and its own settings file,
// and leaves a new Game behind.
class PortMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        morvane::TheGame() = morvane::Game{};
        auto& g = morvane::TheGame();
        // The order of these calls sets the feature indexes that the tests use: run_ahead is 0 and
        // the Display features are 1 to 5. ASSERT stops the setup at a refused feature, since
        // later indexes would shift.
        ASSERT_TRUE(g.AddFeature({"run_ahead", "Game", "Run-ahead", "d", 0, {"Off", "1 frame", "2 frames"}}));
        ASSERT_TRUE(g.AddFeature({"widescreen", "Display", "Widescreen", "d", 0x10, {}}));
        ASSERT_TRUE(
            g.AddFeature({"display_scaling", "Display", "Scaling", "d", 0, {"Sharp", "Whole pixels", "Smooth"}}));
        ASSERT_TRUE(
            g.AddFeature({"display_shape", "Display", "Picture shape", "d", 0, {"4:3", "Square pixels", "Fill"}}));
        ASSERT_TRUE(
            g.AddFeature({"display_shader",
                          "Display",
                          "Shader",
                          "d",
                          0,
                          {"Off", "CRT", "CRT Lottes", "CRT Royale", "CRT Guest", "CRT Light", "Scanlines, light",
                           "Scanlines, strong", "Scanlines, OSSC", "Scanlines, dark", "xBRZ", "ScaleFX", "Your own"}}));
        ASSERT_TRUE(g.AddFeature({"window_size", "Display", "Window size", "d", 0, {"3x", "2x", "4x", "5x", "6x"}}));
        // Comes after the features are added. The file lies in this test's own directory, and a
        // changed setting is written back to it.
        morvane::LoadFeatures((dir / "settings.ini").string(), "");
    }
    void TearDown() override {
        morvane::TheGame() = morvane::Game{};
        morvane::LoadFeatures("", "");
    }

    // The first page as read: labels, "|" before a row with a gap above.
    static std::string Reads(const recomp::Menu& m) {
        // Indexed by the row type's number, so the order must match the Type enum. Link and
        // Program have blanks here because their text comes from the row or from its entry in
        // firstRows.
        static const char* kNames[] = {"Save state", "Load state", "Slot", "Speed", "",     "Quit game",
                                       "Resume",     "",           "",     "",      "Back", "Mute"};
        std::string out;
        for (const auto& r : m.rows) {
            if (r.gapAbove) out += "| ";
            if (r.type == Type::Link)
                out += r.text;
            else if (r.type == Type::Program)
                out += m.firstRows[r.value].label;
            else
                out += kNames[r.type];
            out += ", ";
        }
        return out;
    }

    morvane::test::TempDir dir;
};

// The argument of Open decides whether the save, load, slot and reset point rows appear. The
// eleven rows of the full page fix the cursor numbers used in the other tests: Game is 3, Speed 5,
// Quit game 9.
TEST_F(PortMenu, FirstPageReadsInOrderWithItsGaps) {
    port::Menu menu;
    menu.Open(true);
    EXPECT_EQ(Reads(menu.menu),
              "Save state, Load state, Slot, | Game, Display, Speed, Mute, Set reset point, Go to reset point, "
              "| Quit game, Resume, ");
    menu.menu.Enter("Display");
    std::vector<uint64_t> features;
    // 99 stands for a row that is no feature, so the list also shows that a single other row, the
    // last one, ends the page.
    for (const auto& r : menu.menu.rows) features.push_back(r.type == Type::Feature ? r.value : 99);
    EXPECT_EQ(features, (std::vector<uint64_t>{1, 2, 3, 4, 5, 99}));

    port::Menu plain;
    // Without the save rows the first group is empty, so Game is the top row and has no gap above
    // it.
    plain.Open(false);
    EXPECT_EQ(Reads(plain.menu), "Game, Display, Speed, Mute, | Quit game, Resume, ");
}

TEST_F(PortMenu, WithoutFeaturesTheSecondGroupStartsWithSpeed) {
    // Replaces the game that SetUp filled. This must happen before Open for the menu to find no
    // features.
    morvane::TheGame() = morvane::Game{};
    port::Menu menu;
    menu.Open(true);
    EXPECT_EQ(Reads(menu.menu),
              "Save state, Load state, Slot, | Speed, Mute, Set reset point, Go to reset point, | Quit game, Resume, ");
}

TEST_F(PortMenu, Speeds) {
    port::Menu fresh;
    EXPECT_EQ(fresh.Speed(), 100);
    // A request goes down to the nearest speed on offer, 100, 50 or 25: 99 gives 50 and 49 gives
    // 25. Anything under 25, even -7, gives 25, and anything over 100 gives 100.
    const int cases[][2] = {{150, 100}, {100, 100}, {99, 50}, {50, 50}, {49, 25}, {0, 25}, {-7, 25}};
    for (const auto& c : cases) {
        port::Menu menu;
        // Called on a menu that was never opened: SetSpeed must configure it first, or there would
        // be no speeds to choose from, and must leave it closed.
        menu.SetSpeed(c[0]);
        EXPECT_TRUE(menu.configured);
        EXPECT_FALSE(menu.menu.open);
        EXPECT_EQ(menu.Speed(), c[1]) << c[0];
    }
}

// Confirm on each row that reports to the caller, plus two that do not: Resume closes the menu
// with no action, and Speed is handled inside the menu.
TEST_F(PortMenu, EachRowGivesItsAction) {
    const struct {
        int cursor;
        Action action;
        bool open;
    } cases[] = {
        {0, Action::SaveState, true},      {1, Action::LoadState, true}, {7, Action::SetResetPoint, true},
        {8, Action::GoToResetPoint, true}, {9, Action::Quit, true},      {10, Action::None, false},
        {5, Action::None, true},  // Speed
    };
    for (const auto& c : cases) {
        port::Menu menu;
        menu.Open(true);
        menu.menu.cursor = c.cursor;
        EXPECT_EQ(menu.Press(0x10), c.action) << c.cursor;
        EXPECT_EQ(menu.menu.open, c.open) << c.cursor;
    }
}

// Buttons takes a pad word, unlike Press, which takes the menu's own bits. Here 0x1000 is up,
// 0x2000 down and 0x4000 left, while A (0x0400), B (0x0100) and Start (0x0800) all confirm.
TEST_F(PortMenu, PadWords) {
    port::Menu menu;
    menu.Open(true);
    menu.menu.cursor = 10;  // Resume
    menu.menu.message = "Cannot save";
    // X moves nothing and confirms nothing, yet it still counts as a press and clears the message.
    EXPECT_EQ(menu.Buttons(0x0040), Action::None);  // X only
    EXPECT_EQ(menu.menu.message, "");
    EXPECT_EQ(menu.menu.cursor, 10);
    EXPECT_TRUE(menu.menu.open);

    // The move comes before the confirm, so from Resume in row 10 this quits from row 9 instead of
    // closing the menu.
    EXPECT_EQ(menu.Buttons(0x1000 | 0x0100), Action::Quit);  // Up + B: to Quit game, confirmed
    EXPECT_EQ(menu.menu.cursor, 9);
    EXPECT_EQ(menu.Buttons(0x2000), Action::None);
    EXPECT_EQ(menu.Buttons(0x0800), Action::None);  // Start on Resume closes
    EXPECT_FALSE(menu.menu.open);

    menu.Open(true);
    menu.menu.cursor = 2;  // Slot
    // The slot goes round from 1 to 9 on left, and the confirm below takes it from 9 back to 1.
    menu.Buttons(0x4000);  // left
    EXPECT_EQ(menu.menu.slot, 9);
    menu.Buttons(0x0400);  // A
    EXPECT_EQ(menu.menu.slot, 1);
}

TEST_F(PortMenu, MuteRowSwitchesTheSound) {
    port::Menu menu;
    menu.Open(true);
    menu.menu.cursor = 6;
    // Right and confirm both flip the switch, so the second press undoes the first.
    menu.Press(0x08);
    EXPECT_TRUE(menu.muted);
    menu.Press(0x10);
    EXPECT_FALSE(menu.muted);
}

TEST_F(PortMenu, AFeatureChangeIsStoredAtOnce) {
    port::Menu menu;
    menu.Open(true);
    menu.menu.cursor = 3;  // Game
    menu.Press(0x10);
    ASSERT_EQ(menu.menu.page, "Game");
    menu.Press(0x08);  // Run-ahead: 1 frame
    // The change must reach the registry and the file within the press itself, with no closing or
    // saving step in between.
    EXPECT_EQ(morvane::FeatureSetting("run_ahead"), 1);
    EXPECT_NE(morvane::test::ReadFile(dir / "settings.ini").find("run_ahead=1"), std::string::npos)
        << morvane::test::ReadFile(dir / "settings.ini");
    // Reopening keeps the page and shows the value now stored.
    menu.menu.open = false;
    // The menu was closed by its flag and not by a press, so the page it was on is still set when
    // it opens again.
    menu.Open(true);
    EXPECT_EQ(menu.menu.page, "Game");
    EXPECT_EQ(menu.menu.config.getValue(0), 1);
}

}  // namespace
