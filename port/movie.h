// An input movie: from a frame on, the two pads hold these words.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "machine/types.h"

namespace port {

struct Movie {
    std::map<morvane::u64, std::pair<morvane::u16, morvane::u16>> entries;

    // Adds the file's entries (a frame already present is replaced). False
    // only when the file cannot be opened.
    bool Load(const std::string& path);
    // Writes the whole movie; false when it cannot be written.
    bool Save(const std::string& path) const;
};

}  // namespace port
