/*
 * Plays a script at eight drawn frames a command, returning the steps for the caller to carry out.
 * The frame counter picks the phase: a key or button goes down at phase 0 and up at phase 4, and
 * phase 7 moves on in the script. Quote state and mouse position persist between calls, so step
 * has to be called once per drawn frame.
 */
#include "launcher/presser.h"

#include <SDL3/SDL.h>

#include <cstdio>

namespace launcher {

bool Presser::wants_gamepad() const {
    return script_.find_first_of("UDLRAB[]") != std::string::npos;
}

const char* Presser::type(char c) {
    // One slot per byte value keeps earlier pointers valid, and the unsigned index keeps bytes
    // above 127 from going negative.
    static char table[256][2];
    unsigned char u = static_cast<unsigned char>(c);
    table[u][0] = c;
    table[u][1] = 0;
    return table[u];
}

std::vector<Press> Presser::step(bool ready) {
    std::vector<Press> out;
    if (!playing()) return out;
    const int frame = counter_++;
    // The counter has already moved on, so a frame that is not ready uses up its phase.
    if (frame < 10 || !ready) return out;
    // Frame 10 is phase 0 of the first character, 14 its phase 4, and 18 starts the next.
    const int phase = (frame - 10) % 8;
    const char c = script_[pos_];
    if (phase == 0 && c == '"') {
        quoted_ = !quoted_;
    } else if (phase == 0 && quoted_) {
        Press p{Press::Text};
        p.text = c;
        out.push_back(p);
    } else if (!quoted_ && (phase == 0 || phase == 4)) {
        const bool down = phase == 0;
        auto key = [&](int code, bool ctrl = false) {
            Press p{Press::Key};
            p.down = down;
            p.code = code;
            p.ctrl = ctrl;
            out.push_back(p);
        };
        auto pad = [&](int button) {
            Press p{Press::Pad};
            p.down = down;
            p.code = button;
            out.push_back(p);
        };
        switch (c) {
            case 'u': key(SDL_SCANCODE_UP); break;
            case 'd': key(SDL_SCANCODE_DOWN); break;
            case 'l': key(SDL_SCANCODE_LEFT); break;
            case 'r': key(SDL_SCANCODE_RIGHT); break;
            case 'e': key(SDL_SCANCODE_RETURN); break;
            case 's': key(SDL_SCANCODE_SPACE); break;
            case 'x': key(SDL_SCANCODE_ESCAPE); break;
            case 'f': key(SDL_SCANCODE_F, true); break;
            case 'U': pad(SDL_GAMEPAD_BUTTON_DPAD_UP); break;
            case 'D': pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN); break;
            case 'L': pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT); break;
            case 'R': pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT); break;
            case 'A': pad(SDL_GAMEPAD_BUTTON_SOUTH); break;
            case 'B': pad(SDL_GAMEPAD_BUTTON_EAST); break;
            case '[': pad(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER); break;
            case ']': pad(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER); break;
            default:
                // These act once, so phase 4 sends nothing.
                if (!down) break;
                if (c >= '0' && c <= '9') {
                    Press p{Press::Page};
                    p.code = c - '0';
                    out.push_back(p);
                } else if (c == '(' || c == ')') {
                    Press p{c == '(' ? Press::MouseDown : Press::MouseUp};
                    p.x = mouse_x_;
                    p.y = mouse_y_;
                    out.push_back(p);
                } else if (c == '@') {
                    float x, y;
                    // Coordinates that do not parse send nothing and keep the old position.
                    if (std::sscanf(script_.c_str() + pos_ + 1, "%f,%f", &x, &y) == 2) {
                        mouse_x_ = x;
                        mouse_y_ = y;
                        Press p{Press::MouseMove};
                        p.x = x;
                        p.y = y;
                        out.push_back(p);
                    }
                }
                break;
        }
    }
    if (phase == 7) {
        if (c == '@' && !quoted_) {
            // Skips the coordinates too: after "@12,34;" comes the character past the semicolon,
            // and without a semicolon the script ends.
            size_t semi = script_.find(';', pos_);
            pos_ = semi == std::string::npos ? script_.size() : semi + 1;
        } else {
            ++pos_;
        }
        // Marks a finished script; later calls return early and leave it, while an empty script
        // stays at 0.
        if (!playing()) counter_ = -1;
    }
    return out;
}

}  // namespace launcher
