// The window loop's decisions that need no window: the scripted test steps,
// frame pacing, the bound on queued sound, the window log's status line, the
// hot keys' speed and slot arithmetic, and the reading of one pass's input
// (keyboard state and gamepad snapshots in; pad words, menu presses and look
// out). The SDL loop in frontend_sdl.cpp feeds them and carries them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace port {

// ---- Scripted steps (MORVANE_WINDOW_KEYS) ---------------------------------

struct TestStep {
    uint64_t pass = 0;
    std::string action;
    bool operator==(const TestStep&) const = default;
};

// "3:ESC,5:ESC,10:QUIT": items split at ","; an item without ":" is skipped;
// the pass number is read as strtoull reads it; nothing is trimmed.
std::vector<TestStep> ParseSteps(const char* text);

struct KeyName {
    const char* name;
    int scancode;
};
// The key names a step may push as a key press.
extern const KeyName kKeys[15];
// The scancode a step's action names, or 0.
int StepKey(const std::string& action);

// ---- Pacing -----------------------------------------------------------------

// Waits out each frame period on an injected clock (nanoseconds) and sleep.
class Pacer {
  public:
    using Clock = std::function<uint64_t()>;
    using Sleep = std::function<void(uint64_t ns)>;

    static constexpr uint64_t kLateLimit = 100'000'000;  // later than this: start again from now

    Pacer(Clock clock, Sleep sleep);
    // Frame period at a speed in percent, truncated to whole nanoseconds.
    static uint64_t Period(int percent);
    // The deadline starts again from the present time.
    void Restart();
    // Ends one pass: the deadline moves one period on; the pacer sleeps
    // until it, or restarts it when more than kLateLimit late. Unthrottled
    // passes neither wait nor move the deadline.
    void Wait(int percent, bool unthrottled = false);
    uint64_t deadline() const { return deadline_; }

  private:
    Clock clock_;
    Sleep sleep_;
    uint64_t deadline_ = 0;
};

// ---- Sound queue ------------------------------------------------------------

// Bytes of queued S16 stereo sound a pass may add to, at 100% speed: paced
// runs keep at most 0.1 s waiting (the console's 320-dot frame rate is a
// little below the pacing's, so the queue would grow without end);
// unthrottled runs 0.2 s.
constexpr size_t kPacedQueueBound = 17'640;
constexpr size_t kUnthrottledQueueBound = 35'280;

// How many of a pass's `bytes` (whole sample pairs) go into a stream that
// holds `queued` bytes. Paced: up to the bound. Unthrottled: all of them
// while less than the bound is waiting, else none.
size_t QueueTake(size_t queued, size_t bytes, bool unthrottled);

// ---- Hot keys and the log ----------------------------------------------------

int SpeedDown(int percent);         // "-": 100 -> 50, else 25
int SpeedUp(int percent);           // "=": 25 -> 50, else 100
int SlotAfter(int slot, int step);  // F6 / F7: 1..9, wrapping
std::string SpeedNote(int percent);
extern const char* const kPausedNote;
// The note shown when no timed note runs.
std::string IdleNote(bool paused, int percent);
// "menu speed 100 slot 1 note \"\"".
std::string StatusText(bool menuOpen, bool paused, int percent, int slot, const std::string& note);

// ---- One pass's input --------------------------------------------------------

// One open gamepad as read this pass.
struct PadSnapshot {
    static constexpr int kButtons = 26;  // SDL_GAMEPAD_BUTTON_COUNT
    static constexpr int kAxes = 6;      // SDL_GAMEPAD_AXIS_COUNT
    bool buttons[kButtons] = {};
    int16_t axes[kAxes] = {};
};

// What the input reading remembers from pass to pass.
struct InputMemory {
    unsigned navPrevious = 0;
    uint16_t padPrevious = 0;
    uint16_t heldMask = 0;
    bool comboHeld = false;
    bool backToggled = false;
};

// The menu as the input reading drives it.
class MenuSide {
  public:
    virtual ~MenuSide() = default;
    virtual bool IsOpen() const = 0;
    // Opens the menu over the current picture; false when there is none.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Hands newly pressed navigation bits to the menu and carries out its
    // action; true when that closed the menu.
    virtual bool Press(unsigned bits) = 0;
    virtual void ClearMessage() = 0;
};

struct InputResult {
    uint16_t words[2] = {};  // the pad words the game gets
    float look[3] = {};
};

// Navigation bits handed to the menu.
enum : unsigned {
    kNavUp = 0x01,
    kNavDown = 0x02,
    kNavLeft = 0x04,
    kNavRight = 0x08,
    kNavConfirm = 0x10,
    kNavBack = 0x20
};

// The pad word one gamepad presses for a player column of g_bindings.
uint16_t ReadGamepad(const PadSnapshot& pad, int column);
// One pass: `keys` is the keyboard state by scancode, `pads` every open
// gamepad in opening order (the first two are players 1 and 2).
InputResult ReadInput(InputMemory& memory, const bool* keys, std::span<const PadSnapshot> pads, MenuSide& menu);

}  // namespace port
