// Multi-game runs: several games of a collection played one after another,
// round after round, and the Multi game page that sets them up.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

#include "launcher/app.h"
#include "launcher/comma_list.h"
#include "launcher/ui.h"

namespace {

constexpr const char* kOrderHelp =
    "As the games are in the sidebar (drag them there to change it), or shuffled, anew each time round.";

// A mode with the id "duo" gets the section "multi.duo", which holds its option choices, its order
// and its "off" list.
std::string section(const launcher::MultiMode& mode) {
    return std::string("multi.") + mode.id;
}

// Each call seeds a new engine, so one order tells nothing about the next. The same order can come
// up twice; multi_after handles the case where that matters.
void shuffle(std::vector<std::size_t>& games) {
    std::random_device device("default");
    std::mt19937 engine(device());
    std::shuffle(games.begin(), games.end(), engine);
}

// One setting row whose control is a dropdown; true with `index` changed when picked.
bool dropdown_row(float width, const char* title, const char* help, const char* id,
                  const std::vector<std::string>& choices, int& index) {
    // The id is only unique within the caller's ImGui ID scope, so rows that share an id such as
    // "##choice" need a PushID around them. The row is closed whether or not something was picked.
    const ui::Row row = ui::row(width, title, help, ui::px(190), ui::px(36));
    const bool picked = ui::dropdown(id, choices, index, 190);
    ui::end_row(row);
    return picked;
}

}  // namespace

// The position counts from 0 and `started` counts games begun over the whole run. With position 1,
// count 3 and started 5 the text says game 2 of 3, round 2, as (5 - 1) / 3 + 1 is 2. The first
// round is not mentioned.
std::string now_playing_help(const std::string& title, std::size_t position, std::size_t count, std::size_t started) {
    std::string help = title + ": game " + std::to_string(position + 1) + " of " + std::to_string(count);
    if (started > count) help += " (round " + std::to_string((started - 1) / count + 1) + ")";
    return help + ". Quit the game (its menu's Quit game, or close its window) to stop, or stop after this game.";
}

// Gives an index into the option's choices. A missing setting takes the default and text without a
// number reads as 0; with 4 choices a stored 9 becomes 3 and -2 becomes 0.
int App::multi_value(std::size_t mode, std::size_t option) const {
    const launcher::MultiOption& o = collection->modes[mode].options[option];
    const std::string text = launcher_ini.get(section(collection->modes[mode]), o.key);
    // Read as atoi would, but a number past the int range is clamped rather than undefined.
    const long long value = text.empty() ? o.default_choice : std::strtoll(text.c_str(), nullptr, 10);
    // The inner max keeps the upper bound from falling below the lower one when an option has no
    // choices, which std::clamp does not allow.
    return int(std::clamp<long long>(value, 0, std::max(0, int(o.choices.size()) - 1)));
}

// Only a stored "1" means shuffled, so a mode that was never set up plays in sidebar order.
bool App::multi_shuffled(std::size_t mode) const {
    return launcher_ini.get(section(collection->modes[mode]), "order") == "1";
}

// The file stores the games left out, not those taking part, so a game the list has never heard of
// is chosen by default.
bool App::multi_chosen(std::size_t mode, std::size_t slot) const {
    for (const std::string& piece : launcher::comma_pieces(launcher_ini.get(section(collection->modes[mode]), "off"))) {
        if (piece == slots[slot]->id) return false;
    }
    return true;
}

// Rebuilds the list without this game and without empty pieces, then appends the game if it is
// being left out, so it can't appear twice. Leaving out b turns "a,b,c" into "a,c,b". Ids of other
// games stay as they are, and the file is saved at once.
void App::set_multi_chosen(std::size_t mode, std::size_t slot, bool chosen) {
    const std::string name = section(collection->modes[mode]);
    std::string list;
    for (const std::string& piece : launcher::comma_pieces(launcher_ini.get(name, "off"))) {
        if (piece.empty() || piece == slots[slot]->id) continue;
        list += (list.empty() ? "" : ",") + piece;
    }
    if (!chosen) list += (list.empty() ? "" : ",") + slots[slot]->id;
    launcher_ini.set(name, "off", list);
    launcher_ini.save();
}

// The order comes from titled(), not from the mode's own list, which only decides membership. The
// break adds a slot once even if the mode names its id twice.
std::vector<std::size_t> App::multi_games(std::size_t mode) const {
    std::vector<std::size_t> out;
    const launcher::MultiMode& m = collection->modes[mode];
    for (std::size_t i : titled()) {
        for (const char* id : m.games) {
            if (slots[i]->id == id) {
                out.push_back(i);
                break;
            }
        }
    }
    return out;
}

// The chosen slots are copied into run_games, so switching a game on or off later does not alter a
// run under way. A run_mode of -1 means no run, and it stays so when nothing is chosen.
void App::start_multi(std::size_t mode) {
    run_mode = -1;
    run_games.clear();
    run_position = 0;
    run_started = 0;
    run_message.clear();
    for (std::size_t i : multi_games(mode)) {
        if (multi_chosen(mode, i)) run_games.push_back(i);
    }
    if (run_games.empty()) return;
    if (multi_shuffled(mode)) shuffle(run_games);
    // Has to be set before multi_play_next, which uses it to index the modes.
    run_mode = int(mode);
    multi_play_next();
}

// Starts the game at run_position, or the next one that will start, trying each once at most; when
// none does, the run ends with a message. It needs run_mode to name a mode.
bool App::multi_play_next() {
    const launcher::MultiMode& mode = collection->modes[std::size_t(run_mode)];
    std::vector<std::int32_t> values;
    // Options are read again for every game, so a choice changed during a run reaches the next
    // game started.
    for (std::size_t o = 0; o < mode.options.size(); ++o) values.push_back(multi_value(std::size_t(run_mode), o));
    const std::vector<std::string> extra = mode.arguments ? mode.arguments(values) : std::vector<std::string>();
    const std::size_t n = run_games.size();
    for (std::size_t tries = 0; tries < n; ++tries) {
        const std::size_t slot = run_games[run_position];
        Slot& game = *slots[slot];
        // A game that is already running is not launched a second time, but it counts as this
        // turn's game.
        if (!game.process.running()) play(slot, extra);
        // A game that ended at once still started: play marked it running.
        if (game.process.running() || (game.launch_error.empty() && game.was_running)) {
            ++run_started;
            return true;
        }
        // With 3 games, a failure at position 2 goes on to position 0. Wrapping here keeps the
        // order; only multi_after shuffles anew.
        run_position = (run_position + 1) % n;
    }
    run_message = "None of the games would start.";
    run_mode = -1;
    return false;
}

// Moves the run on, or ends it and says why. Both paths use run_mode and run_position as indexes,
// so a run must still be active.
void App::multi_after(bool next) {
    if (next) {
        if (run_position + 1 < run_games.size()) {
            ++run_position;
        } else {
            run_position = 0;
            if (multi_shuffled(std::size_t(run_mode)) && run_games.size() > 1) {
                // The game that ended the round must not open the next one, so shuffling repeats
                // until another is in front. With two games only the same order can pass. The size
                // check above matters: a single game would keep this loop going forever.
                const std::size_t last = run_games.back();
                do {
                    shuffle(run_games);
                } while (run_games.front() == last);
            }
        }
        multi_play_next();
        return;
    }
    const Slot& slot = *slots[run_games[run_position]];
    const int code = slot.process.exit_code();
    run_message = code != 0 ? slot.title + " stopped with code " + std::to_string(code) + ": the run is over."
                            : slot.title + " was quit: the run is over.";
    run_mode = -1;
}

void App::multi_page(float width) {
    const ui::Palette& p = ui::palette();
    layout::heading("Multi game", collection->multi_intro, width);
    if (run_mode >= 0 && run_position < run_games.size()) {
        const launcher::MultiMode& mode = collection->modes[std::size_t(run_mode)];
        const std::size_t n = run_games.size(), s = run_started;
        const std::string title = slots[run_games[run_position]]->title;
        const std::string help = now_playing_help(title, run_position, n, s);
        layout::label("NOW PLAYING");
        layout::Card card(width);
        const ui::Row row = ui::row(width, mode.name, help.c_str(), ui::px(200), ui::px(36));
        // Only the run is ended; the game itself is left alone. The rest of this card is still
        // drawn, and the message takes its place from the next frame.
        if (ui::button("Stop after this game", ui::Secondary, 200)) {
            run_mode = -1;
            run_message = "Stopped: " + title + " is the last.";
        }
        ui::end_row(row);
        multi_buttons(mode, width, true);
        card.end();
        ui::gap(28);
    } else if (!run_message.empty()) {
        ui::text(run_message.c_str(), 0, 12.5f, p.secondary, width);
        ui::gap(20);
    }
    for (std::size_t m = 0; m < collection->modes.size(); ++m) {
        // The cards reuse ids such as "##order" and "###start", so the mode's index has to keep
        // them apart.
        ImGui::PushID(int(m));
        multi_card(m, width);
        ImGui::PopID();
    }
}

void App::multi_card(std::size_t m, float width) {
    const ui::Palette& p = ui::palette();
    const launcher::MultiMode& mode = collection->modes[m];
    std::string caption = mode.name;
    // The cast is needed because std::toupper is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    for (char& c : caption) c = char(std::toupper(static_cast<unsigned char>(c)));
    layout::label(caption.c_str());
    ui::text(mode.help, 0, 12.5f, p.secondary, width);
    ui::gap(12);
    {
        layout::Card card(width);
        // Records whether a row has been drawn, so that separators fall only between visible rows
        // and hidden options leave no stray line.
        bool any = false;
        for (std::size_t o = 0; o < mode.options.size(); ++o) {
            const launcher::MultiOption& option = mode.options[o];
            // Such an option shows only while the option it names stands at the required choice:
            // with a requires_value of 1, it is hidden while the other is at 0. If no option has
            // that key, it is shown. Skipping comes before PushID, which keeps the ID stack
            // balanced.
            if (option.requires_key) {
                bool hidden = false;
                for (std::size_t r = 0; r < mode.options.size(); ++r) {
                    if (std::string(mode.options[r].key) == option.requires_key) {
                        hidden = multi_value(m, r) != option.requires_value;
                        break;
                    }
                }
                if (hidden) continue;
            }
            ImGui::PushID(option.key);
            if (any) layout::inset_separator(width);
            any = true;
            int value = multi_value(m, o);
            if (dropdown_row(width, option.label, option.help, "##choice", option.choices, value)) {
                launcher_ini.set(section(mode), option.key, std::to_string(value));
                launcher_ini.save();
            }
            ImGui::PopID();
        }
        if (any) layout::inset_separator(width);
        // The dropdown works with an index into kOrders, so its second entry must remain the
        // shuffled one to agree with multi_shuffled.
        int order_value = multi_shuffled(m) ? 1 : 0;
        if (dropdown_row(width, "Order of the games", kOrderHelp, "##order", launcher::kOrders, order_value)) {
            launcher_ini.set(section(mode), "order", order_value == 1 ? "1" : "0");
            launcher_ini.save();
        }
        card.end();
    }
    if (!mode.controls.empty()) {
        ui::gap(24);
        layout::label("WHILE IT PLAYS");
        layout::Card card(width);
        multi_buttons(mode, width, false);
        card.end();
    }
    ui::gap(24);
    layout::label("GAMES");
    const std::vector<std::size_t> games = multi_games(m);
    int chosen = 0;
    if (games.empty()) {
        ui::text("None of your games has it yet: choose the ROM set of a game that does on the Games page.", 0, 12.5f,
                 p.secondary, width);
    } else {
        layout::Card card(width);
        for (std::size_t g = 0; g < games.size(); ++g) {
            const std::size_t slot = games[g];
            if (g > 0) layout::inset_separator(width);
            ImGui::PushID(slots[slot]->id.c_str());
            const bool on = multi_chosen(m, slot);
            const ui::Row row = ui::row(width, slots[slot]->title.c_str(), nullptr, ui::px(42), ui::px(24));
            if (ui::toggle("##on", on)) set_multi_chosen(m, slot, !on);
            ui::end_row(row);
            // Asked again rather than taken from `on`, so a toggle made in this frame already
            // counts for the Start button below.
            if (multi_chosen(m, slot)) ++chosen;
            ImGui::PopID();
        }
        card.end();
    }
    ui::gap(20);
    const bool this_run = run_mode == int(m);
    // ImGui takes the id from the part after ###, so the button remains the same item when its
    // label changes. A run of any mode blocks starting another.
    if (ui::button(this_run ? "Playing\xE2\x80\xA6###start" : "Start###start", ui::Primary, 200,
                   chosen > 0 && run_mode < 0, 48)) {
        start_multi(m);
    }
    ui::gap(36);
}

void App::multi_buttons(const launcher::MultiMode& mode, float width, bool separator_first) {
    if (mode.controls.empty()) return;
    if (separator_first) layout::inset_separator(width);
    for (std::size_t c = 0; c < mode.controls.size(); ++c) {
        const launcher::MultiControl& control = mode.controls[c];
        if (c > 0) layout::inset_separator(width);
        ImGui::PushID(int(c));
        const ui::Row row = ui::row(width, control.label, control.help, ui::px(230), ui::px(24));
        // Adds up the row of keycaps in unscaled units to align it right. Key texts 10 and 40 wide
        // give 30 (the minimum) and 54, plus a gap of 8: 92, so the caps start 138 into the 230.
        // The sizes must match what ui::keycap draws.
        float total = 0;
        for (std::size_t k = 0; k < control.keys.size(); ++k) {
            total += std::max(30.0f, ui::text_size(control.keys[k], 1, 11.5f).x / ui::scale() + 14);
            if (k > 0) total += 8;
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Caps wider than the space start at its left edge instead of being pushed back over the
        // label.
        ImGui::SetCursorScreenPos(ImVec2(at.x + ui::px(std::max(0.0f, 230 - total)), at.y));
        for (std::size_t k = 0; k < control.keys.size(); ++k) {
            if (k > 0) ImGui::SameLine(0, ui::px(8));
            ui::keycap(control.keys[k]);
        }
        ui::end_row(row);
        ImGui::PopID();
    }
}
