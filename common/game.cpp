#include "common/game.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>

namespace morvane {
namespace {

// Name → stored value. Transparent comparison: a lookup by name builds no string.
std::map<std::string, int, std::less<>> g_values;
std::set<std::string, std::less<>> g_trainingAids;
std::string g_settingsPath;

recomp::FeatureInfo Info(const GameFeature& f) {
    recomp::FeatureInfo info;
    info.name = f.key;
    info.group = f.group;
    info.label = f.label;
    info.description = f.description;
    info.flags = f.flags;
    info.choices.assign(f.choices.begin(), f.choices.end());
    return info;
}

void Store(std::string_view name, int value) {
    auto it = g_values.find(name);
    if (it == g_values.end()) {
        g_values.emplace(std::string(name), value);
    } else {
        it->second = value;
    }
}

const GameFeature* Registered(std::string_view name) {
    for (const GameFeature& f : TheGame().features)
        if (name == f.key) return &f;
    return nullptr;
}

std::string_view Trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// atoi's reading: blanks, a sign, digits; held to the range of int.
int LeadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
    if (negative) v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A command-line value of a registered feature is held to the values the
// feature has, as the settings file's values are: 0 or 1 for on/off, a choice
// index otherwise. Names the registry does not know pass unchanged.
int Clamped(std::string_view name, int value) {
    const GameFeature* f = Registered(name);
    if (!f) return value;
    int last = f->choices.empty() ? 1 : static_cast<int>(f->choices.size()) - 1;
    return std::clamp(value, 0, std::max(last, 0));
}

bool Missing(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::status(p, ec).type() == std::filesystem::file_type::not_found;
}

// Text that a rewrite may replace: UTF-8 or plain bytes. A file in UTF-16 (or
// anything else holding NUL bytes) is not text we read, and rewriting it would
// mix two encodings in one file.
bool TextWeRead(const recomp::Ini& ini) {
    if (!ini.lines.empty() && (ini.lines[0].starts_with("\xFF\xFE") || ini.lines[0].starts_with("\xFE\xFF")))
        return false;
    return std::none_of(ini.lines.begin(), ini.lines.end(),
                        [](const std::string& line) { return line.find('\0') != std::string::npos; });
}

// Loads a file that is to be rewritten. A file that is there but cannot be read,
// or is not text we read, is left alone rather than replaced by a few lines.
bool LoadForRewrite(recomp::Ini& ini) {
    if (ini.load()) return TextWeRead(ini);
    return Missing(ini.path);
}

// Saves a rewritten settings file. A failure is reported once per run on
// standard error; the value stays in memory for the rest of the run.
void Save(const recomp::Ini& ini) {
    static bool reported = false;
    std::string error;
    if (ini.save(&error) || reported) return;
    reported = true;
    std::fprintf(stderr, "settings: %s; changes are kept until the program ends\n", error.c_str());
}

void MirrorToLauncher(std::string_view name, int value) {
    std::filesystem::path mirror = std::filesystem::path(g_settingsPath).parent_path() / "launcher.ini";
    if (Missing(mirror)) return;  // never created here
    recomp::Ini ini(mirror);
    if (!ini.load() || !TextWeRead(ini)) return;
    ini.set("video", name, value ? "1" : "0");
    Save(ini);
}

}  // namespace

bool Game::AddFeature(const GameFeature& feature) {
    if (!feature.key || !feature.group || !feature.label || !feature.description) return false;
    if (std::any_of(feature.choices.begin(), feature.choices.end(), [](const char* c) { return !c; })) return false;
    if (!recomp::FeatureTextFits(Info(feature))) return false;
    features.push_back(feature);
    return true;
}

Game& TheGame() {
    static Game game;
    return game;
}

std::vector<recomp::FeatureInfo> FeatureList() {
    std::vector<recomp::FeatureInfo> list;
    list.reserve(TheGame().features.size());
    for (const GameFeature& f : TheGame().features) list.push_back(Info(f));
    return list;
}

void LoadFeatures(const std::string& settingsPath, const std::string& overrides) {
    g_settingsPath = settingsPath;
    g_values.clear();
    g_trainingAids.clear();
    const Game& game = TheGame();
    for (const GameFeature& f : game.features)
        if (f.flags & recomp::kFeatureTrainingAid) g_trainingAids.emplace(f.key);

    recomp::Ini ini(settingsPath);
    ini.load();
    std::vector<int> values = recomp::FeatureValues(ini, FeatureList());
    for (size_t i = 0; i < values.size(); ++i) Store(game.features[i].key, values[i]);

    const std::string_view text = overrides;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        std::string_view item = Trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!item.empty()) {
            size_t eq = item.find('=');
            if (eq != std::string_view::npos) {
                std::string_view name = item.substr(0, eq);  // a blank before "=" stays in the name
                Store(name, Clamped(name, LeadingInt(item.substr(eq + 1))));
            } else if (item.front() == '-') {
                Store(item.substr(1), 0);
            } else {
                Store(item, Clamped(item, 1));
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

int FeatureSetting(std::string_view name) {
    auto it = g_values.find(name);
    return it == g_values.end() ? 0 : it->second;
}

int FeatureValue(std::string_view name) {
    auto it = g_values.find(name);
    if (it == g_values.end() || it->second == 0) return 0;
    bool (*allowed)() = TheGame().aidsAllowed;
    if (allowed && g_trainingAids.find(name) != g_trainingAids.end() && !allowed()) return 0;
    return it->second;
}

bool FeatureOn(std::string_view name) {
    return FeatureValue(name) != 0;
}

void SetFeatureValue(std::string_view name, int value) {
    Store(name, value);
    const Game& game = TheGame();
    if (value != 0) {
        for (const GameFeature& f : game.features) {
            if (!(f.flags & recomp::kFeatureExclusive) || name != f.key) continue;
            for (const GameFeature& other : game.features) {
                if ((other.flags & recomp::kFeatureExclusive) && std::strcmp(other.group, f.group) == 0 &&
                    name != other.key)
                    Store(other.key, 0);
            }
        }
    }
    if (g_settingsPath.empty()) return;

    std::vector<recomp::FeatureInfo> list = FeatureList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != name) continue;
        recomp::Ini ini(g_settingsPath);
        if (!LoadForRewrite(ini)) continue;
        std::vector<std::string> before = ini.lines;
        recomp::SetFeature(ini, list, i, value);
        if (ini.lines != before) Save(ini);
    }
    for (const GameFeature& f : game.features)
        if ((f.flags & recomp::kFeatureLauncherSwitch) && name == f.key) MirrorToLauncher(name, value);
}

void SetFeature(std::string_view name, bool on) {
    SetFeatureValue(name, on ? 1 : 0);
}

void TrainingAids(std::initializer_list<const char*> names) {
    for (GameFeature& f : TheGame().features) {
        for (const char* name : names) {
            if (std::strcmp(f.key, name) != 0) continue;
            f.flags |= recomp::kFeatureTrainingAid;
            g_trainingAids.emplace(f.key);
        }
    }
}

std::string DataFilePath(std::string_view name) {
    if (g_settingsPath.empty()) return {};
    size_t slash = g_settingsPath.find_last_of("/\\");
    if (slash == std::string::npos) return std::string(name);
    return g_settingsPath.substr(0, slash + 1) + std::string(name);
}

}  // namespace morvane
