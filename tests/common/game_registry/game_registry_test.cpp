/*
 * Exercises the feature registry from registration through settings files and override lists to
 * reading values and saving them again. The registered game and the loaded values are shared by
 * the whole process, so the fixture resets both around each of its tests and registers the same
 * five features. Tests then load, change values and compare both the values in memory and the
 * exact bytes of settings.ini and launcher.ini in a temporary folder. Replaced global allocation
 * functions count allocations throughout the program, which the last test uses.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "common/game.h"
#include "common/temp_dir.h"

// Counts allocations, so that a test can show that reading a feature value
// allocates nothing. The replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Initialised at compile time, so allocations made while other globals are being constructed are
// already counted correctly.
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
    ++g_allocations;
    // malloc(0) may return null, which would look like running out of memory, so a request for
    // nothing asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call this sized form instead of the plain one, so it has to release with free
// as well.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Answered by the hook below. The fixture does not reset it, so a test that installs the hook sets
// it first.
bool g_allowAids = false;
bool AidsAllowed() {
    return g_allowAids;
}

class Registry : public ::testing::Test {
  protected:
    // The empty load drops values left by an earlier test before the features are added. Their
    // order matters: tests reach mode_b as index 3 and aid as index 4, and the saved file lists
    // them in this order.
    void SetUp() override {
        morvane::TheGame() = morvane::Game{};
        morvane::LoadFeatures("", "");
        auto& game = morvane::TheGame();
        ASSERT_TRUE(game.AddFeature({"run_ahead", "Game", "Run-ahead", "d", 0, {"Off", "1 frame", "2 frames"}}));
        ASSERT_TRUE(game.AddFeature({"widescreen", "Display", "Widescreen", "d", recomp::kFeatureLauncherSwitch, {}}));
        ASSERT_TRUE(game.AddFeature({"mode_a", "Mode", "A", "d", recomp::kFeatureExclusive, {}}));
        ASSERT_TRUE(game.AddFeature({"mode_b", "Mode", "B", "d", recomp::kFeatureExclusive, {"x", "y", "z"}}));
        ASSERT_TRUE(game.AddFeature({"aid", "Help", "Aid", "d", 0, {}}));
    }
    // Also makes the registry forget the settings path before the temporary folder goes away with
    // the fixture.
    void TearDown() override {
        morvane::TheGame() = morvane::Game{};
        morvane::LoadFeatures("", "");
    }
    std::string Settings() const { return (dir / "settings.ini").string(); }

    TempDir dir;
};

// Runs in the child process of the death test below and reports through its exit code. The feature
// is registered but not loaded, so its 0 cannot come from a missing registration.
void ReadBeforeLoading() {
    morvane::TheGame().AddFeature({"run_ahead", "Game", "Run-ahead", "d", 0, {"Off", "1", "2"}});
    bool zero = morvane::FeatureValue("run_ahead") == 0 && morvane::FeatureSetting("run_ahead") == 0 &&
                !morvane::FeatureOn("anything") && morvane::DataFilePath("x").empty();
    std::exit(zero ? 0 : 1);
}

// A process of its own: nothing may have loaded features before.
TEST(RegistryStart, EveryFeatureReadsZeroBeforeLoading) {
    // This style starts the test program afresh for the child, where a plain fork would inherit
    // whatever earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadBeforeLoading(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Registry, OverrideParsing) {
    // Blanks around an item are dropped, but one before "=" stays in the name, so "spaced =4" sets
    // "spaced " and leaves "spaced" at 0. A bare name means 1, a leading "-" means 0, and
    // unregistered names are kept.
    morvane::LoadFeatures("", "run_ahead=2,  -widescreen \t, nothing_like_it,spaced =4,,=3,-");
    EXPECT_EQ(morvane::FeatureSetting("run_ahead"), 2);
    EXPECT_EQ(morvane::FeatureSetting("widescreen"), 0);
    EXPECT_EQ(morvane::FeatureSetting("nothing_like_it"), 1);
    EXPECT_EQ(morvane::FeatureSetting("spaced "), 4);
    EXPECT_EQ(morvane::FeatureSetting("spaced"), 0);
    EXPECT_EQ(morvane::FeatureSetting(""), 0);  // "=3" then "-" both name the empty name; the last wins

    // The last item decides, as the shell's appended ",widescreen" relies on.
    morvane::LoadFeatures("", "-widescreen,widescreen");
    EXPECT_EQ(morvane::FeatureValue("widescreen"), 1);
}

// A registered feature is held between 0 and its last choice: run_ahead has three choices, so 50
// becomes 2 and -3 becomes 0. One without choices is a switch, so 7 becomes 1. Text that is no
// number reads as 0, and an unregistered name has no range to be held to.
TEST_F(Registry, OverridesAreHeldToTheFeaturesRange) {
    struct Case {
        const char* overrides;
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"run_ahead=50", "run_ahead", 2},  {"run_ahead=-3", "run_ahead", 0}, {"run_ahead=1", "run_ahead", 1},
        {"widescreen=7", "widescreen", 1}, {"run_ahead=x", "run_ahead", 0},  {"mode_b=9", "mode_b", 2},
        {"unknown=50", "unknown", 50},     {"unknown=-5", "unknown", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides);
        morvane::LoadFeatures("", c.overrides);
        EXPECT_EQ(morvane::FeatureSetting(c.name), c.value);
    }
}

// Overrides may turn on both features of an exclusive pair. From the file one stays on, here
// mode_a, which comes first both in the file and in registration.
TEST_F(Registry, OverridesKeepTwoExclusiveFeaturesOnWhileTheFileDoesNot) {
    morvane::LoadFeatures("", "mode_a,mode_b=1");
    EXPECT_EQ(morvane::FeatureValue("mode_a"), 1);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 1);

    WriteFile(Settings(), "[features]\nmode_a=1\nmode_b=1\n");
    morvane::LoadFeatures(Settings(), "");
    EXPECT_EQ(morvane::FeatureValue("mode_a"), 1);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 0);
}

TEST_F(Registry, TrainingAidWithAndWithoutTheHook) {
    // The unknown key must be passed over without marking another feature.
    morvane::TrainingAids({"aid", "no_such_feature"});
    EXPECT_EQ(morvane::TheGame().features[4].flags, recomp::kFeatureTrainingAid);
    for (const auto& f : morvane::TheGame().features)
        if (std::string(f.key) != "aid") {
            EXPECT_EQ(f.flags & recomp::kFeatureTrainingAid, 0u) << f.key;
        }

    WriteFile(Settings(), "[features]\naid=1\nrun_ahead=1\n");
    morvane::LoadFeatures(Settings(), "");
    EXPECT_EQ(morvane::FeatureValue("aid"), 1);  // no hook: always on

    morvane::TheGame().aidsAllowed = AidsAllowed;
    g_allowAids = false;
    // The hook gates what the game reads, while FeatureSetting still shows the stored choice.
    EXPECT_EQ(morvane::FeatureValue("aid"), 0);
    EXPECT_FALSE(morvane::FeatureOn("aid"));
    EXPECT_EQ(morvane::FeatureSetting("aid"), 1);
    EXPECT_EQ(morvane::FeatureValue("run_ahead"), 1);  // not an aid
    g_allowAids = true;                                // asked on every read
    EXPECT_EQ(morvane::FeatureValue("aid"), 1);
}

TEST_F(Registry, SetFeatureValueOnAnExclusiveFeature) {
    morvane::LoadFeatures("", "mode_a,run_ahead=1");
    // Turning one exclusive feature on turns the other off and leaves features outside the pair
    // alone.
    morvane::SetFeatureValue("mode_b", 2);
    EXPECT_EQ(morvane::FeatureValue("mode_a"), 0);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 2);
    EXPECT_EQ(morvane::FeatureValue("run_ahead"), 1);
    // Setting a feature to 0 must not disturb its exclusive partner.
    morvane::SetFeatureValue("mode_a", 0);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 2);
    morvane::SetFeature("mode_a", true);
    EXPECT_EQ(morvane::FeatureValue("mode_a"), 1);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 0);
}

// The settings file does not exist at first. One change writes every registered feature, not just
// the changed one, and marks the preset as custom.
TEST_F(Registry, SetFeatureValueWritesSettingsAsCustom) {
    morvane::LoadFeatures(Settings(), "");
    morvane::SetFeatureValue("run_ahead", 1);
    EXPECT_EQ(ReadFile(Settings()),
              "[features]\nrun_ahead=1\nwidescreen=0\nmode_a=0\nmode_b=0\naid=0\npreset=custom\n");
    morvane::SetFeatureValue("mode_b", 2);
    EXPECT_EQ(ReadFile(Settings()),
              "[features]\nrun_ahead=1\nwidescreen=0\nmode_a=0\nmode_b=2\naid=0\npreset=custom\n");
    morvane::SetFeatureValue("not_registered", 5);  // the value table only
    EXPECT_EQ(morvane::FeatureValue("not_registered"), 5);
    EXPECT_EQ(ReadFile(Settings()),
              "[features]\nrun_ahead=1\nwidescreen=0\nmode_a=0\nmode_b=2\naid=0\npreset=custom\n");
}

TEST_F(Registry, LauncherSwitchIsMirroredOnlyIntoAnExistingLauncherIni) {
    WriteFile(dir / "launcher.ini", "[launcher]\nsize=2\n");
    morvane::LoadFeatures(Settings(), "");
    // The existing [launcher] section has to survive; [video] is added on the first change, and
    // its value is replaced on the second.
    morvane::SetFeatureValue("widescreen", 1);
    EXPECT_EQ(ReadFile(dir / "launcher.ini"), "[launcher]\nsize=2\n\n[video]\nwidescreen=1\n");
    morvane::SetFeatureValue("widescreen", 0);
    EXPECT_EQ(ReadFile(dir / "launcher.ini"), "[launcher]\nsize=2\n\n[video]\nwidescreen=0\n");
    morvane::SetFeatureValue("run_ahead", 2);  // not a launcher switch
    EXPECT_EQ(ReadFile(dir / "launcher.ini"), "[launcher]\nsize=2\n\n[video]\nwidescreen=0\n");

    // Without the launcher's file the mirror must not create one, but the change still reaches
    // settings.ini.
    std::filesystem::remove(dir / "launcher.ini");
    morvane::SetFeatureValue("widescreen", 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "launcher.ini"));
    recomp::Ini settings(Settings());
    settings.load();
    EXPECT_EQ(settings.get("features", "widescreen"), "1");
}

// A save that fails (here a write past the file size limit, the way a full
// disk fails, which holds for root too) is reported once on standard error;
// the values stay in memory and the old file stays whole.
TEST_F(Registry, AFailedSaveIsReportedOnceAndTheValueKept) {
    // Written before the limit applies, so that the old contents can be checked afterwards.
    WriteFile(Settings(), "[features]\nrun_ahead=0\n");
    morvane::LoadFeatures(Settings(), "");
    // Standard error goes to a pipe: the size limit holds for files only.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    {
        morvane::test::FileSizeLimit limit(8);
        ASSERT_TRUE(limit.ok());
        // Text still buffered would otherwise end up in the pipe and spoil the exact comparison.
        std::fflush(stderr);
        int savedStderr = dup(2);
        dup2(pipeEnds[1], 2);
        // Both saves fail, yet the pipe must hold a single report.
        morvane::SetFeatureValue("run_ahead", 2);
        morvane::SetFeatureValue("mode_b", 1);
        std::fflush(stderr);
        // Restored within the block, so that failures of the later checks are printed where they
        // can be seen.
        dup2(savedStderr, 2);
        close(savedStderr);
        // Descriptor 2 no longer refers to the pipe, so this closes its last write end. Were one
        // left open, the read loop below would wait forever instead of seeing the end.
        close(pipeEnds[1]);
    }
    std::string reports;
    char chunk[256];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) reports.append(chunk, size_t(got));
    close(pipeEnds[0]);

    EXPECT_EQ(reports,
              "settings: cannot write " + Settings() + ": File too large; changes are kept until the program ends\n");
    EXPECT_EQ(morvane::FeatureValue("run_ahead"), 2);
    EXPECT_EQ(morvane::FeatureValue("mode_b"), 1);
    EXPECT_EQ(ReadFile(Settings()), "[features]\nrun_ahead=0\n");
}

// Files that are not text we read stay as they are: a rewrite would mix a
// few UTF-8 lines into them. The value still changes in memory.
TEST_F(Registry, AFileThatIsNotTextWeReadIsNotRewritten) {
    // The lengths are given because the literals contain zero bytes, where a plain C string would
    // end: the last row is 11 + 12 characters and three zeros, 26 in all.
    const std::string rows[] = {
        std::string("\xFF\xFE[\0f\0]\0\n\0", 10),  // UTF-16, little-endian with its mark
        std::string("\xFE\xFF\0[\0f\0]\0\n", 10),  // big-endian
        std::string("[features]\nrun_ahead=0\n\0\0\0", 26),
    };
    for (const std::string& text : rows) {
        WriteFile(Settings(), text);
        WriteFile(dir / "launcher.ini", text);
        morvane::LoadFeatures(Settings(), "");
        morvane::SetFeatureValue("run_ahead", 1);
        morvane::SetFeatureValue("widescreen", 1);  // mirrored into launcher.ini when it is text
        EXPECT_EQ(morvane::FeatureValue("run_ahead"), 1);
        EXPECT_EQ(ReadFile(Settings()), text);
        EXPECT_EQ(ReadFile(dir / "launcher.ini"), text);
    }
}

// A FIFO at the settings path is neither waited on (no writer will come) nor
// replaced.
TEST_F(Registry, AFifoAtTheSettingsPathIsNotOpened) {
    ASSERT_EQ(mkfifo(Settings().c_str(), 0600), 0);
    morvane::LoadFeatures(Settings(), "");
    morvane::SetFeatureValue("run_ahead", 2);
    EXPECT_EQ(morvane::FeatureValue("run_ahead"), 2);
    struct stat st {};
    // Looks at the path itself after a save was attempted: a writer that renames a new file into
    // place would have left a regular file here.
    ASSERT_EQ(lstat(Settings().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Registry, EmptySettingsPathWritesNothing) {
    // The mirror of an empty path would be "launcher.ini" in the working folder.
    WriteFile(dir / "launcher.ini", "[video]\nwidescreen=0\n");
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is removed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    morvane::LoadFeatures("", "");
    morvane::SetFeatureValue("widescreen", 1);
    morvane::SetFeatureValue("run_ahead", 1);
    std::filesystem::current_path(previous);

    EXPECT_EQ(morvane::FeatureValue("widescreen"), 1);
    EXPECT_EQ(ReadFile(dir / "launcher.ini"), "[video]\nwidescreen=0\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only the launcher.ini written above may be there; a second entry would be a settings file or
    // a leftover temporary.
    EXPECT_EQ(entries, 1u);
}

TEST_F(Registry, RegistrationRefusesTextThatBreaksTheList) {
    auto& game = morvane::TheGame();
    // Tabs and line breaks would split the list's text, and "|" would split a choice. Empty
    // choices and null texts are refused too.
    const morvane::GameFeature bad[] = {
        {"tab", "G", "La\tbel", "d", 0, {}},     {"lf", "G", "L", "line\nbreak", 0, {}},
        {"cr", "G", "L\r", "d", 0, {}},          {"key\t", "G", "L", "d", 0, {}},
        {"bar", "G", "L", "d", 0, {"a|b", "c"}}, {"empty", "G", "L", "d", 0, {"a", ""}},
        {"null", "G", nullptr, "d", 0, {}},      {"nullchoice", "G", "L", "d", 0, {"a", nullptr}},
    };
    for (const auto& f : bad) EXPECT_FALSE(game.AddFeature(f)) << f.key;
    // Only the fixture's five remain, so a refused feature leaves no partial entry.
    EXPECT_EQ(game.features.size(), 5u);

    const auto list = morvane::FeatureList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3].name, "mode_b");
    EXPECT_EQ(list[3].group, "Mode");
    EXPECT_EQ(list[3].flags, recomp::kFeatureExclusive);
    EXPECT_EQ(list[3].choices, (std::vector<std::string>{"x", "y", "z"}));
    // Written as text and parsed back, the list must keep its five entries.
    EXPECT_EQ(recomp::ParseFeatureList(recomp::FeatureListText(list)).size(), 5u);
}

TEST_F(Registry, FeatureValueAllocatesNothing) {
    // The name is too long for the small buffer inside common std::string implementations, so a
    // lookup that built a string from it would allocate and be counted.
    ASSERT_TRUE(morvane::TheGame().AddFeature({"a_feature_with_a_long_name", "Help", "L", "d", 0, {}}));
    morvane::TrainingAids({"a_feature_with_a_long_name"});
    morvane::LoadFeatures("", "a_feature_with_a_long_name,run_ahead=2");
    // Marking the feature as an aid and installing the hook brings the gated path into the
    // measurement.
    morvane::TheGame().aidsAllowed = AidsAllowed;
    g_allowAids = true;

    // Built before the count is taken, so its own allocation does not show.
    const std::string name = "a_feature_with_a_long_name";
    int sum = 0;
    const long before = g_allocations.load();
    for (int i = 0; i < 100; ++i) {
        sum += morvane::FeatureValue("a_feature_with_a_long_name") + morvane::FeatureValue(name);
        sum += morvane::FeatureValue("run_ahead") + morvane::FeatureValue("missing_feature_name_that_is_long");
    }
    EXPECT_EQ(g_allocations.load(), before);
    // Shows that the reads returned real values: 1 and 1 for the aid, 2 for run_ahead and 0 for
    // the unknown name, 400 in all.
    EXPECT_EQ(sum, 100 * (1 + 1 + 2 + 0));
}

}  // namespace
