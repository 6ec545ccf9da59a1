// The update manifest ("recomp-update 1" and "2") and the path rule that keeps
// every path it names inside the install root.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "launcher/update.h"

namespace launcher {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// Reads whitespace-separated fields from one line, then its rest.
struct Fields {
    // A view into the caller's text, as are the tokens cut from it, so what must outlive that text
    // is copied into a string.
    std::string_view line;
    size_t pos = 0;

    void skip() {
        while (pos < line.size() && is_space(line[pos])) ++pos;
    }
    bool token(std::string_view& out) {
        skip();
        const size_t start = pos;
        while (pos < line.size() && !is_space(line[pos])) ++pos;
        out = line.substr(start, pos - start);
        return !out.empty();
    }
    // Digits only: no sign, and nothing beyond 64 bits.
    bool number(uint64_t& out) {
        std::string_view t;
        if (!token(t)) return false;
        out = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            const unsigned digit = unsigned(c - '0');
            // Tests before multiplying, so out never wraps. With out at 1844674407370955161 a next
            // digit of 5 still fits and gives the largest 64-bit value, while 6 is refused.
            if (out > (UINT64_MAX - digit) / 10) return false;
            out = out * 10 + digit;
        }
        return true;
    }
    // Only leading whitespace is dropped, so a path with spaces inside it, such as "data/my
    // file.bin", survives whole as the last field.
    std::string rest() {
        skip();
        return std::string(line.substr(pos));
    }
};

bool is_sha256(std::string_view t) {
    if (t.size() != 64) return false;
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool starts_with(std::string_view line, std::string_view word) {
    // substr clamps to the line's length, so a line shorter than the word simply compares unequal.
    return line.substr(0, word.size()) == word;
}

// A single path segment that names no entry of the staging folder itself.
bool good_name(const std::string& name) {
    return safe_path(name) && name.find('/') == std::string::npos;
}

}  // namespace

bool safe_path(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    // Read as unsigned, so the bytes of UTF-8 names, 0x80 and up, do not count as negative and
    // fall below 0x20. Backslash and colon are refused because Windows gives them meaning in
    // paths.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    }
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view segment =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Whole segments are compared: "a/../b" and "a//b" fail, while a name that merely contains
        // dots, such as "a..b", passes.
        if (segment.empty() || segment == "." || segment == "..") return false;
        // The staging folder and its lock belong to the updater, never to a release.
        if (first && (segment == ".update" || segment == ".update.lock")) return false;
        first = false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Reads line by line and gives up at the first line it cannot accept, leaving out partly filled,
// so the caller may use out only after true. Repeated version, archive or top lines overwrite the
// earlier value.
bool Updater::parse_manifest(const std::string& text, Manifest& out) {
    out = Manifest{};
    int format = 0;
    std::set<std::string> seen;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        std::string_view line = std::string_view(text).substr(start, stop - start);
        start = stop + 1;
        // Lets files with CRLF line ends parse; the header is compared as a whole line and would
        // not match with the carriage return still on it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        if (line == "recomp-update 1" || line == "recomp-update 2") {
            format = line.back() - '0';
        } else if (starts_with(line, "version ")) {
            out.version = std::string(line.substr(8));
        } else if (format == 2 && starts_with(line, "archive ")) {
            // The position starts just past the keyword and its space. The digest and size come
            // first because the name takes the rest of the line.
            Fields f{line, 8};
            std::string_view token;
            if (!f.token(token) || !is_sha256(token) || !f.number(out.archive_size)) return false;
            out.archive_sha256 = std::string(token);
            out.archive = f.rest();
            // "old" and "new" are the staging folder's own folders, "journal" its journal.
            if (!good_name(out.archive) || out.archive == "old" || out.archive == "new" || out.archive == "journal") {
                return false;
            }
        } else if (format == 2 && starts_with(line, "top ")) {
            out.top = std::string(line.substr(4));
            if (!good_name(out.top)) return false;
        } else if (starts_with(line, "file ")) {
            Fields f{line, 5};
            std::string_view token, mode;
            Entry e;
            uint64_t unused = 0;
            if (!f.token(token) || !f.number(e.size)) return false;
            // Format 1 has one more number between the size and the mode. It must be valid but is
            // not kept; without this step it would be taken for the mode.
            if (format == 1 && !f.number(unused)) return false;
            if (!f.token(mode)) return false;
            e.path = f.rest();
            if (!is_sha256(token) || (mode != "x" && mode != "-") || !safe_path(e.path)) return false;
            // A path listed twice fails the whole manifest. The comparison is byte for byte, so
            // names differing only in case count as two.
            if (!seen.insert(e.path).second) return false;
            e.sha256 = std::string(token);
            e.executable = mode == "x";
            out.files.push_back(std::move(e));
        } else {
            // Unknown lines are errors, not skipped. An archive or top line also ends up here
            // unless the format 2 header came before it.
            return false;
        }
    }
    if (format == 0 || out.version.empty() || out.files.empty()) return false;
    if (format == 2 && (out.archive.empty() || out.top.empty())) return false;
    return true;
}

}  // namespace launcher
