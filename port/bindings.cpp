/*
 * Builds the default binding table from the 13 pad buttons and one row per letter combination,
 * fills the live bindings from it and turns held keys into a pad word. LoadBindings starts from a
 * table in the same form and replaces single entries with the ones a settings file names. The row
 * number ties it together: row r of the table and of the key and pad arrays is one action, and r -
 * 13 is its place in the combination list. The table borrows its strings, so that list has to stay
 * unchanged once the table exists.
 */
#include "port/bindings.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <fstream>
#include <string_view>

namespace port {

// The order is shared with kDefaults, and ReadKeyboard finds a button's bit by its row number, so
// a row moved here must move there too. The first string is what settings lines are matched
// against; renaming it makes lines with the old name go unread.
const BoundAction kBoundActions[13] = {
    {"up", "Up", 0x1000},       {"down", "Down", 0x2000}, {"left", "Left", 0x4000}, {"right", "Right", 0x8000},
    {"start", "Start", 0x0800}, {"a", "A", 0x0400},       {"b", "B", 0x0100},       {"c", "C", 0x0200},
    {"x", "X", 0x0040},         {"y", "Y", 0x0020},       {"z", "Z", 0x0010},       {"l", "L", 0x0008},
    {"r", "R", 0x0080},
};

namespace {

// The program's combination text; empty in this build.
constexpr const char* kComboText = "";

// Gives the same bits as kBoundActions. Zero means the letter cannot be part of a combination,
// which covers directions, start and capital letters.
uint16_t LetterBit(char c) {
    switch (c) {
        case 'a': return 0x0400;
        case 'b': return 0x0100;
        case 'c': return 0x0200;
        case 'x': return 0x0040;
        case 'y': return 0x0020;
        case 'z': return 0x0010;
        case 'l': return 0x0008;
        case 'r': return 0x0080;
        default: return 0;
    }
}

struct DefaultInput {
    int32_t key;
    recomp::PadInput pad;
};
// Each pad entry is a button and an axis with -1 for the unused half; L and R sit on the triggers,
// which SDL reports as axes.
constexpr DefaultInput kDefaults[13] = {
    {SDL_SCANCODE_UP, {SDL_GAMEPAD_BUTTON_DPAD_UP, -1}},
    {SDL_SCANCODE_DOWN, {SDL_GAMEPAD_BUTTON_DPAD_DOWN, -1}},
    {SDL_SCANCODE_LEFT, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, -1}},
    {SDL_SCANCODE_RIGHT, {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, -1}},
    {SDL_SCANCODE_RETURN, {SDL_GAMEPAD_BUTTON_START, -1}},
    {SDL_SCANCODE_Z, {SDL_GAMEPAD_BUTTON_WEST, -1}},
    {SDL_SCANCODE_X, {SDL_GAMEPAD_BUTTON_SOUTH, -1}},
    {SDL_SCANCODE_C, {SDL_GAMEPAD_BUTTON_EAST, -1}},
    {SDL_SCANCODE_A, {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, -1}},
    {SDL_SCANCODE_S, {SDL_GAMEPAD_BUTTON_NORTH, -1}},
    {SDL_SCANCODE_D, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, -1}},
    {SDL_SCANCODE_Q, {-1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER}},
    {SDL_SCANCODE_E, {-1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER}},
};

}  // namespace

std::vector<ComboAction> ParseCombos(const std::string& text) {
    std::vector<ComboAction> combos;
    size_t start = 0;
    // The comparison includes the end of the text so that the last item, which has no '|' after
    // it, still gets its pass; start then becomes size + 1 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        std::string_view item(text.data() + start, end - start);
        start = end + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.empty()) continue;
        ComboAction combo;
        size_t blank = item.find(' ');
        std::string_view letters = item.substr(0, blank);
        // An item without a blank is shown by its letters: "c" gets the label "c", while "ab Jump"
        // gets "Jump".
        std::string_view label = letters;
        if (blank != std::string_view::npos) {
            label = item.substr(blank + 1);
            while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
        }
        bool valid = true;
        for (char c : letters) {
            uint16_t bit = LetterBit(c);
            if (!bit) valid = false;
            // The bits add up, so "ab" gives 0x0400 | 0x0100 = 0x0500, and a repeated letter
            // changes nothing.
            combo.mask |= bit;
        }
        // 19 combinations after the 13 buttons fill the 32 rows that BindingTable and Bindings
        // have room for.
        if (!valid || combos.size() >= 19) continue;
        // Both assignments copy the characters, since the views point into the caller's text.
        combo.letters = letters;
        combo.label = label;
        combos.push_back(std::move(combo));
    }
    return combos;
}

const std::vector<ComboAction>& Combos() {
    static const std::vector<ComboAction> combos = ParseCombos(kComboText);
    return combos;
}

const recomp::BindTable& BindingTable() {
    // Static because the returned table only points at the rows.
    static recomp::BindRow rows[32];
    static const recomp::BindTable table = [] {
        for (int r = 0; r < 13; ++r) {
            rows[r].key = kBoundActions[r].key;
            rows[r].label = kBoundActions[r].label;
            rows[r].keys[0] = kDefaults[r].key;
            rows[r].pads[0] = kDefaults[r].pad;
            // Both players get the default pad input, but only column 0 gets a key, so player 2
            // starts with no keyboard binding.
            rows[r].pads[1] = kDefaults[r].pad;
        }
        const std::vector<ComboAction>& combos = Combos();
        for (size_t i = 0; i < combos.size(); ++i) {
            // Combination rows receive names only; their keys and pad inputs stay unbound until
            // the settings file sets them.
            rows[13 + i].key = combos[i].letters.c_str();
            rows[13 + i].label = combos[i].label.c_str();
        }
        return recomp::BindTable{rows, int32_t(13 + combos.size()), 2};
    }();
    return table;
}

// Calling the function here builds its static table on demand, so this initializer needs no other
// global to have been set up first.
recomp::Bindings g_bindings{BindingTable()};

int ReadKeyboard(const bool* keys, int column) {
    const recomp::BindTable& table = BindingTable();
    const std::vector<ComboAction>& combos = Combos();
    int mask = 0;
    for (int r = 0; r < table.count; ++r) {
        const int32_t k = g_bindings.keys[column][r];
        // Zero is the unbound mark, and the upper bound keeps a stored code inside SDL's key
        // array.
        if (k <= 0 || k >= SDL_SCANCODE_COUNT || !keys[k]) continue;
        // Held keys combine: Up and A together give 0x1000 | 0x0400 = 0x1400.
        mask |= r < 13 ? int(kBoundActions[r].bit & 0xFFFF) : combos[r - 13].mask;
    }
    return mask;
}

bool KeyBound(int scancode) {
    // The count takes in the combination rows, so a key bound only to a combination is found as
    // well.
    const int count = BindingTable().count;
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < count; ++r) {
            if (g_bindings.keys[c][r] == scancode) return true;
        }
    }
    return false;
}

}  // namespace port

namespace recomp {

Bindings::Bindings(const BindTable& table) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 32; ++r) {
            // Entries outside the table keep their member initializers, 0 for keys and {-1, -1}
            // for pads.
            if (r < table.count && c < table.columns) {
                keys[c][r] = table.rows[r].keys[c];
                pads[c][r] = table.rows[r].pads[c];
            }
        }
    }
}

namespace {

std::string_view Trim(std::string_view s) {
    // The carriage return is included because the settings file is opened in binary mode, where
    // CRLF line ends leave it on the line.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

Bindings LoadBindings(const std::string& path, const BindTable& table) {
    Bindings bindings(table);
    std::ifstream in(path, std::ios::binary);
    if (!in) return bindings;
    std::string section, raw;
    while (std::getline(in, raw)) {
        std::string_view line = Trim(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // Without a closing bracket find gives npos, and the rest of the line becomes the
            // section name.
            section = std::string(name.substr(0, name.find(']')));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(Trim(line.substr(0, eq)));
        std::string value(Trim(line.substr(eq + 1)));
        for (int c = 0; c < table.columns && c < 4; ++c) {
            // Sections count players from 1: column 0 reads "keyboard1" and "gamepad1". Lines in
            // other sections match no column and are passed over.
            const bool keyboard = section == "keyboard" + std::to_string(c + 1);
            const bool gamepad = section == "gamepad" + std::to_string(c + 1);
            if (!keyboard && !gamepad) continue;
            for (int r = 0; r < table.count && r < 32; ++r) {
                if (key != table.rows[r].key) continue;
                if (keyboard) {
                    if (value == "none") {
                        bindings.keys[c][r] = 0;
                    } else if (SDL_Scancode code = SDL_GetScancodeFromName(value.c_str()); code != 0) {
                        // A key name SDL does not know leaves the earlier binding in place.
                        bindings.keys[c][r] = code;
                    }
                } else if (value == "none") {
                    bindings.pads[c][r] = {};
                } else if (int button = SDL_GetGamepadButtonFromString(value.c_str()); button >= 0) {
                    bindings.pads[c][r] = {button, -1};
                } else {
                    int axis = SDL_GetGamepadAxisFromString(value.c_str());
                    // Axes 4 and 5 are SDL's left and right triggers. Sticks and unknown names
                    // unbind the entry, unlike an unknown key name, which keeps it.
                    bindings.pads[c][r] = axis == 4 || axis == 5 ? PadInput{-1, axis} : PadInput{};
                }
            }
        }
    }
    return bindings;
}

}  // namespace recomp
