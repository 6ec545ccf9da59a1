// The launcher's command line and its press script.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "launcher/options.h"
#include "launcher/presser.h"

namespace {

using launcher::Options;
using launcher::parse_options;
using launcher::Press;
using launcher::Presser;

TEST(Options, CommandLines) {
    struct Case {
        // "--" ends the launcher's own options and hands the rest to the game. A word after --play
        // is taken as the game id unless it starts with a dash, so "--play -x" leaves the id
        // unset. A later --size replaces an earlier one even when it is bad: 1280x800 followed by
        // "wide" ends at the defaults.
        std::vector<std::string> args;
        Options expected;
    };
    // Starts from the default Options, so a case names just the fields its arguments change and
    // the others are checked against their defaults.
    auto with = [](auto change) {
        Options o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {{}, Options{}},
        {{"--size", "200x100"}, Options{}},
        {{"--size", "320x240"}, with([](Options& o) { o.width = 320, o.height = 240; })},
        {{"--size", "1280x800", "--size", "wide"}, Options{}},
        {{"--play", "--", "--fullscreen"}, with([](Options& o) { o.play = true, o.rest = {"--fullscreen"}; })},
        {{"--play", "game2"}, with([](Options& o) { o.play = true, o.game_id = "game2"; })},
        {{"--play"}, with([](Options& o) { o.play = true; })},
        {{"--", "--screenshot", "s"}, with([](Options& o) {
             o.rest = {"--screenshot", "s"};
         })},
        {{"--press", ""}, with([](Options& o) { o.has_press = true; })},
        {{"--screenshot", "a", "--screenshot", "b", "--page", "x", "--bogus"},
         with([](Options& o) { o.screenshot = "b", o.page = "x"; })},
        {{"--page"}, Options{}},
        {{"--press", "ud", "--play", "-x"},
         with([](Options& o) { o.press = "ud", o.has_press = true, o.play = true; })},
    };
    for (const Case& c : cases) {
        const Options o = parse_options(c.args);
        const Options& e = c.expected;
        // Joins the arguments so that a failure shows which command line it belongs to.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(o.screenshot, e.screenshot) << line;
        EXPECT_EQ(o.width, e.width) << line;
        EXPECT_EQ(o.height, e.height) << line;
        EXPECT_EQ(o.press, e.press) << line;
        EXPECT_EQ(o.has_press, e.has_press) << line;
        EXPECT_EQ(o.play, e.play) << line;
        EXPECT_EQ(o.game_id, e.game_id) << line;
        EXPECT_EQ(o.page, e.page) << line;
        EXPECT_EQ(o.rest, e.rest) << line;
    }
}

// Runs a script to its end; every step with the frame it came on.
std::vector<std::pair<int, Press>> Play(Presser& p, std::function<bool(int)> ready = nullptr) {
    std::vector<std::pair<int, Press>> steps;
    // The bound ends the loop even if the script never finishes; a test then fails on its steps
    // instead of hanging.
    for (int frame = 0; frame < 10000 && p.playing(); ++frame) {
        // Without a ready function every frame counts as ready. step is called on frames that are
        // not ready too, since the script's clock must go on.
        for (const Press& press : p.step(ready ? ready(frame) : true)) steps.emplace_back(frame, press);
    }
    return steps;
}

TEST(Presser, QuotedTextThenReturn) {
    Presser p("\"ab\"e");
    auto steps = Play(p);
    ASSERT_EQ(steps.size(), 4u);
    // The first character acts on frame 10 and each one takes eight frames. The opening quote uses
    // 10, so "a" comes on 18, "b" on 26, the closing quote on 34 and "e" on 42, with its release
    // four frames later.
    EXPECT_EQ(steps[0].first, 18);
    EXPECT_EQ(steps[0].second.kind, Press::Text);
    EXPECT_EQ(steps[0].second.text, 'a');
    EXPECT_EQ(steps[1].first, 26);
    EXPECT_EQ(steps[1].second.text, 'b');
    EXPECT_EQ(steps[2].first, 42);
    EXPECT_EQ(steps[2].second.kind, Press::Key);
    EXPECT_TRUE(steps[2].second.down);
    EXPECT_EQ(steps[2].second.code, SDL_SCANCODE_RETURN);
    EXPECT_EQ(steps[3].first, 46);
    EXPECT_FALSE(steps[3].second.down);
    EXPECT_FALSE(p.playing());
    EXPECT_EQ(p.counter(), -1);
    EXPECT_STREQ(Presser::type('a'), "a");
}

TEST(Presser, MouseCommands) {
    Presser p("@10,20;(@x;)");
    auto steps = Play(p);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].second.kind, Press::MouseMove);
    EXPECT_EQ(steps[0].second.x, 10);
    EXPECT_EQ(steps[0].second.y, 20);
    EXPECT_EQ(steps[1].first, 18);
    EXPECT_EQ(steps[1].second.kind, Press::MouseDown);
    // "(" and ")" carry no position of their own; they press and release where the last valid "@"
    // left the pointer.
    EXPECT_EQ(steps[1].second.x, 10);
    // "@x;" sends nothing but still takes its eight frames.
    EXPECT_EQ(steps[2].first, 34);
    EXPECT_EQ(steps[2].second.kind, Press::MouseUp);
    EXPECT_EQ(steps[2].second.y, 20);
}

TEST(Presser, KeysPadsAndPages) {
    struct Case {
        char c;
        Press::Kind kind;
        int code;
        bool ctrl;
        // Keys and pad buttons send a press and a release, while a digit sends a single page step.
        bool releases;
    } cases[] = {
        {'u', Press::Key, SDL_SCANCODE_UP, false, true},
        {'x', Press::Key, SDL_SCANCODE_ESCAPE, false, true},
        {'f', Press::Key, SDL_SCANCODE_F, true, true},
        {'A', Press::Pad, SDL_GAMEPAD_BUTTON_SOUTH, false, true},
        {']', Press::Pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false, true},
        {'7', Press::Page, 7, false, false},
    };
    for (const Case& c : cases) {
        Presser p(std::string(1, c.c));
        auto steps = Play(p);
        ASSERT_EQ(steps.size(), c.releases ? 2u : 1u) << c.c;
        EXPECT_EQ(steps[0].second.kind, c.kind) << c.c;
        EXPECT_EQ(steps[0].second.code, c.code) << c.c;
        EXPECT_EQ(steps[0].second.ctrl, c.ctrl) << c.c;
        if (c.releases) EXPECT_EQ(steps[1].first, steps[0].first + 4);
    }
    // One pad character anywhere in the script is enough; keys, quits and page digits alone need
    // no gamepad.
    EXPECT_TRUE(Presser("xA").wants_gamepad());
    EXPECT_FALSE(Presser("udlrsefx09").wants_gamepad());
    Presser other("q");
    // An unknown character sends nothing, yet the script still runs to its end.
    EXPECT_TRUE(Play(other).empty());
}

TEST(Presser, FramesNotReadySkipTheirStep) {
    // Not ready on the press frame of the first character: its press is lost,
    // its release still comes, and the script goes on.
    Presser p("ud");
    auto steps = Play(p, [](int frame) { return frame != 10; });
    // What remains is the release of "u" on 14, then the press and the release of "d". The lost
    // press does not shift "d", which keeps its frame 18.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].first, 14);
    EXPECT_FALSE(steps[0].second.down);
    EXPECT_EQ(steps[1].first, 18);
    EXPECT_EQ(steps[1].second.code, SDL_SCANCODE_DOWN);
}

}  // namespace
