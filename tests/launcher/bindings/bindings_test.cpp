/*
 * Checks how button combinations are parsed from text and how key and pad bindings are loaded from
 * an ini file over the defaults of this build. Bindings are indexed by player, then by row of the
 * table from BindingTable, so the row order ties the key names in a file to the numbers used here.
 * LoadBindings takes that same table, which supplies both the names and the defaults.
 */
#include "port/bindings.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace {

using morvane::test::TempDir;
using morvane::test::WriteFile;

TEST(ParseCombos, ItemsLettersAndLabels) {
    EXPECT_TRUE(port::ParseCombos("").empty());
    EXPECT_TRUE(port::ParseCombos(" | || ").empty());
    // Spaces around an item do not count. "q" is not a button letter, so its item is dropped, and
    // "c" without a label is shown by its letters.
    auto combos = port::ParseCombos("ab Jump|   xyz   Triple  |q Quit|c");
    ASSERT_EQ(combos.size(), 3u);
    EXPECT_EQ(combos[0].letters, "ab");
    EXPECT_EQ(combos[0].label, "Jump");
    EXPECT_EQ(combos[0].mask, 0x0500);
    EXPECT_EQ(combos[1].label, "Triple");
    EXPECT_EQ(combos[1].mask, 0x0070);
    EXPECT_EQ(combos[2].label, "c");
    EXPECT_EQ(combos[2].mask, 0x0200);
    std::string many;
    for (int i = 0; i < 25; ++i) many += "a|";
    // Of the 25 items the first 19 are kept.
    EXPECT_EQ(port::ParseCombos(many).size(), 19u);
}

TEST(BindingTable, DefaultsOfThisBuild) {
    const recomp::BindTable& table = port::BindingTable();
    EXPECT_EQ(table.count, 13);
    EXPECT_EQ(table.columns, 2);
    EXPECT_STREQ(table.rows[5].key, "a");
    EXPECT_EQ(table.rows[5].keys[0], SDL_SCANCODE_Z);
    EXPECT_EQ(table.rows[5].keys[1], 0);
    EXPECT_EQ(table.rows[11].pads[1].axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    recomp::Bindings b(table);
    EXPECT_EQ(b.keys[0][0], SDL_SCANCODE_UP);
    // The table has default columns for two players, so the third starts unbound: -1 for a pad
    // button, 0 for a key.
    EXPECT_EQ(b.pads[2][0].button, -1);
    EXPECT_EQ(b.keys[0][13], 0);
}

TEST(LoadBindings, Sections) {
    TempDir dir;
    // Section numbers start at 1 and indexes at 0, so [keyboard2] fills keys[1]. Row 4 is start, 5
    // to 8 are a, b, c and x, and 11 and 12 are l and r.
    WriteFile(dir / "s.ini",
              "up = none\n"
              "[keyboard1]\n  up  =  none \n"
              "[gamepad1]\ndown=none\nl=lefttrigger\nr=leftx\n"
              "[keyboard2]\nstart=NoSuchKey\nb=Space\n"
              "[gamepad2]\na=nosuchbutton\n"
              "[keyboard3]\nup=Space\n"
              "[Keyboard1]\nx=Space\n"
              "[keyboard1\nc=Space\n");
    const recomp::Bindings b = recomp::LoadBindings((dir / "s.ini").string(), port::BindingTable());
    EXPECT_EQ(b.keys[0][0], 0);                                  // unbound
    EXPECT_EQ(b.pads[0][0].button, SDL_GAMEPAD_BUTTON_DPAD_UP);  // the pad keeps its default
    EXPECT_EQ(b.pads[0][1].button, -1);
    EXPECT_EQ(b.pads[0][11].axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    EXPECT_EQ(b.pads[0][12].axis, -1);  // a stick axis clears
    EXPECT_EQ(b.pads[0][12].button, -1);
    EXPECT_EQ(b.keys[1][4], 0);  // unknown key name: unchanged
    EXPECT_EQ(b.keys[1][6], SDL_SCANCODE_SPACE);
    EXPECT_EQ(b.pads[1][5].button, -1);           // unknown pad name: cleared
    EXPECT_EQ(b.keys[0][8], SDL_SCANCODE_A);      // "[Keyboard1]" matches nothing
    EXPECT_EQ(b.keys[0][7], SDL_SCANCODE_SPACE);  // a header without "]" still opens its section
    EXPECT_EQ(b.keys[2][0], 0);
    // A file that does not exist is no error and gives the defaults.
    const recomp::Bindings missing = recomp::LoadBindings((dir / "none.ini").string(), port::BindingTable());
    EXPECT_EQ(missing.keys[0][0], SDL_SCANCODE_UP);
}

}  // namespace
