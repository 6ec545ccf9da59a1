/*
 * Turns stored settings into a command line, starts games as child processes and picks up the
 * results when they end. The constructor makes one slot for each known target and checks its game
 * file. From then on a slot's index identifies it in the rows, the bindings and the shared
 * features. `play` saves the settings and notes the feature values before the start, and
 * `notice_ended_games` has to run repeatedly afterwards to see the end and pass changes on.
 * `play_directly` does the same launch without an `App` and waits for the game. A slot's disc
 * status is read and written under `mutex`.
 */
#include "launcher/app.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/ui.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNameError = "This file's name can't be stored: rename it.";
constexpr const char* kNoProgram = "The game program wasn't found next to the launcher.";

// A toggle that is on by default is off only when "0" is stored, so a missing value counts as on;
// the other kind needs exactly "1". A toggle that is on but requires another takes that one's
// answer, so switching off the required one switches this off too. The depth limit ends a chain of
// toggles that require each other: at depth 8 the toggle's own value stands. A key without a
// toggle is off.
bool is_on(const recomp::Ini& ini, const Target& target, const std::string& key, int depth = 0) {
    for (const launcher::Toggle& toggle : target.description->toggles) {
        if (key != toggle.key) continue;
        const std::string value = ini.get(target.video_section, key);
        const bool on = toggle.on_by_default ? value != "0" : value == "1";
        if (on && toggle.requires_key && depth < 8) return is_on(ini, target, toggle.requires_key, depth + 1);
        return on;
    }
    return false;
}

// Lets a slot go through `arguments_for`, which works on targets, so both ways of launching build
// the same command line.
Target target_of(const App::Slot& slot) {
    Target t;
    t.description = slot.description;
    t.id = slot.id;
    t.title = slot.title;
    t.series = slot.series;
    t.program_id = slot.program_id;
    t.game_section = slot.game_section;
    t.video_section = slot.video_section;
    t.folder = slot.folder;
    return t;
}

// Errors land in `ec` and are dropped, so a folder that can't be made doesn't throw here, and the
// launch goes on.
void make_run_folders(const launcher::Description& d, const fs::path& folder) {
    std::error_code ec;
    if (d.makes_saves) fs::create_directories(folder / "saves", ec);
    fs::create_directories(folder / "logs", ec);
}

}  // namespace

fs::path program_path(const std::string& id, const fs::path& base) {
    return base / id;
}

// Asks the file system at each call, so a program added or removed while the launcher runs is
// noticed. With the error code, a failed lookup counts as absent and doesn't throw.
bool App::Slot::has_program() const {
    std::error_code ec;
    return fs::exists(program(), ec);
}

// The list starts with what the description makes of `launch`, then comes the mute option, then an
// option and path pair for each folder that is set. Callers append their extra arguments after
// these. `all` may be null, in which case the list from `targets()` is used to look up other
// games' files.
std::vector<std::string> arguments_for(const recomp::Ini& ini, const Target& target, const std::vector<Target>* all) {
    const launcher::Description& d = *target.description;
    launcher::Launch launch;
    launch.file = ini.get(target.game_section, d.file_key);
    launch.folder = target.folder;
    launch.is_on = [&](const std::string& key) { return is_on(ini, target, key); };
    // Kept in a local because the lambda below refers to it during `d.arguments`. It stays empty
    // when the caller passed its own list.
    const std::vector<Target> shipped = all ? std::vector<Target>() : targets();
    launch.value = [&](const std::string& id) -> std::string {
        for (const Target& t : all ? *all : shipped) {
            if (t.id == id) return ini.get(t.game_section, t.description->file_key);
        }
        // An unknown id gives the same answer as a game without a stored file.
        return "";
    };
    std::vector<std::string> list = d.arguments(launch);
    if (d.mute_option && ini.get("audio", "muted") == "1") list.push_back(d.mute_option);
    for (const launcher::FolderChoice& choice : d.folder_choices) {
        const std::string folder = ini.get(target.game_section, choice.key);
        if (folder.empty()) continue;
        list.push_back(choice.option);
        list.push_back(folder);
    }
    return list;
}

// Blocks until the game ends and returns its exit code, or 1 when it couldn't be started. An id
// that matches no target starts the first one, so `targets()` must not be empty.
int play_directly(const std::string& id, const std::vector<std::string>& extra, const fs::path& base) {
    const std::vector<Target> all = targets();
    const Target* target = &all.front();
    for (const Target& t : all) {
        if (t.id == id) target = &t;
    }
    const launcher::Description& d = *target->description;
    recomp::Ini ini(target->folder / "launcher.ini");
    ini.load();
    // Reports on stderr as well as in a message box, so the reason also reaches a caller that
    // started this from a console. The returned 1 becomes the result of `play_directly`.
    auto fail = [&](const std::string& message, SDL_MessageBoxFlags kind) {
        std::fprintf(stderr, "%s: %s\n", target->title.c_str(), message.c_str());
        SDL_ShowSimpleMessageBox(kind, target->title.c_str(), message.c_str(), nullptr);
        return 1;
    };
    if (d.has_file) {
        const std::string file = ini.get(target->game_section, d.file_key);
        // Status 2 is the one result that blocks a launch; any other lets the game start. The same
        // test is used in `can_play` and `play_button`.
        if (d.check(launcher::resolve_file(target->folder, file).string()).status == 2) {
            return fail(d.not_set_up_text, SDL_MESSAGEBOX_INFORMATION);
        }
    }
    make_run_folders(d, target->folder);
    std::vector<std::string> list = arguments_for(ini, *target);
    list.insert(list.end(), extra.begin(), extra.end());
    GameProcess process;
    std::string error;
    if (!process.start(program_path(target->program_id, base), list, target->folder, error,
                       target->folder / "logs" / "game.log")) {
        return fail(error, SDL_MESSAGEBOX_ERROR);
    }
    while (process.running()) SDL_Delay(100);
    return process.exit_code();
}

App::App(SDL_Window* window_, fs::path base_, Seams seams)
    : window(window_),
      base(std::move(base_)),
      known(seams.targets.empty() ? targets() : std::move(seams.targets)),
      collection(seams.collection),
      clock(std::move(seams.clock)),
      focused(std::move(seams.focused)),
      updater(base, launcher::kLauncherExe, launcher::kLauncherVersion, launcher::update_repo(), [] { wake(); }) {
    folder = player_folder();
    launcher_ini = recomp::Ini(folder / "launcher.ini");
    description = known.front().description;
    launcher_ini.load();
    for (const Target& t : known) {
        auto slot = std::make_unique<Slot>();
        slot->description = t.description;
        slot->id = t.id;
        slot->title = t.title;
        slot->series = t.series;
        slot->program_id = t.program_id;
        slot->game_section = t.game_section;
        slot->video_section = t.video_section;
        slot->folder = t.folder;
        slot->settings = recomp::Ini(t.folder / "settings.ini");
        slot->base = base;
        slots.push_back(std::move(slot));
    }
    // Starts as the identity, so with three slots it is 0, 1, 2, until `load_order` runs below.
    for (std::size_t i = 0; i < slots.size(); ++i) order.push_back(i);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        slot.settings.load();
        // The first preset is handled once per game. A slot with an empty id uses the plain key,
        // and one with the id "abc" uses "preset_chosen.abc".
        const std::string key = slot.id.empty() ? "preset_chosen" : "preset_chosen." + slot.id;
        if (launcher_ini.get("launcher", key).empty()) {
            // A preset that is already stored is left as it is. The mark is set in both cases, so
            // a preset the player clears later isn't filled in again at the next start.
            if (slot.settings.get("features", "preset").empty()) {
                slot.settings.set("features", "preset", "enhanced");
                slot.settings.save();
            }
            launcher_ini.set("launcher", key, "1");
            launcher_ini.save();
        }
        load_features(slot);
        if (slot.description->has_file) {
            const std::string file = launcher_ini.get(slot.game_section, slot.description->file_key);
            if (!file.empty()) use_game_file(i, file);
            // The default file is a fallback: it is looked for when the status is still 2 after
            // the stored file, if there was one, has been checked. `use_game_file` takes `mutex`
            // itself, so the status is copied in a short block and the lock released before the
            // call.
            if (slot.description->default_file && !slot.checking.load()) {
                int status;
                {
                    std::lock_guard lock(mutex);
                    status = slot.disc_status;
                }
                if (status == 2) {
                    const std::string other = slot.description->default_file(base);
                    if (!other.empty()) use_game_file(i, other);
                }
            }
        }
    }
    // Once the game files are checked, so that a series stands at its first ready game.
    load_order();
    find_shared();
    // The shared bindings are read from the settings of the first slot whose program exists, or
    // from the first slot when none does.
    const Slot* first = slots.front().get();
    for (const auto& slot : slots) {
        if (slot->has_program()) {
            first = slot.get();
            break;
        }
    }
    shared_bindings = recomp::LoadBindings(first->settings.path.string(), shared_table());
    // Sized to the slots so that both can be indexed alike; slots without their own layout keep an
    // empty entry.
    own_bindings.assign(slots.size(), recomp::Bindings());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (own_layout(i)) {
            own_bindings[i] = recomp::LoadBindings(slots[i]->settings.path.string(), slots[i]->description->bindings);
        }
    }
    if (std::getenv("RECOMP_UPDATE_RELEASES")) updater.check();
}

// Destroying a `std::thread` that is still joinable ends the process, so the threads are waited
// for here.
App::~App() {
    if (search_thread.joinable()) search_thread.join();
    for (auto& slot : slots) {
        if (slot->check_thread.joinable()) slot->check_thread.join();
    }
}

// True means the event is used up. While a row waits for a binding, `capture` gets the event
// first, so the input meant for the binding isn't also handled below.
bool App::consume(const SDL_Event& event) {
    if (waiting_row != -1 && capture(event)) return true;
    if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
        // A pad reported within the first 1,999 ms counts as present from the start, since SDL can
        // announce connected pads through events after start-up. The event is still passed on.
        if (interactive && SDL_GetTicks() <= 1999) pad_at_start = true;
        return false;
    }
    if (event.type == SDL_EVENT_DROP_FILE) {
        if (!event.drop.data) return false;
        if (description->has_file) {
            use_game_file(0, event.drop.data);
            page_index = 0;
        }
        return true;
    }
    return false;
}

bool App::any_running() const {
    for (const auto& slot : slots) {
        if (slot->process.running()) return true;
    }
    return false;
}

bool App::busy() const {
    for (const auto& slot : slots) {
        if (slot->checking.load()) return true;
    }
    return updater.busy() || searching.load() || any_running() || room_check.valid() || lobby_request.valid() ||
           code_lookup.valid();
}

bool App::ready_for_keys() const {
    return !busy();
}

bool App::navigation_paused() const {
    if (waiting_row != -1 || bound_by_pad) return true;
    return any_running();
}

// The update check is on unless "0" is stored, so a missing setting allows it. It is skipped when
// the updater has already left state 0, for instance after the constructor's own check.
void App::set_interactive() {
    interactive = true;
    pad_at_start = SDL_HasGamepad();
    if (launcher_ini.get("update", "check") != "0" && updater.status().state == 0) updater.check();
}

int App::page_count() const {
    if (collection) return fixed_pages() + int(rows().size());
    return (description->has_file ? 1 : 0) + 2;
}

// Four pages, plus one when there are modes, minus one when there is no lobby: 5 with both, 3 with
// neither. The result must match the tables in `own_page`.
int App::fixed_pages() const {
    if (!collection) return 0;
    return 4 + (collection->modes.empty() ? 0 : 1) - (collection->lobby_url ? 0 : 1);
}

// Maps a position to a page kind, because the same position holds different pages depending on the
// set-up. Without a collection the kinds are 0, 1 and 2, and 0 drops out when there is no game
// file. Rows after the fixed pages give 7 for a series and 4 for a game. `slot` is written for
// rows alone, and 8 means out of range.
int App::own_page(int index, std::size_t* slot) const {
    if (index < 0 || index >= page_count()) return 8;
    if (!collection) return index + (description->has_file ? 0 : 1);
    const int fixed = fixed_pages();
    if (index < fixed) {
        // The modes page, 5, stands last in both tables, so a collection without modes just stops
        // one entry earlier.
        static const int kLobby[] = {3, 6, 1, 2, 5}, kNoLobby[] = {3, 1, 2, 5};
        return collection->lobby_url ? kLobby[index] : kNoLobby[index];
    }
    const Row row = rows()[std::size_t(index - fixed)];
    if (slot) *slot = row.slot;
    return row.series ? 7 : 4;
}

void App::set_page(const std::string& name) {
    if (collection) {
        if (name == "multi" && !collection->modes.empty()) page_index = fixed_pages() - 1;
        if (name == "online" && collection->lobby_url) page_index = 1;
    }
    for (std::size_t i : titled()) {
        if (slots[i]->id != name) continue;
        // A game in a closed series has to be opened first, or the search through `rows()` below
        // wouldn't find its row.
        if (collection && !slots[i]->series.empty() && !series_open(slots[i]->series)) {
            open_series(slots[i]->series, true);
        }
        const std::vector<Row> list = rows();
        for (std::size_t r = 0; r < list.size(); ++r) {
            if (list[r].slot == i && !list[r].series) page_index = int(r) + fixed_pages();
        }
        if (!collection) page_index = int(i);
        return;
    }
}

// Runs a change that may move or hide rows and then selects the same entry again. The fixed pages
// keep their position, so nothing is done for them.
void App::keep_page(const std::function<void()>& change) {
    std::size_t slot = 0;
    const int kind = own_page(page_index, &slot);
    const std::string series = slots[slot]->series;
    change();
    if (kind != 4 && kind != 7) return;
    const std::vector<Row> list = rows();
    // For a game the first pass looks for its own row and the second for the row of its series, so
    // a game hidden by closing its series leaves the series selected. A series is found in the
    // first pass. If nothing matches, `page_index` stays as it was.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t r = 0; r < list.size(); ++r) {
            const bool same = kind == 4 && pass == 0 ? !list[r].series && list[r].slot == slot
                                                     : list[r].series && slots[list[r].slot]->series == series;
            if (same) {
                page_index = int(r) + fixed_pages();
                return;
            }
        }
    }
}

std::uint64_t App::now() const {
    return clock ? clock() : SDL_GetTicks();
}

bool App::has_focus() const {
    if (focused) return focused();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Unlike `play_button`, this doesn't mind another game running.
bool App::can_play(std::size_t i) const {
    const Slot& slot = *slots[i];
    int status;
    {
        std::lock_guard lock(mutex);
        status = slot.disc_status;
    }
    return status != 2 && !slot.checking.load() && slot.has_program() && !slot.process.running();
}

// Both results are cleared first, so after a failure the slot has an empty feature list and an
// error text, not the values of an earlier call. The time limit keeps a program that hangs from
// blocking the launcher.
void App::load_features(Slot& slot) {
    slot.features.clear();
    slot.feature_error.clear();
    if (!slot.has_program()) {
        slot.feature_error = kNoProgram;
        return;
    }
    GameProcess::Output out = GameProcess::run_for_output(slot.program(), {"--list-features"}, feature_limit);
    if (out.timed_out) {
        slot.feature_error = "The game program didn't list its features in time, so it was stopped.";
        return;
    }
    slot.features = recomp::ParseFeatureList(out.text);
}

void App::play(std::size_t i, const std::vector<std::string>& extra) {
    Slot& slot = *slots[i];
    if (slot.process.running()) return;
    slot.launch_error.clear();
    const int state = updater.status().state;
    if (state == 5 || state == 6) {
        slot.launch_error = "The update is being installed: the games start again after it.";
        return;
    }
    make_run_folders(*slot.description, slot.folder);
    // Saved before the start so that the game finds the current settings. The values noted next
    // are what `after_game` compares with to tell which features the game changed.
    slot.settings.save();
    slot.values_at_launch = recomp::FeatureValues(slot.settings, slot.features);
    std::vector<std::string> list = arguments_for(launcher_ini, target_of(slot), &known);
    list.insert(list.end(), extra.begin(), extra.end());
    // Set on success, so a game that ends at once is still noticed by the frame.
    if (slot.process.start(slot.program(), list, slot.folder, slot.launch_error, slot.folder / "logs" / "game.log")) {
        slot.was_running = true;
    }
}

bool App::play_button(std::size_t i, float width) {
    Slot& slot = *slots[i];
    int status;
    {
        std::lock_guard lock(mutex);
        status = slot.disc_status;
    }
    const bool program = slot.has_program();
    const bool running = slot.process.running();
    const bool possible = !slot.checking.load() && status != 2 && program && !running && !any_running();
    // The part after ### is the ImGui id, so the button keeps its identity when the label changes
    // to "Playing".
    if (ui::button(running ? "Playing\xE2\x80\xA6###play" : "Play###play", ui::Primary, 200, possible, 48)) play(i, {});
    // A focus request waits until the button can be pressed, for example until a file check has
    // ended.
    if (focus_request != 0 && possible) {
        ui::focus_item();
        focus_request = 0;
    }
    const std::string message = play_message(i);
    if (!message.empty()) {
        ui::gap(10);
        ui::text(message.c_str(), 0, 13, ui::palette().danger, width);
    }
    // Tells whether the button was enabled, not whether it was pressed.
    return possible;
}

// Needs settings freshly loaded from the file, as `notice_ended_games` does. It first hands this
// game's changes to the others, then applies what others left for this one while it ran.
void App::after_game(Slot& slot) {
    // A collection carries the shared features a game changed over to the others.
    if (!collection || slot.values_at_launch.size() != slot.features.size()) return;
    std::size_t self = 0;
    while (self < slots.size() && slots[self].get() != &slot) ++self;
    const std::vector<int> now = recomp::FeatureValues(slot.settings, slot.features);
    for (std::size_t f = 0; f < slot.features.size() && f < now.size(); ++f) {
        if (now[f] == slot.values_at_launch[f]) continue;
        for (const Shared& entry : shared) {
            // `uses` holds pairs of slot index and feature index, so the feature's place in
            // another game's list, `g`, may differ from `f`.
            if (std::find(entry.uses.begin(), entry.uses.end(), std::pair(self, f)) == entry.uses.end()) continue;
            for (const auto& [i, g] : entry.uses) {
                if (i == self) continue;
                Slot& other = *slots[i];
                // A running game has its own copy of the settings, so the value is left in its
                // `pending` list until it ends. An earlier value for the same name is removed, so
                // the latest one counts.
                if (other.process.running()) {
                    const std::string& name = slot.features[f].name;
                    std::erase_if(other.pending, [&](const auto& p) { return p.first == name; });
                    other.pending.emplace_back(name, now[f]);
                    continue;
                }
                const std::vector<int> theirs = recomp::FeatureValues(other.settings, other.features);
                if (g < theirs.size() && theirs[g] != now[f]) set_feature(other, g, now[f]);
            }
        }
    }
    for (const auto& [name, value] : slot.pending) {
        for (std::size_t f = 0; f < slot.features.size(); ++f) {
            if (slot.features[f].name != name) continue;
            const std::vector<int> current = recomp::FeatureValues(slot.settings, slot.features);
            // A waiting value is applied only if this game left the feature alone. With 1 at
            // launch and 0 waiting, a current 1 becomes 0, but a current 2 is the player's own
            // change here and stays.
            if (f < current.size() && current[f] == slot.values_at_launch[f] && current[f] != value) {
                set_feature(slot, f, value);
            }
            break;
        }
    }
    slot.pending.clear();
    slot.values_at_launch.clear();
}

// The check runs on the calling thread and outside the lock, which covers just the two result
// fields. A name that can't be stored leaves the previous file and its status in place. The choice
// is saved before the check, so a file that fails it is remembered too.
void App::use_game_file(std::size_t i, const std::string& file) {
    Slot& slot = *slots[i];
    if (slot.checking.load()) return;
    if (slot.check_thread.joinable()) slot.check_thread.join();
    if (!storable(file)) {
        slot.name_error = kNameError;
        return;
    }
    slot.name_error.clear();
    slot.game_file = file;
    launcher_ini.set(slot.game_section, slot.description->file_key, file);
    launcher_ini.save();
    launcher::FileCheck result = slot.description->check(launcher::resolve_file(slot.folder, file).string());
    std::lock_guard lock(mutex);
    slot.disc_status = result.status;
    slot.disc_message = result.text;
}

// The first matching reason wins: missing program, failed start, then the exit code. A running
// game or a code of 0 gives an empty text.
std::string App::play_message(std::size_t i) const {
    const Slot& slot = *slots[i];
    if (!slot.has_program()) return kNoProgram;
    if (!slot.launch_error.empty()) return slot.launch_error;
    const int code = slot.process.exit_code();
    if (slot.process.running() || code == 0) return "";
    // A code by which a multi-game mode asks for its next game is no failure.
    if (collection) {
        for (const launcher::MultiMode& mode : collection->modes) {
            if (mode.next_code == code) return "";
        }
    }
    return "The game stopped with code " + std::to_string(code) + ".";
}

// Finds the moment a game ends by comparing `was_running` with the process.
void App::notice_ended_games() {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        if (slot.was_running && !slot.process.running()) {
            // The game may have written its settings file, so it is read again before `after_game`
            // compares the values.
            slot.settings.load();
            after_game(slot);
            pad_at_start = interactive && SDL_HasGamepad();
            // Cleared before `multi_after`, so that a mark set by a new start in there isn't wiped
            // out.
            slot.was_running = false;
            // A multi-game run moves on only for the game at its current position; other games
            // that end don't affect it. The argument is true when the game ended with the mode's
            // `next_code`.
            if (run_mode >= 0 && run_position < run_games.size() && run_games[run_position] == i) {
                multi_after(slot.process.exit_code() == collection->modes[std::size_t(run_mode)].next_code);
            }
        }
        // Picks up games started without `play`. The old mark is kept, so a game that was started
        // and ended in between is still handled on the next call.
        slot.was_running = slot.was_running || slot.process.running();
    }
}
