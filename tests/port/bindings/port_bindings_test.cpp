// The binding model as the game program uses it: the combination grammar and
// the settings reader as tables, and the keyboard reading over fake key
// arrays with the live choices.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>

#include "common/temp_dir.h"
#include "port/bindings.h"

namespace {

using morvane::test::TempDir;
using morvane::test::WriteFile;

// Three table-driven tests feed text or key states into the binding code and compare what comes
// back. Combination strings become letters, labels and button masks; small settings files are
// loaded over a binding table into key and pad choices, indexed by player column and button row;
// arrays of held keys become button words. The first two work on values of their own, while the
// keyboard test changes the global port::g_bindings and puts the defaults back at its end.
struct ComboCase {
    const char* text;
    std::vector<std::tuple<std::string, std::string, uint16_t>> expected;  // letters, label, mask
};

// A mask is the OR of its letters' button bits: a is 0x0400 and b is 0x0100, so ab gives 0x0500. A
// repeated letter adds nothing to the mask but stays in the letters, and an item without a label
// is labelled with its letters.
TEST(ParseCombos, Table) {
    const ComboCase cases[] = {
        {"", {}},
        {"|", {}},
        {"  |  ||", {}},
        {"ab Jump", {{"ab", "Jump", 0x0500}}},
        {"ab Jump|   xyz   Triple  |q Quit|c", {{"ab", "Jump", 0x0500}, {"xyz", "Triple", 0x0070}, {"c", "c", 0x0200}}},
        {"lr Both shoulders", {{"lr", "Both shoulders", 0x0088}}},
        {"A Capital|aq x", {}},  // upper case and unknown letters drop the item whole
        {"|b||c|", {{"b", "b", 0x0100}, {"c", "c", 0x0200}}},
        {"aa Twice", {{"aa", "Twice", 0x0400}}},
    };
    for (const ComboCase& c : cases) {
        const auto combos = port::ParseCombos(c.text);
        // Ends the test on a count mismatch, so the loop below cannot index past either list.
        ASSERT_EQ(combos.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < combos.size(); ++i) {
            EXPECT_EQ(combos[i].letters, std::get<0>(c.expected[i])) << c.text;
            EXPECT_EQ(combos[i].label, std::get<1>(c.expected[i])) << c.text;
            EXPECT_EQ(combos[i].mask, std::get<2>(c.expected[i])) << c.text;
        }
    }
    std::string many;
    // Builds y|x X|y|... with 25 items; even positions hold y, so the last one kept, index 18, is
    // y.
    for (int i = 0; i < 25; ++i) many += (i % 2 ? "x X" : "y") + std::string("|");
    const auto kept = port::ParseCombos(many);
    ASSERT_EQ(kept.size(), 19u);
    EXPECT_EQ(kept[18].letters, "y");  // the first 19, in order
}

// A table with two combinations, whose rows share a settings key.
struct SharedKeyTable {
    // Declared before table, which refers to these rows and so sees what the constructor puts in
    // them later.
    recomp::BindRow rows[15];
    recomp::BindTable table{rows, 15, 2};
    SharedKeyTable() {
        const recomp::BindTable& defaults = port::BindingTable();
        // Rows 0 to 12 are the default buttons; 13 and 14 are the two combinations, and one ab
        // line in a settings file has to reach both.
        for (int r = 0; r < 13; ++r) rows[r] = defaults.rows[r];
        rows[13].key = rows[14].key = "ab";
        rows[13].label = rows[14].label = "Jump";
    }
};

struct LoadCase {
    const char* name;
    const char* file;
    // Column 0 is player 1 and column 1 is player 2; row 0 is up, 4 is start and 5 is a.
    int column, row;
    // 0 means no key; player 2 has none by default in the rows used here.
    int32_t key;           // expected scancode
    recomp::PadInput pad;  // expected gamepad input
};

// Each case checks both the key and the pad of one cell, so a line that spills over to the other
// device fails. An unknown key name leaves the choice as it was, while an unknown pad name or a
// stick axis clears it.
TEST(LoadBindings, Table) {
    using P = recomp::PadInput;
    constexpr int32_t kUp = SDL_SCANCODE_UP;
    const P dpadUp{SDL_GAMEPAD_BUTTON_DPAD_UP, -1};
    const LoadCase cases[] = {
        {"none unbinds the key only", "[keyboard1]\n  up  =  none \n", 0, 0, 0, dpadUp},
        {"none unbinds the pad only", "[gamepad1]\r\nup = none\r\n", 0, 0, kUp, P{}},
        {"before any section", "up=none\n[keyboard1]\n", 0, 0, kUp, dpadUp},
        {"unknown key name keeps", "[keyboard2]\nstart=NoSuchKey\n", 1, 4, 0, P{SDL_GAMEPAD_BUTTON_START, -1}},
        {"unknown key keeps an earlier line", "[keyboard2]\nstart=Space\nstart=NoSuchKey\n", 1, 4, SDL_SCANCODE_SPACE,
         P{SDL_GAMEPAD_BUTTON_START, -1}},
        {"unknown pad name clears", "[gamepad2]\na=nosuchbutton\n", 1, 5, 0, P{}},
        {"left trigger binds axis 4", "[gamepad1]\nup=lefttrigger\n", 0, 0, kUp, P{-1, 4}},
        {"a stick axis clears", "[gamepad1]\nup=leftx\n", 0, 0, kUp, P{}},
        {"a button by name", "[gamepad2]\nup=back\n", 1, 0, 0, P{SDL_GAMEPAD_BUTTON_BACK, -1}},
        {"third player ignored", "[keyboard3]\nup=none\n[keyboard1]\n", 0, 0, kUp, dpadUp},
        {"capital section", "[Keyboard1]\nup=none\n", 0, 0, kUp, dpadUp},
        {"blanks in brackets", "[ keyboard1 ]\nup=none\n", 0, 0, kUp, dpadUp},
        {"no closing bracket", "[keyboard1\nup=none\n", 0, 0, 0, dpadUp},
        {"header holding =", "[keyboard1]=x\nup=none\n", 0, 0, 0, dpadUp},
        {"later line wins", "[keyboard1]\nup=none\n[gamepad1]\n[keyboard1]\nup=W\n", 0, 0, SDL_SCANCODE_W, dpadUp},
        {"key case matters", "[keyboard1]\nUp=none\n", 0, 0, kUp, dpadUp},
        {"line without =", "[keyboard1]\nup none\n", 0, 0, kUp, dpadUp},
    };
    TempDir dir;
    for (const LoadCase& c : cases) {
        WriteFile(dir / "s.ini", c.file);
        const recomp::Bindings b = recomp::LoadBindings((dir / "s.ini").string(), port::BindingTable());
        EXPECT_EQ(b.keys[c.column][c.row], c.key) << c.name;
        EXPECT_EQ(b.pads[c.column][c.row].button, c.pad.button) << c.name;
        EXPECT_EQ(b.pads[c.column][c.row].axis, c.pad.axis) << c.name;
    }
    const recomp::Bindings missing = recomp::LoadBindings((dir / "none.ini").string(), port::BindingTable());
    EXPECT_EQ(missing.keys[0][0], kUp);

    SharedKeyTable shared;
    WriteFile(dir / "s.ini", "[keyboard1]\nab=Space\n");
    const recomp::Bindings both = recomp::LoadBindings((dir / "s.ini").string(), shared.table);
    EXPECT_EQ(both.keys[0][13], SDL_SCANCODE_SPACE);
    EXPECT_EQ(both.keys[0][14], SDL_SCANCODE_SPACE);
}

struct KeyCase {
    const char* name;
    std::vector<SDL_Scancode> held;
    int column;
    int expected;
};

TEST(ReadKeyboard, FakeKeyArrays) {
    port::g_bindings = recomp::Bindings(port::BindingTable());
    port::g_bindings.keys[1][3] = SDL_SCANCODE_L;  // player 2's Right
    // Also prepares the key 0 case: this row now holds 0, and a held SDL_SCANCODE_UNKNOWN must not
    // count as a press of it.
    port::g_bindings.keys[0][12] = 0;              // player 1's R unbound
    const KeyCase cases[] = {
        {"nothing held", {}, 0, 0},
        {"Z is A", {SDL_SCANCODE_Z}, 0, 0x0400},
        {"arrows and Enter", {SDL_SCANCODE_UP, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN}, 0, 0x1000 | 0x4000 | 0x0800},
        {"every button",
         {SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_Q},
         0,
         0x0100 | 0x0200 | 0x0040 | 0x0020 | 0x0010 | 0x0008},
        {"an unbound key", {SDL_SCANCODE_E}, 0, 0},
        {"an unbound row never matches key 0", {SDL_SCANCODE_UNKNOWN}, 0, 0},
        {"player 2's own key", {SDL_SCANCODE_L, SDL_SCANCODE_Z}, 1, 0x8000},
        {"player 1 ignores it", {SDL_SCANCODE_L}, 0, 0},
    };
    for (const KeyCase& c : cases) {
        // Sized so that a scancode can index it directly, and made anew for each case so that no
        // held key carries over.
        std::array<bool, SDL_SCANCODE_COUNT> keys{};
        for (SDL_Scancode s : c.held) keys[s] = true;
        EXPECT_EQ(port::ReadKeyboard(keys.data(), c.column), c.expected) << c.name;
    }
    EXPECT_TRUE(port::KeyBound(SDL_SCANCODE_L));  // player 2's column counts
    EXPECT_TRUE(port::KeyBound(SDL_SCANCODE_Z));
    EXPECT_FALSE(port::KeyBound(SDL_SCANCODE_E));  // unbound above
    EXPECT_FALSE(port::KeyBound(SDL_SCANCODE_J));
    port::g_bindings.keys[2][0] = SDL_SCANCODE_J;  // a third column is not read
    EXPECT_FALSE(port::KeyBound(SDL_SCANCODE_J));
    // The bindings are global, so tests run later in the same process need the defaults back.
    port::g_bindings = recomp::Bindings(port::BindingTable());
}

}  // namespace
