// The Controllers page: connected gamepads, a live test, and the key and
// gamepad binding grid written into the game's "settings.ini".
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/app.h"
#include "launcher/ui.h"

namespace {

// Indexed by bind_player, from 0; four entries match the limit of four columns in the loops below.
const char* const kNth[] = {"first", "second", "third", "fourth"};

// Left: the name pad_name gives, which is also what settings.ini holds. Right: the words shown on
// the page. Changing a left entry breaks the match in pad_label, not the saved file.
const char* const kLabels[][2] = {
    {"a", "A / Cross (bottom)"},
    {"b", "B / Circle (right)"},
    {"x", "X / Square (left)"},
    {"y", "Y / Triangle (top)"},
    {"leftshoulder", "Left shoulder"},
    {"rightshoulder", "Right shoulder"},
    {"lefttrigger", "Left trigger"},
    {"righttrigger", "Right trigger"},
    {"dpup", "D-pad up"},
    {"dpdown", "D-pad down"},
    {"dpleft", "D-pad left"},
    {"dpright", "D-pad right"},
    {"start", "Start"},
    {"back", "Back / Select"},
    {"guide", "Guide"},
    {"leftstick", "Left stick click"},
    {"rightstick", "Right stick click"},
    {"none", "Not set"},
};

// A button goes before an axis, and -1 in both means nothing is bound. A left trigger, stored as
// {-1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER}, gives "lefttrigger".
std::string pad_name(const recomp::PadInput& p) {
    const char* name = nullptr;
    if (p.button >= 0) {
        name = SDL_GetGamepadStringForButton(SDL_GamepadButton(p.button));
    } else if (p.axis >= 0) {
        name = SDL_GetGamepadStringForAxis(SDL_GamepadAxis(p.axis));
    }
    return name && *name ? name : "none";
}

std::string key_name(int32_t key) {
    // 0 is SDL_SCANCODE_UNKNOWN, the mark of an unbound key. A key that SDL has no name for is
    // written as "none" too.
    if (key == 0) return "none";
    const char* name = SDL_GetScancodeName(SDL_Scancode(key));
    return name && *name ? name : "none";
}

// A key whose written name loads back as the same key (some share a name,
// some have none): only such keys can be bound.
bool reads_back(SDL_Scancode key) {
    const char* name = SDL_GetScancodeName(key);
    return name && *name && SDL_GetScancodeFromName(name) == key;
}

// Two unbound inputs are the same as well, so bind tests for an unbound input before it looks for
// duplicates.
bool same(const recomp::PadInput& a, const recomp::PadInput& b) {
    return a.button == b.button && a.axis == b.axis;
}

}  // namespace

std::string pad_label(const recomp::PadInput& input) {
    const std::string name = pad_name(input);
    for (const auto& pair : kLabels) {
        if (name == pair[0]) return pair[1];
    }
    // An input without a row in kLabels is shown under SDL's own name.
    return name;
}

// The collection's table needs at least one row to be used; otherwise the description's serves.
// The result is a reference to the stored table, and write_bindings compares its address, so a
// copy must not be passed there as the shared table.
const recomp::BindTable& App::shared_table() const {
    return collection && collection->bindings.count > 0 ? collection->bindings : description->bindings;
}

// False for an index past the end and for a launcher without a collection, so callers can test an
// index here before they use it on slots.
bool App::has_own_layout(std::size_t i) const {
    return collection && i < slots.size() && slots[i]->description->bindings.count > 0;
}

bool App::own_layout(std::size_t i) const {
    // The choice lives in launcher.ini, under "controls" with the slot's id as the key. The first
    // test also guards slots[i] in the second.
    return has_own_layout(i) && launcher_ini.get("controls", slots[i]->id) == "own";
}

// layout_for is a slot index, or -1 for the layout shared by the games. A game that has a table
// but isn't switched to it gets the shared one.
const recomp::BindTable& App::bind_table() const {
    if (layout_for >= 0 && own_layout(std::size_t(layout_for)))
        return slots[std::size_t(layout_for)]->description->bindings;
    return shared_table();
}

// Must choose by the same test as bind_table: row r of that table is entry r of this layout, so a
// mismatch would put keys on the wrong buttons.
recomp::Bindings& App::bind_layout() {
    if (layout_for >= 0 && own_layout(std::size_t(layout_for))) return own_bindings[std::size_t(layout_for)];
    return shared_bindings;
}

void App::write_bindings(Slot& slot, const recomp::BindTable& table, const recomp::Bindings& layout) {
    slot.settings.load();  // keeps what a running game wrote since
    const recomp::BindTable& every = shared_table();
    // Compared by address, not by content. The shared rows are set to "none" first and the game's
    // own rows written after, so a key found in both tables ends with the game's own binding.
    if (collection && &table != &every) {
        // A game of its own layout keeps no stale binding of every game's.
        for (int c = 0; c < every.columns && c < 4; ++c) {
            const std::string n = std::to_string(c + 1);
            for (int r = 0; r < every.count && r < 32; ++r) {
                slot.settings.set("keyboard" + n, every.rows[r].key, "none");
                slot.settings.set("gamepad" + n, every.rows[r].key, "none");
            }
        }
    }
    // Columns count from 0 here and from 1 in the file: column 0 goes to "keyboard1" and
    // "gamepad1". The limits of 4 columns and 32 rows bound the indexes used on the layout's
    // arrays.
    for (int c = 0; c < table.columns && c < 4; ++c) {
        const std::string n = std::to_string(c + 1);
        for (int r = 0; r < table.count && r < 32; ++r) {
            slot.settings.set("keyboard" + n, table.rows[r].key, key_name(layout.keys[c][r]));
            slot.settings.set("gamepad" + n, table.rows[r].key, pad_name(layout.pads[c][r]));
        }
    }
    slot.settings.save();
}

// An edit to a game's own layout touches that game's file alone. An edit to the shared layout goes
// to the slots that use it and passes over those with their own, whose files would otherwise lose
// their bindings.
void App::save_bindings() {
    if (layout_for >= 0 && own_layout(std::size_t(layout_for))) {
        const std::size_t i = std::size_t(layout_for);
        write_bindings(*slots[i], bind_table(), own_bindings[i]);
        return;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!own_layout(i)) write_bindings(*slots[i], shared_table(), shared_bindings);
    }
}

void App::set_own_layout(std::size_t i, bool on) {
    // Stops when nothing changes: switching on a layout that is already on would otherwise replace
    // its bindings with the shared ones.
    if (!has_own_layout(i) || own_layout(i) == on) return;
    Slot& slot = *slots[i];
    // The mark changes before any bindings are written, so own_layout already gives the new answer
    // from here on.
    launcher_ini.set("controls", slot.id, on ? "own" : "");
    launcher_ini.save();
    if (!on) {
        // Turning it off puts the shared bindings into the game's settings at once, without
        // waiting for the next edit.
        write_bindings(slot, shared_table(), shared_bindings);
        return;
    }
    // It starts as every game's layout: rows of the same key take their bindings.
    const recomp::BindTable& own = slot.description->bindings;
    const recomp::BindTable& every = shared_table();
    recomp::Bindings& l = own_bindings[i];
    // Begins with the bindings built from the game's own table; rows without a counterpart in the
    // shared table keep these.
    l = recomp::Bindings(own);
    for (int r = 0; r < own.count && r < 32; ++r) {
        for (int e = 0; e < every.count && e < 32; ++e) {
            // Rows are matched by key text, because the same button can sit at different places in
            // the two tables: own row 2 may take its bindings from shared row 5.
            if (std::strcmp(own.rows[r].key, every.rows[e].key) != 0) continue;
            for (int c = 0; c < own.columns && c < every.columns && c < 4; ++c) {
                l.keys[c][r] = shared_bindings.keys[c][e];
                l.pads[c][r] = shared_bindings.pads[c][e];
            }
        }
    }
    write_bindings(slot, own, l);
}

// Gives row r of column c a new key or gamepad input and saves it. A key of 0 or a PadInput of -1
// and -1 clears the row. The old holder of the input is dealt with first, while row r still has
// its previous binding to hand over.
void App::bind(int c, bool pad, int r, SDL_Scancode key, recomp::PadInput input) {
    const recomp::BindTable& t = bind_table();
    recomp::Bindings& l = bind_layout();
    if (pad) {
        // Clearing skips the search: an unbound input equals that of the other unbound rows, and
        // they would receive this row's old button.
        if (input.button != -1 || input.axis != -1) {
            for (int o = 0; o < t.count && o < 32; ++o) {
                // A swap: with A on row 0 and B on row 1, giving B to row 0 puts A on row 1. The
                // search stays in column c, so two players can use the same button on their own
                // gamepads.
                if (o != r && same(l.pads[c][o], input)) l.pads[c][o] = l.pads[c][r];
            }
        }
        l.pads[c][r] = input;
    } else {
        if (key != 0) {
            // The players share one keyboard, so keys are looked for in all the columns, unlike
            // gamepad buttons.
            for (int cc = 0; cc < t.columns && cc < 4; ++cc) {
                for (int o = 0; o < t.count && o < 32; ++o) {
                    if ((cc == c && o == r) || l.keys[cc][o] != key) continue;
                    // Within the player's own column the two rows swap. Another player's row just
                    // loses the key: if player 1 takes Z from player 2, that row of player 2
                    // becomes "Not set".
                    l.keys[cc][o] = cc == c ? l.keys[c][r] : 0;
                }
            }
        }
        l.keys[c][r] = key;
    }
    save_bindings();
}

// Takes the next input for the row that waits. True means the event was used up here; with no row
// waiting, events pass through untouched.
bool App::capture(const SDL_Event& e) {
    if (waiting_row < 0) return false;
    const int r = waiting_row;
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN: {
            // Repeats of a key that is still held are swallowed, so they neither bind nor cancel.
            if (e.key.repeat) return true;
            const SDL_Scancode k = e.key.scancode;
            // Tested before the binding branch, so Backspace, Delete and Escape can't be bound
            // themselves. The clearing keys also work for a waiting gamepad button, since
            // waiting_pad is passed on.
            if (k == SDL_SCANCODE_BACKSPACE || k == SDL_SCANCODE_DELETE) {
                bind(bind_player, waiting_pad, r, SDL_SCANCODE_UNKNOWN, recomp::PadInput{});
                waiting_row = -1;
            } else if (k == SDL_SCANCODE_ESCAPE) {
                waiting_row = -1;
            } else if (!waiting_pad && reads_back(k)) {
                bind(bind_player, false, r, k, recomp::PadInput{});
                waiting_row = -1;
            }
            return true;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            // If a key is awaited instead, a gamepad button ends the wait and changes nothing.
            if (waiting_pad) bind(bind_player, true, r, SDL_SCANCODE_UNKNOWN, recomp::PadInput{e.gbutton.button, -1});
            waiting_row = -1;
            bound_by_pad = true;
            return true;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // Triggers are axes that go from 0 to 32767, so this asks for about half a pull; a
            // light touch is ignored. Stick axes don't bind and are passed on.
            if (waiting_pad && e.gaxis.value > 16000 &&
                (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || e.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
                bind(bind_player, true, r, SDL_SCANCODE_UNKNOWN, recomp::PadInput{-1, e.gaxis.axis});
                waiting_row = -1;
                bound_by_pad = true;
                return true;
            }
            return false;
        default: return false;
    }
}

// Draws the choice of which layout is edited. Returns whether the binding grid should follow:
// false when the chosen game uses the shared layout, which is edited under "Every game" instead.
bool App::layout_chooser(float width) {
    layout::label("BUTTONS");
    std::vector<std::size_t> games;
    for (std::size_t i : order) {
        if (has_own_layout(i) && shown(i)) games.push_back(i);
    }
    auto listed = std::find(games.begin(), games.end(), std::size_t(layout_for));
    // A chosen game that is no longer in the list, for instance because it isn't shown now, falls
    // back to the shared layout. A layout_for of -1 isn't found either, which is why its sign is
    // tested first.
    if (layout_for >= 0 && listed == games.end()) layout_for = -1;
    // With no game to choose from there is no card, but the shared grid is still drawn.
    if (games.empty()) return true;
    layout::Card card(width);
    ui::Row row = ui::row(width, "Layout for",
                          "Every game has the same keys and buttons, unless it is given a layout of its own.",
                          ui::px(280), ui::px(36));
    std::vector<std::string> choices = {"Every game"};
    for (std::size_t i : games) choices.push_back(slots[i]->title + (own_layout(i) ? "  (its own)" : ""));
    // "Every game" takes place 0, so a game's choice is its place in the list plus 1: the third
    // game, at place 2, is choice 3. Line by line the same shift is undone when a choice is made.
    int chosen =
        layout_for >= 0 ? int(std::find(games.begin(), games.end(), std::size_t(layout_for)) - games.begin()) + 1 : 0;
    if (ui::dropdown("##layout-for", choices, chosen, 280)) {
        layout_for = chosen == 0 ? -1 : int(games[std::size_t(chosen - 1)]);
        // The waiting row was a row of the previous table, where the same number may be another
        // button.
        waiting_row = -1;
    }
    ui::end_row(row);
    if (layout_for >= 0) {
        const std::size_t i = std::size_t(layout_for);
        const bool on = own_layout(i);
        layout::inset_separator(width);
        row = ui::row(width, "Its own layout",
                      on ? "This game has keys and buttons of its own, with its own names for its buttons. Off: every "
                           "game's again."
                         : "Off: this game has every game's layout (Every game, above). On: keys and buttons of its "
                           "own, starting as every game's are.",
                      ui::px(42), ui::px(24));
        if (ui::toggle("##own-layout", on)) {
            set_own_layout(i, !on);
            waiting_row = -1;
        }
        ui::end_row(row);
    }
    card.end();
    ui::gap(10);
    // Asked again instead of using the earlier value, because the toggle above may just have
    // changed it.
    if (layout_for >= 0 && !own_layout(std::size_t(layout_for))) {
        ui::gap(14);
        return false;
    }
    return true;
}

void App::controllers_page(float width) {
    const ui::Palette& p = ui::palette();
    layout::heading("Controllers",
                    "The keyboard always works. Gamepads show up here when connected; press buttons and move the "
                    "sticks to check they work.",
                    width);
    int count = 0;
    // SDL hands over this array; it is freed after the last loop that reads it, so no early return
    // may be added before then.
    SDL_JoystickID* pads = SDL_GetGamepads(&count);
    layout::label("CONNECTED");
    {
        layout::Card card(width);
        if (count == 0) {
            ui::end_row(ui::row(width, "No controllers connected", nullptr, 0, 0));
        }
        for (int i = 0; i < count && i < 4; ++i) {
            if (i > 0) layout::inset_separator(width);
            // The test buttons share their labels, so the row number keeps their ImGui ids apart.
            ImGui::PushID(i);
            const char* name = SDL_GetGamepadNameForID(pads[i]);
            const std::string help = "Controller " + std::to_string(i + 1);
            const ui::Row row = ui::row(width, name ? name : "?", help.c_str(), ui::px(110), ui::px(36));
            const bool testing = i == test_pad;
            if (ui::button(testing ? "Testing" : "Test", testing ? ui::Primary : ui::Secondary, 110)) test_pad = i;
            ui::end_row(row);
            ImGui::PopID();
        }
        card.end();
    }
    ui::gap(24);
    if (count > 0) {
        // Limits the choice to the pads now connected without changing test_pad: with test_pad 3
        // and two pads connected, the second one (1) is tested.
        const int shown = std::min(test_pad, std::min(count, 4) - 1);
        // Opened once and kept with the others: opening it every frame would
        // raise its open count without end.
        const SDL_JoystickID id = pads[std::max(0, shown)];
        SDL_Gamepad* pad = std::find(opened_pads.begin(), opened_pads.end(), id) != opened_pads.end()
                               ? SDL_GetGamepadFromID(id)
                               : nullptr;
        if (!pad && (pad = SDL_OpenGamepad(id))) opened_pads.push_back(id);
        if (pad) {
            std::string held;
            for (int b = 0; b < 26; ++b) {
                if (!SDL_GetGamepadButton(pad, SDL_GamepadButton(b))) continue;
                const char* n = SDL_GetGamepadStringForButton(SDL_GamepadButton(b));
                if (!held.empty()) held += "  ";
                held += n ? n : "?";
            }
            if (held.empty()) held = "(press any button)";
            char sticks[128];
            // Scales the axes to about -1 to +1: a reading of 16384 is shown as +0.50.
            std::snprintf(sticks, sizeof sticks, "left %+.2f %+.2f   right %+.2f %+.2f",
                          SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX) / 32767.0,
                          SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY) / 32767.0,
                          SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX) / 32767.0,
                          SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY) / 32767.0);
            layout::label("TEST");
            layout::Card card(width);
            ui::end_row(ui::row(width, "Buttons", held.c_str(), 0, 0));
            layout::inset_separator(width);
            ui::end_row(ui::row(width, "Sticks", sticks, 0, 0));
            card.end();
            ui::gap(24);
            ui::request_frames(2);
        }
    }
    // Checked before layout_chooser and bind_table use it as a slot index.
    if (layout_for >= int(slots.size()) || (layout_for >= 0 && !slots[std::size_t(layout_for)]->has_program())) {
        layout_for = -1;
    }
    // SDL sends button and axis events only for opened gamepads, so capture would miss a press on
    // one that isn't. The list of opened ids keeps a pad from being opened again on each frame.
    for (int i = 0; shared_table().count > 0 && i < count; ++i) {
        if (std::find(opened_pads.begin(), opened_pads.end(), pads[i]) != opened_pads.end()) continue;
        if (SDL_OpenGamepad(pads[i])) opened_pads.push_back(pads[i]);
    }
    if (shared_table().count > 0 && layout_chooser(width)) {
        const recomp::BindTable& t = bind_table();
        recomp::Bindings& l = bind_layout();
        // The new table can have fewer columns than the last one: player 4 becomes player 1 in a
        // table of one column.
        if (bind_player > t.columns - 1) bind_player = std::max(0, t.columns - 1);
        // A click anywhere ends the wait. It comes before the chips are drawn, so that a click on
        // one of them can still start a new wait below.
        if (waiting_row >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) waiting_row = -1;
        if (t.columns > 1) {
            for (int c = 0; c < t.columns && c < 4; ++c) {
                if (c > 0) ImGui::SameLine(0, ui::px(8));
                const std::string label = "Player " + std::to_string(c + 1);
                if (ui::button(label.c_str(), c == bind_player ? ui::Primary : ui::Secondary, 110)) {
                    bind_player = c;
                    waiting_row = -1;
                }
            }
            ImGui::SameLine(0, ui::px(8));
        }
        if (ui::button("Back to the usual layout", ui::Plain, 200)) {
            // Built from the table being edited, and applied to the selected player's column
            // alone.
            const recomp::Bindings defaults(t);
            const int c = bind_player;
            for (int r = 0; r < 32; ++r) {
                l.keys[c][r] = defaults.keys[c][r];
                l.pads[c][r] = defaults.pads[c][r];
            }
            // The restored keys may now belong to other players, who lose them, as in bind: if
            // player 2 had taken a usual key of player 1, that row of player 2 becomes "Not set".
            // Gamepad buttons need no such pass.
            for (int cc = 0; cc < t.columns && cc < 4; ++cc) {
                if (cc == c) continue;
                for (int r = 0; r < 32; ++r) {
                    for (int k = 0; k < 32; ++k) {
                        if (l.keys[c][k] != 0 && l.keys[cc][r] == l.keys[c][k]) l.keys[cc][r] = 0;
                    }
                }
            }
            waiting_row = -1;
            save_bindings();
        }
        ui::gap(10);
        layout::Card card(width);
        const std::string column = std::to_string(bind_player + 1);
        const std::string help =
            t.columns < 2 ? "The keyboard and the gamepad. Click a button here, then press the key or the gamepad "
                            "button for it."
                          : std::string("The keyboard and the ") + kNth[bind_player] +
                                " gamepad. Click a button here, then press the key or the gamepad button for it.";
        const std::string title = t.columns < 2 ? "Buttons" : "Player " + column;
        const ui::Row head = ui::row(width, title.c_str(), help.c_str(), ui::px(350), ui::px(18));
        ImGui::GetWindowDrawList()->AddText(ui::font(1), ui::px(12.5f), head.control, p.secondary, "Keyboard");
        ImGui::GetWindowDrawList()->AddText(
            ui::font(1), ui::px(12.5f), ImVec2(head.control.x + ui::px(180), head.control.y), p.secondary, "Gamepad");
        ui::end_row(head);
        const int c = bind_player;
        for (int r = 0; r < t.count && r < 32; ++r) {
            layout::inset_separator(width);
            ImGui::PushID(r);
            const ui::Row row = ui::row(width, t.rows[r].label, nullptr, ui::px(350), ui::px(34));
            // One row waits at a time, and waiting_pad says which of its two chips it is.
            const bool key_waits = waiting_row == r && !waiting_pad, pad_waits = waiting_row == r && waiting_pad;
            const std::string key_text = key_waits           ? "Press a key..."
                                         : l.keys[c][r] == 0 ? "Not set"
                                                             : key_name(l.keys[c][r]);
            const std::string pad_text = pad_waits ? "Press a button..." : pad_label(l.pads[c][r]);
            ImRect rect;
            if (ui::key_chip("##key", key_text.c_str(), key_waits, 170, rect)) {
                waiting_pad = false;
                waiting_row = r;
            }
            // The second chip starts 180 to the right, under the "Gamepad" heading; with its width
            // of 170 that fills the 350 kept for the row's controls.
            ImGui::SetCursorScreenPos(ImVec2(row.control.x + ui::px(180), row.control.y));
            if (ui::key_chip("##pad", pad_text.c_str(), pad_waits, 170, rect)) {
                waiting_pad = true;
                waiting_row = r;
            }
            ui::end_row(row);
            ImGui::PopID();
        }
        card.end();
        ui::gap(8);
        ui::text(
            "While a button waits: Esc leaves it as it was, Backspace leaves it with nothing. Giving a key or a "
            "button that is in use swaps the two. A gamepad's left stick always works as the directions.",
            0, 12.5f, p.secondary, width);
        ui::gap(24);
        if (waiting_row >= 0) ui::request_frames(2);
    }
    // Nothing below reads the array.
    SDL_free(pads);
    if (!description->playing_help.empty()) {
        layout::label(description->playing_heading);
        layout::Card card(width);
        bool after = false;
        for (const auto& [title, help] : description->playing_help) {
            if (after) layout::inset_separator(width);
            after = true;
            ui::end_row(ui::row(width, title, help, 0, 0));
        }
        card.end();
    }
}
