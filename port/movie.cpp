/*
 * Keeps input movies as text, one entry per line, the frame in decimal and the two pad words in
 * hex, in a form that Save writes and Load reads back.
 */
#include "port/movie.h"

#include <cstdio>
#include <cstdlib>

#include "common/file_read.h"
#include "common/file_write.h"

namespace port {

bool Movie::Load(const std::string& path) {
    std::string why;
    std::FILE* f = recomp::OpenRegularFile(path, why);
    if (!f) return false;
    char* line = nullptr;
    size_t capacity = 0;
    // getline reads the whole line, so the tail of a long comment is never
    // taken for an entry.
    while (::getline(&line, &capacity, f) >= 0) {
        if (line[0] == '#') continue;
        unsigned long long frame = 0;
        unsigned a = 0, b = 0;
        // One pad word is enough: "120 8" gives frame 120 the pair 8 and 0. Blank and unreadable
        // lines are passed over.
        if (std::sscanf(line, "%llu %x %x", &frame, &a, &b) < 2) continue;
        entries[frame] = {static_cast<morvane::u16>(a), static_cast<morvane::u16>(b)};
    }
    std::free(line);
    std::fclose(f);
    return true;
}

bool Movie::Save(const std::string& path, std::string* error) const {
    std::string text = kHeader;
    // The longest line has 20 digits, two words of 4, two blanks and a newline: 31 characters, so
    // it is never cut.
    char line[64];
    for (const auto& [frame, pads] : entries) {
        std::snprintf(line, sizeof line, "%llu %04x %04x\n", static_cast<unsigned long long>(frame), pads.first,
                      pads.second);
        text += line;
    }
    const recomp::WriteResult written = recomp::WriteWholeFile(path, text);
    if (!written && error) *error = written.error;
    return written.ok;
}

}  // namespace port
