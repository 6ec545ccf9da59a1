/*
 * Reports that adding to Steam is not offered here: both forms fail with one fixed message and
 * change nothing else.
 */
#include "launcher/steam.h"

namespace {
constexpr const char* kNotHere = "Adding to Steam from here works on Linux and Steam Deck.";
}

bool can_add_to_steam() {
    return false;
}

bool add_to_steam(std::string& message) {
    message = kNotHere;
    return false;
}

bool add_to_steam(std::string& message, const std::string&, const std::string&, const std::vector<std::string>&) {
    message = kNotHere;
    return false;
}
