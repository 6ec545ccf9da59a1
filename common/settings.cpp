#include "common/settings.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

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

bool SectionLine(std::string_view line, std::string_view& name) {
    std::string_view t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trimmed(t.substr(1, t.size() - 2));
    return true;
}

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

std::FILE* Open(const std::filesystem::path& p, bool write) {
#ifdef _WIN32
    return _wfopen(p.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(p.c_str(), write ? "wb" : "rb");
#endif
}

// Pushes the file's bytes to the disk before it replaces the old one, so that
// a crash right after the rename cannot leave an empty file behind.
bool SyncToDisk(std::FILE* f) {
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

long ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(getpid());
#endif
}

// The file a save replaces: a symbolic link is followed, so that the link
// stays and its target gets the new text.
std::filesystem::path SaveTarget(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
    std::filesystem::path resolved = std::filesystem::canonical(p, ec);
    return ec ? p : resolved;
}

}  // namespace

bool Ini::load() {
    lines.clear();
    std::FILE* f = Open(path, false);
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    bool readAll = !std::ferror(f);
    std::fclose(f);
    if (!readAll) return false;  // a partial read is no picture of the file

    size_t start = 0;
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

bool Ini::save() const {
    std::error_code ec;
    const std::filesystem::path target = SaveTarget(path);
    if (target.filename().empty()) return false;  // no file named
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }

    // A name no other writer (process or thread) uses at the same moment.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(ProcessId()) + "-" + std::to_string(counter.fetch_add(1));

    std::FILE* f = Open(temp, true);
    if (!f) return false;
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ok && SyncToDisk(f);
    ok = std::fclose(f) == 0 && ok;

    if (ok) {
        // The new file keeps the access rights the player gave the old one.
        std::filesystem::file_status old = std::filesystem::status(target, ec);
        if (!ec && std::filesystem::is_regular_file(old)) std::filesystem::permissions(temp, old.permissions(), ec);
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

std::string Ini::get(std::string_view section, std::string_view key) const {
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
    std::optional<size_t> after;  // just past the section's last line
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = Content(lines, i), name, k, v;
        if (SectionLine(line, name)) {
            current = name;
            continue;
        }
        if (current != section) continue;
        if (KeyLine(line, k, v) && k == key) {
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
    for (size_t i = lines.size(); i-- > 0;) {
        std::string_view name;
        if (SectionLine(Content(lines, i), name) && name == section) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(entry));
            return;
        }
    }
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(std::move(entry));
}

}  // namespace recomp
