/*
 * Reads, edits and writes an INI file as a list of lines, classifying each line anew on every
 * lookup. Both lookup and edit walk from the top, remembering the last section line seen, and
 * strip a byte-order mark from the first line before classifying it. Saving joins the list into
 * one text and hands it to the whole-file writer.
 */
#include "common/settings.h"

#include <cstdio>
#include <optional>

#include "common/file_read.h"
#include "common/file_write.h"

namespace recomp {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// On success `name` is a view into the line's own bytes, so it holds only until that line changes.
// The size test also keeps front() off an empty view. "[ a]b ]" yields "a]b".
bool SectionLine(std::string_view line, std::string_view& name) {
    std::string_view t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trimmed(t.substr(1, t.size() - 2));
    return true;
}

// Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c". The outputs are untouched
// when the result is false.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trimmed(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trimmed(t.substr(0, eq));
    value = Trimmed(t.substr(eq + 1));
    return true;
}

// The text of line i as it is classified: a byte-order mark opening the file
// is not part of the first line's content.
std::string_view Content(const std::vector<std::string>& lines, size_t i) {
    std::string_view s = lines[i];
    if (i == 0 && s.starts_with(kBom)) s.remove_prefix(kBom.size());
    return s;
}

}  // namespace

bool Ini::load() {
    lines.clear();
    // Only a regular file: a FIFO at the path would hold the open for ever.
    std::string why;
    std::FILE* f = OpenRegularFile(path, why);
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // The error state must be read before fclose, which ends the stream's life.
    bool readAll = !std::ferror(f);
    std::fclose(f);
    if (!readAll) return false;  // a partial read is no picture of the file

    size_t start = 0;
    // A final LF adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and "". An empty file
    // gives none.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view piece(text.data() + start, end - start);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        lines.emplace_back(piece);
        start = end + 1;
    }
    return true;
}

bool Ini::save(std::string* error) const {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    WriteResult result = WriteWholeFile(path, text, LinkRule::Follow);
    if (error) *error = result.error;
    return result.ok;
}

std::string Ini::get(std::string_view section, std::string_view key) const {
    // Starts empty, so keys above the first section line belong to section "".
    std::string_view current;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = Content(lines, i), name, k, v;
        if (SectionLine(line, name)) {
            current = name;
        } else if (current == section && KeyLine(line, k, v) && k == key) {
            return std::string(v);
        }
    }
    return {};
}

void Ini::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry;
    entry.reserve(key.size() + 1 + value.size());
    entry.append(key).append("=").append(value);

    std::string_view current;
    // With "[a]", "x=1", "", "[b]", a new key for "a" gets index 3: past the blank line, before
    // "[b]". If a section appears twice, its last occurrence holding lines wins.
    std::optional<size_t> after;  // just past the section's last line
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = Content(lines, i), name, k, v;
        if (SectionLine(line, name)) {
            current = name;
            continue;
        }
        if (current != section) continue;
        if (KeyLine(line, k, v) && k == key) {
            // The sizes differ only when Content removed the mark, which the new entry must then
            // carry.
            if (line.size() != lines[i].size()) entry.insert(0, kBom);  // the mark stays at the file's start
            lines[i] = std::move(entry);
            return;
        }
        after = i + 1;
    }
    if (after) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*after), std::move(entry));
        return;
    }
    // Reached when the section has no lines below its header; scanning backwards finds its last
    // header.
    for (size_t i = lines.size(); i-- > 0;) {
        std::string_view name;
        if (SectionLine(Content(lines, i), name) && name == section) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(entry));
            return;
        }
    }
    // A blank line separates the new section from earlier text, unless the list is empty or
    // already ends in one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(std::move(entry));
}

}  // namespace recomp
