// The updater's JSON reader: a tolerant, recursive reader that builds a plain
// value tree from the release host's list of releases. Numbers keep the text
// they were written with; a lookup of an absent member gives `kNone`.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace launcher {

struct Json {
    // Out of line: `members` holds Json itself, complete only after the class.
    Json();
    ~Json();
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;

    int type = 0;  // 0 null, 1 boolean, 2 number, 3 string, 4 array, 5 object
    bool truth = false;
    std::string text;  // a string's decoded bytes, or a number as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // document order, duplicates kept

    // The first member named `key`, or `kNone`.
    const Json& operator[](const char* key) const;
};

// The shared empty value that absent members read as.
extern const Json& kNone;

// One reading pass over a text the caller keeps. Once `ok` turns false it
// stays false, and nothing more is read or appended.
struct JsonReader {
    static constexpr int kMaxDepth = 64;  // enclosing containers a value may lie in

    const char* pos = nullptr;
    const char* end = nullptr;
    bool ok = true;

    JsonReader(const char* begin, const char* stop) : pos(begin), end(stop) {}

    bool take(char c);
    std::string string();
    Json value(int depth);
    void skip_space();

  private:
    void hex4(unsigned& out);
};

// Reads a whole document: one value and nothing but whitespace after it.
bool read_json(const std::string& text, Json& out);

}  // namespace launcher
