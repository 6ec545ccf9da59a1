/*
 * Works out what the window loop should do from plain values: it calls no SDL function and takes
 * only SDL's scancode and gamepad constants. Script parsing, the queue bound and the speed and
 * slot arithmetic keep nothing between calls, while Pacer carries a deadline and ReadInput an
 * InputMemory from pass to pass. ReadInput merges keyboard and gamepads into pad words first, then
 * handles the menu combination, then navigation, and last decides what the game gets, because the
 * earlier stages can open or close the menu.
 */
#include "port/frontend_sdl_logic.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "port/bindings.h"

namespace port {

// ---- Scripted steps ---------------------------------------------------------

std::vector<TestStep> ParseSteps(const char* text) {
    std::vector<TestStep> steps;
    if (!text) return steps;
    const std::string all(text);
    size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. Empty text gives one empty item,
    // skipped for want of a colon.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        start = end + 1;
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        const std::string number = item.substr(0, colon);
        steps.push_back({std::strtoull(number.c_str(), nullptr, 10), item.substr(colon + 1)});
    }
    return steps;
}

const KeyName kKeys[15] = {
    {"ESC", 41}, {"MINUS", 45}, {"EQUALS", 46}, {"F1", 58}, {"F2", 59},  {"F3", 60},  {"F4", 61},  {"F5", 62},
    {"F6", 63},  {"F7", 64},    {"F8", 65},     {"F9", 66}, {"F10", 67}, {"F11", 68}, {"F12", 69},
};

int StepKey(const std::string& action) {
    for (const KeyName& k : kKeys) {
        if (action == k.name) return k.scancode;
    }
    return 0;
}

// ---- Pacing -------------------------------------------------------------------

Pacer::Pacer(Clock clock, Sleep sleep) : clock_(std::move(clock)), sleep_(std::move(sleep)) {}

uint64_t Pacer::Period(int percent) {
    // 100 / 59.8261 s in nanoseconds, times 100 for the percent.
    constexpr double kPeriodTimesPercent = 1'671'511'263.4786491;
    // At 100 percent this gives 16,715,112 ns, at 50 percent 33,430,225. A percent below 1 counts
    // as 1, so there is no division by zero.
    return static_cast<uint64_t>(kPeriodTimesPercent / std::max(percent, 1));
}

void Pacer::Restart() {
    deadline_ = clock_();
}

void Pacer::Wait(int percent, bool unthrottled) {
    if (unthrottled) return;
    // Counting from the old deadline, not from now, makes up small delays: a pass that ends 5 ms
    // late does not sleep, and the next one sleeps 5 ms less.
    deadline_ += Period(percent);
    const uint64_t now = clock_();
    if (now < deadline_) {
        sleep_(deadline_ - now);
    } else if (now - deadline_ > kLateLimit) {
        // Drops the debt; otherwise a long stall would be followed by a run of passes without any
        // sleep.
        deadline_ = now;
    }
}

// ---- Sound queue --------------------------------------------------------------

size_t QueueTake(size_t queued, size_t bytes, bool unthrottled) {
    if (unthrottled) return queued < kUnthrottledQueueBound ? bytes : 0;
    // Has to come before the subtraction below, which would wrap round in unsigned arithmetic.
    if (queued >= kPacedQueueBound) return 0;
    // Rounded down to whole 4-byte sample pairs, so that left and right stay in step. With 17,000
    // bytes queued there is room for 640.
    const size_t room = (kPacedQueueBound - queued) / 4 * 4;
    return std::min(bytes, room);
}

// ---- Hot keys and the log -----------------------------------------------------

int SpeedDown(int percent) {
    return percent == 100 ? 50 : 25;
}

int SpeedUp(int percent) {
    return percent == 25 ? 50 : 100;
}

int SlotAfter(int slot, int step) {
    // The second "+ 9) % 9" is for negative remainders: slot 1 with step -1 gives -1, then 8, then
    // slot 9.
    return ((slot - 1 + step) % 9 + 9) % 9 + 1;
}

std::string SpeedNote(int percent) {
    return "SPEED " + std::to_string(percent) + "%";
}

const char* const kPausedNote = "PAUSED  F8: A FRAME ON  F4: GO ON";

std::string IdleNote(bool paused, int percent) {
    if (paused) return kPausedNote;
    if (percent != 100) return SpeedNote(percent);
    return {};
}

std::string StatusText(bool menuOpen, bool paused, int percent, int slot, const std::string& note) {
    const char* state = menuOpen ? "menu" : paused ? "stopped" : "running";
    return std::string(state) + " speed " + std::to_string(percent) + " slot " + std::to_string(slot) + " note \"" +
           note + "\"";
}

// ---- One pass's input ---------------------------------------------------------

namespace {

constexpr int kStickPress = 16'000;

// Rows 0 to 12 are single actions; row 13 is the first entry of Combos(), whose whole mask is
// pressed at once.
uint16_t RowBit(int row) {
    return row < 13 ? static_cast<uint16_t>(kBoundActions[row].bit) : Combos()[row - 13].mask;
}

// Values inside the dead zone become 0 and the others are not rescaled: 6,000 gives 0, 8,000 about
// 0.24. -32768 comes out just below -1, which the caller's clamp corrects.
float StickLook(int16_t value) {
    const float v = value / 32767.0f;
    return std::abs(v) < 0.2f ? 0.0f : v;
}

float KeyLook(const bool* keys, int plus, int minus) {
    const bool p = keys[plus] && !KeyBound(plus);
    const bool m = keys[minus] && !KeyBound(minus);
    return static_cast<float>(p) - static_cast<float>(m);
}

}  // namespace

uint16_t ReadGamepad(const PadSnapshot& pad, int column) {
    const int count = BindingTable().count;
    uint16_t word = 0;
    for (int r = 0; r < count; ++r) {
        const recomp::PadInput in = g_bindings.pads[column][r];
        const bool button = in.button >= 0 && in.button < PadSnapshot::kButtons && pad.buttons[in.button];
        // Only the positive direction of an axis counts for a binding. The range checks also make
        // a negative index mean "not bound".
        const bool axis = in.axis >= 0 && in.axis < PadSnapshot::kAxes && pad.axes[in.axis] > kStickPress;
        if (button || axis) word |= RowBit(r);
    }
    const int16_t x = pad.axes[SDL_GAMEPAD_AXIS_LEFTX];
    const int16_t y = pad.axes[SDL_GAMEPAD_AXIS_LEFTY];
    // The left stick presses the directions whatever the bindings say. SDL's y axis grows
    // downward, so a negative y is up.
    if (x < -kStickPress) word |= 0x4000;
    if (x > kStickPress) word |= 0x8000;
    if (y < -kStickPress) word |= 0x1000;
    if (y > kStickPress) word |= 0x2000;
    return word;
}

InputResult ReadInput(InputMemory& memory, const bool* keys, std::span<const PadSnapshot> pads, MenuSide& menu) {
    InputResult result;
    // Keyboard, then the first two gamepads.
    const bool alt = keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT];
    uint16_t words[2] = {0, 0};
    // With Alt held the keyboard presses no pad buttons, so Alt key combinations do not reach the
    // game; gamepads still count.
    if (!alt) {
        words[0] = static_cast<uint16_t>(ReadKeyboard(keys, 0));
        words[1] = static_cast<uint16_t>(ReadKeyboard(keys, 1));
    }
    for (size_t i = 0; i < pads.size() && i < 2; ++i) words[i] |= ReadGamepad(pads[i], static_cast<int>(i));

    // Back and Start together on any gamepad open or close the menu.
    bool anyBack = false, combo = false;
    for (const PadSnapshot& pad : pads) {
        const bool back = pad.buttons[SDL_GAMEPAD_BUTTON_BACK];
        anyBack = anyBack || back;
        combo = combo || (back && pad.buttons[SDL_GAMEPAD_BUTTON_START]);
    }
    // Acts once per press of the combination, since comboHeld stays set until it is let go, even
    // when Open fails. While backToggled is set the press changes nothing in the menu; that flag
    // lasts until no gamepad holds Back.
    if (combo && !memory.comboHeld) {
        if (memory.backToggled) {
            memory.backToggled = anyBack;
        } else if (menu.IsOpen()) {
            menu.Close();
        } else if (menu.Open()) {
            memory.backToggled = false;
        }
        // What player 1 holds now is kept from the game until it is released.
        memory.heldMask = words[0];
        memory.comboHeld = true;
    } else {
        memory.backToggled = memory.backToggled && anyBack;
        memory.comboHeld = combo;
    }

    // Menu navigation.
    unsigned nav = 0;
    const uint16_t w = words[0];
    if ((w & 0x1000) || keys[SDL_SCANCODE_UP]) nav |= kNavUp;
    if ((w & 0x2000) || keys[SDL_SCANCODE_DOWN]) nav |= kNavDown;
    if ((w & 0x4000) || keys[SDL_SCANCODE_LEFT]) nav |= kNavLeft;
    if ((w & 0x8000) || keys[SDL_SCANCODE_RIGHT]) nav |= kNavRight;
    if (keys[SDL_SCANCODE_SPACE] || (keys[SDL_SCANCODE_RETURN] && !alt)) nav |= kNavConfirm;
    if (keys[SDL_SCANCODE_BACKSPACE]) nav |= kNavBack;
    for (const PadSnapshot& pad : pads) {
        if (pad.buttons[SDL_GAMEPAD_BUTTON_DPAD_UP]) nav |= kNavUp;
        if (pad.buttons[SDL_GAMEPAD_BUTTON_DPAD_DOWN]) nav |= kNavDown;
        if (pad.buttons[SDL_GAMEPAD_BUTTON_DPAD_LEFT]) nav |= kNavLeft;
        if (pad.buttons[SDL_GAMEPAD_BUTTON_DPAD_RIGHT]) nav |= kNavRight;
        if (pad.buttons[SDL_GAMEPAD_BUTTON_SOUTH]) nav |= kNavConfirm;
        if (pad.buttons[SDL_GAMEPAD_BUTTON_EAST]) nav |= kNavBack;
    }

    bool closedByAction = false;
    if (menu.IsOpen()) {
        // Only bits that were up in the last pass count, so a held direction does not repeat.
        // While Back and Start are held together, no navigation reaches the menu.
        const unsigned fresh = combo ? 0u : nav & ~memory.navPrevious;
        if (fresh != 0) {
            if (menu.Press(fresh)) {
                memory.heldMask = words[0];
                closedByAction = true;
            }
        } else if ((words[0] & ~memory.padPrevious) != 0) {
            menu.ClearMessage();
        }
    }

    // Asked again because Press may have closed the menu. While it is open, the result stays all
    // zero.
    if (menu.IsOpen()) {
        memory.heldMask = 0;
    } else {
        // Look keys act only while no Saturn button is bound to them.
        float x = KeyLook(keys, SDL_SCANCODE_L, SDL_SCANCODE_J);
        float y = KeyLook(keys, SDL_SCANCODE_K, SDL_SCANCODE_I);
        const float z = KeyLook(keys, SDL_SCANCODE_U, SDL_SCANCODE_O);
        for (const PadSnapshot& pad : pads) {
            // Clamped after each gamepad, so keys and several sticks together cannot go beyond
            // full deflection.
            x = std::clamp(x + StickLook(pad.axes[SDL_GAMEPAD_AXIS_RIGHTX]), -1.0f, 1.0f);
            y = std::clamp(y + StickLook(pad.axes[SDL_GAMEPAD_AXIS_RIGHTY]), -1.0f, 1.0f);
        }
        // A bit leaves the mask once its button is up: with 0x1000 held over from the menu the
        // game sees 0, and after a release the next press gets through.
        memory.heldMask &= words[0];
        // In the pass where a menu action closed the menu, neither player's buttons reach the
        // game; look values still do.
        if (!closedByAction) {
            result.words[0] = words[0] & ~memory.heldMask;
            result.words[1] = words[1];
        }
        result.look[0] = x;
        result.look[1] = y;
        result.look[2] = z;
    }
    // Kept up to date with the menu closed too, so a key already held when the menu opens is not a
    // fresh press.
    memory.navPrevious = nav;
    memory.padPrevious = words[0];
    return result;
}

}  // namespace port
