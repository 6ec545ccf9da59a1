// An input movie: from a frame on, the two pads hold these words.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "machine/types.h"

namespace port {

struct Movie {
    static constexpr const char* kHeader = "# morvane input movie: frame pad1 pad2 (pressed bits, hex)\n";

    std::map<morvane::u64, std::pair<morvane::u16, morvane::u16>> entries;

    // Adds the file's entries (a frame already present is replaced). False
    // only when the file cannot be opened. Lines are read whole, however long.
    bool Load(const std::string& path);
    // Writes the whole movie, whole or not at all; false (the reason in
    // `error` when given) when it cannot be written.
    bool Save(const std::string& path, std::string* error = nullptr) const;
};

}  // namespace port
