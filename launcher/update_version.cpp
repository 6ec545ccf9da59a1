// Version precedence: semantic-version style, tolerant of any text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/update.h"

namespace launcher {
namespace {

// Identifiers between dots: "" gives none, a trailing dot adds none, and two
// dots in a row (or a leading dot) give an empty one.
std::vector<std::string_view> split_dots(std::string_view text) {
    // The pieces are views into text, so the string behind it must outlive them.
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return out;
}

bool numeric(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric identifier's value; beyond 64 bits it is the largest value.
uint64_t value_of(std::string_view id) {
    // Expects digits only, which numeric has checked. Two numbers that are both beyond 64 bits
    // come out equal.
    uint64_t v = 0;
    for (char c : id) {
        const unsigned digit = unsigned(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        v = v * 10 + digit;
    }
    return v;
}

int compare_ids(std::string_view x, std::string_view y) {
    const bool nx = numeric(x), ny = numeric(y);
    if (nx && ny) {
        const uint64_t a = value_of(x), b = value_of(y);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // A number ranks below any other identifier, so 1.0-2 comes before 1.0-beta. An empty
    // identifier counts as not numeric.
    if (nx != ny) return nx ? -1 : 1;
    const int c = x.compare(y);  // unsigned bytes, shorter prefix lower
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::string plain_version(std::string version) {
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
    return version;
}

int Updater::compare_versions(const std::string& a_text, const std::string& b_text) {
    // These copies stay alive to the end because every view below points into them.
    const std::string a = plain_version(a_text), b = plain_version(b_text);
    // The first dash ends the core, and later dashes belong to the pre-release part. Without a
    // dash the position is npos and substr takes the whole text.
    const size_t da = a.find('-'), db = b.find('-');
    const std::string_view av(a), bv(b);
    const auto core_a = split_dots(av.substr(0, da)), core_b = split_dots(bv.substr(0, db));
    const size_t count = std::max(core_a.size(), core_b.size());
    for (size_t i = 0; i < count; ++i) {
        // Missing core parts count as zero, so 1.2 equals 1.2.0 and 1.10 ranks above 1.9.
        const std::string_view x = i < core_a.size() ? core_a[i] : "0";
        const std::string_view y = i < core_b.size() ? core_b[i] : "0";
        if (const int c = compare_ids(x, y)) return c;
    }
    const bool pa = da != std::string::npos, pb = db != std::string::npos;
    // With equal cores a pre-release is older than the plain version: 1.0-rc comes before 1.0.
    if (pa != pb) return pa ? -1 : 1;
    if (!pa) return 0;
    const auto pre_a = split_dots(av.substr(da + 1)), pre_b = split_dots(bv.substr(db + 1));
    const size_t shorter = std::min(pre_a.size(), pre_b.size());
    for (size_t i = 0; i < shorter; ++i) {
        if (const int c = compare_ids(pre_a[i], pre_b[i])) return c;
    }
    // When all shared identifiers match, the longer list is newer: 1.0-rc comes before 1.0-rc.1.
    return pre_a.size() < pre_b.size() ? -1 : pre_a.size() > pre_b.size() ? 1 : 0;
}

}  // namespace launcher
