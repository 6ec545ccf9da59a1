// The generic menu model: one table of presses over a fixture menu, then the
// page building, speed settling and page-stack cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/menu.h"

namespace {

using recomp::Menu;
using recomp::MenuRow;
using Type = Menu::Row::Type;

// The fixture's owner: feature values, the sound switch, refused choices and
// a log of what the menu asked and set.
struct Owner {
    // Indexed by feature: 0 is Mode with its three choices, 1 is the on/off Flag. Nothing here
    // limits what is stored, so the table can start from values such as 5 or -3 that match no
    // choice.
    int32_t values[2] = {0, 0};
    bool muted = false;
    unsigned refuse = 0;  // bit g: choice g of feature 0 refused
    // Both logs grow in call order: a store adds "0=2;" (feature, then value) and a question adds
    // the choice number alone, "1;". The order and number of calls can thus be compared as one
    // string.
    std::string sets, asked;

    // The callables hold a pointer to this Owner, so it must stay in place and outlive the menu
    // that gets the config. The tests declare the Owner before the Menu for that reason. Each call
    // builds a fresh config, which a test may alter and pass to Configure again.
    recomp::MenuConfig Config() {
        recomp::MenuConfig c;
        // Nine entries in three groups. Links is a placeholder that can grow into several rows:
        // here it gives the row for Cmd and the link to Video, so the first page has ten rows.
        c.groups = {
            {{MenuRow::SaveState}, {MenuRow::LoadState}, {MenuRow::Slot}},
            {{MenuRow::Links}, {MenuRow::Speed}, {MenuRow::Mute}, {MenuRow::Program, 7, "Prog", "p"}},
            {{MenuRow::Quit}, {MenuRow::Resume}},
        };
        // An empty list of choices makes Flag an on/off feature, while Mode steps through three
        // named ones.
        c.features = {{"Video", "Mode", "m", {"a", "b", "c"}}, {"Sub", "Flag", "f", {}}};
        c.commands = {{"", "Cmd", "c"}};
        // Sub gets Video as its parent, so its link stands on the Video page.
        c.pages = {{"Sub", "Video", "", false, {}}};
        c.getValue = [this](uint64_t i) { return values[i]; };
        // The value is stored before it is logged and is taken as it comes, so a menu that writes
        // back an unchanged value still leaves an entry in the log.
        c.setValue = [this](uint64_t i, int32_t v) {
            values[i] = v;
            sets += std::to_string(i) + "=" + std::to_string(v) + ";";
        };
        // The question is logged even when the answer is no. The shift binds before the mask:
        // refuse 6 is binary 110, so choices 1 and 2 are refused and choice 0 is allowed. Feature
        // 1 is never refused.
        c.choiceAllowed = [this](uint64_t i, int32_t g) {
            asked += std::to_string(g) + ";";
            return i != 0 || !(refuse >> g & 1);
        };
        // Three names make the valid speeds 0 to 2, which the speed cases in the table rely on.
        c.speedNames = {"x1", "x2", "x3"};
        c.isMuted = [this] { return muted; };
        c.setMuted = [this](bool v) { muted = v; };
        return c;
    }
};

// Row types as plain numbers, so that a whole page compares with one expected list and a mismatch
// prints readably.
std::vector<int> Types(const Menu& m) {
    std::vector<int> t;
    for (const auto& r : m.rows) t.push_back(r.type);
    return t;
}

TEST(MenuModel, FixturePages) {
    Owner o;
    Menu m;
    m.Configure(o.Config());
    m.Open();
    EXPECT_EQ(Types(m), (std::vector<int>{Type::SaveState, Type::LoadState, Type::Slot, Type::Command, Type::Link,
                                          Type::Speed, Type::Mute, Type::Program, Type::Quit, Type::Resume}));
    // A gap marks the first row of a group, except at the top of the page: rows 3 and 8 here,
    // where the second and third groups begin.
    std::vector<bool> gaps;
    for (const auto& r : m.rows) gaps.push_back(r.gapAbove);
    EXPECT_EQ(gaps, (std::vector<bool>{false, false, false, true, false, false, false, false, true, false}));
    EXPECT_EQ(m.rows[4].text, "Video");  // "Sub" has a parent: no first-page link
    // Row and entry numbers differ because the single Links entry became two rows: Program is row
    // 7 but entry 6.
    EXPECT_EQ(m.rows[7].value, 6u);      // index of the Program row in firstRows
    EXPECT_EQ(m.firstRows.size(), 9u);
    m.Enter("Video");
    EXPECT_EQ(Types(m), (std::vector<int>{Type::Link, Type::Feature, Type::Back}));
    EXPECT_EQ(m.rows[0].text, "Sub");
    // firstRows belongs to the first page alone and is emptied on the others, so a row's index
    // into it is good only while that page is shown.
    EXPECT_TRUE(m.firstRows.empty());
}

// The state put into the menu and its owner before the press. The table fills it by position, so
// the order of the fields matters: {"Video", 1, {4}, 1, 0, 2} is slot 1, speed 0 and Mode at
// choice 2.
struct Start {
    std::string page;
    int cursor;
    std::vector<int32_t> stack;
    int slot = 1, speed = 0, v0 = 0, v1 = 0;
    unsigned refuse = 0;
};
// The state after the press. Slot, speed and both values have no defaults, so each case must state
// them even when they stay as they were.
struct Expect {
    int cursor;
    std::string page;
    std::vector<int32_t> stack;
    int slot, speed, v0, v1;
    bool muted = false, open = true;
    // An action number followed by its argument: {4, 7} is the Program row handing back the 7 from
    // its config entry. The default means that the press asks nothing of the caller.
    Menu::Result result = {};
    std::string sets = "", asked = "*";  // "*": not checked
};
struct Case {
    const char* name;
    Start start;
    // One bit for each press: 0x01 up, 0x02 down, 0x04 left, 0x08 right, 0x10 confirm, 0x20 back.
    // Bits can be combined: 0x12 moves down first and then confirms the row it reached, and 0x14
    // on Speed confirms and ignores left.
    unsigned bits;
    Expect expect;
};

// First page: 0 Save, 1 Load, 2 Slot, 3 Cmd, 4 Video, 5 Speed, 6 Mute, 7 Prog, 8 Quit, 9 Resume.
// Video: 0 Sub, 1 Mode (three choices), 2 Back. Sub: 0 Flag (on/off), 1 Back.
const Case kCases[] = {
    {"up on the first row wraps", {"", 0, {}}, 0x01, {9, "", {}, 1, 0, 0, 0}},
    {"down on the last row wraps", {"", 9, {}}, 0x02, {0, "", {}, 1, 0, 0, 0}},
    {"up and down cancel", {"", 4, {}}, 0x03, {4, "", {}, 1, 0, 0, 0}},
    {"slot left on 1", {"", 2, {}, 1}, 0x04, {2, "", {}, 9, 0, 0, 0}},
    {"slot right on 9", {"", 2, {}, 9}, 0x08, {2, "", {}, 1, 0, 0, 0}},
    {"slot confirm on 9", {"", 2, {}, 9}, 0x10, {2, "", {}, 1, 0, 0, 0}},
    {"speed left on 0", {"", 5, {}, 1, 0}, 0x04, {5, "", {}, 1, 0, 0, 0}},
    {"speed right on 2", {"", 5, {}, 1, 2}, 0x08, {5, "", {}, 1, 2, 0, 0}},
    {"speed confirm on 2", {"", 5, {}, 1, 2}, 0x10, {5, "", {}, 1, 0, 0, 0}},
    {"speed confirm with left", {"", 5, {}, 1, 1}, 0x14, {5, "", {}, 1, 2, 0, 0}},
    {"speed right", {"", 5, {}, 1, 0}, 0x08, {5, "", {}, 1, 1, 0, 0}},
    {"mute left", {"", 6, {}}, 0x04, {6, "", {}, 1, 0, 0, 0, true}},
    {"mute confirm", {"", 6, {}}, 0x10, {6, "", {}, 1, 0, 0, 0, true}},
    {"save", {"", 0, {}}, 0x10, {0, "", {}, 1, 0, 0, 0, false, true, {1, 0}}},
    {"load", {"", 1, {}}, 0x10, {1, "", {}, 1, 0, 0, 0, false, true, {2, 0}}},
    {"command", {"", 3, {}}, 0x10, {3, "", {}, 1, 0, 0, 0, false, true, {5, 0}}},
    {"program", {"", 7, {}}, 0x10, {7, "", {}, 1, 0, 0, 0, false, true, {4, 7}}},
    {"quit", {"", 8, {}}, 0x10, {8, "", {}, 1, 0, 0, 0, false, true, {3, 0}}},
    {"resume closes", {"", 9, {}}, 0x10, {9, "", {}, 1, 0, 0, 0, false, false}},
    {"down then confirm acts on the new row", {"", 8, {}}, 0x12, {9, "", {}, 1, 0, 0, 0, false, false}},
    {"left on the first page does nothing", {"", 0, {}}, 0x04, {0, "", {}, 1, 0, 0, 0}},
    {"right on save does nothing", {"", 0, {}}, 0x08, {0, "", {}, 1, 0, 0, 0}},
    {"left with confirm confirms", {"", 0, {}}, 0x14, {0, "", {}, 1, 0, 0, 0, false, true, {1, 0}}},
    {"right enters a link", {"", 4, {}}, 0x08, {0, "Video", {4}, 1, 0, 0, 0}},
    {"left and right enter a link", {"", 4, {}}, 0x0C, {0, "Video", {4}, 1, 0, 0, 0}},
    {"confirm enters a link", {"", 4, {}}, 0x10, {0, "Video", {4}, 1, 0, 0, 0}},
    {"back on the first page closes", {"", 3, {}}, 0x20, {3, "", {}, 1, 0, 0, 0, false, false}},
    {"back ignores other bits", {"", 3, {}}, 0x30, {3, "", {}, 1, 0, 0, 0, false, false}},
    {"back on a child page", {"Sub", 1, {4, 0}}, 0x20, {0, "Video", {4}, 1, 0, 0, 0}},
    {"back to the first page", {"Video", 2, {4}}, 0x20, {4, "", {}, 1, 0, 0, 0}},
    {"left on a link leaves the page", {"Video", 0, {4}}, 0x04, {4, "", {}, 1, 0, 0, 0}},
    {"confirm on Back leaves", {"Video", 2, {4}}, 0x10, {4, "", {}, 1, 0, 0, 0}},
    {"confirm enters a child page", {"Video", 0, {4}}, 0x10, {0, "Sub", {4, 0}, 1, 0, 0, 0}},
    // A feature of three choices.
    {"right on the last choice stays",
     {"Video", 1, {4}, 1, 0, 2},
     0x08,
     {1, "Video", {4}, 1, 0, 2, 0, 0, 1, {}, "0=2;"}},
    {"confirm on the last choice wraps",
     {"Video", 1, {4}, 1, 0, 2},
     0x10,
     {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;"}},
    {"left on choice 0 stays", {"Video", 1, {4}, 1, 0, 0}, 0x04, {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;"}},
    {"right skips a refused choice",
     {"Video", 1, {4}, 1, 0, 0, 0, 2},
     0x08,
     {1, "Video", {4}, 1, 0, 2, 0, 0, 1, {}, "0=2;"}},
    {"right with all refused stays",
     {"Video", 1, {4}, 1, 0, 0, 0, 6},
     0x08,
     {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;"}},
    {"confirm with all refused stays",
     {"Video", 1, {4}, 1, 0, 0, 0, 6},
     0x10,
     {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;"}},
    {"confirm to 0 asks nothing",
     {"Video", 1, {4}, 1, 0, 2, 0, 6},
     0x10,
     {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;", ""}},
    // Stored values out of the choices.
    {"right on 5 of three", {"Video", 1, {4}, 1, 0, 5}, 0x08, {1, "Video", {4}, 1, 0, 5, 0, 0, 1, {}, "0=5;"}},
    {"left on 5 of three", {"Video", 1, {4}, 1, 0, 5}, 0x04, {1, "Video", {4}, 1, 0, 5, 0, 0, 1, {}, "0=5;"}},
    {"confirm on 5 of three", {"Video", 1, {4}, 1, 0, 5}, 0x10, {1, "Video", {4}, 1, 0, 0, 0, 0, 1, {}, "0=0;"}},
    {"right on -3 of three", {"Video", 1, {4}, 1, 0, -3}, 0x08, {1, "Video", {4}, 1, 0, -3, 0, 0, 1, {}, "0=-3;"}},
    {"left on -3 of three", {"Video", 1, {4}, 1, 0, -3}, 0x04, {1, "Video", {4}, 1, 0, -3, 0, 0, 1, {}, "0=-3;"}},
    {"confirm on -3 of three", {"Video", 1, {4}, 1, 0, -3}, 0x10, {1, "Video", {4}, 1, 0, 1, 0, 0, 1, {}, "0=1;"}},
    // An on/off feature.
    {"on/off right does nothing", {"Sub", 0, {4, 0}}, 0x08, {0, "Sub", {4, 0}, 1, 0, 0, 0}},
    {"on/off left leaves", {"Sub", 0, {4, 0}}, 0x04, {0, "Video", {4}, 1, 0, 0, 0}},
    {"on/off confirm turns on", {"Sub", 0, {4, 0}}, 0x10, {0, "Sub", {4, 0}, 1, 0, 0, 1, false, true, {}, "1=1;"}},
    {"on/off confirm turns 5 off",
     {"Sub", 0, {4, 0}, 1, 0, 0, 5},
     0x10,
     {0, "Sub", {4, 0}, 1, 0, 0, 0, false, true, {}, "1=0;"}},
};

// Each case gets its own Owner and Menu, so no state carries over from one row of the table to the
// next.
TEST(MenuModel, PressTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Owner o;
        // Values outside the choices go in unchanged. Left and right are expected to store them
        // back as they are, while confirm brings them into range as counting on modulo 3 would: 5
        // + 1 = 6 gives 0, and -3 + 1 = -2 gives 1.
        o.values[0] = c.start.v0;
        o.values[1] = c.start.v1;
        o.refuse = c.start.refuse;
        Menu m;
        m.Configure(o.Config());
        // The page is set before Open, which fills the rows for it. Cursor, stack, slot and speed
        // are written afterwards, so the press starts from exactly these values.
        m.page = c.start.page;
        m.Open();
        m.cursor = c.start.cursor;
        m.cursorStack = c.start.stack;
        m.slot = c.start.slot;
        m.speed = c.start.speed;
        // A leftover message that each press in the table must clear, whether or not the press
        // changes anything else.
        m.message = "failed";
        // Drops whatever was asked during Configure and Open, so the log holds the questions of
        // this one press.
        o.asked.clear();
        Menu::Result r = m.Buttons(c.bits);
        const Expect& e = c.expect;
        EXPECT_EQ(r, e.result);
        EXPECT_EQ(m.cursor, e.cursor);
        EXPECT_EQ(m.page, e.page);
        EXPECT_EQ(m.cursorStack, e.stack);
        EXPECT_EQ(m.slot, e.slot);
        EXPECT_EQ(m.speed, e.speed);
        EXPECT_EQ(o.values[0], e.v0);
        EXPECT_EQ(o.values[1], e.v1);
        EXPECT_EQ(o.muted, e.muted);
        EXPECT_EQ(m.open, e.open);
        EXPECT_EQ(o.sets, e.sets);
        // An empty expected string is a real check, that no choice was asked about, so a separate
        // mark is needed for cases that do not care.
        if (std::string(e.asked) != "*") {
            EXPECT_EQ(o.asked, e.asked);
        }
        EXPECT_EQ(m.message, "");
    }
}

// The counterpart of the table: with a closed menu, no bits set or no rows to act on, Buttons
// gives back an empty result.
TEST(MenuModel, PressesThatChangeNothingKeepTheMessage) {
    Owner o;
    Menu m;
    m.Configure(o.Config());
    m.message = "kept";
    EXPECT_EQ(m.Buttons(0x10), Menu::Result{});  // closed
    m.Open();
    // Set again after Open, so that the check below depends on Buttons(0) alone.
    m.message = "kept";
    EXPECT_EQ(m.Buttons(0), Menu::Result{});
    EXPECT_EQ(m.message, "kept");
    // A menu without a config has no rows, so confirm has no row to act on. It must neither index
    // the empty list nor close the menu.
    Menu empty;
    empty.Open();
    empty.message = "kept";
    EXPECT_EQ(empty.Buttons(0x10), Menu::Result{});
    EXPECT_EQ(empty.message, "kept");
    EXPECT_TRUE(empty.open);
}

TEST(MenuModel, CursorsComeBackAndAVanishedPageGivesWay) {
    Owner o;
    Menu m;
    m.Configure(o.Config());
    m.Open();
    m.cursor = 4;
    m.Buttons(0x10);  // Video
    m.Buttons(0x02);  // Mode
    // Entered by a direct call while the cursor is on Mode, row 1, and not on the link in row 0.
    // The stack therefore gets a 1, which shows that it keeps the real cursor and not the position
    // of the link.
    m.Enter("Sub");
    EXPECT_EQ(m.cursorStack, (std::vector<int32_t>{4, 1}));
    // Back takes the last cursor off the stack: 1 for Video here, then 4 for the first page.
    m.Buttons(0x20);
    EXPECT_EQ(m.page, "Video");
    EXPECT_EQ(m.cursor, 1);
    m.Buttons(0x20);
    EXPECT_EQ(m.page, "");
    EXPECT_EQ(m.cursor, 4);

    // Sub's only feature goes away while the menu is open on it.
    m.Enter("Video");
    // The stack is now {4, 0}: the link's row on the first page, then the top row of Video.
    m.Enter("Sub");
    auto c = o.Config();
    // The last feature is Flag, so Sub is left with nothing on it and no longer exists, even
    // though the config still names its parent.
    c.features.pop_back();
    m.Configure(std::move(c));
    // The menu goes all the way to the first page, although Video still exists, and takes the
    // cursor from the bottom of the stack, 4.
    EXPECT_EQ(m.page, "");
    EXPECT_EQ(m.cursor, 4);
    EXPECT_TRUE(m.cursorStack.empty());
}

TEST(MenuModel, ConfigureWhileOpenRefillsAndClampsTheCursor) {
    Owner o;
    Menu m;
    m.Configure(o.Config());
    m.Open();
    m.Enter("Video");
    // Row 2 is Back, the last of three rows. Without the link to Sub two rows remain, so the
    // cursor must come down to 1 or it would point past the end.
    m.cursor = 2;
    auto c = o.Config();
    c.pages.clear();  // Sub becomes a top-level page: Video loses its link
    m.Configure(std::move(c));
    EXPECT_EQ(m.page, "Video");
    EXPECT_EQ(Types(m), (std::vector<int>{Type::Feature, Type::Back}));
    EXPECT_EQ(m.cursor, 1);
}

// A speed of -1 means none chosen yet: Configure then takes the default and clamps it to the
// names, so 5 with three names becomes 2 and -4 becomes 0. A speed already set wins over the
// default and is clamped too: 2 with two names becomes 1. Without names the result is 0 and not
// -1.
TEST(MenuModel, SpeedSettling) {
    struct {
        int32_t speed, defaultSpeed;
        size_t names;
        int32_t configured, setLow, setHigh;
    } cases[] = {
        {-1, 5, 3, 2, 0, 2}, {-1, 1, 3, 1, 0, 2}, {-1, -4, 3, 0, 0, 2}, {2, 0, 2, 1, 0, 1}, {-1, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Menu m;
        m.speed = c.speed;
        recomp::MenuConfig cfg;
        cfg.defaultSpeed = c.defaultSpeed;
        cfg.speedNames.assign(c.names, "s");
        m.Configure(std::move(cfg));
        EXPECT_EQ(m.speed, c.configured);
        // One call below and one above the range, to show that SetSpeed clamps at both ends and
        // does not wrap.
        m.SetSpeed(-3);
        EXPECT_EQ(m.speed, c.setLow);
        m.SetSpeed(9);
        EXPECT_EQ(m.speed, c.setHigh);
    }
}

TEST(MenuModel, FirstPageLinksAndGaps) {
    recomp::MenuConfig c;
    // The fourth feature names no page and so gets no link. A and C have no entry in pages and
    // still count as top-level pages.
    c.features = {{"A", "a", "", {}}, {"B", "b", "", {}}, {"C", "c", "", {}}, {"", "nowhere", "", {}}};
    // A command that names a page is enough to create it: D gets a link although no feature is on
    // it.
    c.commands = {{"D", "d", ""}};
    c.pages = {{"Empty", "", "", false, {3}}, {"Kid", "B", "", false, {}}};
    c.groups = {{{MenuRow::Speed}},                                   // no speed names: nothing, no gap later
                {{MenuRow::Links}, {MenuRow::PageLink, 0, "B"}},      // B linked once, at the PageLink
                {{MenuRow::Mute}},                                    // no mute callables: nothing
                {{MenuRow::PageLink, 0, "Gone"}, {MenuRow::Resume}},  // a page that does not exist
                {{42}}};
    Menu m;
    m.Configure(std::move(c));
    m.Open();
    std::vector<std::string> seen;
    // Type number, text and "^" for a gap in one string: "8A" is a link to A, "6^" a Resume row
    // with a gap above. A gap goes to the first row a group really shows, so groups that show
    // nothing neither add one nor double the next.
    for (const auto& r : m.rows) seen.push_back(std::to_string(r.type) + r.text + (r.gapAbove ? "^" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"8A", "8C", "8D", "8B", "6^"}));
    // Entries that show no row still count, the unknown type 42 among them: 1 + 2 + 1 + 2 + 1 = 7.
    // Indexes into firstRows thus follow the config and not the screen.
    EXPECT_EQ(m.firstRows.size(), 7u);
    EXPECT_EQ(m.rows[3].value, 2u);  // the PageLink's index in firstRows
    EXPECT_TRUE(m.Exists("Empty"));  // it has items, though no speed names to show
    EXPECT_TRUE(m.Exists(""));
    EXPECT_FALSE(m.Exists("Kid"));  // named by nothing
    EXPECT_FALSE(m.Exists("Gone"));
    // Parent reads the config and does not ask whether the page exists. A page without an entry
    // has the first page as its parent.
    EXPECT_EQ(m.Parent("Kid"), "B");
    EXPECT_EQ(m.Parent("A"), "");
}

TEST(MenuModel, ExistsLooksOneLevelDown) {
    recomp::MenuConfig c;
    c.features = {{"Leaf", "x", "", {}}};
    // Two chains: Top, Mid, Leaf, with the feature at the very end, and Top2 with the child Items,
    // which has a built-in item but no feature.
    c.pages = {{"Mid", "Top", "", false, {}}, {"Leaf", "Mid", "", false, {}}, {"Items", "Top2", "", false, {3}}};
    Menu m;
    m.Configure(std::move(c));
    EXPECT_TRUE(m.Exists("Mid"));    // its child Leaf holds a feature
    EXPECT_FALSE(m.Exists("Top"));   // a grandchild does not count
    EXPECT_FALSE(m.Exists("Top2"));  // a child with only built-in items does not count
}

}  // namespace
