// The binding model both programs share: which key and which gamepad input
// press each Saturn pad button for each player, and the "keyboard1",
// "gamepad1", ... sections of "settings.ini" that hold the player's choices.
// Plain data and text; SDL is used only for its key and gamepad names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recomp {

// One gamepad input: a button or a trigger axis; {-1, -1} is unbound.
struct PadInput {
    int32_t button = -1;
    int32_t axis = -1;
};

struct BindRow {
    const char* key = nullptr;  // settings key; borrowed, lives for the run
    const char* label = nullptr;
    int32_t keys[4] = {};  // SDL scancodes per player column, 0 = unbound
    PadInput pads[4];
};

struct BindTable {
    BindRow* rows = nullptr;
    int32_t count = 0;
    int32_t columns = 0;
};

struct Bindings {
    int32_t keys[4][32] = {};
    PadInput pads[4][32];

    Bindings() = default;
    // The table's defaults; entries past its rows or columns unbound.
    explicit Bindings(const BindTable& table);
};

// The table's defaults with the choices of the settings file at `path`.
// A file that cannot be read gives the defaults.
Bindings LoadBindings(const std::string& path, const BindTable& table);

}  // namespace recomp

namespace port {

struct BoundAction {
    const char* key;
    const char* label;
    uint64_t bit;  // low 16 bits: the pad word bit
};
extern const BoundAction kBoundActions[13];

struct ComboAction {
    std::string letters;
    std::string label;
    uint16_t mask = 0;
};

// "ab Jump|xyz Triple|c": items split at "|", letters up to the first blank,
// the rest the label; items with other letters dropped; at most 19 kept.
std::vector<ComboAction> ParseCombos(const std::string& text);
// The program's combinations (none in this build), parsed once.
const std::vector<ComboAction>& Combos();
// The default table: 13 pad rows then one per combination, 2 player columns.
const recomp::BindTable& BindingTable();

// The game program's live choices: the table's defaults from the start, the
// settings file's once the window loop starts. Main thread only.
extern recomp::Bindings g_bindings;

// The pad word the held keys press for one player column of g_bindings.
// `keys` is SDL's keyboard state, indexed by scancode.
int ReadKeyboard(const bool* keys, int column);
// Whether a Saturn button of player 1 or 2 is bound to the scancode.
bool KeyBound(int scancode);

}  // namespace port
