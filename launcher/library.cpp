// A collection's games: the sidebar order with its series grouping, the
// "games" section of "launcher.ini", the installed-only filter, and the Games,
// title and series pages.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "launcher/app.h"
#include "launcher/comma_list.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

namespace {

// The ini section for "order" and "open", comma lists of game ids and series names, and for
// "installed_only".
constexpr const char* kGames = "games";

bool holds(const std::vector<std::size_t>& list, std::size_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which bytes of UTF-8 text can
    // be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The native folder dialog's answer starts the folder search.
void SDLCALL folder_chosen(void* user, const char* const* list, int) {
    auto* app = static_cast<App*>(user);
    if (list && list[0]) {
        // Slot -1 and choice -1 mark an answer that belongs to no single game. The four fields
        // change under one lock, so that nobody holding the mutex sees half an answer.
        std::lock_guard lock(app->mutex);
        app->pending_path = list[0];
        app->handover_slot = std::size_t(-1);
        app->handover_search = true;
        app->handover_choice = -1;
    }
    wake();
}

}  // namespace

// The count matters only while the filter is on. 1 gives "1 game you have not set up is left
// out.", 3 gives "3 games you have not set up are left out."
std::string installed_only_help(bool on, std::size_t left_out) {
    if (!on) return "Leave out the games you have not set up, here and on the Features and Controllers pages.";
    if (left_out == 0) return "Every game is set up.";
    return std::to_string(left_out) +
           (left_out == 1 ? " game you have not set up is" : " games you have not set up are") +
           " left out. Choose folder\xE2\x80\xA6 above still finds them.";
}

// The ready games in sidebar order: those with a program and a game file whose check has ended
// with a status other than 2. The lock covers disc_status, so a caller must not hold the mutex
// already.
std::vector<std::size_t> App::titled() const {
    std::vector<std::size_t> out;
    std::lock_guard lock(mutex);
    for (std::size_t i : order) {
        const Slot& slot = *slots[i];
        if (slot.has_program() && !slot.game_file.empty() && !slot.checking.load() && slot.disc_status != 2) {
            out.push_back(i);
        }
    }
    return out;
}

// Joins neighbours of one series into a unit; a game without a series is a unit alone. Ready games
// a and b of one series, then c, give {a, b} and {c}. Only neighbours join, so this relies on
// group_order having put each series together; games that are not ready are already gone and split
// nothing.
std::vector<std::vector<std::size_t>> App::units() const {
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t i : titled()) {
        const std::string& series = slots[i]->series;
        if (!series.empty() && !out.empty() && slots[out.back().front()]->series == series) {
            out.back().push_back(i);
        } else {
            out.push_back({i});
        }
    }
    return out;
}

// A unit of one game is a plain row. A longer one gives a heading row, which borrows its first
// member's index, and then its members if the series is open: an open series of two makes three
// rows, a closed one makes one.
std::vector<App::Row> App::rows() const {
    std::vector<Row> out;
    for (const std::vector<std::size_t>& unit : units()) {
        if (unit.size() == 1) {
            out.push_back({unit.front(), false, false});
            continue;
        }
        out.push_back({unit.front(), true, false});
        if (!series_open(slots[unit.front()]->series)) continue;
        for (std::size_t i : unit) out.push_back({i, false, true});
    }
    return out;
}

// Wider than titled(): with the filter on, a game whose file is still being checked stays, so that
// its row does not vanish during the check.
bool App::shown(std::size_t i) const {
    const Slot& slot = *slots[i];
    if (!slot.has_program()) return false;
    // Asked before the lock is taken, because installed_only() locks the same mutex through
    // titled().
    if (!installed_only()) return true;
    std::lock_guard lock(mutex);
    return !slot.game_file.empty() && (slot.checking.load() || slot.disc_status != 2);
}

// Ids that match no slot are dropped, repeats count once, and games the saved list lacks follow in
// slot order. With slots a, b, c, a saved "c,x,a,c" gives c, a, b. `order` thus holds each slot
// once, which the other methods rely on.
void App::load_order() {
    order.clear();
    for (const std::string& id : launcher::comma_pieces(launcher_ini.get(kGames, "order"))) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->id == id && !holds(order, i)) order.push_back(i);
        }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!holds(order, i)) order.push_back(i);
    }
    group_order();
}

// Gathers each series in one place and keeps the order inside it. Take a and c of one series with
// b between them, and only c ready: a is passed over, b goes in, and at c the whole series
// follows, giving b, a, c.
void App::group_order() {
    const std::vector<std::size_t> ready = titled();
    std::vector<std::size_t> grouped;
    for (std::size_t i : order) {
        const std::string& series = slots[i]->series;
        if (series.empty()) {
            grouped.push_back(i);
            continue;
        }
        // A series stands at its first ready member, or its first member when none is ready.
        auto of_series = [&](std::size_t s) { return slots[s]->series == series; };
        auto place = std::find_if(ready.begin(), ready.end(), of_series);
        const std::size_t first = place != ready.end() ? *place : *std::find_if(order.begin(), order.end(), of_series);
        // The other members are passed over, since the loop below adds the whole series when its
        // place comes up; otherwise they would go in twice.
        if (first != i) continue;
        for (std::size_t s : order) {
            if (of_series(s)) grouped.push_back(s);
        }
    }
    order = std::move(grouped);
}

// Deals the ready games out, in their new order, to the places that ready games hold; the rest
// stay where they are. With order a, b, c, d, where b is not ready, a new order d, a, c gives d,
// b, a, c. The result is grouped again and then saved as ids.
void App::reorder(const std::vector<std::size_t>& ready) {
    keep_page([this, ready] {
        // Taken before the loop, because titled() reads the very `order` that the loop overwrites.
        const std::vector<std::size_t> titled_now = titled();
        std::size_t k = 0;
        for (std::size_t& entry : order) {
            // A check may have ended since the caller built its list, making more games ready than
            // it holds; this stops before reading past its end.
            if (k == ready.size()) break;
            if (holds(titled_now, entry)) entry = ready[k++];
        }
        group_order();
        std::string text;
        for (std::size_t n = 0; n < order.size(); ++n) text += (n ? "," : "") + slots[order[n]]->id;
        launcher_ini.set(kGames, "order", text);
        launcher_ini.save();
    });
}

// `to` is the place the unit has after the move, clamped to the list. In A, B, C, D, moving unit 0
// to 2 first leaves B, C, D and then gives B, C, A, D. An unknown unit, a lone one or an unchanged
// place saves nothing.
void App::move_unit(std::size_t unit, int to) {
    std::vector<std::vector<std::size_t>> list = units();
    if (unit >= list.size() || list.size() < 2) return;
    const std::size_t place = std::size_t(std::clamp(to, 0, int(list.size()) - 1));
    if (place == unit) return;
    std::vector<std::size_t> moved = std::move(list[unit]);
    list.erase(list.begin() + std::ptrdiff_t(unit));
    list.insert(list.begin() + std::ptrdiff_t(place), std::move(moved));
    std::vector<std::size_t> ready;
    for (const auto& u : list) ready.insert(ready.end(), u.begin(), u.end());
    reorder(ready);
}

// What `to` counts depends on the game: its place among the members when its series has several
// ready games, else its place among the units. A game therefore cannot leave its series this way,
// and one that is not ready does not move.
void App::move_game(std::size_t slot, int to) {
    std::vector<std::vector<std::size_t>> list = units();
    for (std::size_t u = 0; u < list.size(); ++u) {
        std::vector<std::size_t>& unit = list[u];
        const auto at = std::find(unit.begin(), unit.end(), slot);
        if (at == unit.end()) continue;
        if (unit.size() == 1) return move_unit(u, to);
        const std::size_t from = std::size_t(at - unit.begin());
        const std::size_t place = std::size_t(std::clamp(to, 0, int(unit.size()) - 1));
        if (place == from) return;
        unit.erase(at);
        unit.insert(unit.begin() + std::ptrdiff_t(place), slot);
        std::vector<std::size_t> ready;
        for (const auto& each : list) ready.insert(ready.end(), each.begin(), each.end());
        return reorder(ready);
    }
}

bool App::series_open(const std::string& name) const {
    for (const std::string& piece : launcher::comma_pieces(launcher_ini.get(kGames, "open"))) {
        if (piece == name) return true;
    }
    return false;
}

// Copies the list without `name` and then adds it at the end if it opens, so a name stands there
// at most once. opened_series is set on opening only.
void App::open_series(const std::string& name, bool open) {
    std::string list;
    for (const std::string& piece : launcher::comma_pieces(launcher_ini.get(kGames, "open"))) {
        if (piece.empty() || piece == name) continue;
        list += (list.empty() ? "" : ",") + piece;
    }
    if (open) {
        list += (list.empty() ? "" : ",") + name;
        opened_series = name;
    }
    launcher_ini.set(kGames, "open", list);
    launcher_ini.save();
}

// With no game ready the filter counts as off, even if the ini says "1". Otherwise every row could
// be hidden, and the switch, which library_page draws only when a game is ready, could not be
// reached.
bool App::installed_only() const {
    return collection && launcher_ini.get(kGames, "installed_only") == "1" && !titled().empty();
}

void App::library_page(float width) {
    const ui::Palette& p = ui::palette();
    layout::heading("Games", collection->games_intro, width);
    // `always` is set, so the card stands here with or without news.
    update_card(width, true, true);

    layout::label("FIND YOUR GAMES");
    {
        layout::Card card(width);
        const bool looking = searching.load();
        std::string message;
        {
            std::lock_guard lock(mutex);
            message = search_message;
        }
        const std::string help = looking ? "Looking\xE2\x80\xA6" : !message.empty() ? message : collection->find_help;
        const ui::Row row = ui::row(width, collection->find_title, help.c_str(), ui::px(150), ui::px(36));
        if (ui::button("Choose folder\xE2\x80\xA6", ui::Secondary, 150, !looking)) {
            if (ui::gamepad_in_use()) {
                // Index -1 stands for no single game, as in folder_chosen.
                open_browser(std::size_t(-1), true);
            } else {
                SDL_ShowOpenFolderDialog(folder_chosen, this, window, nullptr, false);
            }
        }
        ui::end_row(row);
        card.end();
    }

    ui::gap(24);
    layout::label("GAMES");
    layout::Card card(width);
    bool first_row = true;
    if (!titled().empty()) {
        const bool on = installed_only();
        std::size_t left_out = 0;
        // Counted only while the filter is on. Games with no program are not counted, since
        // shown() leaves them out either way.
        for (std::size_t i = 0; on && i < slots.size(); ++i) {
            if (slots[i]->has_program() && !shown(i)) ++left_out;
        }
        const std::string help = installed_only_help(on, left_out);
        const ui::Row row = ui::row(width, "Only the games you have", help.c_str(), ui::px(42), ui::px(24));
        if (ui::toggle("##installed-only", on)) {
            launcher_ini.set(kGames, "installed_only", on ? "0" : "1");
            launcher_ini.save();
        }
        ui::end_row(row);
        first_row = false;
    }
    // Shown members are counted before any row is drawn, so a series with just one visible game
    // gets no heading.
    std::map<std::string, int> listed;
    for (std::size_t i : order) {
        if (shown(i)) ++listed[slots[i]->series];
    }
    std::string previous_series;
    for (std::size_t i : order) {
        if (!shown(i)) continue;
        Slot& slot = *slots[i];
        ImGui::PushID(int(i));
        if (!first_row) layout::inset_separator(width);
        first_row = false;
        // Drawn where the series changes. As group_order keeps members together, each heading
        // comes up once.
        if (!slot.series.empty() && slot.series != previous_series && listed[slot.series] > 1) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(at.x + ui::px(18), at.y + ui::px(14)));
            ui::text(upper(slot.series).c_str(), 1, 11.5f, p.secondary);
            ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetCursorScreenPos().y - ui::px(8)));
        }
        previous_series = slot.series;
        int status;
        std::string message;
        {
            std::lock_guard lock(mutex);
            status = slot.disc_status;
            message = slot.disc_message;
        }
        const bool checking = slot.checking.load();
        const bool has_file = !slot.game_file.empty();
        const std::string help =
            checking   ? "Checking\xE2\x80\xA6"
            : has_file ? message
                       : std::string(slot.description->no_file_text ? slot.description->no_file_text : "");
        const ui::Row row = ui::row(width, slot.title.c_str(), help.c_str(), ui::px(230), ui::px(36));
        const bool running = slot.process.running();
        // The identity is the part from ### on, so the button stays the same one when a game
        // starts or stops.
        if (ui::button(running ? "Playing\xE2\x80\xA6###play" : "Play###play", ui::Primary, 110,
                       has_file && !checking && status != 2 && !running)) {
            play(i, {});
        }
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Choose\xE2\x80\xA6", ui::Secondary, 110, !checking)) {
            if (ui::gamepad_in_use()) {
                open_browser(i, false);
            } else {
                choose_game_file(i);
            }
        }
        if (has_file && !checking) {
            // The marks take their centre: the corner lies 14 left of the row and 24 down, and
            // half of the mark's 12 is added to each.
            const ImVec2 centre(row.x0 - ui::px(14) + ui::px(6), row.y0 + ui::px(24) + ui::px(6));
            if (status == 2) {
                ui::cross_mark(centre, ui::px(12), p.danger);
            } else {
                ui::check_mark(centre, ui::px(12), status == 0 ? p.success : p.accent);
            }
        }
        ui::end_row(row);
        ImGui::PopID();
    }
    card.end();
    // A failed start goes before an exit code, and a code is shown only once the game has stopped.
    // GameProcess turns a failed wait into 0, so that shows nothing.
    for (const auto& each : slots) {
        const Slot& slot = *each;
        std::string text;
        if (!slot.launch_error.empty()) {
            text = slot.title + ": " + slot.launch_error;
        } else if (!slot.process.running() && slot.process.exit_code() != 0) {
            text = slot.title + " stopped with code " + std::to_string(slot.process.exit_code()) + ".";
        }
        if (text.empty()) continue;
        ui::gap(10);
        ui::text(text.c_str(), 0, 12.5f, p.danger, width);
    }
    files_card(width);
}

void App::title_page(std::size_t i, float width) {
    const ui::Palette& p = ui::palette();
    Slot& slot = *slots[i];
    layout::heading(slot.title.c_str(), slot.description->page_intro, width);
    online_card(i, width, play_button(i, width));
    ui::gap(28);
    if (slot.description->has_file) file_card(i, width);
    display_cards(i, width);

    // The list this game moves in: its series when that has several ready games, else the first
    // game of each unit. With units {a}, {b, c}, {d}, d is 3 of 3 in the sidebar, while c is 2 of
    // 2 in its series.
    const std::vector<std::vector<std::size_t>> list_of_units = units();
    std::vector<std::size_t> list;
    bool in_series = false;
    for (const auto& unit : list_of_units) {
        if (unit.size() > 1 && holds(unit, i)) {
            list = unit;
            in_series = true;
            break;
        }
    }
    if (!in_series) {
        for (const auto& unit : list_of_units) list.push_back(unit.front());
    }
    const auto at = std::find(list.begin(), list.end(), i);
    // A game that is not ready is not in the list, and one alone has nowhere to go; neither gets
    // the card.
    if (list.size() >= 2 && at != list.end()) {
        const int place = int(at - list.begin()), n = int(list.size());
        ui::gap(36);
        layout::label("YOUR GAMES");
        layout::Card card(width);
        const std::string help =
            std::to_string(place + 1) + " of " + std::to_string(n) +
            (in_series ? " in " + slot.series + ". Its row there can be dragged up or down among them too."
                       : std::string(" in the sidebar. Its row there can be dragged up or down too."));
        const ui::Row row = ui::row(width, "Its place in the list", help.c_str(), ui::px(230), ui::px(36));
        // `place` counts in the same list that move_game uses for this game, so one step here is
        // one step there.
        if (ui::button("Move up", ui::Secondary, 110, place > 0)) move_game(i, place - 1);
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Move down", ui::Secondary, 110, place + 1 < n)) move_game(i, place + 1);
        ui::end_row(row);
        card.end();
    }

    ui::gap(36);
    ui::text("THIS GAME'S FEATURES", 1, 12.5f, p.secondary);
    ui::gap(6);
    ui::text("What only this game has. What the games share is on the Features page, set for all of them.", 0, 12.5f,
             p.secondary, width);
    ui::gap(18);
    // The features come last on the page because this return skips all that follows.
    if (!slot.feature_error.empty()) {
        ui::text(slot.feature_error.c_str(), 0, 14, p.danger, width);
        return;
    }
    const std::vector<int> values = recomp::FeatureValues(slot.settings, slot.features);
    std::vector<FeatureRow> rows_here;
    for (std::size_t f = 0; f < slot.features.size(); ++f) {
        // What the games share is on the Features page.
        if (!is_shared(i, f)) rows_here.push_back({&slot.features[f], f < values.size() ? values[f] : 0, "", f});
    }
    feature_list(
        width, rows_here, "Nothing of its own: every feature it has is on the Features page.",
        [this, &slot](const FeatureRow& row, int value) { set_feature(slot, row.index, value); },
        [&slot](const FeatureRow& row) { return recomp::MenuChoices(slot.settings, *row.feature); },
        [this, &slot](const FeatureRow& row, const std::vector<bool>& offered) {
            set_menu_choices(slot, row.index, offered);
        },
        true);
}

void App::series_page(std::size_t i, float width) {
    const std::string series = slots[i]->series;
    const std::vector<std::vector<std::size_t>> list = units();
    // No ready games means no units, and list[place] below needs at least one.
    if (list.empty()) return;
    std::size_t place = 0;
    if (list.size() > 1) {
        place = list.size() - 1;
        for (std::size_t u = 0; u < list.size(); ++u) {
            if (slots[list[u].front()]->series == series) {
                place = u;
                break;
            }
        }
    }
    const std::vector<std::size_t>& members = list[place];
    const std::string subtitle = std::to_string(members.size()) + " of your games are " + series + " games. " +
                                 "Play one here, or go to its page for its ROM set, its Display switches and what only "
                                 "it has.";
    layout::heading(series.c_str(), subtitle.c_str(), width);
    layout::label("ITS GAMES");
    {
        layout::Card card(width);
        for (std::size_t m = 0; m < members.size(); ++m) {
            Slot& slot = *slots[members[m]];
            if (m > 0) layout::inset_separator(width);
            // The rows use the same button labels, so the game's id keeps them apart.
            ImGui::PushID(slot.id.c_str());
            std::string message;
            {
                std::lock_guard lock(mutex);
                message = slot.disc_message;
            }
            const ui::Row row = ui::row(width, slot.title.c_str(), message.c_str(), ui::px(230), ui::px(36));
            const bool running = slot.process.running();
            if (ui::button(running ? "Playing\xE2\x80\xA6###play" : "Play###play", ui::Primary, 110,
                           can_play(members[m]))) {
                play(members[m], {});
            }
            ImGui::SameLine(0, ui::px(10));
            if (ui::button("Its page", ui::Secondary, 110)) set_page(slot.id);
            ui::end_row(row);
            ImGui::PopID();
        }
        card.end();
    }
    // With a single unit there is nothing to move past, so the page ends here.
    if (list.size() < 2) return;
    ui::gap(36);
    layout::label("YOUR GAMES");
    layout::Card card(width);
    const std::string help = std::to_string(place + 1) + " of " + std::to_string(list.size()) +
                             " in the sidebar, its games with it. Its row there can be dragged up or down too.";
    const ui::Row row = ui::row(width, "Its place in the list", help.c_str(), ui::px(230), ui::px(36));
    // Moves the whole series as one unit. `place` is unsigned, so it is cast before 1 is taken
    // away.
    if (ui::button("Move up", ui::Secondary, 110, place > 0)) move_unit(place, int(place) - 1);
    ImGui::SameLine(0, ui::px(10));
    if (ui::button("Move down", ui::Secondary, 110, place + 1 < list.size())) move_unit(place, int(place) + 1);
    ui::end_row(row);
    card.end();
}
