// The command line read as a pure function: values, malformed numbers, the
// options that end the reading, and the usage text.
#include "port/options.h"

#include <gtest/gtest.h>

namespace {

using port::CommandLine;
using port::ParseCommandLine;
using Action = CommandLine::Action;

// Argument lists go straight to port::ParseCommandLine, and the tests check the action it returns
// and the values it stored. Arguments are read from left to right, and an unknown option or a
// request such as --list-features settles the action at once, whatever follows. A normal run also
// needs a disc. Malformed numbers are not errors: they leave a default, an earlier value or zero,
// depending on the option.
CommandLine Parse(std::vector<std::string> args) {
    return ParseCommandLine(args);
}

// The --mute after --disc is stored as the disc name, so it neither sets the flag nor counts as a
// missing value.
TEST(CommandLine, ValuedOptionsTakeTheNextArgumentWhateverItIs) {
    CommandLine l = Parse({"--disc", "--mute"});
    EXPECT_EQ(l.action, Action::Run);
    EXPECT_EQ(l.options.disc, "--mute");
    EXPECT_FALSE(l.options.mute);
}

TEST(CommandLine, LaterValueReplacesEarlier) {
    CommandLine l = Parse({"--disc", "a", "--disc", "b"});
    EXPECT_EQ(l.options.disc, "b");
}

TEST(CommandLine, NoDiscIsAUsageError) {
    EXPECT_EQ(Parse({}).action, Action::Usage);
    EXPECT_EQ(Parse({"--headless"}).action, Action::Usage);
}

// A valid disc comes first, so the bad argument is the sole reason for the usage error. Matching
// is exact: other case, an attached =value and a shortened name fail, as do a bare file name and
// an empty string.
TEST(CommandLine, UnknownOptionsAndNearMissesAreUsageErrors) {
    for (const char* bad : {"--Disc", "--disc=a", "-d", "--head", "game.cue", ""}) {
        EXPECT_EQ(Parse({"--disc", "a", bad}).action, Action::Usage) << bad;
    }
}

TEST(CommandLine, MissingLastValue) {
    EXPECT_EQ(Parse({"--disc"}).action, Action::MissingValue);
    // A disc is present here, so only the missing value of --frames can stop the run.
    EXPECT_EQ(Parse({"--disc", "a", "--frames"}).action, Action::MissingValue);
}

TEST(CommandLine, ListFeaturesStopsTheReading) {
    // No disc is needed, and a trailing --disc is not reported as lacking its value.
    EXPECT_EQ(Parse({"--list-features", "--junk"}).action, Action::ListFeatures);
    EXPECT_EQ(Parse({"--list-features", "--disc"}).action, Action::ListFeatures);
    EXPECT_EQ(Parse({"--junk", "--list-features"}).action, Action::Usage);
}

TEST(CommandLine, DumpDecodeStopsTheReading) {
    CommandLine l = Parse({"--dump-decode", "t.bin", "--junk"});
    EXPECT_EQ(l.action, Action::DumpDecode);
    EXPECT_EQ(l.dumpDecode, "t.bin");
}

TEST(CommandLine, Aspect) {
    struct Case {
        const char* value;
        float aspect;
    };
    // A zero on either side, or text without numbers, is rejected and leaves the 4:3 default.
    const Case cases[] = {{"16:0", 4.0f / 3.0f},
                          {"0:9", 4.0f / 3.0f},
                          {"x", 4.0f / 3.0f},
                          {"21:9", 21.0f / 9.0f},
                          {"16:9", 16.0f / 9.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Parse({"--disc", "a", "--aspect", c.value}).options.aspect, c.aspect) << c.value;
    }
    EXPECT_FLOAT_EQ(Parse({"--disc", "a", "--aspect", "21:9"}).options.aspect, 2.3333333f);
    // A bad shape leaves the one before it.
    EXPECT_FLOAT_EQ(Parse({"--disc", "a", "--widescreen", "--aspect", "16:0"}).options.aspect, 16.0f / 9.0f);
}

TEST(CommandLine, Output) {
    // A zero height rejects the pair as a whole: the width of 1280 is dropped too, and 0 by 448
    // remains.
    CommandLine l = Parse({"--disc", "a", "--output", "1280x0"});
    EXPECT_EQ(l.options.outputWidth, 0u);
    EXPECT_EQ(l.options.outputHeight, 448u);
    l = Parse({"--disc", "a", "--output", "1280x720"});
    EXPECT_EQ(l.options.outputWidth, 1280u);
    EXPECT_EQ(l.options.outputHeight, 720u);
}

TEST(CommandLine, ShotEvery) {
    struct Case {
        const char* value;
        int every;
        const char* prefix;
    };
    // The value splits at the colon. Without one the prefix stays shot_, but a colon with nothing
    // after it sets an empty prefix; x gives an interval of 0.
    const Case cases[] = {{"60", 60, "shot_"}, {"60:", 60, ""}, {"x", 0, "shot_"}, {"30:out/s_", 30, "out/s_"}};
    for (const Case& c : cases) {
        CommandLine l = Parse({"--disc", "a", "--shot-every", c.value});
        EXPECT_EQ(l.options.shotEvery, c.every) << c.value;
        EXPECT_EQ(l.options.shotPrefix, c.prefix) << c.value;
    }
}

TEST(CommandLine, AutoAndNumbers) {
    CommandLine l = Parse({"--disc", "a", "--auto", "7"});
    EXPECT_EQ(l.options.autoSeed, 7u);
    EXPECT_EQ(l.options.autoFrom, 0u);
    // Digits count up to the first other character, so 12abc gives 12, while x gives 0. The part
    // of --auto after the colon goes to autoFrom, which is 0 when left out.
    l = Parse({"--disc", "a", "--auto", "7:120", "--frames", "12abc", "--scale", "x", "--internal-scale", "3"});
    EXPECT_EQ(l.options.autoSeed, 7u);
    EXPECT_EQ(l.options.autoFrom, 120u);
    EXPECT_EQ(l.options.frames, 12u);
    EXPECT_EQ(l.options.scale, 0);
    EXPECT_EQ(l.options.internalScale, 3);
}

TEST(CommandLine, EveryOptionLandsInItsMember) {
    // The values differ from one another, so one stored in the wrong member shows up.
    CommandLine l = Parse({"--disc",        "d",       "--bios",          "b",         "--backup",     "k",
                           "--cpu",         "interp",  "--record-blocks", "r",         "--features",   "f",
                           "--settings",    "s",       "--shader",        "sh",        "--video",      "gpu",
                           "--hash-log",    "h",       "--movie",         "m",         "--record",     "rec",
                           "--dump-ram",    "o/",      "--menu",          "5:a",       "--state-save", "1:x",
                           "--state-load",  "2:y",     "--reset-test",    "3:4",       "--fullscreen", "--mute",
                           "--unthrottled", "--stats", "--video-stats",   "--headless"});
    ASSERT_EQ(l.action, Action::Run);
    const port::Options& o = l.options;
    EXPECT_EQ(o.bios, "b");
    EXPECT_EQ(o.backup, "k");
    EXPECT_EQ(o.cpu, "interp");
    EXPECT_EQ(o.recordBlocks, "r");
    EXPECT_EQ(o.features, "f");
    EXPECT_EQ(o.settings, "s");
    EXPECT_EQ(o.shader, "sh");
    EXPECT_EQ(o.video, "gpu");
    EXPECT_EQ(o.hashLog, "h");
    EXPECT_EQ(o.movie, "m");
    EXPECT_EQ(o.record, "rec");
    EXPECT_EQ(o.dumpRam, "o/");
    // The menu script and the reset test sit on CommandLine itself, not in its options.
    EXPECT_EQ(l.menuScript, "5:a");
    EXPECT_EQ(o.stateSave, "1:x");
    EXPECT_EQ(o.stateLoad, "2:y");
    EXPECT_EQ(l.resetTest, "3:4");
    EXPECT_TRUE(o.fullscreen && o.mute && o.unthrottled && o.stats && o.videoStats && o.headless);
}

TEST(CommandLine, UsageTextNamesTheProgram) {
    const std::string text = port::UsageText("./x");
    EXPECT_EQ(text.rfind("Usage: ./x --disc GAME.cue [options]\n", 0), 0u);
    // Pins the line count, so adding a line to the usage text means changing this number too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29);
    EXPECT_EQ(text.find("--list-features\n"), std::string::npos);
    EXPECT_NE(text.find("  --stats                print recompiled/interpreted statistics at exit\n"),
              std::string::npos);
}

}  // namespace
