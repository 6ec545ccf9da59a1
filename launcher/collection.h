// The constant record of a launcher build with several games, and its
// multi-game modes. The shipped launcher has one game and no such record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/bindings.h"

namespace launcher {

// One option of a multi-game mode: a dropdown of choices stored by index.
struct MultiOption {
    const char* key = nullptr;
    const char* label = nullptr;
    const char* help = "";
    std::vector<std::string> choices;
    std::int32_t default_choice = 0;
    // The key of another option of the mode ("requires" is a C++ keyword);
    // this one is shown only while that one has requires_value.
    const char* requires_key = nullptr;
    std::int32_t requires_value = 0;
};

// One entry of a mode's WHILE IT PLAYS list.
struct MultiControl {
    const char* label = nullptr;
    const char* help = "";
    std::vector<const char*> keys;
};

// A way of playing several games one after another as one run.
struct MultiMode {
    const char* id = nullptr;  // section "multi." + id of launcher.ini
    const char* name = nullptr;
    const char* help = "";
    std::vector<const char*> games;  // ids of the games it can run
    std::vector<MultiOption> options;
    std::vector<MultiControl> controls;
    // Extra game arguments of every start in a run, from the option values in option order.
    std::function<std::vector<std::string>(const std::vector<std::int32_t>&)> arguments;
    std::int32_t next_code = 0;  // the exit code by which a game asks for the next one
};

// The names of a mode's order dropdown.
inline const std::vector<std::string> kOrders = {"As in the sidebar", "Shuffled"};

struct Collection {
    const char* sidebar_text = "";
    const char* games_intro = "";
    const char* find_title = "";
    const char* find_help = "";
    recomp::BindTable bindings;  // used when it has a row, else the game description's table
    std::vector<MultiMode> modes;
    const char* multi_intro = "";
    const char* lobby_url = nullptr;  // the Online page exists when set
    const char* online_intro = "";
    const char* lookup_url = "";
    const char* room_url = nullptr;  // the launcher checks in when set
    std::uint32_t protocol = 0;
    const char* file_word = "";
    const char* online_group = nullptr;
};

}  // namespace launcher
