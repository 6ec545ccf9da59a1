// The press script: a small player of keys, gamepad buttons, mouse moves and
// text that drives the launcher frame by frame. Pure: a drawn frame goes in,
// the steps to carry out come out; the frame loop turns them into SDL events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct Press {
    enum Kind { Key, Pad, Page, MouseDown, MouseUp, MouseMove, Text } kind;
    bool down = false;   // Key and Pad: pressed (true) or released
    int code = 0;        // Key: SDL scancode; Pad: SDL gamepad button; Page: digit
    bool ctrl = false;   // Key: with the left Ctrl modifier
    float x = 0, y = 0;  // mouse position
    char text = 0;       // Text: the character
};

class Presser {
  public:
    explicit Presser(std::string script) : script_(std::move(script)) {}

    // True while the script has characters left.
    bool playing() const { return pos_ < script_.size(); }
    int counter() const { return counter_; }
    // Whether the script holds any gamepad letter ("UDLRAB[]").
    bool wants_gamepad() const;

    // One drawn frame, before the App draws it: the steps of this frame.
    // `ready`: the App takes keys now; a step on a frame that is not ready is
    // skipped. Advances the counter.
    std::vector<Press> step(bool ready);

    // A character's one-character text, living as long as the program.
    static const char* type(char c);

  private:
    std::string script_;
    size_t pos_ = 0;
    int counter_ = 0;
    bool quoted_ = false;
    float mouse_x_ = 0, mouse_y_ = 0;
};

}  // namespace launcher
