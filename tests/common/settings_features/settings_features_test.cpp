/*
 * Checks how feature settings move between INI lines, numeric values and the tab-separated list
 * text. Most tests share one feature table and address it by index, so expected vectors and
 * SetFeature calls depend on its order. Reading combines the preset, the stored text and the
 * feature's flags; writing edits the INI lines in memory, and the tests compare those lines
 * exactly, including their order. The list tests go from features to text and back, and the menu
 * tests do the same for the choices offered.
 */
#include "common/settings_features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recomp::FeatureInfo;
using recomp::Ini;
using Lines = std::vector<std::string>;

// Index:                 0        1        2        3     4     5         6
// onoff    0x02 on/off
// three    0x02 three choices
// plain    on/off
// x1, x2   exclusive in group "G"
// hidden   0x08
// single   0x02 one choice
const std::vector<FeatureInfo> kFeatures = {
    {"onoff", "A", "On/off", "d", recomp::kFeatureEnhanced, {}},
    {"three", "A", "Three", "d", recomp::kFeatureEnhanced, {"a", "b", "c"}},
    {"plain", "A", "Plain", "d", 0, {}},
    {"x1", "G", "X1", "d", recomp::kFeatureExclusive, {}},
    {"x2", "G", "X2", "d", recomp::kFeatureExclusive, {}},
    {"hidden", "A", "Hidden", "d", recomp::kFeatureUnsaved, {}},
    {"single", "A", "Single", "d", recomp::kFeatureEnhanced, {"only"}},
};

// Puts the lines straight into the object and calls neither load nor save, so no file is needed
// and the path is only a placeholder.
Ini Make(Lines lines) {
    Ini ini("unused.ini");
    ini.lines = std::move(lines);
    return ini;
}

TEST(FeatureValues, Table) {
    struct Case {
        const char* what;
        Lines file;
        std::vector<int> values;
    };
    // Stored text goes through several steps. An off word gives 0, and other text counts as on, so
    // 00 and -3 become 1 rather than 0 or a negative. On/off features then stop at 1, which turns
    // plain=7 into 1, while three=5 lies outside choices 0 to 2 and falls back to 0. The enhanced
    // default of 1 meets the same range check, so a feature with one choice stays at 0. For
    // exclusive features the order of the feature list decides, not the order in the file.
    const Case cases[] = {
        {"empty file: all 0", {}, {0, 0, 0, 0, 0, 0, 0}},
        {"enhanced turns on 0x02 features, a single choice reads 0",
         {"[features]", "preset=enhanced"},
         {1, 1, 0, 0, 0, 0, 0}},
        {"unknown preset reads like pure", {"[features]", "preset=Enhanced"}, {0, 0, 0, 0, 0, 0, 0}},
        {"00, -3 and OFF read as 1; on/off keeps 0 or 1",
         {"[features]", "onoff=00", "three=-3", "plain=OFF"},
         {1, 1, 1, 0, 0, 0, 0}},
        {"off words read 0 even under enhanced",
         {"[features]", "preset=enhanced", "onoff=no", "three=false"},
         {0, 0, 0, 0, 0, 0, 0}},
        {"a choice beyond the list reads 0, within it as stored",
         {"[features]", "three=5", "plain=7", "onoff=1x"},
         {1, 0, 1, 0, 0, 0, 0}},
        {"three=2", {"[features]", "three=2 "}, {0, 2, 0, 0, 0, 0, 0}},
        {"unsaved features read 0 whatever is stored", {"[features]", "hidden=1"}, {0, 0, 0, 0, 0, 0, 0}},
        {"two exclusive features on: the earlier wins", {"[features]", "x2=1", "x1=1"}, {0, 0, 0, 1, 0, 0, 0}},
        {"an exclusive feature that is off does not block", {"[features]", "x1=off", "x2=1"}, {0, 0, 0, 0, 1, 0, 0}},
        {"values of another section are not read", {"[menu]", "onoff=1"}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recomp::FeatureValues(Make(c.file), kFeatures), c.values);
    }
}

TEST(FeatureValues, ExclusivityCountsOnlyEqualGroups) {
    std::vector<FeatureInfo> features = {
        {"a", "", "", "", recomp::kFeatureExclusive, {}},
        {"b", "H", "", "", recomp::kFeatureExclusive, {}},
        {"c", "", "", "", recomp::kFeatureExclusive, {}},
    };
    // The empty group name is a group like any other: a and c share it, so c loses to a, while b
    // is alone in H and stays on.
    EXPECT_EQ(recomp::FeatureValues(Make({"[features]", "a=1", "b=1", "c=1"}), features), (std::vector<int>{1, 1, 0}));
}

TEST(SettingOff, ExactWordsOnly) {
    for (const char* off : {"0", "no", "off", "false"}) EXPECT_TRUE(recomp::SettingOff(off)) << off;
    // The word is compared as given, without trimming or case folding. That is why plain=OFF turns
    // a feature on in the table above.
    for (const char* on : {"", "00", "OFF", "No", " 0", "1", "false "}) EXPECT_FALSE(recomp::SettingOff(on)) << on;
}

TEST(SetFeature, UnderEnhancedFreezesDefaultsThenCustomThenTheValue) {
    Ini ini = Make({"[features]", "preset=enhanced"});
    // Index 2 is plain. Moving to custom takes away the enhanced defaults, so onoff=1 and three=1
    // must be written out first or both would drop to 0. The unsaved feature gets no line.
    recomp::SetFeature(ini, kFeatures, 2, 1);
    EXPECT_EQ(ini.lines,
              (Lines{"[features]", "preset=custom", "onoff=1", "three=1", "plain=1", "x1=0", "x2=0", "single=0"}));
    EXPECT_EQ(recomp::FeatureValues(ini, kFeatures), (std::vector<int>{1, 1, 1, 0, 0, 0, 0}));
}

TEST(SetFeature, FreezingLeavesStoredTextsAlone) {
    Ini ini = Make({"[features]", "onoff=maybe", "three=no"});
    recomp::SetFeature(ini, kFeatures, 2, 1);
    // Only features without stored text are frozen, so maybe and no survive as written. With no
    // preset line to replace, preset=custom is added last, which shows that freezing comes before
    // the switch.
    EXPECT_EQ(ini.lines,
              (Lines{"[features]", "onoff=maybe", "three=no", "plain=1", "x1=0", "x2=0", "single=0", "preset=custom"}));
}

TEST(SetFeature, UnderCustomWritesOnlyItsKeyAndExclusivePartners) {
    Ini ini = Make({"[features]", "preset=custom", "x1=1", "onoff=1"});
    // Index 4 is x2. Its partner x1 is on and must be written as 0, since x1 comes first in the
    // list and would otherwise still win on reading.
    recomp::SetFeature(ini, kFeatures, 4, 1);
    EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "x1=0", "onoff=1", "x2=1"}));
    EXPECT_EQ(recomp::FeatureValues(ini, kFeatures), (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));

    // An off word stays as it is; a value of 0 touches no partner; negative
    // values keep their sign.
    ini = Make({"[features]", "preset=custom", "x1=off"});
    // The 3 is stored as given although x2 is an on/off feature; limiting the value is left to
    // reading.
    recomp::SetFeature(ini, kFeatures, 4, 3);
    EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "x1=off", "x2=3"}));
    ini = Make({"[features]", "preset=custom", "x2=1"});
    recomp::SetFeature(ini, kFeatures, 3, 0);
    recomp::SetFeature(ini, kFeatures, 0, -2);
    EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=custom", "x2=1", "x1=0", "onoff=-2"}));
}

TEST(SetFeature, OutOfRangeOrUnsavedDoesNothing) {
    Ini ini = Make({"[features]", "preset=enhanced"});
    // The size is the first index past the end, and index 5 is the unsaved feature. Both must be
    // turned away before any freezing, or the preset would already have become custom.
    recomp::SetFeature(ini, kFeatures, kFeatures.size(), 1);
    recomp::SetFeature(ini, kFeatures, 5, 1);
    EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=enhanced"}));
}

TEST(SetPreset, PureBlanksStoredValuesAndCustomKeepsThem) {
    Ini ini = Make({"[features]", "preset=custom", "onoff=1", "three=2", "hidden=1", "[menu]", "three=1"});
    recomp::SetPreset(ini, kFeatures, "custom");
    EXPECT_EQ(recomp::FeatureValues(ini, kFeatures), (std::vector<int>{1, 2, 0, 0, 0, 0, 0}));
    recomp::SetPreset(ini, kFeatures, "pure");
    // Pure empties the values but keeps the keys in place, the unsaved one included. The key of
    // the same name under [menu] is not touched.
    EXPECT_EQ(ini.lines, (Lines{"[features]", "preset=pure", "onoff=", "three=", "hidden=", "[menu]", "three=1"}));
    EXPECT_EQ(recomp::FeatureValues(ini, kFeatures), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    recomp::SetPreset(ini, kFeatures, "enhanced");
    EXPECT_EQ(recomp::Preset(ini), "enhanced");
    // An emptied value counts as not stored, so the enhanced default of 1 applies again to onoff
    // and three. Had pure written 0 instead, both would stay off here.
    EXPECT_EQ(recomp::FeatureValues(ini, kFeatures), (std::vector<int>{1, 1, 0, 0, 0, 0, 0}));
    recomp::SetPreset(ini, kFeatures, "");
    EXPECT_EQ(recomp::Preset(ini), "pure");
}

TEST(FeatureList, TextLeavesOutUnsavedAndRoundTrips) {
    const std::string text = recomp::FeatureListText(kFeatures);
    // Each line holds name, group, decimal flags, label and description, with a sixth field only
    // when there are choices.
    EXPECT_EQ(text,
              "onoff\tA\t2\tOn/off\td\n"
              "three\tA\t2\tThree\td\ta|b|c\n"
              "plain\tA\t0\tPlain\td\n"
              "x1\tG\t4\tX1\td\n"
              "x2\tG\t4\tX2\td\n"
              "single\tA\t2\tSingle\td\tonly\n");
    std::vector<FeatureInfo> expected = kFeatures;
    // Index 5 is the unsaved feature, which the text leaves out. What remains must come back in
    // the same order.
    expected.erase(expected.begin() + 5);
    const auto parsed = recomp::ParseFeatureList(text);
    ASSERT_EQ(parsed.size(), expected.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        EXPECT_EQ(parsed[i].name, expected[i].name);
        EXPECT_EQ(parsed[i].group, expected[i].group);
        EXPECT_EQ(parsed[i].label, expected[i].label);
        EXPECT_EQ(parsed[i].description, expected[i].description);
        EXPECT_EQ(parsed[i].flags, expected[i].flags);
        EXPECT_EQ(parsed[i].choices, expected[i].choices);
    }
    EXPECT_EQ(recomp::FeatureListText({}), "");
}

// Tabs, line ends and bars are the separators of the format, and nothing escapes them. An empty
// last choice is lost too: {"a", ""} would be written as "a|", which parses back as just "a". Such
// a feature is dropped whole, and its neighbours are still written.
TEST(FeatureList, TextThatWouldBreakTheParseIsLeftOut) {
    const std::vector<FeatureInfo> features = {
        {"good", "G", "L", "D", 0, {"a"}}, {"tab", "G", "L\tx", "D", 0, {}},   {"lf", "G", "L", "D\nx", 0, {}},
        {"cr", "G\r", "L", "D", 0, {}},    {"bar", "G", "L", "D", 0, {"a|b"}}, {"empty", "G", "L", "D", 0, {"a", ""}},
        {"good2", "G", "L", "D", 0, {}},
    };
    EXPECT_EQ(recomp::FeatureListText(features), "good\tG\t0\tL\tD\ta\ngood2\tG\t0\tL\tD\n");
    EXPECT_TRUE(recomp::FeatureTextFits(features[0]));
    // Indexes 1 to 5 are the unfit features; the last entry is fit again.
    for (size_t i = 1; i < 6; ++i) EXPECT_FALSE(recomp::FeatureTextFits(features[i])) << features[i].name;
}

TEST(FeatureList, ParseTable) {
    struct Case {
        const char* what;
        std::string line;
        bool kept;
        std::string name, description;
        std::uint32_t flags;
        std::vector<std::string> choices;
    };
    // A line needs at least five fields, so ordinary program output without tabs is passed over.
    // Flags take the leading number, as in " 12abc" giving 12. Only the CR goes from the end of a
    // line: "d \r" keeps its blank.
    const Case cases[] = {
        {"two bars give an empty choice", "n\tg\t5\tl\td\tx||y", true, "n", "d", 5, {"x", "", "y"}},
        {"a closing bar adds nothing", "n\tg\t5\tl\td\tx|y|", true, "n", "d", 5, {"x", "y"}},
        {"a leading bar gives an empty first choice", "n\tg\t5\tl\td\t|x", true, "n", "d", 5, {"", "x"}},
        {"an empty sixth field gives no choices", "n\tg\t5\tl\td\t", true, "n", "d", 5, {}},
        {"four fields are skipped", "n\tg\t5\tl", false, "", "", 0, {}},
        {"seven fields: the first six count", "n\tg\t5\tl\td\tx|y\textra", true, "n", "d", 5, {"x", "y"}},
        {"empty fields count", "\t\t\t\t", true, "", "", 0, {}},
        {"flags read like strtoul", "n\tg\t 12abc\tl\td", true, "n", "d", 12, {}},
        {"flags without digits read 0", "n\tg\tx\tl\td", true, "n", "d", 0, {}},
        {"a CR before LF is dropped", "n\tg\t1\tl\td \r", true, "n", "d ", 1, {}},
        {"foreign output is skipped", "Loading settings... done", false, "", "", 0, {}},
        {"an empty line is skipped", "", false, "", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = recomp::ParseFeatureList(c.line + "\n");
        // This has to stop the case on a mismatch, because the checks below index the first
        // element.
        ASSERT_EQ(parsed.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(parsed[0].name, c.name);
        EXPECT_EQ(parsed[0].description, c.description);
        EXPECT_EQ(parsed[0].flags, c.flags);
        EXPECT_EQ(parsed[0].choices, c.choices);
    }
}

TEST(FeatureList, ParseKeepsOrderAndReadsALastLineWithoutLf) {
    // The noise line and the empty line are skipped without ending the parse, so a and b are both
    // found. The last line counts although the text ends without LF.
    const auto parsed = recomp::ParseFeatureList("noise\na\tg\t1\tl\td\r\n\nb\tg\t2\tl\td\tx");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "a");
    EXPECT_EQ(parsed[1].name, "b");
    EXPECT_EQ(parsed[1].choices, (std::vector<std::string>{"x"}));
}

TEST(MenuChoices, WriteAndReadBack) {
    const FeatureInfo menu = {"m", "G", "L", "D", recomp::kFeatureMenuChoices, {"a", "b", "c", "d"}};
    struct Case {
        const char* what;
        std::vector<bool> offered;
        std::string stored;
        std::vector<bool> read;
    };
    // Empty text means that everything is offered, so picking nothing needs a text of its own, 0.
    // Choice 0 is always offered on reading, whatever was passed for it: {false, true, false,
    // true} is stored as 1,3 and comes back with element 0 true.
    const Case cases[] = {
        {"all picked: empty", {true, true, true, true}, "", {true, true, true, true}},
        {"element 0 is not looked at", {false, true, true, true}, "", {true, true, true, true}},
        {"none picked: 0", {true, false, false, false}, "0", {true, false, false, false}},
        {"some picked", {false, true, false, true}, "1,3", {true, true, false, true}},
        {"a short list counts the rest as not picked", {true, true}, "1", {true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ini ini = Make({});
        recomp::SetMenuChoices(ini, menu, c.offered);
        EXPECT_EQ(ini.lines, (Lines{"[menu]", "m=" + c.stored}));
        EXPECT_EQ(recomp::MenuChoices(ini, menu), c.read);
    }
}

TEST(MenuChoices, ReadingTable) {
    const FeatureInfo menu = {"m", "G", "L", "D", recomp::kFeatureMenuChoices, {"a", "b", "c", "d"}};
    FeatureInfo plain = menu;
    plain.flags = 0;
    const FeatureInfo none = {"m", "G", "L", "D", recomp::kFeatureMenuChoices, {}};
    // The numbers 2, 3abc and +1 supply choices 2, 3 and 1. The word, the negative number, the 9
    // beyond the list and the empty entry add nothing and do not stop the reading.
    EXPECT_EQ(recomp::MenuChoices(Make({"[menu]", "m= 2, x,-1,9,3abc,,+1"}), menu),
              (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(recomp::MenuChoices(Make({"[menu]", "m=2,x"}), menu), (std::vector<bool>{true, false, true, false}));
    // Without the menu flag the stored text is ignored and all choices are offered; without
    // choices the result is empty.
    EXPECT_EQ(recomp::MenuChoices(Make({"[menu]", "m=1"}), plain), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(recomp::MenuChoices(Make({"[menu]", "m=1"}), none), (std::vector<bool>{}));
}

TEST(MenuChoices, AtMostOneChoiceWritesEmpty) {
    const FeatureInfo single = {"s", "G", "L", "D", recomp::kFeatureMenuChoices, {"only"}};
    Ini ini = Make({"[menu]", "s=0"});
    // The one choice is element 0, which cannot be deselected, so there is nothing to record and
    // the old 0 is blanked.
    recomp::SetMenuChoices(ini, single, {false});
    EXPECT_EQ(ini.lines, (Lines{"[menu]", "s="}));
}

}  // namespace
