// The games this launcher knows: one in this build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher {
struct Description;
}

struct Target {
    const launcher::Description* description = nullptr;
    std::string id;  // "" for the single game
    std::string title;
    std::string program_id;  // the game program's file name
    std::string series;
    std::string game_section;
    std::string video_section;
    std::filesystem::path folder;  // the player folder
};

std::vector<Target> targets();
