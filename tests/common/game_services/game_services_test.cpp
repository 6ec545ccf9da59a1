/*
 * Exercises the process-wide state behind the morvane functions: HUD contents with their change
 * serial, the RAM lookup, the folder for data files and a few plain settings. Because this state
 * outlives a single test, serial checks count from a value read at the start, and the tests of
 * RAM, paths and settings put back what they set. The HUD log cases run in child processes
 * instead, where the parent judges only the exit code and what was written to stderr.
 */
#include "common/game_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/game.h"
#include "runtime/recomp.h"

namespace {

using morvane::HudCircle;
using morvane::HudDiagram;
using morvane::HudLine;
using morvane::HudPoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Hud, SerialRisesOncePerRealChange) {
    const morvane::u64 start = morvane::HudSerial();
    const std::vector<HudLine> lines = {{0.5f, 0.1f, 0, "SCORE"}, {0.9f, 0.1f, 1, "P2"}};
    morvane::SetHud(lines);
    morvane::SetHud(lines);
    EXPECT_EQ(morvane::HudSerial(), start + 1);
    EXPECT_EQ(morvane::Hud(), lines);

    // Every field counts.
    auto changed = lines;
    changed[1].anchor = -1;
    // Four single edits follow, to anchor, text, y and the number of lines, so the serial goes
    // from start + 1 to start + 5.
    morvane::SetHud(changed);
    changed[1].text = "P3";
    morvane::SetHud(changed);
    changed[0].y = 0.2f;
    morvane::SetHud(changed);
    changed.pop_back();
    morvane::SetHud(changed);
    EXPECT_EQ(morvane::HudSerial(), start + 5);

    morvane::SetHudCircles({{0.5f, 0.5f, 0.1f, 255, 0, 0, 1}});
    morvane::SetHudCircles({{0.5f, 0.5f, 0.1f, 255, 0, 0, 1}});
    // Only `filled` differs here. With the first call as a change and the second as a repeat, the
    // three calls add two.
    morvane::SetHudCircles({{0.5f, 0.5f, 0.1f, 255, 0, 0, 0}});
    EXPECT_EQ(morvane::HudSerial(), start + 7);
    EXPECT_EQ(morvane::HudCircles()[0].filled, 0);

    HudDiagram d;
    EXPECT_EQ(d.xRange, 1.0f);
    EXPECT_EQ(d.yRange, 1.0f);
    EXPECT_EQ(d.width, 0.0f);
    morvane::SetHudDiagram(d);  // equal to the starting diagram: no change
    EXPECT_EQ(morvane::HudSerial(), start + 7);
    d.width = 0.3f;
    d.points = {{1, 2, 0.5f, 1, 2, 3, 1}};
    // Width and points arrive in one call and count as one change. The repeat adds nothing, then
    // the point size and yRange add one each: 7 + 3 = 10.
    morvane::SetHudDiagram(d);
    morvane::SetHudDiagram(d);
    d.points[0].size = 0.25f;
    morvane::SetHudDiagram(d);
    d.yRange = 4;
    morvane::SetHudDiagram(d);
    EXPECT_EQ(morvane::HudSerial(), start + 10);
    EXPECT_EQ(morvane::TheHudDiagram(), d);
}

// NaN is unequal to itself, so a stored value holding one never matches an identical new one. All
// six calls count; a bytewise comparison would give only three.
TEST(Hud, NaNIsAlwaysAChange) {
    const morvane::u64 start = morvane::HudSerial();
    const std::vector<HudLine> lines = {{kNaN, 0, 0, "x"}};
    morvane::SetHud(lines);
    morvane::SetHud(lines);
    morvane::SetHudCircles({{0, 0, kNaN, 0, 0, 0, 0}});
    morvane::SetHudCircles({{0, 0, kNaN, 0, 0, 0, 0}});
    HudDiagram d;
    d.points = {{kNaN, 0, 0, 0, 0, 0, 0}};
    morvane::SetHudDiagram(d);
    morvane::SetHudDiagram(d);
    EXPECT_EQ(morvane::HudSerial(), start + 6);
}

// MORVANE_HUD_LOG is read once per run, so each case runs in a process of its own.
void LogWithEmptyValue() {
    setenv("MORVANE_HUD_LOG", "", 1);
    const std::vector<HudLine> lines = {{0, 0, -1, "a"}, {0, 0, 0, ""}, {0, 0, 1, "c"}};
    morvane::SetHud(lines);
    morvane::SetHud(lines);
    morvane::SetHudCircles({{0, 0, 1, 0, 0, 0, 0}});  // not text: not logged
    // Two lines replace three, so this is logged again; the repeat just before the circles was
    // not.
    morvane::SetHud({{0, 0, 0, ""}, {0, 0, 0, "b"}});
    morvane::SetHud({});
    std::exit(0);
}

void LogAbsent() {
    unsetenv("MORVANE_HUD_LOG");
    morvane::SetHud({{0, 0, 0, "quiet"}});
    setenv("MORVANE_HUD_LOG", "1", 1);  // too late: read at the first change
    morvane::SetHud({{0, 0, 0, "still quiet"}});
    // The exit code carries the serial check to the parent: both changes must count even though
    // neither is logged.
    std::exit(morvane::HudSerial() == 2 ? 0 : 1);
}

TEST(HudLog, PresentEvenEmptyLogsEachTextChange) {
    // The threadsafe style runs the test binary anew for the child, so the variable is still
    // unread there and the serial starts at 0. A plain fork would inherit whatever earlier HUD
    // tests had already set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LogWithEmptyValue(), ::testing::ExitedWithCode(0), ::testing::Eq("hud: a |  | c\nhud: b\nhud: \n"));
}

TEST(HudLog, AbsentLogsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LogAbsent(), ::testing::ExitedWithCode(0), ::testing::Eq(""));
}

TEST(Ram, AddressTable) {
    std::vector<morvane::u8> high(0x100000), low(0x100000);
    morvane::g_ramHigh = nullptr;
    morvane::g_ramLow = nullptr;
    EXPECT_EQ(morvane::Ram(0x06000000), nullptr);  // not attached
    EXPECT_EQ(morvane::Ram(0x00200000), nullptr);
    morvane::g_ramHigh = high.data();
    morvane::g_ramLow = low.data();

    struct Case {
        morvane::u32 address;
        morvane::u8* expected;
    };
    // Bits 27 to 29 drop out first: 0x38212345 becomes 0x00212345, which is offset 0x12345 in the
    // low block. The high block repeats every 0x100000 bytes up to 0x07FFFFFF, while the low one
    // ends at 0x002FFFFF.
    const Case cases[] = {
        {0x06000000, high.data()},
        {0x06012345, high.data() + 0x12345},
        {0x26012345, high.data() + 0x12345},  // bit 29 also set
        {0x07FFFFFF, high.data() + 0xFFFFF},
        {0x0E054321, high.data() + 0x54321},  // bit 27 ignored too
        {0x00200000, low.data()},
        {0x002ABCDE, low.data() + 0xABCDE},
        {0x20200010, low.data() + 0x10},
        {0x38212345, low.data() + 0x12345},  // bits 27-29 ignored
        {0x00300000, nullptr},
        {0x05FFFFFF, nullptr},
        {0x00100000, nullptr},
        {0x46000000, nullptr},  // bit 30: not work RAM
        {0x86000000, nullptr},
        {0x40200000, nullptr},
        {0x00000000, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(morvane::Ram(c.address), c.expected) << std::hex << c.address;
    // The vectors die with this test, so the global pointers must not keep pointing into them.
    morvane::g_ramHigh = nullptr;
    morvane::g_ramLow = nullptr;
}

TEST(DataFilePath, FolderOfTheSettingsPath) {
    struct Case {
        const char* settings;
        const char* expected;
    };
    // The cut comes after the last separator of either kind. An empty settings path gives an empty
    // result, not the bare file name.
    const Case cases[] = {
        {"", ""},
        {"settings.ini", "moves.dat"},
        {"player/game/settings.ini", "player/game/moves.dat"},
        {"C:\\Users\\p\\settings.ini", "C:\\Users\\p\\moves.dat"},
        {"a\\b/settings.ini", "a\\b/moves.dat"},
        {"a/b\\settings.ini", "a/b\\moves.dat"},
        {"/settings.ini", "/moves.dat"},
    };
    for (const Case& c : cases) {
        morvane::LoadFeatures(c.settings, "");
        EXPECT_EQ(morvane::DataFilePath("moves.dat"), c.expected) << c.settings;
    }
    morvane::LoadFeatures("", "");
}

TEST(Services, AspectLookAndRunAhead) {
    EXPECT_EQ(morvane::PictureAspect(), 4.0f / 3.0f);
    morvane::SetPictureAspect(1.780303f);
    EXPECT_EQ(morvane::PictureAspect(), 1.780303f);
    morvane::SetPictureAspect(4.0f / 3.0f);

    EXPECT_EQ(morvane::Look().x, 0.0f);
    morvane::Look().z = -1.0f;
    EXPECT_EQ(morvane::Look().z, -1.0f);
    // Look() hands out a reference to the shared value, so assigning through it resets that value.
    morvane::Look() = {};

    EXPECT_FALSE(morvane::RunningAhead());
    morvane::SetRunningAhead(true);
    EXPECT_TRUE(morvane::RunningAhead());
    morvane::SetRunningAhead(false);
}

}  // namespace
