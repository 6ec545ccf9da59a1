// The Game page: title, Play, the game file, display and sound switches, where
// the player's files lie, and the update card.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "launcher/ui.h"
#include "launcher/update.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

namespace {

// Unscaled, as ui::gap takes it; the space below a caption and above the note under the files
// card.
constexpr float kGap = 10;

void caption(const char* text, unsigned colour) {
    ui::text(text, 1, 12.5f, colour);
    ui::gap(kGap);
}

// One setting row with a switch on its right; true when flipped.
bool switch_row(const char* id, const char* title, const char* help, bool on, float width) {
    const ui::Row row = ui::row(width, title, help, ui::px(42), ui::px(24));
    const bool flipped = ui::toggle(id, on);
    ui::end_row(row);
    return flipped;
}

// The dialog thread's answer: the path into the hand-over, then wake the loop.
struct DialogAsk {
    App* app;
    std::size_t slot;
    bool folder;
};

// Runs when the dialog ends, so the App's fields change only under its mutex. A null or empty list
// is an error or a cancel: a file ask then changes nothing, while a folder ask takes back the
// choice number that choose_folder_for put down before the dialog opened.
void SDLCALL file_chosen(void* user, const char* const* list, int) {
    auto* ask = static_cast<DialogAsk*>(user);
    {
        std::lock_guard lock(ask->app->mutex);
        if (list && list[0]) {
            ask->app->pending_path = list[0];
            ask->app->handover_slot = ask->slot;
            ask->app->handover_search = ask->folder;
        } else if (ask->folder) {
            ask->app->handover_choice = -1;
        }
    }
    // The ask was made with new for this one call and is freed on a cancel too. wake() comes last,
    // so that the loop finds the fields already filled.
    delete ask;
    wake();
}

}  // namespace

// A stored value is one line of the ini, so line breaks and blanks at either end are refused. The
// empty string passes, and the Clear button in display_cards counts on that.
bool storable(const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) return false;
    if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) return false;
    return true;
}

std::string file_url(const fs::path& path) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string text = path.generic_string();
    std::string url = "file://";
    if (text.empty() || text.front() != '/') url += '/';
    for (unsigned char c : text) {
        // strchr also finds the zero that ends its string, so a zero byte is ruled out before the
        // call.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("/-_.~:", c))) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// States 3 to 6 name the newer version, the others the launcher's own. With version 1.5, state 4
// gives "Version 1.5 is out" and state 6 "Version 1.5, installed". State 0 has a second line of
// its own, so a default Status still shows text.
UpdateLines update_lines(const launcher::Updater::Status& status, bool running) {
    const int state = status.state;
    const bool news = state >= 3 && state <= 6;
    UpdateLines lines;
    lines.first = state == 6 ? "Version " + status.version + ", installed"
                  : !news    ? std::string("Version ") + launcher::kLauncherVersion
                             : "Version " + status.version + " is out";
    lines.second = state == 0 ? "Not checked yet." : status.message;
    if (state == 3 && running) lines.second += " Quit the games that are running first.";
    return lines;
}

// The same range of states as `news` in update_lines. The two must change together, since
// update_card takes its heading from this one and its text from the other.
bool App::update_news() const {
    const int s = updater.status().state;
    return s >= 3 && s <= 6;
}

// A toggle counts as on only if the one it requires counts as on too, whatever the ini holds for
// it. The check calls itself and so follows a chain of requirements, which must not lead back to
// its start.
bool App::toggle_on(const Slot& slot, const launcher::Toggle& toggle) const {
    if (toggle.requires_key) {
        for (const launcher::Toggle& other : slot.description->toggles) {
            // Passes over the toggle itself: one that named its own key would recurse without end.
            if (&other != &toggle && std::string(other.key) == toggle.requires_key && !toggle_on(slot, other)) {
                return false;
            }
        }
    }
    const std::string value = launcher_ini.get(slot.video_section, toggle.key);
    // Any value but "0" and "1", an empty one included, means the default.
    return toggle.on_by_default ? value != "0" : value == "1";
}

// Keeps a toggle and the one it requires in step. If "b" requires "a", turning "b" on writes "1"
// for both, and turning "a" off writes "0" for both. The one save at the end covers all the
// writes.
void App::set_toggle(const Slot& slot, const launcher::Toggle& toggle, bool on) {
    launcher_ini.set(slot.video_section, toggle.key, on ? "1" : "0");
    for (const launcher::Toggle& other : slot.description->toggles) {
        if (on && toggle.requires_key && std::string(other.key) == toggle.requires_key) {
            launcher_ini.set(slot.video_section, other.key, "1");
        }
        if (!on && other.requires_key && std::string(other.requires_key) == toggle.key) {
            launcher_ini.set(slot.video_section, other.key, "0");
        }
    }
    launcher_ini.save();
}

// A choice number out of range is ignored. A path that fails storable() leaves the stored one as
// it was and sets name_error, which file_card shows in place of its usual second line; the next
// path that passes clears it.
void App::set_folder_choice(std::size_t i, std::size_t n, const std::string& folder_text) {
    Slot& slot = *slots[i];
    if (n >= slot.description->folder_choices.size()) return;
    if (!storable(folder_text)) {
        slot.name_error = "This file's name can't be stored: rename it.";
        return;
    }
    slot.name_error.clear();
    launcher_ini.set(slot.game_section, slot.description->folder_choices[n].key, folder_text);
    launcher_ini.save();
}

// The dialog answers later, so the slot and the choice number are put down first, under the lock.
// The lock ends before the dialog opens, because file_chosen takes the same mutex.
void App::choose_folder_for(std::size_t i, std::size_t n) {
    const Slot& slot = *slots[i];
    if (n >= slot.description->folder_choices.size()) return;
    {
        std::lock_guard lock(mutex);
        handover_slot = i;
        handover_choice = int(n);
    }
    const std::string stored = launcher_ini.get(slot.game_section, slot.description->folder_choices[n].key);
    SDL_ShowOpenFolderDialog(file_chosen, new DialogAsk{this, i, true}, window,
                             stored.empty() ? nullptr : stored.c_str(), false);
}

void SDLCALL App::on_folder_chosen(void* user, const char* const* list, int) {
    auto* app = static_cast<App*>(user);
    if (list && list[0]) {
        std::lock_guard lock(app->mutex);
        app->pending_path = list[0];
        app->handover_search = true;
    }
    wake();
}

void App::choose_game_file(std::size_t i) {
    const Slot& slot = *slots[i];
    {
        std::lock_guard lock(mutex);
        handover_slot = i;
    }
    // Static because the dialog outlives this call, and SDL needs the filter to stay valid until
    // the callback has run.
    static SDL_DialogFileFilter filter;
    filter.name = description->file_filter[0];
    filter.pattern = description->file_filter[1];
    std::string start;
    if (!slot.game_file.empty()) start = launcher::resolve_file(slot.folder, slot.game_file).parent_path().string();
    SDL_ShowOpenFileDialog(file_chosen, new DialogAsk{this, i, false}, window, &filter, 1,
                           start.empty() ? nullptr : start.c_str(), false);
}

void App::game_page(float width) {
    const ui::Palette& p = ui::palette();
    ui::text(slots.front()->title.c_str(), 1, 28, p.text);
    if (description->page_intro) {
        ui::gap(8);
        ui::text(description->page_intro, 0, 15, p.secondary, std::min(ui::px(620), width));
    }
    ui::gap(26);
    // The argument is worked out first, so the Play button is drawn above the online card.
    online_card(0, width, play_button(0, width));
    ui::gap(28);
    // Called twice but drawn in one place: here when there is news, at the foot of the page when
    // there is none.
    update_card(width, true, false);
    if (description->has_file) file_card(0, width);
    display_cards(0, width);
    files_card(width);
    update_card(width, false, false);
}

void App::file_card(std::size_t i, float width) {
    const ui::Palette& p = ui::palette();
    Slot& slot = *slots[i];
    int status;
    std::string message;
    {
        // Copied out under the lock, which must end before the button below is handled:
        // choose_game_file takes the same mutex.
        std::lock_guard lock(mutex);
        status = slot.disc_status;
        message = slot.disc_message;
    }
    const bool checking = slot.checking.load();
    caption(description->file_heading, p.secondary);
    layout::Card card(width);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const std::string first =
        ui::fit_start(slot.game_file.empty() ? description->no_file_text : slot.game_file, 0, 14, width - ui::px(200));
    std::string second;
    if (!slot.name_error.empty()) {
        second = slot.name_error;
    } else if (checking) {
        second = "Checking\xE2\x80\xA6";
    } else if (!slot.game_file.empty()) {
        second = message;
    }
    const ui::Row row = ui::row(width, first.c_str(), second.c_str(), ui::px(130), ui::px(36));
    if (ui::button("Choose\xE2\x80\xA6##file", ui::Secondary, 130, !checking)) {
        if (ui::gamepad_in_use()) {
            open_browser(i, false);
        } else {
            choose_game_file(i);
        }
    }
    ui::end_row(row);
    card.end();
    // Drawn last, at the corner noted before the row moved the cursor, and to the left of the
    // text. Status 0 and 1 both get a tick, in different colours, 2 a cross, and any other value
    // no mark.
    if (!slot.game_file.empty() && !checking) {
        const ImVec2 at(corner.x - ui::px(14), corner.y + ui::px(24));
        if (status == 0) ui::check_mark(at, ui::px(12), p.success);
        if (status == 1) ui::check_mark(at, ui::px(12), p.accent);
        if (status == 2) ui::cross_mark(at, ui::px(12), p.danger);
    }
}

void App::display_cards(std::size_t i, float width) {
    const ui::Palette& p = ui::palette();
    const Slot& slot = *slots[i];
    if (!description->toggles.empty()) {
        ui::gap(24);
        caption("DISPLAY", p.secondary);
        layout::Card card(width);
        bool after = false;
        for (const launcher::Toggle& t : description->toggles) {
            if (after) layout::inset_separator(width);
            after = true;
            const bool on = toggle_on(slot, t);
            if (switch_row(("##" + std::string(t.key)).c_str(), t.label, t.help, on, width)) set_toggle(slot, t, !on);
        }
        card.end();
    }
    if (!description->mute_option && description->folder_choices.empty()) return;
    ui::gap(24);
    caption("SOUND", p.secondary);
    layout::Card card(width);
    if (description->mute_option) {
        const bool muted = launcher_ini.get("audio", "muted") == "1";
        if (switch_row("##muted", "Muted", "Start the game with no sound. The game's menu switches it back on.", muted,
                       width)) {
            launcher_ini.set("audio", "muted", muted ? "0" : "1");
            launcher_ini.save();
        }
    }
    for (std::size_t n = 0; n < description->folder_choices.size(); ++n) {
        const launcher::FolderChoice& choice = description->folder_choices[n];
        if (description->mute_option || n > 0) layout::inset_separator(width);
        const std::string stored = launcher_ini.get(slot.game_section, choice.key);
        const std::string second = stored.empty() ? choice.help : ui::fit_start(stored, 0, 12.5f, width - ui::px(300));
        // Room for Clear (90), the gap (10) and Choose (130), 230 in all; with no stored folder
        // there is no Clear, and 130 is enough.
        const float cw = stored.empty() ? ui::px(130) : ui::px(90 + 10 + 130);
        const ui::Row row = ui::row(width, choice.label, second.c_str(), cw, ui::px(36));
        // The rows share their button labels, so the choice's key keeps the ImGui identities
        // apart.
        ImGui::PushID(choice.key);
        if (!stored.empty()) {
            if (ui::button("Clear", ui::Secondary, 90)) set_folder_choice(i, n, "");
            ImGui::SameLine(0, ui::px(10));
        }
        if (ui::button("Choose\xE2\x80\xA6", ui::Secondary, 130)) {
            // With a gamepad in use open_browser stands in for the native dialog. browse_choice
            // says which choice the folder is for, and a stored folder is listed at once.
            if (ui::gamepad_in_use()) {
                open_browser(i, true);
                browse_choice = int(n);
                if (!stored.empty()) list_folder(stored);
            } else {
                choose_folder_for(i, n);
            }
        }
        ImGui::PopID();
        ui::end_row(row);
    }
    card.end();
}

void App::files_card(float width) {
    const ui::Palette& p = ui::palette();
    const char* home = std::getenv("CORVESSA1_HOME");
    const fs::path portable = recomp::PortableFolder(base);
    // A home folder set in the environment goes before portable mode: the card then shows `folder`
    // even when a portable one is found. A variable that is set but empty counts as not set.
    const bool by_home = home && *home;
    const bool is_portable = !by_home && !portable.empty();
    const fs::path shown = is_portable ? portable : folder;
    ui::gap(36);
    caption("YOUR FILES", p.secondary);
    layout::Card card(width);
    const std::string where = ui::fit_start(shown.string(), 0, 12.5f, width - ui::px(170));
    const ui::Row row = ui::row(width, is_portable ? "Kept with the launcher (portable)" : "Kept in your user folder",
                                where.c_str(), ui::px(110), ui::px(36));
    if (ui::button("Show", ui::Secondary, 110) && interactive) SDL_OpenURL(file_url(shown).c_str());
    ui::end_row(row);
    card.end();
    ui::gap(kGap);
    ui::text(is_portable ? "Settings, saves, save states and the logs. Take portable.txt away from beside the launcher "
                           "to use your user folder again; nothing is moved."
                         : "Settings, saves, save states and the logs. To keep them with the launcher instead, on a "
                           "drive you carry, put a file named portable.txt beside the launcher.",
             0, 12.5f, p.secondary, width);
}

void App::update_card(float width, bool top, bool always) {
    const ui::Palette& p = ui::palette();
    const auto status = updater.status();
    const bool news = update_news();
    if (!always && top != news) return;
    if (!top) ui::gap(36);
    caption(news ? "NEW VERSION" : "UPDATES", news ? p.accent : p.secondary);
    layout::Card card(width);
    const int state = status.state;
    const UpdateLines lines = update_lines(status, any_running());
    // With news the row holds two buttons of 120 and a gap of 10, or a bar 250 wide; otherwise one
    // button of 150.
    const float cw = ui::px(news ? 250 : 150);
    const ui::Row row = ui::row(width, lines.first.c_str(), lines.second.c_str(), cw, ui::px(36));
    const bool https = status.page.rfind("https://", 0) == 0;
    if (state == 3 || state == 4) {
        if (ui::button(state == 3 ? "What's new" : "Releases", ui::Secondary, 120, https) && interactive && https) {
            SDL_OpenURL(status.page.c_str());
        }
        ImGui::SameLine(0, ui::px(10));
        if (status.download.empty()) {
            if (ui::button("Update", ui::Primary, 120, state == 3 && !any_running())) updater.install();
        } else {
            const bool ok = status.download.rfind("https://", 0) == 0;
            if (ui::button("Download", ui::Primary, 120, ok) && interactive && ok) SDL_OpenURL(status.download.c_str());
        }
    } else if (state == 5 || state == 6) {
        // Centres the bar, 6 high, in the row's 36: (36 - 6) / 2 = 15.
        ImGui::SetCursorScreenPos(ImVec2(row.control.x, row.control.y + ui::px(15)));
        ui::progress_bar(ImHashStr("update-progress"), float(status.progress), 250, 6);
    } else {
        // ImGui takes the identity from ### onwards, so this stays the same button while its label
        // changes.
        if (ui::button(state == 1 ? "Checking\xE2\x80\xA6###check" : "Check now###check", ui::Secondary, 150,
                       !updater.busy())) {
            updater.check();
        }
    }
    ui::end_row(row);
    if (!news) {
        layout::inset_separator(width);
        const bool on = launcher_ini.get("update", "check") != "0";
        if (switch_row("##update-check", "Check when the launcher opens",
                       "Asks GitHub for the list of releases, once each time the launcher opens. Nothing is "
                       "downloaded until you choose Update.",
                       on, width)) {
            launcher_ini.set("update", "check", on ? "0" : "1");
            launcher_ini.save();
        }
    }
    card.end();
    if (top) ui::gap(24);
}
