// The Features page: the preset chooser and one row per optional feature the
// game program listed, with search, groups and the in-game menu's choices.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "launcher/app.h"
#include "launcher/ui.h"

namespace {

// The order must match the labels in features_page, whose picked index is looked up here: label 1,
// "Enhanced: recommended", hands "enhanced" to set_preset.
const char* const kPresetNames[] = {"pure", "enhanced", "custom"};

}  // namespace

// Works byte by byte on its own copy. The cast matters where char is signed: a byte such as 0xC3
// would reach tolower as a negative number, which is undefined.
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each word of the query must occur as a substring, in whatever order or field: "scr wide" finds a
// "Widescreen" label. The newlines between the fields keep a word from matching across two of
// them, since a query word holds no white space. A blank query matches.
bool feature_matches(const recomp::FeatureInfo& f, const std::string& query) {
    std::string hay = f.label + "\n" + f.description + "\n" + f.group + "\n" + f.name;
    for (const std::string& c : f.choices) hay += "\n" + c;
    hay = lower(hay);
    std::istringstream in(lower(query));
    for (std::string w; in >> w;) {
        if (hay.find(w) == std::string::npos) return false;
    }
    return true;
}

// A blank query gives an empty string, which feature_list takes as no line at all; the first word
// is read only to tell that case. With 12 rows of which 3 match, the result is "3 of 12 features".
std::string match_line(const std::vector<App::FeatureRow>& rows, const std::string& query) {
    std::istringstream in(query);
    std::string word;
    if (!(in >> word)) return "";
    std::size_t n = 0;
    for (const App::FeatureRow& row : rows) n += feature_matches(*row.feature, query) ? 1 : 0;
    if (n == 0) return "No features match.";
    return std::to_string(n) + " of " + std::to_string(rows.size()) + " features";
}

void App::set_preset(const std::string& name) {
    // A collection's preset is every game's; the one game's otherwise.
    const std::size_t n = collection ? slots.size() : 1;
    for (std::size_t i = 0; i < n; ++i) {
        Slot& slot = *slots[i];
        slot.settings.load();  // keeps what a running game wrote since
        recomp::SetPreset(slot.settings, slot.features, name);
        slot.settings.save();
    }
}

// Merges the slots' feature lists into shared, in order of first appearance. An entry holds a copy
// of the feature and the (slot, feature index) pairs that have it, so it must be built again when
// the slots or their lists change. Positions in shared serve as row indexes, so rows made before a
// rebuild no longer fit.
void App::find_shared() {
    shared.clear();
    if (!collection) return;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::vector<recomp::FeatureInfo>& features = slots[i]->features;
        for (std::size_t f = 0; f < features.size(); ++f) {
            if (features[f].flags & 0x40) continue;
            // The choices must be equal too, order included, because set_shared writes one number
            // into each game. With "Off, 2x, 4x" in one game and "Off, 4x" in another, 1 would
            // mean different things, so these become separate entries.
            auto same = std::find_if(shared.begin(), shared.end(), [&](const Shared& e) {
                return e.feature.name == features[f].name && e.feature.choices == features[f].choices;
            });
            // insert returns the place of the new entry; the old iterator may be invalid once the
            // container has grown.
            if (same == shared.end()) same = shared.insert(shared.end(), Shared{features[f], {}});
            same->uses.emplace_back(i, f);
        }
    }
    // Done after the walk, because a feature met in the first slot may get its second use from the
    // last one.
    std::erase_if(shared, [](const Shared& e) { return e.uses.size() < 2; });
}

// f is the index in that slot's own feature list, not a position in shared.
bool App::is_shared(std::size_t slot, std::size_t f) const {
    return std::any_of(shared.begin(), shared.end(), [&](const Shared& e) {
        return std::find(e.uses.begin(), e.uses.end(), std::pair(slot, f)) != e.uses.end();
    });
}

// k is the index of a row from shared_rows and must be in range. The value goes to each use, also
// in slots that shown() leaves out of the row, and each write loads and saves that slot's
// settings.
void App::set_shared(std::uint64_t k, int value) {
    for (const auto& [i, f] : shared[k].uses) set_feature(*slots[i], f, value);
}

void App::set_shared_choices(std::uint64_t k, const std::vector<bool>& offered) {
    for (const auto& [i, f] : shared[k].uses) set_menu_choices(*slots[i], f, offered);
}

// Makes a row for each shared feature that at least one shown slot has, with the value of the
// first such slot. The rows point into shared, so they must not be used after the next
// find_shared.
std::vector<App::FeatureRow> App::shared_rows() const {
    std::vector<std::vector<int>> values;
    std::size_t shown_count = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Filled for hidden slots as well, so that values[i] belongs to slots[i].
        values.push_back(recomp::FeatureValues(slots[i]->settings, slots[i]->features));
        shown_count += shown(i) ? 1 : 0;
    }
    auto value_of = [&](std::size_t i, std::size_t f) { return f < values[i].size() ? values[i][f] : 0; };
    std::vector<FeatureRow> rows;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        std::vector<std::pair<std::size_t, std::size_t>> uses;
        for (const auto& use : shared[k].uses) {
            if (shown(use.first)) uses.push_back(use);
        }
        if (uses.empty()) continue;
        FeatureRow row{&shared[k].feature, value_of(uses[0].first, uses[0].second), "", k};
        // Names the games when some shown one lacks the feature. The last title is joined with
        // "and", earlier ones with commas: three of four games give "Only in A, B and C."
        if (uses.size() < shown_count) {
            row.note = "Only in ";
            for (std::size_t u = 0; u < uses.size(); ++u) {
                if (u > 0) row.note += u + 1 == uses.size() ? " and " : ", ";
                row.note += slots[uses[u].first]->title;
            }
            row.note += ".";
        }
        const bool differs = std::any_of(uses.begin(), uses.end(),
                                         [&](const auto& use) { return value_of(use.first, use.second) != row.value; });
        if (differs) {
            if (!row.note.empty()) row.note += " ";
            row.note += "Not the same in every game yet: what you choose here is.";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void App::set_feature(Slot& slot, std::uint64_t index, int value) {
    slot.settings.load();
    recomp::SetFeature(slot.settings, slot.features, index, value);
    slot.settings.save();
}

void App::set_menu_choices(Slot& slot, std::uint64_t index, const std::vector<bool>& offered) {
    slot.settings.load();
    recomp::SetMenuChoices(slot.settings, slot.features[index], offered);
    slot.settings.save();
}

// offered[j] belongs to f.choices[j]; choice 0 gets no switch and does not count. The list is
// taken by value, so a click can flip one entry and hand the whole list to set.
void App::menu_choices(float width, const FeatureRow& row, std::vector<bool> offered,
                       const std::function<void(const std::vector<bool>&)>& set) {
    const recomp::FeatureInfo& f = *row.feature;
    const int n = std::max(0, int(f.choices.size()) - 1);
    int c = 0;
    // With five choices n is 4; offered as 1, 1, 0, 1, 1 gives c = 3 and a title ending in "3 of
    // 4".
    for (int j = 1; j <= n && j < int(offered.size()); ++j) c += offered[j] ? 1 : 0;
    // The open state is kept by feature name, since the page builds its rows anew on each draw and
    // they cannot carry it.
    const bool open = std::find(open_choices.begin(), open_choices.end(), f.name) != open_choices.end();
    layout::inset_separator(width);
    ImGui::PushID("menu choices");
    const std::string title =
        "In the game's menu: " + (c == n ? "all " + std::to_string(n) : std::to_string(c) + " of " + std::to_string(n));
    const ui::Row r = ui::row(width, title.c_str(),
                              "The ones Left and Right go through in the game's own menu, for a shorter list there. "
                              "Off always is.",
                              ui::px(120), ui::px(36));
    if (ui::button(open ? "Done" : "Choose", ui::Secondary, 120)) {
        if (open) {
            open_choices.erase(std::find(open_choices.begin(), open_choices.end(), f.name));
        } else {
            open_choices.push_back(f.name);
        }
    }
    ui::end_row(r);
    if (open && n > 0) {
        offered.resize(f.choices.size(), true);
        for (int j = 1; j <= n; ++j) {
            layout::inset_separator(width);
            ImGui::PushID(j);
            const ui::Row cr = ui::row(width, f.choices[j].c_str(), nullptr, ui::px(42), ui::px(24));
            if (ui::toggle("##offered", offered[j])) {
                offered[j] = !offered[j];
                set(offered);
            }
            ui::end_row(cr);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

// Serves both one game's list and the shared one: the callbacks decide where a change goes, and
// the row handed back carries the index they need. They run while the list is drawn, so they must
// leave rows intact.
void App::feature_list(float width, const std::vector<FeatureRow>& rows, const char* empty_text,
                       const std::function<void(const FeatureRow&, int)>& set,
                       const std::function<std::vector<bool>(const FeatureRow&)>& choices,
                       const std::function<void(const FeatureRow&, const std::vector<bool>&)>& set_choices,
                       bool search) {
    const ui::Palette& p = ui::palette();
    if (rows.empty()) {
        ui::text(empty_text, 0, 14, p.secondary, width);
        return;
    }
    if (search) {
        const ImGuiIO& io = ImGui::GetIO();
        // Must come before search_box, because the focus request is for the next item. The false
        // stops held keys from repeating it.
        if ((io.KeyCtrl || io.KeySuper) && ImGui::IsKeyPressed(ImGuiKey_F, false)) ui::focus_next_item();
        ui::search_box("##search", search_text, sizeof search_text, "Search features", width / ui::scale());
    }
    const std::string count = search ? match_line(rows, search_text) : "";
    std::vector<const FeatureRow*> matching;
    for (const FeatureRow& row : rows) {
        if (!search || feature_matches(*row.feature, search_text)) matching.push_back(&row);
    }
    if (!count.empty()) {
        ui::gap(8);
        ui::text(count.c_str(), 0, 12.5f, p.secondary);
    }
    ui::gap(20);
    // Taken from the matching rows, so a group whose features are all filtered out gets no caption
    // or card. Rows of one group need not be adjacent, as the loop below picks them out by name.
    std::vector<std::string> groups;
    for (const FeatureRow* row : matching) {
        if (std::find(groups.begin(), groups.end(), row->feature->group) == groups.end()) {
            groups.push_back(row->feature->group);
        }
    }
    for (const std::string& group : groups) {
        std::string caption = group;
        for (char& c : caption) c = char(std::toupper(static_cast<unsigned char>(c)));
        layout::label(caption.c_str());
        layout::Card card(width);
        bool after = false;
        for (const FeatureRow* row : matching) {
            const recomp::FeatureInfo& f = *row->feature;
            if (f.group != group) continue;
            if (after) layout::inset_separator(width);
            after = true;
            // The widgets have the same labels on each row; the feature name keeps their ImGui ids
            // apart.
            ImGui::PushID(f.name.c_str());
            std::string help = f.description;
            if (!row->note.empty()) help += " " + row->note;
            if (f.choices.empty()) {
                const ui::Row r = ui::row(width, f.label.c_str(), help.c_str(), ui::px(42), ui::px(24));
                // Without choices a nonzero value shows as on, and a click writes 0 or 1. With
                // choices the value is an index into them, and the dropdown changes a copy of it.
                if (ui::toggle("##on", row->value != 0)) set(*row, row->value != 0 ? 0 : 1);
                ui::end_row(r);
            } else {
                const ui::Row r = ui::row(width, f.label.c_str(), help.c_str(), ui::px(190), ui::px(36));
                int index = row->value;
                if (ui::dropdown("##choice", f.choices, index, 190)) set(*row, index);
                ui::end_row(r);
            }
            if (f.flags & 0x80) {
                menu_choices(width, *row, choices(*row),
                             [&](const std::vector<bool>& offered) { set_choices(*row, offered); });
            }
            ImGui::PopID();
        }
        card.end();
        ui::gap(24);
    }
}

// Draws the preset chooser, then either the features the games share or those of the current slot,
// from rows built anew on each call. Each return after BeginDisabled needs its own EndDisabled, or
// the ImGui stack is left unbalanced.
void App::features_page(float width) {
    const ui::Palette& p = ui::palette();
    const std::string subtitle =
        collection ? std::string("For every game that has them. Pure plays each game exactly as it was ") +
                         (description->pure_as ? description->pure_as : "") +
                         ". Enhanced turns on the improvements; or pick your own. What only one game has is on that "
                         "game's page."
        : description->features_help ? description->features_help
                                     : std::string("Pure plays the game exactly as it was ") + description->pure_as +
                                           ". Enhanced turns on the improvements; or pick your own.";
    layout::heading(description->features_heading, subtitle.c_str(), width);
    Slot& slot = *slots[current_slot];
    // The game's own menu writes these files while it runs: no edits meanwhile.
    ImGui::BeginDisabled(any_running());
    if (description->offers_presets) {
        const std::vector<std::string> names = {std::string("Pure: as ") + description->pure_as,
                                                "Enhanced: recommended", "Custom"};
        std::string preset = recomp::Preset(slots.front()->settings);
        if (collection) {
            // The games' common preset, "custom" as soon as one differs.
            bool first = true;
            // The first slot with a program sets the preset; a different one later makes it
            // "custom", and that stays: pure, enhanced, pure gives "custom". If no slot has a
            // program, the first slot's preset remains.
            for (const auto& s : slots) {
                if (!s->has_program()) continue;
                const std::string own = recomp::Preset(s->settings);
                if (first) preset = own;
                if (!first && own != preset) preset = "custom";
                first = false;
            }
        }
        // A preset name other than these two falls to 0, shown as Pure.
        int index = preset == "enhanced" ? 1 : preset == "custom" ? 2 : 0;
        if (ui::dropdown("##preset", names, index, 280)) set_preset(kPresetNames[index]);
        ui::gap(26);
    }
    if (collection) {
        const std::vector<FeatureRow> rows = shared_rows();
        if (rows.empty()) {
            std::size_t count = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) count += shown(i) ? 1 : 0;
            ui::text(count < 2 ? "With one game, its features are on its own page."
                               : "The games have no features in common.",
                     0, 14, p.secondary, width);
        } else {
            feature_list(
                width, rows, "", [this](const FeatureRow& row, int value) { set_shared(row.index, value); },
                [this](const FeatureRow& row) {
                    // One game's choices stand for all in a shared row. front() exists because
                    // find_shared drops entries with fewer than two uses.
                    const auto& use = shared[row.index].uses.front();
                    return recomp::MenuChoices(slots[use.first]->settings, *row.feature);
                },
                [this](const FeatureRow& row, const std::vector<bool>& offered) {
                    set_shared_choices(row.index, offered);
                },
                true);
        }
        ImGui::EndDisabled();
        return;
    }
    if (!slot.feature_error.empty()) {
        ui::text(slot.feature_error.c_str(), 0, 14, p.danger, width);
        ImGui::EndDisabled();
        return;
    }
    const std::vector<int> values = recomp::FeatureValues(slot.settings, slot.features);
    std::vector<FeatureRow> rows;
    for (std::size_t k = 0; k < slot.features.size(); ++k) {
        // k lets the setters find the feature again; a position among the matching rows would
        // change with the search.
        rows.push_back(FeatureRow{&slot.features[k], k < values.size() ? values[k] : 0, "", k});
    }
    feature_list(
        width, rows, "No optional features yet.",
        [&](const FeatureRow& row, int value) { set_feature(slot, row.index, value); },
        [&](const FeatureRow& row) { return recomp::MenuChoices(slot.settings, *row.feature); },
        [&](const FeatureRow& row, const std::vector<bool>& offered) { set_menu_choices(slot, row.index, offered); },
        true);
    ImGui::EndDisabled();
}
