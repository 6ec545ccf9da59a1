// A settings file of the INI kind, held as the plain list of its lines.
//
// Nothing is parsed into a table: every read scans the lines and every write
// edits the list in place, so comments, blank lines, order, spacing and keys
// that nothing reads survive a rewrite. Bytes pass through unchanged. Section
// names and keys compare byte for byte, case-sensitively.
//
// Line kinds, decided each time a line is looked at (blanks are space, tab and
// CR only):
//   section  trimmed "[...]", at least two bytes; the name is the text inside
//            the outer brackets, trimmed ("]" inside stays part of it)
//   key      trimmed, not starting with ";" or "#", holding "="; key and value
//            are the trimmed texts around the first "="
//   other    blank lines, comments, text without "=": kept, never read
// A UTF-8 byte-order mark at the start of the file stays in the first line and
// is written back, but does not hide that line's kind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recomp {

struct Ini {
    explicit Ini(std::filesystem::path file) : path(std::move(file)) {}

    std::filesystem::path path;      // given at construction, never changed
    std::vector<std::string> lines;  // without their line ends

    // Replaces `lines` with the file's lines (split at LF, one trailing CR
    // dropped). A missing or unreadable file, or one that is not a regular
    // file (a FIFO, a device, a folder), leaves the list empty; the result
    // says whether the file was read, so that a caller can avoid rewriting a
    // file it could not see.
    bool load();

    // Writes every line followed by LF. The text goes to a temporary file
    // beside the target, which then replaces it, so a failure at any step
    // (folder, open, write, flush, close, rename) returns false and leaves the
    // old file whole. Missing parent folders are created first. `error`, when
    // given, receives the reason of a failure as a sentence naming the file.
    bool save(std::string* error = nullptr) const;

    // The value of the first key line of `key` in `section`; empty when none.
    std::string get(std::string_view section, std::string_view key) const;

    // Replaces the first key line of `key` in `section` by key=value, or adds
    // it after the section's last line (of any kind), or after its last
    // section line when it has none, or in a new section at the end.
    void set(std::string_view section, std::string_view key, std::string_view value);
};

}  // namespace recomp
