/*
 * Turns JSON text into a tree of Json values. read_json sets a JsonReader over the text and calls
 * value, which picks a branch by the next byte and calls itself for whatever arrays and objects
 * hold. The methods share one cursor and one failure flag: bad input clears ok, the loops above it
 * stop, and the tree built so far is handed back. That tree is complete only when read_json
 * returns true.
 */
#include "launcher/update_json.h"

#include <cstring>

namespace launcher {
namespace {

// Built on the first call, so a lookup made during another file's static initialisation works even
// before kNone is bound.
const Json& none_value() {
    static const Json none;
    return none;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example 0x20AC splits into 2, 0x02 and 0x2C and becomes the bytes E2 82 AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

const Json& kNone = none_value();

Json::Json() = default;
Json::~Json() = default;
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;

const Json& Json::operator[](const char* key) const {
    const size_t length = std::strlen(key);
    for (const auto& [name, value] : members) {
        if (name.size() == length && std::memcmp(name.data(), key, length) == 0) return value;
    }
    // The empty value has no members itself, so a chained lookup such as v["a"]["b"] ends here
    // again and needs no check between the steps.
    return none_value();
}

void JsonReader::skip_space() {
    while (pos < end && is_space(*pos)) ++pos;
}

bool JsonReader::take(char c) {
    skip_space();
    // A mismatch consumes only the whitespace, so a caller can try a comma and then the closing
    // bracket at the same spot.
    if (pos < end && *pos == c) {
        ++pos;
        return true;
    }
    return false;
}

// Four hexadecimal digits of a \u escape; a shortfall or a stray byte fails.
void JsonReader::hex4(unsigned& out) {
    out = 0;
    if (end - pos < 4) {
        ok = false;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const char c = *pos++;
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            ok = false;
            return;
        }
        // The digits 00e9 run through 0, 0, 14 and end at 14 * 16 + 9 = 233.
        out = out * 16 + digit;
    }
}

std::string JsonReader::string() {
    std::string out;
    if (!take('"')) {
        ok = false;
        return out;
    }
    while (ok) {
        if (pos >= end) {
            ok = false;  // unterminated
            break;
        }
        const char c = *pos++;
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= end) {
            ok = false;
            break;
        }
        const char e = *pos++;
        switch (e) {
            case 'b': out += '\x08'; break;
            case 'f': out += '\x0C'; break;
            case 'n': out += '\x0A'; break;
            case 'r': out += '\x0D'; break;
            case 't': out += '\x09'; break;
            case 'u': {
                unsigned cp;
                hex4(cp);
                if (!ok) break;
                // A high surrogate joins the \u escape right after it, whatever that holds.
                if (cp >= 0xD800 && cp <= 0xDBFF && end - pos >= 2 && pos[0] == '\\' && pos[1] == 'u') {
                    // With D83D followed by DE00 the sum below is 0x10000 + 0x3D * 0x400 + 0x200 =
                    // 0x1F600.
                    pos += 2;
                    unsigned second;
                    hex4(second);
                    if (!ok) break;
                    // Not checked to be a low surrogate: a lower second value gives
                    // a code point below 0x10000 (but at least 0x2400), three bytes.
                    cp = 0x10000u + (cp - 0xD800u) * 0x400u + (second - 0xDC00u);
                }
                append_utf8(out, cp);
                break;
            }
            // An escaped quote, backslash or slash stands for itself, and so does any other byte
            // without a case above.
            default: out += e; break;
        }
    }
    return out;
}

Json JsonReader::value(int depth) {
    Json v;
    skip_space();
    if (pos >= end) {
        ok = false;
        return v;
    }
    // The outermost value has depth 0, so a value inside 64 containers is read and one inside 65
    // fails. This bounds the recursion.
    if (!ok || depth > kMaxDepth) {
        ok = false;
        return v;
    }
    const char c = *pos;
    if (c == '"') {
        v.type = 3;
        v.text = string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        v.type = 2;
        // strchr also finds the NUL that ends its set, hence the separate test that keeps a NUL
        // byte out of the number. The run is not checked for grammar: 1-2 is kept as written.
        const char* start = pos;
        while (pos < end && *pos != '\0' && std::strchr("+-0123456789.eE", *pos) != nullptr) ++pos;
        v.text.assign(start, pos);
    } else if (c == 't' || c == 'f' || c == 'n') {
        const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        const size_t length = std::strlen(word);
        v.type = c == 'n' ? 0 : 1;
        v.truth = c == 't';
        if (size_t(end - pos) >= length && std::memcmp(pos, word, length) == 0) {
            pos += length;
        } else {
            ok = false;
        }
    } else if (c == '[') {
        v.type = 4;
        ++pos;
        skip_space();
        // The empty array has to be caught here, because value fails on a closing bracket. For the
        // same reason a trailing comma, as in [1,], is an error.
        if (pos < end && *pos == ']') {
            ++pos;
            return v;
        }
        for (;;) {
            v.items.push_back(value(depth + 1));
            if (!ok) break;
            if (!take(',')) break;
        }
        if (!take(']')) ok = false;
    } else if (c == '{') {
        v.type = 5;
        ++pos;
        skip_space();
        if (pos < end && *pos == '}') {
            ++pos;
            return v;
        }
        for (;;) {
            std::string key = string();
            if (!take(':')) {
                ok = false;
                return v;
            }
            Json member = value(depth + 1);
            v.members.emplace_back(std::move(key), std::move(member));
            if (!ok) break;
            if (!take(',')) break;
        }
        if (!take('}')) ok = false;
    } else {
        ok = false;
    }
    return v;
}

bool read_json(const std::string& text, Json& out) {
    JsonReader reader(text.data(), text.data() + text.size());
    out = reader.value(0);
    reader.skip_space();
    // Anything left after the value, such as a second one, fails the document; out has been
    // overwritten by then.
    return reader.ok && reader.pos == reader.end;
}

}  // namespace launcher
