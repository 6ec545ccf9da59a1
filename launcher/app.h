// The launcher's one application object: the game slots, "launcher.ini", the
// shared bindings, the updater, and the state the frame loop asks about.
#pragma once

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "common/settings_features.h"
#include "launcher/description.h"
#include "launcher/folders.h"
#include "launcher/game_process.h"
#include "launcher/idle_updater.h"
#include "launcher/targets.h"
#include "port/bindings.h"

// The game program for an id: base/id (a regular executable beside the launcher).
std::filesystem::path program_path(const std::string& id, const std::filesystem::path& base = base_path());

// The game program's full argument list for a start of `target`.
std::vector<std::string> arguments_for(const recomp::Ini& ini, const Target& target);

// "--play": checks the stored disc, runs the game, waits; the exit code.
int play_directly(const std::string& id, const std::vector<std::string>& extra,
                  const std::filesystem::path& base = base_path());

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

        std::filesystem::path program() const { return program_path(program_id, base); }
        bool has_program() const;
    };

    // `base`: the launcher program's folder (tests point it elsewhere).
    explicit App(SDL_Window* window, std::filesystem::path base = base_path());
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
    int own_page(int index, std::size_t* slot) const;
    void set_page(const std::string& name);

    bool can_play(std::size_t i) const;
    void load_features(Slot& slot);
    void play(std::size_t i, const std::vector<std::string>& extra);
    bool play_button(std::size_t i, float width);
    void after_game(Slot& slot);
    void use_game_file(std::size_t i, const std::string& file);

    // One frame: games that ended, then every page as a plain window.
    void frame();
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
    const launcher::Description* description = nullptr;
    mutable std::mutex mutex;
    std::string steam_message;
    launcher::IdleUpdater updater;
    recomp::Bindings shared_bindings;
    std::vector<recomp::Bindings> own_bindings;
    int waiting_row = -1;
    bool interactive = false;
    bool pad_at_start = false;
    bool bound_by_pad = false;
    std::atomic<bool> searching{false};

    // How long "--list-features" may take before the game program is stopped.
    inline static std::chrono::milliseconds feature_limit = GameProcess::kOutputLimit;

  private:
    void load_order();
    void find_shared();
    void page_window();
};
