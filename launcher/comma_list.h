// Lists kept in launcher.ini as one text cut at commas.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The text cut at every comma; empty pieces are pieces too.
inline std::vector<std::string> comma_pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

}  // namespace launcher
