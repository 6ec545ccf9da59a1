// Reading an X window dump (XWD, file version 7) in the Z-pixmap form with 24
// or 32 bits per pixel, as Xvfb's -fbdir screen file and xwd write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::xwd {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // red in bits 0-7, green 8-15, blue 16-23, alpha 0xFF
};

// False with `error` set when the bytes are not such a dump or are cut short.
bool Decode(const std::vector<uint8_t>& bytes, Picture& out, std::string& error);

}  // namespace morvane::xwd
