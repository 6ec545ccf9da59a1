/*
 * Turns feature records into tab-separated lines and back, and works out effective feature values
 * from stored text, preset and flags. FeatureValues holds the rules for an unset key, and
 * SetFeature calls it to freeze a preset's results before it switches the ini to "custom". The ini
 * object is the state these functions share. MenuChoices and SetMenuChoices form a separate pair
 * that reads and writes the index list in [menu].
 */
#include "common/settings_features.h"

#include <climits>

namespace recomp {
namespace {

constexpr std::string_view kFeatures = "features";
constexpr std::string_view kMenu = "menu";

// The six blanks isspace accepts in the C locale, spelled out so that the locale in force can't
// change how a setting is read.
bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal integer the way atoi and strtol read it (blanks, an
// optional sign, digits), held to the range of int. `digits` tells whether
// there was any digit.
int LeadingInt(std::string_view s, bool* digits = nullptr) {
    size_t i = 0;
    while (i < s.size() && Space(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    bool any = false;
    for (; i < s.size() && Digit(s[i]); ++i) {
        any = true;
        // Past INT_MAX the value stops growing while the loop still consumes digits, so v never
        // exceeds INT_MAX * 10 + 9 and can't overflow a long long.
        if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
    }
    if (digits) *digits = any;
    // INT_MIN's magnitude is one more than INT_MAX, so the test is done in long long:
    // "-2147483648" passes unclamped and "-2147483649" is held to INT_MIN.
    if (negative) return v > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The flags field: blanks, then digits; no digits gives 0.
std::uint32_t LeadingUnsigned(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && Space(s[i])) ++i;
    std::uint64_t v = 0;
    for (; i < s.size() && Digit(s[i]); ++i) {
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        // Saturates one above the maximum, so further digits keep it there and the final test
        // gives UINT32_MAX. No sign is accepted: "-1" stops at the minus and gives 0.
        if (v > UINT32_MAX) v = UINT32_MAX + std::uint64_t{1};
    }
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

bool HasLineBreakOrTab(std::string_view s) {
    return s.find_first_of("\t\r\n") != std::string_view::npos;
}

// Gives at least one piece, even for empty text, and keeps empty pieces: "a||b" gives "a", "" and
// "b". The pieces are views into `text`, which must outlive them.
void Split(std::string_view text, char at, std::vector<std::string_view>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find(at, start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool SameGroup(const FeatureInfo& a, const FeatureInfo& b) {
    return a.group == b.group;
}

}  // namespace

bool FeatureTextFits(const FeatureInfo& f) {
    if (HasLineBreakOrTab(f.name) || HasLineBreakOrTab(f.group) || HasLineBreakOrTab(f.label) ||
        HasLineBreakOrTab(f.description))
        return false;
    // An empty last choice would be lost on the way back, since the parser drops an empty piece
    // after a closing "|".
    for (const std::string& c : f.choices)
        if (c.empty() || HasLineBreakOrTab(c) || c.find('|') != std::string::npos) return false;
    return true;
}

std::string FeatureListText(const std::vector<FeatureInfo>& features) {
    std::string text;
    for (const FeatureInfo& f : features) {
        if ((f.flags & kFeatureUnsaved) || !FeatureTextFits(f)) continue;
        text.append(f.name).append("\t").append(f.group).append("\t").append(std::to_string(f.flags));
        text.append("\t").append(f.label).append("\t").append(f.description);
        // The first choice is preceded by a TAB, which opens the sixth field, and later ones by
        // "|". Without choices the line ends after the description and has five fields.
        for (size_t i = 0; i < f.choices.size(); ++i) text.append(i ? "|" : "\t").append(f.choices[i]);
        text += '\n';
    }
    return text;
}

std::vector<FeatureInfo> ParseFeatureList(std::string_view text) {
    std::vector<FeatureInfo> features;
    std::vector<std::string_view> fields, pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        Split(line, '\t', fields);
        // Tested before the record is added, so a blank or short line leaves no half-filled
        // feature behind.
        if (fields.size() < 5) continue;
        FeatureInfo& f = features.emplace_back();
        f.name = fields[0];
        f.group = fields[1];
        f.flags = LeadingUnsigned(fields[2]);
        f.label = fields[3];
        f.description = fields[4];
        // A sixth field is optional, and fields after it are ignored. Split never returns an empty
        // list, so back() is valid here.
        if (fields.size() > 5 && !fields[5].empty()) {
            Split(fields[5], '|', pieces);
            if (pieces.back().empty()) pieces.pop_back();  // a closing "|" adds nothing
            f.choices.assign(pieces.begin(), pieces.end());
        }
    }
    return features;
}

bool SettingOff(std::string_view text) {
    return text == "0" || text == "no" || text == "off" || text == "false";
}

std::string Preset(const Ini& ini) {
    std::string preset = ini.get(kFeatures, "preset");
    return preset.empty() ? "pure" : preset;
}

std::vector<int> FeatureValues(const Ini& ini, const std::vector<FeatureInfo>& features) {
    const bool enhanced = Preset(ini) == "enhanced";
    std::vector<int> values(features.size(), 0);
    for (size_t i = 0; i < features.size(); ++i) {
        const FeatureInfo& f = features[i];
        if (f.flags & kFeatureUnsaved) continue;
        std::string text = ini.get(kFeatures, f.name);
        int v;
        if (text.empty()) {
            // Only an unset key looks at the preset; stored text wins over "enhanced" in both
            // directions.
            v = enhanced && (f.flags & kFeatureEnhanced) ? 1 : 0;
        } else if (SettingOff(text)) {
            v = 0;
        } else {
            // Text that isn't an off word means on, so a result of 0 or less becomes 1: "yes",
            // "-3" and "00" all give 1, while "2" stays 2 for a feature with at least three
            // choices.
            v = LeadingInt(text);
            if (v <= 0) v = 1;
        }
        if (f.choices.empty()) {
            v = v != 0;
        } else if (static_cast<size_t>(v) >= f.choices.size()) {
            // An index beyond the choices falls back to the first one: with three choices, "3"
            // gives 0.
            v = 0;
        }
        if (v != 0 && (f.flags & kFeatureExclusive)) {
            // The earliest feature in list order wins its exclusive group. Values before i are
            // already final, so looking back is enough; reordering the list can change which one
            // stays on.
            for (size_t j = 0; j < i; ++j) {
                if ((features[j].flags & kFeatureExclusive) && values[j] != 0 && SameGroup(features[j], f)) {
                    v = 0;
                    break;
                }
            }
        }
        values[i] = v;
    }
    return values;
}

void SetFeature(Ini& ini, const std::vector<FeatureInfo>& features, std::uint64_t index, int value) {
    if (index >= features.size()) return;
    const FeatureInfo& feature = features[index];
    if (feature.flags & kFeatureUnsaved) return;

    if (Preset(ini) != "custom") {
        // Freeze what the old preset gave, so that only this one value moves.
        std::vector<int> values = FeatureValues(ini, features);
        // The values were computed while the old preset was still stored. Under "custom" an unset
        // key reads as 0, so a feature that "enhanced" had turned on would go off if its "1"
        // weren't written out here. Keys that already hold text are kept as they are.
        for (size_t i = 0; i < features.size(); ++i) {
            if (features[i].flags & kFeatureUnsaved) continue;
            if (ini.get(kFeatures, features[i].name).empty())
                ini.set(kFeatures, features[i].name, std::to_string(values[i]));
        }
        ini.set(kFeatures, "preset", "custom");
    }
    // Stored without a range check; FeatureValues brings it into range when it is read.
    ini.set(kFeatures, feature.name, std::to_string(value));

    if (value == 0 || !(feature.flags & kFeatureExclusive)) return;
    for (size_t i = 0; i < features.size(); ++i) {
        const FeatureInfo& other = features[i];
        // An unsaved partner has no key to write.
        if (i == index || !(other.flags & kFeatureExclusive) || (other.flags & kFeatureUnsaved)) continue;
        if (!SameGroup(other, feature)) continue;
        // An unset partner isn't an off word, so it gets an explicit "0" too. A partner already
        // off keeps its own spelling, such as "no".
        if (!SettingOff(ini.get(kFeatures, other.name))) ini.set(kFeatures, other.name, "0");
    }
}

void SetPreset(Ini& ini, const std::vector<FeatureInfo>& features, std::string_view preset) {
    ini.set(kFeatures, "preset", preset);
    // "custom" lives on the stored values, so they must stay; under other presets they would
    // override the preset's defaults.
    if (preset == "custom") return;
    for (const FeatureInfo& f : features)
        if (!ini.get(kFeatures, f.name).empty()) ini.set(kFeatures, f.name, "");
}

std::vector<bool> MenuChoices(const Ini& ini, const FeatureInfo& feature) {
    std::vector<bool> picked(feature.choices.size(), true);
    if (!(feature.flags & kFeatureMenuChoices)) return picked;
    std::string text = ini.get(kMenu, feature.name);
    if (text.empty()) return picked;

    // A stored list names what is offered, so everything starts as not offered from here on.
    picked.assign(picked.size(), false);
    std::vector<std::string_view> pieces;
    Split(text, ',', pieces);
    for (std::string_view piece : pieces) {
        bool digits = false;
        int n = LeadingInt(piece, &digits);
        // "0" is skipped as an index but still counts as a list, which is how it comes to mean the
        // first choice alone. Indexes past the last choice are ignored as well.
        if (!digits || n < 1) continue;
        if (static_cast<size_t>(n) < picked.size()) picked[static_cast<size_t>(n)] = true;
    }
    if (!picked.empty()) picked[0] = true;
    return picked;
}

void SetMenuChoices(Ini& ini, const FeatureInfo& feature, const std::vector<bool>& offered) {
    std::string value;
    if (feature.choices.size() > 1) {
        size_t count = 0;
        for (size_t i = 1; i < feature.choices.size(); ++i) {
            // Index 0 is never written because MenuChoices always offers it. An `offered` shorter
            // than the choices counts as false for the rest.
            if (i >= offered.size() || !offered[i]) continue;
            if (count++) value += ',';
            value += std::to_string(i);
        }
        // With three choices, offering only the last besides the first stores "2". Offering all
        // stores empty text, and offering none of the others must store "0", since empty would
        // read back as all.
        if (count == feature.choices.size() - 1) {
            value.clear();
        } else if (count == 0) {
            value = "0";
        }
    }
    ini.set(kMenu, feature.name, value);
}

}  // namespace recomp
