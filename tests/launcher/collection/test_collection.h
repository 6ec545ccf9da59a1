// The test collection: three stand-in games (copies of tests/childprobe), two
// of them in a series, with one multi-game mode and an online part each. The
// real App and frame loop run on it in corvessa1-launcher-collection and in
// the collection tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "launcher/collection.h"
#include "launcher/description.h"
#include "launcher/targets.h"

namespace collection_test {

// Ids, in slot order: "ayla" and "ayla2" (series "Ayla"), then "brick".
inline constexpr const char* kIds[] = {"ayla", "ayla2", "brick"};

// The description of stand-in `game` (its index in kIds): a game file is
// accepted when it holds "ok" (verified) or "other" (another release); a
// folder search looks for "<id>.check" and "<id>/check" in the folder.
const launcher::Description& description(std::size_t game = 0);

// The record. With COLLECTION_SERVICE set (an address such as
// "http://127.0.0.1:4567") its lobby, code lookup and waiting room lie there;
// without it the collection has no online part.
const launcher::Collection& record();

// The three targets; each game's player folder is `home`/its id, and its
// program is its id beside the launcher.
std::vector<Target> targets(const std::filesystem::path& home);

}  // namespace collection_test
