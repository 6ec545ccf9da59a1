// "Add to Steam": not offered by this build; the action only says so.
#pragma once

#include <string>
#include <vector>

bool can_add_to_steam();
bool add_to_steam(std::string& message);
bool add_to_steam(std::string& message, const std::string& title, const std::string& id,
                  const std::vector<std::string>& arguments);
