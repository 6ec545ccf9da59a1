#include "port/movie.h"

#include <cstdio>

#include "common/file_write.h"

namespace port {

bool Movie::Load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        unsigned long long frame = 0;
        unsigned a = 0, b = 0;
        if (std::sscanf(line, "%llu %x %x", &frame, &a, &b) < 2) continue;
        entries[frame] = {static_cast<morvane::u16>(a), static_cast<morvane::u16>(b)};
    }
    std::fclose(f);
    return true;
}

bool Movie::Save(const std::string& path) const {
    std::string text = "# morvane input movie: frame pad1 pad2 (pressed bits, hex)\n";
    char line[64];
    for (const auto& [frame, pads] : entries) {
        std::snprintf(line, sizeof line, "%llu %04x %04x\n", static_cast<unsigned long long>(frame), pads.first,
                      pads.second);
        text += line;
    }
    return recomp::WriteWholeFile(path, text).ok;
}

}  // namespace port
