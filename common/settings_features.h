// Features as the settings library sees them: the feature record, its flag
// bits, the feature-list text the game program prints for the launcher, the
// presets, and the reading and writing of feature values and menu choices in
// "settings.ini". Nothing here saves the file; callers call Ini::save.
//
// "settings.ini":
//   [features]  preset = "pure" (also when empty), "enhanced" or "custom";
//               one key per feature, a decimal value (empty or absent: unset)
//   [menu]      per flag-0x80 feature the choice indexes from 1 offered by the
//               in-game menu, joined by ","; "0" only the first; empty all
//
// Feature-list text: one line per feature (flag 0x08 left out), LF-ended:
//   name TAB group TAB flags(decimal) TAB label TAB description [TAB a|b|c]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace recomp {

inline constexpr std::uint32_t kFeatureFlag01 = 0x01;          // no effect; carried along
inline constexpr std::uint32_t kFeatureEnhanced = 0x02;        // on under "enhanced" when unset
inline constexpr std::uint32_t kFeatureExclusive = 0x04;       // at most one on per group
inline constexpr std::uint32_t kFeatureUnsaved = 0x08;         // never listed, never stored
inline constexpr std::uint32_t kFeatureLauncherSwitch = 0x10;  // a launcher display switch
inline constexpr std::uint32_t kFeatureTrainingAid = 0x20;     // 0 while the game refuses aids
inline constexpr std::uint32_t kFeaturePerGame = 0x40;         // never shared between games
inline constexpr std::uint32_t kFeatureMenuChoices = 0x80;     // menu choices picked in [menu]

struct FeatureInfo {
    std::string name;  // key in "settings.ini"
    std::string group;
    std::string label;
    std::string description;
    std::uint32_t flags = 0;
    std::vector<std::string> choices;  // empty: on/off (0 or 1); else an index
};

// Whether the feature's texts survive the list text: no TAB, CR or LF in any
// of them, and every choice non-empty and free of "|".
bool FeatureTextFits(const FeatureInfo& feature);

// The list text. A feature whose texts do not fit is left out rather than
// written as a line that would corrupt the parse.
std::string FeatureListText(const std::vector<FeatureInfo>& features);
std::vector<FeatureInfo> ParseFeatureList(std::string_view text);

// "0", "no", "off" or "false", exactly.
bool SettingOff(std::string_view text);

// The preset of [features]; "pure" when empty.
std::string Preset(const Ini& ini);

// The effective value of every feature, in order.
std::vector<int> FeatureValues(const Ini& ini, const std::vector<FeatureInfo>& features);

// Stores one feature's value, first freezing what the old preset gave (the
// file becomes "custom") and switching its exclusive partners off.
void SetFeature(Ini& ini, const std::vector<FeatureInfo>& features, std::uint64_t index, int value);

// Stores a preset; any preset but "custom" blanks every stored feature value.
void SetPreset(Ini& ini, const std::vector<FeatureInfo>& features, std::string_view preset);

// One element per choice: whether the in-game menu offers it.
std::vector<bool> MenuChoices(const Ini& ini, const FeatureInfo& feature);
void SetMenuChoices(Ini& ini, const FeatureInfo& feature, const std::vector<bool>& offered);

}  // namespace recomp
