// How the launcher knows its game: texts, the disc check, the display
// switches, the bindings and the builder of the game program's arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "port/bindings.h"

namespace launcher {

struct Toggle {
    const char* key;
    const char* label;
    const char* help;
    bool on_by_default;
    const char* requires_key;  // the switch that must be on too; nullptr: none
};

struct Launch {
    std::string file;  // the chosen game file, as stored
    std::filesystem::path folder;
    std::function<bool(const std::string& key)> is_on;
    std::function<std::string(const std::string& id)> value;
};

struct FileCheck {
    int status = 2;  // 0 verified, 1 usable but another release, 2 unusable
    std::string text;
};

struct FolderChoice {
    const char* key;
    const char* label;
    const char* help;
    const char* option;
};

// A game's online part: the options that make it host, join or list a match.
// Empty (no host and no join option) when the game has none.
struct Online {
    const char* host_option = nullptr;
    const char* join_option = nullptr;  // followed by the host's code or address
    std::int32_t udp_port = 0;          // 0 names none
    bool shows_code = false;
    const char* note = nullptr;
    const char* lobby_url = nullptr;
    const char* list_option = nullptr;
    const char* name_option = nullptr;  // followed by the player's name
    const char* arcade_option = nullptr;
    const char* invite_option = nullptr;     // followed by the invited player's id and the own id
    const char* peer_name_option = nullptr;  // followed by the invited player's name
};

struct Description {
    const char* kind = nullptr;
    bool has_file = false;
    const char* features_heading = nullptr;
    const char* features_help = nullptr;
    bool offers_presets = false;
    const char* pure_as = nullptr;
    const char* file_heading = nullptr;
    const char* page_intro = nullptr;
    const char* no_file_text = nullptr;
    const char* not_set_up_text = nullptr;
    const char* file_filter[2] = {nullptr, nullptr};
    const char* file_key = nullptr;
    std::function<FileCheck(const std::string& path)> check;
    bool check_in_background = false;
    std::function<std::string(const std::filesystem::path& base)> default_file;
    std::function<std::vector<std::string>(const std::filesystem::path& folder)> find_file;
    std::function<std::vector<std::string>(const Launch&)> arguments;
    bool makes_saves = false;
    const char* mute_option = nullptr;
    std::vector<FolderChoice> folder_choices;
    bool shows_preset = false;
    std::vector<Toggle> toggles;
    recomp::BindTable bindings;
    const char* playing_heading = nullptr;
    std::vector<std::pair<const char*, const char*>> playing_help;
    Online online;
};

// The description, built on the first call.
const Description& describe();

// A stored game file: a relative path names a file in the player folder.
std::filesystem::path resolve_file(const std::filesystem::path& folder, const std::string& file);

}  // namespace launcher

launcher::FileCheck check_disc(const std::string& path);
std::vector<std::string> arguments(const launcher::Launch& launch);
std::string trimmed(const char* bytes, size_t length);
