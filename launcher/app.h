// The launcher's one application object: the game slots, "launcher.ini", the
// shared bindings, the updater, and the state the frame loop asks about.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "common/settings_features.h"
#include "launcher/collection.h"
#include "launcher/description.h"
#include "launcher/folders.h"
#include "launcher/game_process.h"
#include "launcher/online.h"
#include "launcher/secret_store.h"
#include "launcher/targets.h"
#include "launcher/update.h"
#include "port/bindings.h"

// The game program for an id: base/id (a regular executable beside the launcher).
std::filesystem::path program_path(const std::string& id, const std::filesystem::path& base = base_path());

// The game program's full argument list for a start of `target`.
// `all`: the targets whose files other games may name; null: targets().
std::vector<std::string> arguments_for(const recomp::Ini& ini, const Target& target,
                                       const std::vector<Target>* all = nullptr);

// The "file://" address of a path, every byte but letters, digits and "/-_.~:" escaped.
std::string file_url(const std::filesystem::path& path);

// The update card's two lines for an updater status: news (states 3-6) and
// whether a game runs change them.
struct UpdateLines {
    std::string first, second;
};
UpdateLines update_lines(const launcher::Updater::Status& status, bool running);

// Whether a text can be stored as an INI value and read back the same: no
// line break and no blank at either end.
bool storable(const std::string& value);

// The label a gamepad input is shown with.
std::string pad_label(const recomp::PadInput& input);

// The text with ASCII letters in lower case.
std::string lower(std::string text);

// "--play": checks the stored disc, runs the game, waits; the exit code.
int play_directly(const std::string& id, const std::vector<std::string>& extra,
                  const std::filesystem::path& base = base_path());

// What a build (or a test) gives the App: its games, its collection, and
// the clock and window-focus query that timed work reads.
struct AppSeams {
    std::vector<Target> targets;  // empty: targets()
    const launcher::Collection* collection = nullptr;
    std::function<std::uint64_t()> clock;  // milliseconds; empty: SDL_GetTicks
    std::function<bool()> focused;         // empty: whether the window has input focus
};

class App {
  public:
    struct Slot {
        const launcher::Description* description = nullptr;
        std::string id, title, series, program_id, game_section, video_section;
        std::filesystem::path folder;
        recomp::Ini settings{""};
        std::vector<recomp::FeatureInfo> features;
        std::string feature_error;
        std::string game_file;
        int disc_status = 2;       // under the App mutex
        std::string disc_message;  // under the App mutex
        std::atomic<bool> checking{false};
        std::thread check_thread;
        std::vector<int> values_at_launch;
        GameProcess process;
        bool was_running = false;
        std::string launch_error;
        std::filesystem::path base;
        // Set when a chosen name can't be stored in "launcher.ini"; cleared by the next stored choice.
        std::string name_error;
        // Shared features another game changed while this one ran: set after it ends.
        std::vector<std::pair<std::string, int>> pending;

        std::filesystem::path program() const { return program_path(program_id, base); }
        bool has_program() const;
    };

    using Seams = AppSeams;

    // One sidebar row of a collection: a game, a whole series, or a game under an unfolded series.
    struct Row {
        std::size_t slot = 0;
        bool series = false;
        bool nested = false;
    };

    // `base`: the launcher program's folder (tests point it elsewhere).
    explicit App(SDL_Window* window, std::filesystem::path base = base_path(), Seams seams = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool consume(const SDL_Event& event);
    bool any_running() const;
    bool busy() const;
    bool ready_for_keys() const;
    bool navigation_paused() const;
    void set_interactive();

    int page_count() const;
    int fixed_pages() const;
    int own_page(int index, std::size_t* slot) const;
    void set_page(const std::string& name);
    void keep_page(const std::function<void()>& change);
    std::uint64_t now() const;
    bool has_focus() const;

    // The collection's games: the ready ones in sidebar order, grouped into
    // units (a game, or the consecutive games of a series), and the sidebar rows.
    std::vector<std::size_t> titled() const;
    std::vector<std::vector<std::size_t>> units() const;
    std::vector<Row> rows() const;
    bool shown(std::size_t slot) const;
    void load_order();
    void group_order();
    void reorder(const std::vector<std::size_t>& ready);
    void move_unit(std::size_t unit, int to);
    void move_game(std::size_t slot, int to);
    bool series_open(const std::string& name) const;
    void open_series(const std::string& name, bool open);
    bool installed_only() const;
    void library_page(float width);
    void title_page(std::size_t slot, float width);
    void series_page(std::size_t slot, float width);

    // Multi-game runs.
    int multi_value(std::size_t mode, std::size_t option) const;
    bool multi_shuffled(std::size_t mode) const;
    bool multi_chosen(std::size_t mode, std::size_t slot) const;
    void set_multi_chosen(std::size_t mode, std::size_t slot, bool chosen);
    std::vector<std::size_t> multi_games(std::size_t mode) const;
    void start_multi(std::size_t mode);
    bool multi_play_next();
    void multi_after(bool next);
    void multi_page(float width);
    void multi_card(std::size_t mode, float width);
    void multi_buttons(const launcher::MultiMode& mode, float width, bool separator_first);

    // Online play: a game's ONLINE card and the lobby it follows.
    void online_card(std::size_t slot, float width, bool can_play);
    void arcade_row(float width, const launcher::Online& online);
    void load_online();
    std::vector<std::string> host_arguments(const launcher::Online& online) const;
    std::vector<std::string> join_arguments(const launcher::Online& online, const std::string& target) const;
    std::vector<std::string> invite_arguments(const launcher::Online& online, const launcher::RoomPlayer& player) const;
    void follow_lobby(const std::string& address);
    void lobby_card(std::size_t slot, float width, bool can_play);
    // The Online page of a collection and the waiting room behind it.
    void online_page(float width);
    void follow_room(bool stay);
    void block(const std::string& id);
    void invitations_card(float width);
    void room_card(float width, const std::vector<std::size_t>& hostable);
    void live_label(const char* label, float width, bool busy);
    void empty_row(float width, const char* text, bool busy);
    std::uint64_t online_every() const;
    static bool version_matches(const std::string& version);
    // No disc check runs for the slot and its file is usable.
    bool file_ready(std::size_t slot) const;
    launcher::SecretStore& secret_store();

    bool can_play(std::size_t i) const;
    void load_features(Slot& slot);
    void play(std::size_t i, const std::vector<std::string>& extra);
    bool play_button(std::size_t i, float width);
    void after_game(Slot& slot);
    void use_game_file(std::size_t i, const std::string& file);

    // One row of a feature list: the feature shown, its effective value, a
    // note after its description and its index for the callbacks.
    struct FeatureRow {
        const recomp::FeatureInfo* feature = nullptr;
        int value = 0;
        std::string note;
        std::uint64_t index = 0;
    };

    // One feature several games of a collection have: (slot, feature index) per game.
    struct Shared {
        recomp::FeatureInfo feature;
        std::vector<std::pair<std::size_t, std::size_t>> uses;
    };

    // What dropping a dragged sidebar row onto another does: move a game within
    // its series (`game`) or move a whole unit, to place `to`.
    struct DropMove {
        bool game = false;
        std::size_t what = 0;  // the slot (game) or the unit index
        int to = 0;
    };
    static DropMove drop_move(const std::vector<Row>& rows, std::size_t dragged, std::size_t target);
    // Drops collection row `dragged` at row `target`, moving and saving the order.
    void drop_row(std::size_t dragged, std::size_t target);

    // One row of the in-app browser.
    struct BrowseEntry {
        std::string name;
        bool is_dir = false;
    };

    // One frame: hand-overs, games that ended, navigation, sidebar and page.
    void frame();
    void navigation();
    void sidebar(float height);
    void page(float width, float height);
    bool scroll_sidebar(float x, float dy);
    void game_page(float width);
    void file_card(std::size_t i, float width);
    void display_cards(std::size_t i, float width);
    void files_card(float width);
    void update_card(float width, bool top, bool always);
    bool update_news() const;
    void choose_game_file(std::size_t i);
    void set_folder_choice(std::size_t i, std::size_t n, const std::string& folder);
    // The system folder dialog for folder choice n of slot i; its answer
    // reaches the frame through the dialog hand-over.
    void choose_folder_for(std::size_t i, std::size_t n);
    // The folder dialog's answer for a folder search (user data: the App).
    static void SDLCALL on_folder_chosen(void* user, const char* const* list, int filter);
    bool toggle_on(const Slot& slot, const launcher::Toggle& toggle) const;
    void set_toggle(const Slot& slot, const launcher::Toggle& toggle, bool on);
    void features_page(float width);
    void controllers_page(float width);
    void feature_list(float width, const std::vector<FeatureRow>& rows, const char* empty_text,
                      const std::function<void(const FeatureRow&, int)>& set,
                      const std::function<std::vector<bool>(const FeatureRow&)>& choices,
                      const std::function<void(const FeatureRow&, const std::vector<bool>&)>& set_choices, bool search);
    void menu_choices(float width, const FeatureRow& row, std::vector<bool> offered,
                      const std::function<void(const std::vector<bool>&)>& set);
    void open_browser(std::size_t slot, bool folders);
    void list_folder(const std::filesystem::path& folder);
    void browser();
    void find_in(const std::string& folder);
    void finish_search(const std::vector<std::pair<std::size_t, std::string>>& results);
    bool capture(const SDL_Event& event);
    void bind(int column, bool pad, int row, SDL_Scancode key, recomp::PadInput input);
    void save_bindings();
    void write_bindings(Slot& slot, const recomp::BindTable& table, const recomp::Bindings& layout);
    const recomp::BindTable& bind_table() const;
    recomp::Bindings& bind_layout();
    // Each re-reads "settings.ini" first, so a running game's own changes stay.
    void set_preset(const std::string& name);
    void set_feature(Slot& slot, std::uint64_t index, int value);
    void set_menu_choices(Slot& slot, std::uint64_t index, const std::vector<bool>& offered);
    void set_shared(std::uint64_t k, int value);
    void set_shared_choices(std::uint64_t k, const std::vector<bool>& offered);
    // The shared features as rows, from the shown games only (the Features page's shared list).
    std::vector<FeatureRow> shared_rows() const;
    void find_shared();
    // Whether feature f of a slot is one of the shared features.
    bool is_shared(std::size_t slot, std::size_t f) const;
    // The Online page's IN A MATCH rows: the shared features of the online group.
    std::vector<FeatureRow> match_rows() const;
    // Controller layouts of a collection: every game's, or a game's own.
    const recomp::BindTable& shared_table() const;
    bool has_own_layout(std::size_t i) const;
    bool own_layout(std::size_t i) const;
    void set_own_layout(std::size_t i, bool on);
    // The Controllers page's BUTTONS caption and layout chooser; false: the grid is not shown.
    bool layout_chooser(float width);
    // Reloads "settings.ini" of every slot whose game has ended since the last call.
    void notice_ended_games();
    // The line under the Play button: a missing program, a failed start or a
    // game that stopped with a code other than 0; empty when all is well.
    std::string play_message(std::size_t i) const;

    int page_index = 0;
    SDL_Window* window = nullptr;
    std::filesystem::path folder;
    recomp::Ini launcher_ini{""};
    std::filesystem::path base;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::size_t> order;
    std::size_t current_slot = 0;
    std::vector<Target> known;  // the targets the slots were made from
    const launcher::Collection* collection = nullptr;
    std::function<std::uint64_t()> clock;
    std::function<bool()> focused;
    std::string opened_series;  // unfolded by the last open_series; cleared each frame
    // The multi-game run: mode index (-1: none), games in playing order, the one playing now.
    int run_mode = -1;
    std::vector<std::size_t> run_games;
    std::size_t run_position = 0;
    std::size_t run_started = 0;
    std::string run_message;
    const launcher::Description* description = nullptr;

    // Online play (only with a collection or a game with an online part).
    bool online_loaded = false;
    char online_address[256] = {};
    char online_name[64] = {};
    std::vector<std::string> local_lines;
    std::future<std::pair<bool, std::vector<launcher::OpenMatch>>> lobby_request;
    std::vector<launcher::OpenMatch> open_matches;
    std::string lobby_followed;
    bool lobby_failed = false;
    std::uint64_t lobby_answered = 0;
    launcher::Room room;
    std::future<launcher::Room> room_check;
    std::uint64_t room_time = 0;
    bool in_room = false;
    bool lobby_in_room = false;
    std::vector<std::string> answered;
    char code_text[32] = {};
    std::future<launcher::CodeLookup> code_lookup;
    std::string code_message;
    int code_add_slot = -1;
    // Where the local addresses come from; empty: launcher::local_addresses.
    std::function<std::vector<launcher::LocalAddress>()> address_source;
    std::unique_ptr<launcher::SecretStore> secrets;  // made on first use when not given
    std::string room_key;                            // the secret the last check-in sent

    mutable std::mutex mutex;
    std::string steam_message;
    // The release check and install; its state 6 makes the frame start the new launcher.
    launcher::Updater updater;
    bool relaunching = false;  // the new launcher was started: the loop is ending
    recomp::Bindings shared_bindings;
    std::vector<recomp::Bindings> own_bindings;
    int layout_for = -1;  // the game whose own layout the page edits; -1: every game's
    std::vector<Shared> shared;
    int waiting_row = -1;
    bool waiting_pad = false;
    int bind_player = 0;
    int test_pad = 0;
    std::vector<SDL_JoystickID> opened_pads;
    bool interactive = false;
    bool pad_at_start = false;
    bool bound_by_pad = false;
    std::atomic<bool> searching{false};

    char search_text[128] = {};
    std::vector<std::string> open_choices;

    // The dialog hand-over, under the mutex: a dialog's answer for the frame loop.
    std::string pending_path;
    std::size_t handover_slot = 0;
    bool handover_search = false;
    int handover_choice = -1;

    // The in-app browser.
    bool browse_open = false;
    bool browse_fresh = false;
    bool browse_folders = false;
    std::size_t browse_slot = 0;
    int browse_choice = -1;
    std::filesystem::path browse_folder;
    std::vector<BrowseEntry> browse_entries;

    // The folder search: results and their flag under the mutex.
    std::thread search_thread;
    std::vector<std::pair<std::size_t, std::string>> search_results;
    bool results_waiting = false;
    std::string search_message;

    // Shell state: sidebar scroll and focus, one-frame navigation requests.
    float sidebar_scroll = 0;
    // The sidebar row being dragged (-1: none), whether it is a series row, and
    // the pointer's offset from the row's top.
    int drag_row = -1;
    bool drag_series = false;
    float drag_offset = 0;
    int sidebar_page = -1;
    int sidebar_row = -1;
    ImGuiID sidebar_nav_id = 0;
    bool in_sidebar = false;
    bool to_sidebar = false;
    bool enter_page = false;
    bool right_pressed = false;
    ImGuiID left_press_id = 0;
    bool popup_open = false;
    bool first_frame = true;
    ImGuiID focus_request = 0;

    // How long "--list-features" may take before the game program is stopped.
    inline static std::chrono::milliseconds feature_limit = GameProcess::kOutputLimit;
};

// The help of the Games page's "Only the games you have" row; `left_out`
// counts the games with a program that the filter leaves out.
std::string installed_only_help(bool on, std::size_t left_out);

// The help of a multi-game run's NOW PLAYING row: the game at `position` of
// `count`, with the round once more games than `count` have started.
std::string now_playing_help(const std::string& title, std::size_t position, std::size_t count, std::size_t started);

// The App of this program: the shipped launcher's one game, or a test build's collection.
std::unique_ptr<App> make_app(SDL_Window* window);

// Whether every word of the query occurs, without regard to ASCII case, in the
// feature's label, description, group, name or one of its choices.
bool feature_matches(const recomp::FeatureInfo& feature, const std::string& query);

// The count line under the search box; empty when the query has no words.
std::string match_line(const std::vector<App::FeatureRow>& rows, const std::string& query);
