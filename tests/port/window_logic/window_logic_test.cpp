// The window loop's decisions without a window: scripted steps, pacing on a
// fake clock, the sound queue's bound, hot-key arithmetic, the log's status
// line, and the input of whole runs of passes against a fake menu.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "port/bindings.h"
#include "port/frontend_sdl_logic.h"

namespace {

using port::TestStep;

// Commas part the steps, and the first colon parts the number from the action. An item without a
// colon ("junk") or an empty one is dropped, while "2:" stays as a step with an empty action.
// "0x10" stops at the x and gives 0.
TEST(ParseSteps, Table) {
    struct Case {
        const char* text;
        std::vector<TestStep> expected;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"3:ESC,5:ESC", {{3, "ESC"}, {5, "ESC"}}},
        {"1:F11,junk,10:QUIT", {{1, "F11"}, {10, "QUIT"}}},
        {"20:FEATURE=widescreen=1,30:SHOT=a.png", {{20, "FEATURE=widescreen=1"}, {30, "SHOT=a.png"}}},
        {"4:SHOT=x:y.png", {{4, "SHOT=x:y.png"}}},  // only the first colon splits
        {" 7: ESC", {{7, " ESC"}}},                 // nothing trimmed; strtoull skips leading blanks
        {":QUIT,x:F4", {{0, "QUIT"}, {0, "F4"}}},   // no number reads as 0
        {"2:,,", {{2, ""}}},
        {"0x10:F8", {{0, "F8"}}},  // decimal only
    };
    for (const Case& c : cases) EXPECT_EQ(port::ParseSteps(c.text), c.expected) << (c.text ? c.text : "null");
}

// 0 stands for no key. Names are matched exactly, in capitals and untrimmed, so the step " 7: ESC"
// of the table above, whose action keeps its blank, names no key.
TEST(StepKey, NamesAndScancodes) {
    const std::pair<const char*, int> cases[] = {
        {"ESC", SDL_SCANCODE_ESCAPE},
        {"MINUS", SDL_SCANCODE_MINUS},
        {"EQUALS", SDL_SCANCODE_EQUALS},
        {"F1", SDL_SCANCODE_F1},
        {"F8", SDL_SCANCODE_F8},
        {"F12", SDL_SCANCODE_F12},
        {"esc", 0},
        {"QUIT", 0},
        {"F13", 0},
        {" ESC", 0},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(port::StepKey(name), code) << name;
}

// A clock the test moves, and a sleep that moves it and records the wait.
struct FakeTime {
    uint64_t now = 1'000'000'000;
    std::vector<uint64_t> sleeps;
    // Both functions hold a pointer to this object, so it must stay in place and outlive the
    // pacer.
    port::Pacer MakePacer() {
        return port::Pacer([this] { return now; },
                           [this](uint64_t ns) {
                               sleeps.push_back(ns);
                               now += ns;
                           });
    }
};

TEST(Pacer, PeriodsAndLateness) {
    // Each period is cut to whole nanoseconds from the exact value: 1 s / 59.8261 is 16,715,112.6
    // ns, and twice that is 33,430,225.3. Doubling the cut 100% value would give 33,430,224, one
    // too few.
    EXPECT_EQ(port::Pacer::Period(100), 16'715'112u);
    EXPECT_EQ(port::Pacer::Period(50), 33'430'225u);
    EXPECT_EQ(port::Pacer::Period(25), 66'860'450u);

    // Wait puts the deadline one period after the last one. Up to and including 100 ms of lateness
    // it stays there, so later passes can catch up; beyond that it restarts at the present time
    // and the lost time is given up. Unthrottled passes neither sleep nor move it.
    struct Case {
        const char* name;
        int percent;
        bool unthrottled;
        uint64_t work;          // time the pass took before waiting
        uint64_t sleep;         // expected wait (0: none)
        int64_t deadlineShift;  // expected deadline - start
    } cases[] = {
        {"on time at 100%", 100, false, 5'000'000, 16'715'112 - 5'000'000, 16'715'112},
        {"on time at 50%", 50, false, 1'000'000, 33'430'225 - 1'000'000, 33'430'225},
        {"90 ms late keeps the deadline", 100, false, 16'715'112 + 90'000'000, 0, 16'715'112},
        {"exactly 100 ms late keeps it", 100, false, 16'715'112 + 100'000'000, 0, 16'715'112},
        {"150 ms late restarts it", 100, false, 16'715'112 + 150'000'000, 0, 16'715'112 + 150'000'000},
        {"at the deadline", 100, false, 16'715'112, 0, 16'715'112},
        {"unthrottled", 100, true, 1'000'000, 0, 0},
        {"unthrottled and late", 50, true, 200'000'000, 0, 0},
    };
    for (const Case& c : cases) {
        FakeTime t;
        port::Pacer pacer = t.MakePacer();
        pacer.Restart();
        const uint64_t start = t.now;
        t.now += c.work;
        pacer.Wait(c.percent, c.unthrottled);
        EXPECT_EQ(t.sleeps.empty() ? 0 : t.sleeps[0], c.sleep) << c.name;
        EXPECT_EQ(static_cast<int64_t>(pacer.deadline() - start), c.deadlineShift) << c.name;
    }
}

TEST(Pacer, CatchesUpAfterALatePass) {
    FakeTime t;
    port::Pacer pacer = t.MakePacer();
    pacer.Restart();
    t.now += 16'715'112 + 90'000'000;  // one slow pass
    // The pass is 90 ms late, under the 100 ms limit, so this returns at once and the debt is kept
    // for the passes below.
    pacer.Wait(100);
    int unwaited = 0;
    for (int i = 0; i < 10; ++i) {
        t.now += 1'000'000;  // fast passes
        const size_t before = t.sleeps.size();
        pacer.Wait(100);
        if (t.sleeps.size() == before) ++unwaited;
    }
    // 90 ms behind at 15.7 ms gained per pass: five passes without waiting.
    EXPECT_EQ(unwaited, 5);
    // The sixth fast pass is 4.3 ms early (6 x 15.715 - 90) and sleeps that long; the four after
    // it sleep 15.7 ms each.
    EXPECT_GT(t.sleeps.size(), 0u);
}

TEST(QueueTake, Table) {
    // Paced, the queue fills up to 17,640 bytes, which is 0.1 s of 44,100 pairs of 4 bytes, and a
    // frame that does not fit is cut: 17,640 - 17,001 leaves 639, rounded down to 636.
    // Unthrottled, the limit is 35,280 and nothing is cut: at 35,279 all 2,940 bytes still go in.
    struct Case {
        size_t queued, bytes;
        bool unthrottled;
        size_t take;
    } cases[] = {
        {0, 2'940, false, 2'940},
        {17'640 - 2'940, 2'940, false, 2'940},
        {17'000, 2'940, false, 640},
        {17'001, 2'940, false, 636},  // whole sample pairs only
        {17'640, 2'940, false, 0},
        {30'000, 2'940, false, 0},
        {35'279, 2'940, true, 2'940},
        {35'280, 2'940, true, 0},
        {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port::QueueTake(c.queued, c.bytes, c.unthrottled), c.take) << c.queued << " " << c.unthrottled;
    }
}

// An hour of 320-dot frames (59.7648 frames of sound a second) paced at
// 59.8261 passes a second against a device playing 44,100 pairs a second:
// the queue never holds more than the bound.
TEST(QueueTake, BoundedOverAnHour) {
    const double passRate = 59.8261, frameRate = 59.7648;
    // About 737.9 pairs, which at 59.8261 passes a second make some 45 pairs a second more than
    // the device plays.
    const double pairsPerFrame = 44'100.0 / frameRate;  // what the console makes per frame
    double made = 0, played = 0;
    size_t queued = 0, dropped = 0, maxQueued = 0;
    const long passes = static_cast<long>(passRate * 3600);
    for (long p = 0; p < passes; ++p) {
        const double before = made;
        made += pairsPerFrame;
        // Subtracting the whole parts of the running totals gives 737 or 738 pairs a frame, so
        // fractions carry over and no rounding error builds up over the hour.
        const size_t bytes = (static_cast<size_t>(made) - static_cast<size_t>(before)) * 4;
        const size_t take = port::QueueTake(queued, bytes, false);
        dropped += bytes - take;
        queued += take;
        maxQueued = std::max(maxQueued, queued);
        // The device plays whole pairs at 44,100 a second.
        const double playedBefore = played;
        played += 44'100.0 / passRate;
        const size_t drain = (static_cast<size_t>(played) - static_cast<size_t>(playedBefore)) * 4;
        // The device cannot play more than is queued; without the min the unsigned count would
        // wrap when the queue runs short.
        queued -= std::min(queued, drain);
    }
    EXPECT_LE(maxQueued, port::kPacedQueueBound);
    // Without the bound the queue would have grown by about 163,000 pairs
    // (3.7 s) in an hour; with it, that excess is what is dropped.
    const double excessPairs = (pairsPerFrame * passRate - 44'100.0) * 3600;
    // Surplus still queued at the end was not dropped, so the bound, in pairs of 4 bytes, comes
    // off. The tolerance of two frames, about 1,476 pairs, leaves room for a queue that ends a
    // little below the bound.
    EXPECT_NEAR(dropped / 4.0, excessPairs - port::kPacedQueueBound / 4.0, 2 * pairsPerFrame);
}

TEST(HotKeys, SpeedSlotAndNotes) {
    // "-" three times from 100%, then "=" twice.
    std::vector<int> speeds;
    // The steps are 100, 50 and 25; "-" at 25 stays there.
    int s = 100;
    for (int i = 0; i < 3; ++i) speeds.push_back(s = port::SpeedDown(s));
    for (int i = 0; i < 2; ++i) speeds.push_back(s = port::SpeedUp(s));
    EXPECT_EQ(speeds, (std::vector<int>{50, 25, 25, 50, 100}));
    EXPECT_EQ(port::SpeedUp(50), 100);

    // Slots wrap round: one down from 1 is 9, one up from 9 is 1.
    const std::array<int, 4> slots[] = {{1, -1, 9, 0}, {9, 1, 1, 0}, {5, 1, 6, 0}, {5, -1, 4, 0}, {2, -1, 1, 0}};
    for (const auto& c : slots) EXPECT_EQ(port::SlotAfter(c[0], c[1]), c[2]) << c[0] << " " << c[1];

    EXPECT_EQ(port::IdleNote(true, 50), "PAUSED  F8: A FRAME ON  F4: GO ON");
    EXPECT_EQ(port::IdleNote(false, 50), "SPEED 50%");
    EXPECT_EQ(port::IdleNote(false, 100), "");
    // With the menu open and the game paused, "menu" wins. The note's quotes stay even when it is
    // empty.
    EXPECT_EQ(port::StatusText(true, true, 25, 3, "SPEED 25%"), "menu speed 25 slot 3 note \"SPEED 25%\"");
    EXPECT_EQ(port::StatusText(false, true, 100, 9, ""), "stopped speed 100 slot 9 note \"\"");
    EXPECT_EQ(port::StatusText(false, false, 50, 1, "x"), "running speed 50 slot 1 note \"x\"");
}

// ---- Input over runs of passes ------------------------------------------------

struct FakeMenu : port::MenuSide {
    bool open = false;
    bool picture = true;  // Open finds a picture
    std::string calls;
    bool IsOpen() const override { return open; }
    bool Open() override {
        calls += "open ";
        open = picture;
        return picture;
    }
    void Close() override {
        calls += "close ";
        open = false;
    }
    // Confirm carries out an action that closes the menu.
    bool Press(unsigned bits) override {
        // The bits go in as one decimal number: "press36" is 32 for Backspace and 4 for the pad's
        // Left, both new in the same pass.
        calls += "press" + std::to_string(bits) + " ";
        if (bits & port::kNavConfirm) open = false;
        return !open;
    }
    void ClearMessage() override { calls += "clear "; }
};

// One call of ReadInput: what goes in, then what must come out. Keys and pads list everything
// held, not just what changed, so a key held over two passes stands in both rows.
struct Pass {
    std::vector<SDL_Scancode> keys;
    std::vector<port::PadSnapshot> pads;
    uint16_t word1, word2;
    bool menuOpen;             // after the pass
    const char* calls = "";    // menu calls in the pass
    bool closeBefore = false;  // the menu is closed by Escape before the pass
};

port::PadSnapshot Pad(std::initializer_list<SDL_GamepadButton> buttons,
                      std::initializer_list<std::pair<int, int>> axes = {}) {
    port::PadSnapshot p;
    for (SDL_GamepadButton b : buttons) p.buttons[b] = true;
    for (auto [a, v] : axes) p.axes[a] = static_cast<int16_t>(v);
    return p;
}

// The memory lives for the whole run, since what counts as new or still held depends on the passes
// before. The menu's state carries over too; only its call log starts afresh with each pass.
void RunPasses(const char* name, const std::vector<Pass>& passes, FakeMenu& menu) {
    port::InputMemory memory;
    for (size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        // Set directly and not through Close, so the log stays empty and ReadInput finds the menu
        // already closed.
        if (p.closeBefore) menu.open = false;
        std::array<bool, SDL_SCANCODE_COUNT> keys{};
        for (SDL_Scancode s : p.keys) keys[s] = true;
        menu.calls.clear();
        const port::InputResult r = port::ReadInput(memory, keys.data(), p.pads, menu);
        EXPECT_EQ(r.words[0], p.word1) << name << ", pass " << i;
        EXPECT_EQ(r.words[1], p.word2) << name << ", pass " << i;
        EXPECT_EQ(menu.open, p.menuOpen) << name << ", pass " << i;
        EXPECT_EQ(menu.calls, p.calls) << name << ", pass " << i;
    }
}

// A bit is set while its button is down. The keyboard and the first gamepad share word 1: Z and
// South together give 0x0400 | 0x0100 = 0x0500.
constexpr uint16_t kA = 0x0400, kB = 0x0100, kStart = 0x0800, kRight = 0x8000, kUp = 0x1000, kL = 0x0008;

TEST(ReadInput, RunsOfPasses) {
    // The bindings are a global that the Look test changes, so each test sets them anew and does
    // not depend on the order of tests.
    port::g_bindings = recomp::Bindings(port::BindingTable());
    using enum SDL_Scancode;
    // Pressed together, these two toggle the menu once; holding them does not toggle it again. On
    // gamepad 1 Start is then hidden until released and pressed again, while on gamepad 2 it
    // reaches word 2 in the very pass that closes the menu.
    const auto back = SDL_GAMEPAD_BUTTON_BACK, start = SDL_GAMEPAD_BUTTON_START;
    // A stick or trigger at 16,001 counts as pressed, at 16,000 it does not.
    struct Scenario {
        const char* name;
        bool menuOpen;
        // The way the menu closes matters. After Space (16) closes it, a held Z stays hidden and
        // gives 0x0400 only once released and pressed again; after Escape the held Z counts in the
        // next pass.
        std::vector<Pass> passes;
    } scenarios[] = {
        {"keyboard and two gamepads",
         false,
         {{{SDL_SCANCODE_Z},
           {Pad({SDL_GAMEPAD_BUTTON_SOUTH}), Pad({SDL_GAMEPAD_BUTTON_DPAD_RIGHT})},
           kA | kB,
           kRight,
           false},
          {{},
           {Pad({}, {{SDL_GAMEPAD_AXIS_LEFTX, 20000}, {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16001}}), Pad({}, {{1, -16001}})},
           kRight | kL,
           kUp,
           false},
          {{}, {Pad({}, {{SDL_GAMEPAD_AXIS_LEFTX, 16000}, {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000}})}, 0, 0, false},
          // A third gamepad is not a player.
          {{}, {Pad({}), Pad({}), Pad({SDL_GAMEPAD_BUTTON_SOUTH})}, 0, 0, false}}},
        {"Alt with Enter presses nothing",
         false,
         {{{SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, {}, 0, 0, false},
          {{SDL_SCANCODE_RALT, SDL_SCANCODE_Z}, {Pad({SDL_GAMEPAD_BUTTON_SOUTH})}, kB, 0, false},
          {{SDL_SCANCODE_RETURN}, {}, kStart, 0, false}}},
        {"a button held through a menu action waits for a new press",
         true,
         {{{SDL_SCANCODE_Z}, {}, 0, 0, true, "clear "},
          {{SDL_SCANCODE_Z, SDL_SCANCODE_SPACE}, {}, 0, 0, false, "press16 "},
          {{SDL_SCANCODE_Z}, {}, 0, 0, false},
          {{}, {}, 0, 0, false},
          {{SDL_SCANCODE_Z}, {}, kA, 0, false}}},
        {"a button held while Escape closes reaches the game at once",
         true,
         {{{SDL_SCANCODE_Z}, {}, 0, 0, true, "clear "}, {{SDL_SCANCODE_Z}, {}, kA, 0, false, "", true}}},
        {"menu navigation takes only new bits",
         true,
         {{{SDL_SCANCODE_DOWN}, {}, 0, 0, true, "press2 "},
          {{SDL_SCANCODE_DOWN}, {}, 0, 0, true},
          {{SDL_SCANCODE_DOWN, SDL_SCANCODE_BACKSPACE}, {Pad({SDL_GAMEPAD_BUTTON_DPAD_LEFT})}, 0, 0, true, "press36 "},
          // East is held back, but Backspace was held already: nothing new;
          // East's own Saturn button (C) is new, so the message goes.
          {{}, {Pad({SDL_GAMEPAD_BUTTON_EAST})}, 0, 0, true, "clear "},
          {{}, {}, 0, 0, true},
          {{}, {Pad({SDL_GAMEPAD_BUTTON_EAST})}, 0, 0, true, "press32 "}}},
        {"Back and Start open, then close the menu",
         false,
         {{{}, {Pad({back, start})}, 0, 0, true, "open clear "},
          {{}, {Pad({back, start})}, 0, 0, true},
          {{}, {Pad({})}, 0, 0, true},
          {{}, {Pad({back, start})}, 0, 0, false, "close "},
          // Start still held after the close: hidden until pressed again.
          {{}, {Pad({start})}, 0, 0, false},
          {{}, {Pad({})}, 0, 0, false},
          {{}, {Pad({start})}, kStart, 0, false}}},
        {"Back and Start without a picture leave the menu closed",
         false,
         {{{SDL_SCANCODE_Z}, {Pad({back, start})}, 0, 0, false, "open "}, {{}, {}, 0, 0, false}}},
        {"player 2's Back and Start close the menu; player 2 plays on",
         true,
         {{{}, {Pad({}), Pad({back, start})}, 0, kStart, false, "close "},
          {{}, {Pad({}), Pad({start})}, 0, kStart, false}}},
    };
    for (Scenario& s : scenarios) {
        FakeMenu menu;
        menu.open = s.menuOpen;
        // The name itself switches the picture off, so a renamed scenario must keep these words;
        // otherwise Open succeeds and the menu expected to stay closed is open.
        if (std::string(s.name).find("without a picture") != std::string::npos) menu.picture = false;
        RunPasses(s.name, s.passes, menu);
    }
}

TEST(ReadInput, BackToggledByItsEventDoesNotToggleAgain) {
    port::g_bindings = recomp::Bindings(port::BindingTable());
    FakeMenu menu;
    port::InputMemory memory;
    std::array<bool, SDL_SCANCODE_COUNT> keys{};
    // The Back press event opened the menu and set backToggled; Start joins.
    menu.open = true;
    // Without the flag the two buttons would toggle: in the scenarios above, a fresh press of Back
    // and Start closes an open menu and logs "close ".
    memory.backToggled = true;
    const port::PadSnapshot combo[] = {Pad({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_START})};
    port::ReadInput(memory, keys.data(), combo, menu);
    EXPECT_TRUE(menu.open);
    EXPECT_EQ(menu.calls, "clear ");  // no toggle; Start is a new button
    EXPECT_TRUE(memory.backToggled);
    // Back released: the flag goes.
    const port::PadSnapshot none[] = {Pad({})};
    port::ReadInput(memory, keys.data(), none, menu);
    EXPECT_FALSE(memory.backToggled);
}

TEST(ReadInput, Look) {
    port::g_bindings = recomp::Bindings(port::BindingTable());
    // Keys and the right sticks (axes 2 and 3) of both gamepads add up and are clamped to -1..1,
    // so 1 + 1 stays 1. A stick at 6,000 gives 0, but 16,384 gives the full 16384 / 32767, about
    // 0.5: the dead zone is not subtracted beyond its edge.
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> keys;
        std::vector<port::PadSnapshot> pads;
        bool bindLookKeys;
        float x, y, z;
    } cases[] = {
        {"keys", {SDL_SCANCODE_L, SDL_SCANCODE_I, SDL_SCANCODE_O}, {}, false, 1, -1, -1},
        {"both keys cancel", {SDL_SCANCODE_L, SDL_SCANCODE_J, SDL_SCANCODE_U}, {}, false, 0, 0, 1},
        {"two sticks fully right make 1", {}, {Pad({}, {{2, 32767}}), Pad({}, {{2, 32767}})}, false, 1, 0, 0},
        {"key and stick clamp", {SDL_SCANCODE_K}, {Pad({}, {{3, 32767}})}, false, 0, 1, 0},
        {"dead zone", {}, {Pad({}, {{2, 6000}, {3, -6000}})}, false, 0, 0, 0},
        {"half right", {}, {Pad({}, {{2, 16384}})}, false, 16384 / 32767.0f, 0, 0},
        {"bound look keys are buttons", {SDL_SCANCODE_L, SDL_SCANCODE_U}, {Pad({}, {{3, -32767}})}, true, 0, -1, 0},
    };
    for (const Case& c : cases) {
        port::g_bindings = recomp::Bindings(port::BindingTable());
        // Bound to game buttons, L and U no longer turn the look, so only the stick's -32767 is
        // left: y is -1, x and z are 0.
        if (c.bindLookKeys) {
            port::g_bindings.keys[1][5] = SDL_SCANCODE_L;
            port::g_bindings.keys[0][6] = SDL_SCANCODE_U;
        }
        FakeMenu menu;
        port::InputMemory memory;
        std::array<bool, SDL_SCANCODE_COUNT> keys{};
        for (SDL_Scancode s : c.keys) keys[s] = true;
        const port::InputResult r = port::ReadInput(memory, keys.data(), c.pads, menu);
        EXPECT_FLOAT_EQ(r.look[0], c.x) << c.name;
        EXPECT_FLOAT_EQ(r.look[1], c.y) << c.name;
        EXPECT_FLOAT_EQ(r.look[2], c.z) << c.name;
    }
    // With the menu open the look is still.
    port::g_bindings = recomp::Bindings(port::BindingTable());
    // With the bindings set anew, L is a look key again and would give x = 1 as in the first case,
    // so the 0 comes from the open menu.
    FakeMenu menu;
    menu.open = true;
    port::InputMemory memory;
    std::array<bool, SDL_SCANCODE_COUNT> keys{};
    keys[SDL_SCANCODE_L] = true;
    const port::InputResult r = port::ReadInput(memory, keys.data(), {}, menu);
    EXPECT_EQ(r.look[0], 0.0f);
}

}  // namespace
