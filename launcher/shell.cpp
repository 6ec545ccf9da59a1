// The launcher's frame: games that ended, navigation between the sidebar and
// the page, the sidebar with its page list, and the scrolling page.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "launcher/app.h"
#include "launcher/ui.h"

namespace {

constexpr const char* kVersionLine = "Version 0.1.0";
constexpr const char* kNotice = "Fan-made. Needs your own disc.";

// Compares the width in unscaled units, so the scale counts: a window 1500 pixels wide at scale 2
// measures 750 and is narrow.
bool is_narrow() {
    return ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f;
}

bool pressed_any(std::initializer_list<ImGuiKey> keys, bool repeat) {
    for (ImGuiKey k : keys) {
        if (ImGui::IsKeyPressed(k, repeat)) return true;
    }
    return false;
}

}  // namespace

// One frame in a fixed order: take what was left in the shared fields, act on it, settle
// navigation, then draw the sidebar before the page. The sidebar may change page_index, and page()
// then shows the new page in the same frame.
void App::frame() {
    std::string path;
    std::size_t slot = 0;
    int choice = -1;
    bool search = false;
    std::vector<std::pair<std::size_t, std::string>> results;
    bool waiting = false;
    {
        // The lock covers only the moves into locals; the handlers further down run after it is
        // released, so a long one does not hold up whoever fills these fields.
        std::lock_guard lock(mutex);
        path = std::move(pending_path);
        pending_path.clear();
        if (!path.empty()) {
            slot = handover_slot;
            choice = handover_choice;
            search = handover_search;
            handover_choice = -1;
        }
        results = std::move(search_results);
        search_results.clear();
        waiting = results_waiting;
        results_waiting = false;
    }
    if (!path.empty()) {
        // A folder choice with a valid slot wins. Otherwise a search, or the slot value -1 for no
        // particular game, looks through the path, and a plain slot takes it as that game's file.
        // A slot past the end does nothing unless a search was asked for.
        if (choice >= 0 && slot < slots.size()) {
            set_folder_choice(slot, std::size_t(choice), path);
        } else if (search || slot == std::size_t(-1)) {
            find_in(path);
        } else if (slot < slots.size()) {
            use_game_file(slot, path);
        }
    }
    // The flag is apart from the results so that a search which found nothing is finished too,
    // with an empty list.
    if (waiting) finish_search(results);
    notice_ended_games();
    // An installed update: start the new launcher and end this one; a failed
    // start is tried again next frame.
    if (interactive && !relaunching && updater.status().state == launcher::Updater::restarting &&
        updater.relaunch({})) {
        // Set once the start worked, so later frames cannot start a second launcher; the quit goes
        // through the event queue and this frame is still drawn to its end.
        relaunching = true;
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    }
    // Reads in_sidebar and popup_open as the previous frame left them, and sets to_sidebar and
    // enter_page, which sidebar() and page() take up below.
    navigation();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float w = is_narrow() ? ui::px(180) : ui::px(220);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 o = viewport->Pos;
    list->AddRectFilled(o, ImVec2(o.x + w, o.y + viewport->Size.y), ui::palette().sidebar);
    list->AddRectFilled(ImVec2(o.x + w - 1, o.y), ImVec2(o.x + w, o.y + viewport->Size.y), ui::palette().line);
    sidebar(viewport->Size.y);
    ImGui::SetCursorScreenPos(ImVec2(o.x + w, o.y));
    page(viewport->Size.x - w, viewport->Size.y);
    ImGui::End();
    opened_series.clear();
    popup_open = ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// A left or right press takes two frames. The press frame only notes it, since Dear ImGui moves
// the focus afterwards. On the next frame an unchanged focus means there was nothing to the left,
// and the sidebar takes it; a right press that left the focus in the sidebar makes page() take it.
void App::navigation() {
    bool held = false;
    for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadRStickDown; ++k) {
        if (ImGui::IsKeyDown(ImGuiKey(k))) held = true;
    }
    if (held) {
        ui::request_frames(2);
    } else if (waiting_row < 0 && bound_by_pad) {
        // bound_by_pad blocks navigation further down until the pad's buttons are all up, so the
        // button just bound does not also move the focus.
        bound_by_pad = false;
        ui::show_focus();
    }
    ImGuiContext& g = *GImGui;
    if (pad_at_start && g.NavId != 0) {
        ui::show_focus();
        pad_at_start = false;
        focus_request = first_frame ? g.NavId : 0;
        first_frame = false;
    }
    if (ImGui::GetIO().WantTextInput) {
        left_press_id = 0;
        enter_page = false;
        right_pressed = false;
        return;
    }
    bool stay = left_press_id != 0 && left_press_id == g.NavId;
    if (in_sidebar) stay = false;
    left_press_id = 0;
    enter_page = right_pressed && in_sidebar;
    right_pressed = false;
    // Without a collection any running game takes the input. With one, a running game does so only
    // while the interactive launcher lacks the focus.
    const bool game_holds = collection ? any_running() && interactive && !has_focus() : any_running();
    if (waiting_row >= 0 || bound_by_pad || game_holds || popup_open) {
        enter_page = false;
        return;
    }
    const bool shown = ui::focus_shown();
    if (in_sidebar && shown &&
        pressed_any({ImGuiKey_RightArrow, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadLStickRight}, true)) {
        right_pressed = true;
        ui::request_frames(3);
    }
    if (stay) to_sidebar = true;
    if (shown && pressed_any({ImGuiKey_LeftArrow, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadLStickLeft}, true)) {
        left_press_id = g.NavId;
        ui::request_frames(3);
    }
    const bool next = ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false);
    const bool previous = ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false);
    if (next != previous) {
        page_index = std::clamp(page_index + (next ? 1 : -1), 0, page_count() - 1);
        to_sidebar = true;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
        to_sidebar = true;
    }
}

// Also serves as a hit test: with `dy` 0 nothing scrolls and the result tells whether `x` lies in
// the sidebar. Setting sidebar_page tells sidebar() that the shown page was already brought into
// view, so it does not pull the list back. The sum may leave the range here; sidebar() clamps it
// when drawing.
bool App::scroll_sidebar(float x, float dy) {
    const float w = is_narrow() ? ui::px(180) : ui::px(220);
    if (x - ImGui::GetMainViewport()->Pos.x >= w) return false;
    sidebar_scroll += dy;
    sidebar_page = page_index;
    return true;
}

// Turns two row numbers into a move. For a nested row `what` is the game's slot and `to` its place
// within its series; otherwise both count units. Out-of-range rows are clamped to the last one,
// and an empty list gives the default move.
App::DropMove App::drop_move(const std::vector<Row>& rows, std::size_t dragged, std::size_t target) {
    DropMove move;
    if (rows.empty()) return move;
    dragged = std::min(dragged, rows.size() - 1);
    target = std::min(target, rows.size() - 1);
    const Row& row = rows[dragged];
    move.what = row.slot;
    if (row.nested) {
        // A game under its unfolded series moves among the series' games only.
        std::size_t first = dragged;
        while (first > 0 && rows[first - 1].nested) --first;
        std::size_t last = dragged;
        while (last + 1 < rows.size() && rows[last + 1].nested) ++last;
        move.game = true;
        // With a series in row 0 and its games in rows 1 to 3, dropping row 3 on row 0 clamps to
        // row 1 and gives place 0.
        move.to = int(std::clamp(target, first, last) - first);
        return move;
    }
    // Units are the rows that are not nested; a drop on a nested row lands on its series.
    auto unit_of = [&](std::size_t r) {
        // Starting at -1 makes the first row unit 0. With a series, two nested games and a single
        // game, row 2 gives 0 and row 3 gives 1.
        int unit = -1;
        for (std::size_t k = 0; k <= r; ++k) unit += rows[k].nested ? 0 : 1;
        return unit;
    };
    move.what = std::size_t(unit_of(dragged));
    move.to = unit_of(target);
    return move;
}

void App::drop_row(std::size_t dragged, std::size_t target) {
    const std::vector<Row> list = rows();
    if (list.size() < 2) return;
    const DropMove move = drop_move(list, dragged, target);
    if (move.game) {
        move_game(move.what, move.to);
    } else {
        move_unit(move.what, move.to);
    }
}

// Lays the rows out in unscrolled coordinates below the window's top and subtracts sidebar_scroll
// only when drawing. The scroll is settled first, then the rows are drawn and their clicks, drags
// and focus read. Folding for a drag and the drop come last, because they change the list being
// drawn.
void App::sidebar(float height) {
    const ui::Palette& p = ui::palette();
    const ImVec2 o = ImGui::GetMainViewport()->Pos;
    const bool narrow = is_narrow();
    // `n` is the row width without the 20 on either side; 140 and 180 give the 180 and 220 that
    // frame() and scroll_sidebar() use, and these must stay equal.
    const float n = narrow ? 140 : 180, w = ui::px(n + 40);
    const Slot& first = *slots.front();
    ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(24), o.y + ui::px(28)));
    ui::text(first.title.c_str(), 1, 17, p.text);
    ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(24), o.y + ui::px(50)));
    if (collection) {
        ui::text(collection->sidebar_text, 0, 12.5f, p.secondary, ui::px(n));
    } else {
        ui::text(description->kind, 0, 12.5f, p.secondary);
    }
    ui::gap(4);
    ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(24), ImGui::GetCursorScreenPos().y));
    ui::text(kVersionLine, 0, 11.5f, p.tertiary);

    const int count = page_count();
    const float pitch = ui::px(38);
    const float top = std::max(ImGui::GetCursorScreenPos().y - o.y + ui::px(24), ui::px(collection ? 108.0f : 100.0f));
    const float bottom = height - ui::px(56);
    // With a collection the game rows stand under a caption, 52 further down.
    const int fixed = fixed_pages();
    const float games_drop = collection ? ui::px(52) : 0;
    auto row_top = [&](int i) { return top + float(i) * pitch + (collection && i >= fixed ? games_drop : 0); };
    // How far the last row, with a margin of 4, reaches below the list. At scale 1 without a
    // collection, with top 100, ten rows and a height of 420, it ends at 482 against a bottom of
    // 364, so 118.
    const float overflow = std::max(0.0f, row_top(count - 1) + ui::px(36) + ui::px(4) - bottom);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float wheel = ImGui::GetIO().MouseWheel;
    if (mouse.x - o.x < w && ImGui::IsWindowHovered() && overflow > 0 && wheel != 0) {
        sidebar_scroll -= wheel * pitch;
    } else if (overflow > 0) {
        const int keep = in_sidebar && ui::focus_shown() && sidebar_row >= 0 ? sidebar_row : page_index;
        // Scrolls to the kept row only when it changes; doing so on each frame would undo the
        // wheel.
        if (keep != sidebar_page) {
            const float at = row_top(keep);
            if (at - ui::px(4) - sidebar_scroll < top - ui::px(4)) sidebar_scroll = at - top;
            if (at + ui::px(36) - sidebar_scroll > bottom) sidebar_scroll = at + ui::px(36) - bottom;
        }
    }
    if (collection && drag_row >= 0) {
        // Near the list's edges a drag scrolls it.
        const float at = mouse.y - o.y;
        const float step = ui::px(420) * ImGui::GetIO().DeltaTime;
        if (at < top - ui::px(4) + ui::px(24)) sidebar_scroll -= step;
        if (at > bottom - ui::px(24)) sidebar_scroll += step;
        ui::request_frames(2);
    }
    if (overflow > 0) sidebar_page = in_sidebar && ui::focus_shown() && sidebar_row >= 0 ? sidebar_row : page_index;
    sidebar_scroll = std::clamp(sidebar_scroll, 0.0f, overflow);

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::PushClipRect(ImVec2(o.x, o.y + top - ui::px(4)), ImVec2(o.x + w - 1, o.y + bottom), true);
    // The indicator is eased in unscrolled coordinates, so scrolling moves it along with its row
    // at once.
    float y = ui::animate(ImHashStr("nav-indicator"), row_top(page_index), 18);
    if (collection && drag_row >= 0 && page_index == fixed + drag_row) {
        // The dragged row's indicator follows the pointer.
        y = std::clamp(mouse.y - o.y + sidebar_scroll - drag_offset, row_top(fixed), row_top(count - 1));
        ui::set_value(ImHashStr("nav-indicator"), y);
    }
    list->AddRectFilled(ImVec2(o.x + ui::px(20), o.y + y - sidebar_scroll),
                        ImVec2(o.x + ui::px(20) + ui::px(n), o.y + y - sidebar_scroll + ui::px(36)), p.control_hover,
                        ui::px(10));
    static const char* const kNames[] = {"Game", nullptr, "Controllers", "Games", nullptr, "Multi game", "Online"};
    if (collection) {
        ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(24), o.y + row_top(fixed) - ui::px(30) - sidebar_scroll));
        ui::text(count > fixed ? "YOUR GAMES" : "YOUR GAMES: NONE YET", 1, 11.5f, p.tertiary);
    }
    const std::vector<Row> game_rows = collection ? rows() : std::vector<Row>();
    bool target_here = false;
    std::string fold;  // a series whose row starts a drag, folded once the rows are drawn
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < count; ++i) {
        std::size_t slot = 0;
        const int kind = own_page(i, &slot);
        const Row* row = collection && i >= fixed ? &game_rows[std::size_t(i - fixed)] : nullptr;
        const char* label = kind == 1               ? description->features_heading
                            : kind == 4             ? slots[slot]->title.c_str()
                            : kind == 7             ? slots[slot]->series.c_str()
                            : kind >= 0 && kind < 7 ? kNames[kind]
                                                    : "";
        ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(20), o.y + row_top(i) - sidebar_scroll));
        // Game rows are identified by name, not place, so focus, drag and animation stay with a
        // row that moves. The suffix keeps a series row apart from the row of the game whose slot
        // it shares.
        ImGui::PushID(row ? int(std::hash<std::string>()(slots[slot]->id + (row->series ? "/series" : ""))) : i);
        const bool selected = i == page_index;
        const int arrow = row && row->series ? int(series_open(slots[slot]->series)) : -1;
        // From the page only the selected row can take the focus, so entering the sidebar lands on
        // the page shown; inside it all rows can.
        if (ui::nav_item(label, selected, n, in_sidebar || selected, row && row->nested ? 14 : 0, arrow)) {
            page_index = i;
            if (row && row->series) {
                const std::string series = slots[slot]->series;
                const bool open = !series_open(series);
                keep_page([this, series, open] { open_series(series, open); });
            }
        }
        if (kind == 3 && update_news()) {
            const ImVec2 max = ImGui::GetItemRectMax(), min = ImGui::GetItemRectMin();
            list->AddCircleFilled(ImVec2(max.x - ui::px(18), (min.y + max.y) / 2), ui::px(4), p.accent);
        }
        if (row && drag_row < 0 && game_rows.size() > 1 && ImGui::IsItemActive() &&
            ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            // A drag starts: a series row is folded first so that it moves whole.
            drag_row = i - fixed;
            drag_series = row->series;
            drag_offset = mouse.y - ImGui::GetItemRectMin().y;
            page_index = i;
            if (row->series && series_open(slots[slot]->series)) fold = slots[slot]->series;
        }
        const ImGuiID id = ImGui::GetItemID();
        if (id != 0 && g.NavId == id) {
            target_here = true;
            sidebar_row = i;
            // Moving the focus to a row opens its page. The comparison with last frame's focus
            // limits this to real moves; otherwise a page picked by shoulder button would be reset
            // to the row still focused.
            if (id != sidebar_nav_id && in_sidebar && ui::focus_shown()) page_index = i;
        }
        if (selected && to_sidebar) {
            ui::focus_item();
            to_sidebar = false;
        }
        ImGui::PopID();
    }
    ImGui::PopClipRect();
    if (!fold.empty()) keep_page([this, &fold] { open_series(fold, false); });
    if (drag_row >= 0) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // Dropped: the row whose place the dragged row's middle is over.
            const float middle = mouse.y - o.y + sidebar_scroll - drag_offset + ui::px(18);
            const float first = row_top(fixed);
            // Rows are 36 high with a gap of 2; the added 1 splits the gap between neighbours. At
            // scale 1 a middle 50 below the first row's top gives 51 / 38, row 1.
            const int target = int(std::floor((middle - first + ui::px(1)) / pitch));
            const std::size_t dragged = std::size_t(drag_row);
            drag_row = -1;
            drop_row(dragged, std::size_t(std::max(0, target)));
        }
    }
    in_sidebar = target_here;
    sidebar_nav_id = g.NavId;
    const float t = std::max(1.0f, std::floor(ui::scale()));
    if (sidebar_scroll > 0) {
        list->AddRectFilled(ImVec2(o.x, o.y + top - ui::px(4)), ImVec2(o.x + w - 1, o.y + top - ui::px(4) + t), p.line);
    }
    if (sidebar_scroll < overflow) {
        list->AddRectFilled(ImVec2(o.x, o.y + bottom - t), ImVec2(o.x + w - 1, o.y + bottom), p.line);
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x + ui::px(24), o.y + height - ui::px(36)));
    ui::text(kNotice, 0, 11.5f, p.tertiary, ui::px(n));
}

void App::page(float width, float height) {
    // The number of pages can have shrunk since the index was set, for instance when a series was
    // folded, so it is brought back into range first.
    page_index = std::clamp(page_index, 0, page_count() - 1);
    const bool narrow = is_narrow();
    const ImVec2 pad = narrow ? ImVec2(ui::px(24), ui::px(26)) : ImVec2(ui::px(44), ui::px(40));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::palette().background);
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    // Every page keeps its own scroll: a game's and a series' page by name.
    std::size_t shown_slot = 0;
    const int shown_kind = own_page(page_index, &shown_slot);
    const ImGuiID child = shown_kind == 4   ? ImHashStr(slots[shown_slot]->id.c_str())
                          : shown_kind == 7 ? ImHashStr(("series:" + slots[shown_slot]->series).c_str())
                                            : ImGuiID(page_index + 100);
    const bool open = ImGui::BeginChild(child, ImVec2(width, height), ImGuiChildFlags_AlwaysUseWindowPadding);
    ImGui::PopItemFlag();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (open) {
        // The move into the page that navigation() asked for: back to the top, and the first item
        // that can take the focus gets it.
        if (enter_page) {
            ImGui::SetScrollY(0);
            ui::focus_next_item();
            enter_page = false;
        }
        const float v = ImGui::GetKeyData(ImGuiKey_GamepadRStickDown)->AnalogValue -
                        ImGui::GetKeyData(ImGuiKey_GamepadRStickUp)->AnalogValue;
        if (v != 0 && !popup_open) {
            ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + v * ui::px(1100) * ImGui::GetIO().DeltaTime, 0.0f,
                                         ImGui::GetScrollMaxY()));
        }
        const float content = std::min(ui::px(780), width - 2 * pad.x);
        std::size_t slot = 0;
        const int kind = own_page(page_index, &slot);
        current_slot = kind == 4 ? slot : 0;
        // The waiting room follows the Online page: in while it is shown and no game runs.
        if (collection && collection->room_url) follow_room(kind == 6 && !any_running());
        switch (kind) {
            case 0: game_page(content); break;
            case 1: features_page(content); break;
            case 2: controllers_page(content); break;
            case 3: library_page(content); break;
            case 4: title_page(slot, content); break;
            case 5: multi_page(content); break;
            case 6: online_page(content); break;
            case 7: series_page(slot, content); break;
            default: break;
        }
        browser();
        ui::gap(40);
    }
    // EndChild must follow BeginChild even when it returned false.
    ImGui::EndChild();
}
