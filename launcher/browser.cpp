// The in-app file browser, driven by keys or a gamepad, and the folder search
// that looks through a chosen folder for the known games.
#include <SDL3/SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "launcher/app.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

namespace {

// Directories first; then by the names with ASCII letters lowered, then as bytes.
bool before(const App::BrowseEntry& a, const App::BrowseEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    const std::string la = lower(a.name), lb = lower(b.name);
    // Names that differ only in case, such as "Disc" and "disc", tie here and fall through to the
    // byte comparison, so their order doesn't depend on how the folder was read.
    if (la != lb) return la < lb;
    return a.name < b.name;
}

// Puts " and " before the last title and ", " before the others: three titles give "A, B and C",
// two give "A and B", one stands alone and none gives an empty text.
std::string joined_titles(const std::vector<std::string>& titles) {
    std::string text;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i > 0) text += i + 1 == titles.size() ? " and " : ", ";
        text += titles[i];
    }
    return text;
}

}  // namespace

// Picks the start folder and asks for the popup. A `slot` at or past slots.size() means no single
// game: the start then comes from the first slot with a game file, and a picked file goes to the
// folder search. Resets `browse_choice`, so a folder choice set before this call is lost.
// `browse_slot` must be set before list_folder, which reads it to find the file filter.
void App::open_browser(std::size_t slot, bool folders) {
    browse_slot = slot;
    browse_folders = folders;
    browse_choice = -1;
    std::string start;
    if (slot < slots.size()) {
        start = slots[slot]->game_file;
    } else {
        for (const auto& s : slots) {
            if (!s->game_file.empty()) {
                start = s->game_file;
                break;
            }
        }
    }
    // With no stored file the parent is empty, and a folder that has since gone fails the
    // directory test; both fall back to the home folder, then to the working directory if SDL
    // reports no home.
    const fs::path parent = fs::path(start).parent_path();
    std::error_code ec;
    if (!parent.empty() && fs::is_directory(parent, ec)) {
        list_folder(parent);
    } else if (const char* home = SDL_GetUserFolder(SDL_FOLDER_HOME)) {
        list_folder(home);
    } else {
        list_folder(fs::current_path(ec));
    }
    // Only a request: browser() opens the popup itself, because ImGui derives a popup's ID from
    // the window that is current at the time.
    browse_open = true;
}

void App::list_folder(const fs::path& folder_in) {
    const launcher::Description& d = browse_slot < slots.size() ? *slots[browse_slot]->description : *description;
    std::vector<std::string> pieces;
    {
        // The filter is a list split at ";", so "iso;bin" gives the pieces "iso" and "bin". A
        // missing filter counts as "*", which lets every file through.
        std::istringstream in(lower(d.file_filter[1] ? d.file_filter[1] : "*"));
        for (std::string piece; std::getline(in, piece, ';');) pieces.push_back(piece);
    }
    const bool all = std::find(pieces.begin(), pieces.end(), "*") != pieces.end();
    fs::path folder_now = folder_in.lexically_normal();
    // A trailing slash would leave an empty last part, and the parent of "/games/" is "/games", so
    // the first ".." would seem to do nothing. The root keeps its slash.
    if (!folder_now.has_filename() && folder_now.has_parent_path() && folder_now != folder_now.root_path()) {
        folder_now = folder_now.parent_path();
    }
    browse_folder = folder_now;
    browse_entries.clear();
    // Error codes throughout: an unreadable folder, a dangling or looping link
    // or a vanished entry never ends the launcher.
    std::error_code ec;
    // If the folder can't be opened, `ec` is set, the loop is skipped and the list stays empty,
    // which browser() shows as a text line.
    fs::directory_iterator it(browse_folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code type_ec;
        // The link itself is looked at first, then its target, so a link to a folder is listed as
        // a folder.
        fs::file_status status = entry.symlink_status(type_ec);
        if (type_ec) continue;
        if (fs::is_symlink(status)) {
            status = entry.status(type_ec);
            if (type_ec || !fs::exists(status)) continue;  // dangling or looping
        }
        if (fs::is_directory(status)) {
            browse_entries.push_back({name, true});
            continue;
        }
        // extension() includes the dot: "Game.ISO" gives ".ISO", compared as "iso". A file with no
        // extension is listed only under "*".
        std::string ext = entry.path().extension().string();
        if (!ext.empty()) ext = lower(ext.substr(1));
        if (all || (!ext.empty() && std::find(pieces.begin(), pieces.end(), ext) != pieces.end())) {
            browse_entries.push_back({name, false});
        }
    }
    std::sort(browse_entries.begin(), browse_entries.end(), before);
    // Tells the next drawn frame to scroll to the top and move the focus to the first row.
    browse_fresh = true;
}

// Draws one frame of the popup. Clicks in the list are only noted in `action` and `chosen` and
// carried out after the list is drawn, since list_folder replaces `browse_entries` while the loop
// still holds a reference into it.
void App::browser() {
    const ui::Palette& p = ui::palette();
    const ImGuiID id = ImGui::GetID("##browse");
    if (browse_open) {
        ImGui::OpenPopup(id);
        browse_open = false;
    }
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float w = std::min(viewport->Size.x - ui::px(48), ui::px(640));
    const float h = std::min(viewport->Size.y - ui::px(48), ui::px(520));
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(18), ui::px(18)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ui::px(14));
    const bool open = ImGui::BeginPopupModal("##browse", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    // Popped before the early return, so the style stack is balanced whether or not the popup is
    // drawn.
    ImGui::PopStyleVar(2);
    if (!open) return;
    const float inner = w - ui::px(36);
    const char* heading = browse_choice >= 0 ? "Choose the folder"
                          : browse_folders   ? "Choose the folder your games are in"
                                             : "Choose the file";
    ui::text(heading, 1, 17, p.text);
    ui::gap(4);
    ui::text(ui::fit_start(browse_folder.string(), 0, 12.5f, inner).c_str(), 0, 12.5f, p.secondary);
    ui::gap(12);
    enum { None, Use, Up, Into, File, Cancel } action = None;
    std::size_t chosen = 0;
    // Leaves 48 units below the list for the gap and the button row.
    const float list_h = ImGui::GetContentRegionAvail().y - ui::px(48);
    if (ImGui::BeginChild("##list", ImVec2(inner, list_h), ImGuiChildFlags_NavFlattened)) {
        const bool fresh = browse_fresh;
        if (fresh) {
            browse_fresh = false;
            ImGui::SetScrollY(0);
        }
        const float row_w = (inner - ui::px(14)) / ui::scale();
        // The root is its own parent, so the second test is what hides ".." there.
        const bool has_parent = browse_folder.has_parent_path() && browse_folder.parent_path() != browse_folder;
        if (has_parent) {
            if (ui::list_item("..", false, row_w)) action = Up;
            if (fresh) ui::focus_item();
        }
        for (std::size_t i = 0; i < browse_entries.size(); ++i) {
            // Shortened names can end up as the same label; the index keeps their ImGui IDs apart.
            ImGui::PushID(int(i));
            const BrowseEntry& e = browse_entries[i];
            const std::string label =
                ui::fit_start(e.name + (e.is_dir ? "/" : ""), 0, 14, ui::px(row_w) - ui::px(24)) + "##row";
            if (ui::list_item(label.c_str(), false, row_w)) {
                action = e.is_dir ? Into : File;
                chosen = i;
            }
            if (fresh && !has_parent && i == 0) ui::focus_item();
            ImGui::PopID();
        }
        if (browse_entries.empty()) {
            ui::gap(8);
            ui::text("Nothing here to choose.", 0, 14, p.secondary);
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike EndPopup, which is called
    // only for an open popup.
    ImGui::EndChild();
    ui::gap(12);
    if (ui::button("Cancel", ui::Secondary, 110)) action = Cancel;
    if (browse_folders) {
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Use this folder", ui::Primary, 160)) action = Use;
    }
    bool close = false;
    if (action == Use) {
        if (browse_choice >= 0) {
            set_folder_choice(browse_slot, std::size_t(browse_choice), browse_folder.string());
        } else {
            find_in(browse_folder.string());
        }
        close = true;
    } else if (action == Up) {
        list_folder(browse_folder.parent_path());
    } else if (action == Into) {
        // `chosen` is still valid here, as nothing has changed the entries since the loop. Going
        // up or into a folder leaves the popup open.
        list_folder(browse_folder / browse_entries[chosen].name);
    } else if (action == File && browse_choice < 0) {
        const std::string path = (browse_folder / browse_entries[chosen].name).string();
        if (browse_slot < slots.size()) {
            use_game_file(browse_slot, path);
        } else {
            find_in(path);
        }
        close = true;
    }
    if (action == Cancel || ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
        ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
        close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Starts the search on its own thread, one at a time: a call during a running search is ignored.
// `where` may be a folder or a single file.
void App::find_in(const std::string& where) {
    if (searching.load()) return;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (search_thread.joinable()) search_thread.join();
    searching = true;
    search_message.clear();
    // Collected before the thread starts, so the search doesn't read `slots` while the frame loop
    // uses them.
    std::vector<std::pair<std::size_t, const launcher::Description*>> list;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->has_program()) list.emplace_back(i, slots[i]->description);
    }
    search_thread = std::thread([this, where, list] {
        const fs::path root(where);
        std::vector<std::pair<std::size_t, std::string>> found;
        for (const auto& [slot, d] : list) {
            // The chosen path itself is tried first, which is how a single file works; `find_file`
            // adds candidates only for a folder. The first one whose check doesn't give status 2
            // wins, so each game has at most one result.
            std::vector<fs::path> candidates = {root};
            std::error_code ec;
            if (d->find_file && fs::is_directory(root, ec)) {
                for (const std::string& c : d->find_file(root)) candidates.emplace_back(c);
            }
            for (const fs::path& c : candidates) {
                if (!fs::exists(c, ec) || d->check(c.string()).status == 2) continue;
                found.emplace_back(slot, c.string());
                break;
            }
        }
        {
            // The results are stored before `searching` is cleared, so a new search can't start
            // until this one has handed over its own.
            std::lock_guard lock(mutex);
            search_results = std::move(found);
            results_waiting = true;
        }
        searching = false;
        wake();
    });
}

// Stores each found file through use_game_file and builds the message, such as "Found A and B (2
// of 5)."; the total counts the games with a program, the same test find_in uses to pick what to
// look for.
void App::finish_search(const std::vector<std::pair<std::size_t, std::string>>& results) {
    std::vector<std::string> titles;
    for (const auto& [slot, path] : results) {
        use_game_file(slot, path);
        titles.push_back(slots[slot]->title);
    }
    std::size_t programs = 0;
    for (const auto& s : slots) programs += s->has_program() ? 1 : 0;
    search_message = results.empty() ? "None of the games was found there."
                                     : "Found " + joined_titles(titles) + " (" + std::to_string(results.size()) +
                                           " of " + std::to_string(programs) + ").";
}
