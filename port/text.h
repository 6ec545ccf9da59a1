// The built-in bitmap font and the two text rules the menu and the HUD share:
// drawing one line of text into a picture and breaking a text into lines.
//
// Pictures are arrays of 32-bit pixels (red in bits 0-7, green 8-15, blue
// 16-23, alpha 24-31), row after row from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::text {

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr uint32_t Value() const { return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24; }
    static constexpr Color FromValue(uint32_t v) {
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)};
    }
};

// 96 glyphs for the codes 32 to 127, five column bytes each, left to right;
// bit 0 is the top row, bit 7 the bottom (descenders only).
extern const uint8_t kFont[480];

// Draws `text` on one line with its top left corner at (x, y), each font
// pixel k by k picture pixels, replacing the pixels it covers with `colour`.
// Bytes outside 32..126 draw as "?". Clipped at the picture's edges only;
// a null picture, a side below 1, or NaN coordinates draw nothing out of it.
void DrawLine(uint32_t* pixels, int width, int height, float x, float y, float k, std::string_view text, Color colour);

// Breaks `text` into lines of at most n characters at spaces (a word longer
// than n is cut). Spaces at the very start stay; the spaces at a break go.
// An empty text has no lines; an n of 0 counts as 1.
std::vector<std::string> WrapLines(std::string_view text, size_t n);

// A float position or size as a whole number toward zero, held to lo..hi;
// NaN counts as 0. Every float that becomes a pixel bound goes through it.
inline int ClampToInt(float v, int lo, int hi) {
    if (!(v == v)) v = 0;
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    int i = static_cast<int>(v);
    return i < lo ? lo : i > hi ? hi : i;
}

}  // namespace recomp::text
