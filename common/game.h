// The game registry and the process's feature values.
//
// The game module (morvane::RegisterGame) and then the port declare their
// features, line splits and hooks in TheGame(); LoadFeatures then takes the
// values from "settings.ini" and the "--features" text. From there on the
// shell reads values by name (FeatureValue, several times a frame) and changes
// them with SetFeatureValue, which writes "settings.ini" at once and mirrors
// launcher display switches into the "video" section of "launcher.ini".
// Everything runs on the game program's main thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/game_line_split.h"
#include "common/settings_features.h"
#include "machine/state.h"
#include "machine/types.h"

namespace morvane {

// One declared feature. The texts live as long as the process.
struct GameFeature {
    const char* key;  // unique name, the key in "settings.ini"
    const char* group;
    const char* label;
    const char* description;
    u32 flags = 0;                     // recomp::kFeature* bits
    std::vector<const char*> choices;  // empty: on/off
};

struct Game {
    std::vector<GameFeature> features;  // declaration order: list, menu and exclusivity order
    std::vector<LineSplit> lineSplits;

    // Hooks; null when the module sets none.
    void (*afterFrame)() = nullptr;        // after every machine frame, run-ahead's too
    void (*state)(Archive& ar) = nullptr;  // inside every state save and load
    bool (*aidsAllowed)() = nullptr;       // false: training aids read 0
    bool (*noRunAheadNow)() = nullptr;     // true: this frame runs without run-ahead

    // Appends a feature. Refused (false, nothing added) when a text is null or
    // would break the feature-list text: a TAB or line break anywhere, or a
    // choice that is empty or holds "|".
    bool AddFeature(const GameFeature& feature);
};

// The one registry, created empty at the first call.
Game& TheGame();

// The registry's features as settings records, in registry order.
std::vector<recomp::FeatureInfo> FeatureList();

// Loads the values: the settings file (missing reads as empty), then the
// override text, items separated by ",": "name=N", "-name" (0) or "name" (1).
// An override of a registered feature is held to its range of values.
void LoadFeatures(const std::string& settingsPath, const std::string& overrides);

// The stored value, ignoring the training-aid rule (what the menu shows).
int FeatureSetting(std::string_view name);
// The effective value: a training aid reads 0 while aidsAllowed says no.
int FeatureValue(std::string_view name);
bool FeatureOn(std::string_view name);

// Sets one value; an exclusive feature switches its group partners off. With a
// settings path the change is written to "settings.ini" (preset "custom") and,
// for a launcher switch, into an existing "launcher.ini" beside it.
void SetFeatureValue(std::string_view name, int value);
void SetFeature(std::string_view name, bool on);

// Marks registered features as training aids (flag 0x20); unknown names are
// ignored. Called while registering, after the features are declared.
void TrainingAids(std::initializer_list<const char*> names);

// A data file kept beside the settings file: the settings path up to its last
// "/" or "\" followed by name; name alone when the path has no folder part;
// empty when there is no settings path.
std::string DataFilePath(std::string_view name);

}  // namespace morvane
