// Online play in the launcher: a game's ONLINE card with its argument lists
// and the lobby's open matches, and a collection's Online page with the
// waiting room behind it. Requests run as asynchronous tasks; their results
// are taken on the UI thread only once ready, so the UI never waits.
#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "launcher/app.h"
#include "launcher/comma_list.h"
#include "launcher/ui.h"
#include "launcher/update.h"
#include "launcher/wake.h"

namespace {

constexpr const char* kUnreachable = "Couldn't reach the online service.";
// Doubles as a marker: lobby_card and online_page compare the chosen text with this pointer, not
// with its characters, to decide whether the empty row gets a spinner. Pass the constant itself,
// not a copy of its text.
constexpr const char* kLooking = "Looking\xE2\x80\xA6";
constexpr const char* kAdd = "Add\xE2\x80\xA6";

// The valid() test must come first: wait_for on a future that holds no task is undefined. A zero
// wait only polls. Callers follow a true result with get(), which empties the future, so a result
// is handled once and valid() then means "a request is still out".
template <typename T>
bool ready(const std::future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void caption(const char* text, unsigned colour) {
    ui::text(text, 1, 12.5f, colour);
    ui::gap(10);
}

// Cuts text that is too long and always ends it with a zero byte: a 10-byte text in an 8-byte
// buffer keeps its first 7 bytes. The size must be at least 1, since size - 1 would wrap around at
// 0.
void copy_into(char* buffer, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

// Empty pieces are dropped, so an empty setting yields no ids at all rather than one blank id in
// the check-in.
std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    for (std::string& piece : launcher::comma_pieces(text))
        if (!piece.empty()) ids.push_back(std::move(piece));
    return ids;
}

}  // namespace

// Collects the shared features of the collection's online group. Each row keeps the entry's
// position in `shared`, not its position in the result, because online_page hands that index back
// to set_shared and set_shared_choices. Features without a use are skipped, so users of a row may
// read uses.front().
std::vector<App::FeatureRow> App::match_rows() const {
    std::vector<FeatureRow> rows;
    if (!collection || !collection->online_group) return rows;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        const Shared& entry = shared[k];
        if (entry.feature.group != collection->online_group || entry.uses.empty()) continue;
        // A use is a pair of slot index and feature index. The first use's game supplies the value
        // shown for all of them.
        const Slot& first = *slots[entry.uses.front().first];
        const std::vector<int> values = recomp::FeatureValues(first.settings, first.features);
        const std::size_t f = entry.uses.front().second;
        // The feature index is checked against the values returned; one past their end shows 0
        // instead of reading outside the vector.
        rows.push_back(FeatureRow{&entry.feature, f < values.size() ? values[f] : 0, "", k});
    }
    return rows;
}

// A match that names no version counts as matching. Otherwise the texts must be equal byte for
// byte: there is no notion of older, newer or compatible, so "1.2" and "1.2.0" differ.
bool App::version_matches(const std::string& version) {
    return version.empty() || version == launcher::kLauncherVersion;
}

// The pause between two requests, in milliseconds: 10 seconds with focus, 20 without. follow_lobby
// and follow_room both ask anew on each call, so a change of focus also applies to a pause already
// running.
std::uint64_t App::online_every() const {
    return has_focus() ? 10000 : 20000;
}

// Answers false while the slot's file is still being checked, without taking the lock. disc_status
// is read under the mutex, so don't call this with that mutex already held by the same function.
bool App::file_ready(std::size_t i) const {
    const Slot& slot = *slots[i];
    if (slot.checking.load()) return false;
    std::lock_guard lock(mutex);
    return slot.disc_status != 2;
}

// Made on first use. A store that is already in `secrets` is kept, so one put there beforehand
// takes the place of the file store.
launcher::SecretStore& App::secret_store() {
    if (!secrets) secrets = std::make_unique<launcher::FileSecretStore>(folder);
    return *secrets;
}

// Reads the settings into the edit buffers once. From then on the buffers are what the page shows
// and what the argument lists use; a later change to these ini entries from elsewhere is not
// picked up. Callers may repeat the call freely, and follow_room does on each pass that stays in
// the room.
void App::load_online() {
    if (online_loaded) return;
    online_loaded = true;
    copy_into(online_address, sizeof online_address, launcher_ini.get("online", "address"));
    copy_into(online_name, sizeof online_name, launcher_ini.get("online", "name"));
    local_lines.clear();
    // The address list is also taken just this once. When address_source is set, its list replaces
    // this machine's own.
    for (const launcher::LocalAddress& a : address_source ? address_source() : launcher::local_addresses()) {
        local_lines.push_back(a.label.empty() ? a.address : a.address + " (" + a.label + ")");
    }
}

// Builds the arguments for hosting, with each option and its value as separate elements, so a name
// with spaces needs no quoting here. With a name, a lobby and all options present the order is
// host, list, name option, name, arcade.
std::vector<std::string> App::host_arguments(const launcher::Online& online) const {
    std::vector<std::string> args;
    if (online.host_option) args.push_back(online.host_option);
    if (online.name_option && online_name[0]) {
        // Listing in the lobby depends on the name: without one neither the list option nor the
        // name option is passed, and the match can be joined only by those who get its code or
        // address.
        if (online.lobby_url && online.list_option) args.push_back(online.list_option);
        args.push_back(online.name_option);
        args.push_back(online_name);
    }
    if (online.arcade_option && launcher_ini.get("online", "arcade") == "1") args.push_back(online.arcade_option);
    return args;
}

// Puts the target straight after the join option and does not check it. Callers must pass
// something fit for a command line: join_target's result, a code from a parsed answer, or a typed
// code that has passed valid_code.
std::vector<std::string> App::join_arguments(const launcher::Online& online, const std::string& target) const {
    std::vector<std::string> args;
    if (online.join_option) args.push_back(online.join_option);
    args.push_back(target);
    if (online.name_option && online_name[0]) {
        args.push_back(online.name_option);
        args.push_back(online_name);
    }
    return args;
}

// Builds the arguments for hosting a match that one player is invited to. Unlike host_arguments it
// never asks for a lobby listing, and it passes the name without testing it: room_card enables its
// button only when a name is set.
std::vector<std::string> App::invite_arguments(const launcher::Online& online,
                                               const launcher::RoomPlayer& player) const {
    std::vector<std::string> args;
    if (online.host_option) args.push_back(online.host_option);
    if (online.name_option) {
        args.push_back(online.name_option);
        args.push_back(online_name);
    }
    if (online.invite_option) {
        args.push_back(online.invite_option);
        // Invited player first, then this player: ids "p7" and "q2" give "p7:q2". Both halves are
        // needed, so room.id must not be empty here. The colon can't be mistaken for part of an
        // id, as valid ids hold only letters, digits and hyphens.
        args.push_back(player.id + ":" + room.id);
    }
    if (online.peer_name_option) {
        args.push_back(online.peer_name_option);
        args.push_back(player.name);
    }
    if (online.arcade_option && launcher_ini.get("online", "arcade") == "1") args.push_back(online.arcade_option);
    return args;
}

// Draws its own separator first, so it belongs below another row in an open card. The setting is
// one for all games, and an absent value counts as off. It takes effect when the next argument
// list for hosting or inviting is built.
void App::arcade_row(float width, const launcher::Online& online) {
    if (!online.arcade_option) return;
    layout::inset_separator(width);
    const bool on = launcher_ini.get("online", "arcade") == "1";
    const ui::Row row = ui::row(width, "Arcade while waiting",
                                "Play the game on your own until someone joins. They come into the game as it is, "
                                "and press Start to challenge you.",
                                ui::px(42), ui::px(24));
    if (ui::toggle("##online_arcade", on)) {
        // `on` is the state before the press, so its opposite is saved.
        launcher_ini.set("online", "arcade", on ? "0" : "1");
        launcher_ini.save();
    }
    ui::end_row(row);
}

// The card appears only for a game that can both host and join. Both edit fields write to the ini
// file as they change, and the lobby's matches follow in a card of their own when the game can
// list matches there.
void App::online_card(std::size_t i, float width, bool can_play) {
    const launcher::Online& online = slots[i]->description->online;
    if (!online.host_option || !online.join_option) return;
    const ui::Palette& p = ui::palette();
    // Must come before the rows below: it fills the name and address buffers and the local address
    // lines they show.
    load_online();
    ui::gap(28);
    ui::text("ONLINE", 1, 12.5f, p.secondary);
    if (online.note && *online.note) {
        ui::gap(6);
        ui::text(online.note, 0, 12.5f, p.secondary, width);
    }
    ui::gap(10);
    layout::Card card(width);
    std::string addresses;
    for (const std::string& line : local_lines) addresses += (addresses.empty() ? "" : ", ") + line;
    const std::string port =
        online.udp_port != 0 ? " (UDP port " + std::to_string(online.udp_port) + ")" : std::string();
    const std::string help =
        online.shows_code
            ? "Waits for the other player. The game shows a code to give them; on this network they can also join "
              "at " +
                  (addresses.empty() ? std::string("this machine's address") : addresses) + port + "."
            : "Waits for the other player, who joins this machine at " +
                  (addresses.empty() ? std::string("its address") : addresses) + port +
                  ". Over the internet: this network's public address, with that port forwarded to this machine.";
    ui::Row row = ui::row(width, "Host a match", help.c_str(), ui::px(130), ui::px(36));
    if (ui::button("Host##online_host", ui::Secondary, 130, can_play)) play(i, host_arguments(online));
    ui::end_row(row);
    arcade_row(width, online);
    // The same three options that host_arguments needs to list a match; without any one of them a
    // name would not put the match in the lobby, so the field is left out.
    if (online.lobby_url && online.list_option && online.name_option) {
        layout::inset_separator(width);
        row = ui::row(width, "Your name",
                      "With a name, the matches you host are listed in the lobby under it until someone joins. "
                      "Without one, only those you give the code to can join.",
                      ui::px(190), ui::px(36));
        if (ui::text_field("##online_name", online_name, sizeof online_name, "Your name", 190)) {
            launcher_ini.set("online", "name", online_name);
            launcher_ini.save();
        }
        ui::end_row(row);
    }
    layout::inset_separator(width);
    row = ui::row(width, "Join a match",
                  online.shows_code ? "The code the host's game shows, or the host's address."
                                    : "The host's address, as their Online card says it (ADDRESS, or ADDRESS:PORT).",
                  ui::px(330), ui::px(36));
    if (ui::text_field("##online_address", online_address, sizeof online_address,
                       online.shows_code ? "Code or address" : "The host's address", 190)) {
        launcher_ini.set("online", "address", online_address);
        launcher_ini.save();
    }
    ImGui::SameLine(0, ui::px(10));
    // The field and the ini file keep the text as typed; only this trimmed form goes to the game.
    // An unusable entry comes back empty and so disables the button.
    const std::string target = launcher::join_target(online_address);
    if (ui::button("Join##online_join", ui::Secondary, 130, !target.empty() && can_play)) {
        play(i, join_arguments(online, target));
    }
    ui::end_row(row);
    // Closed before lobby_card opens its own card, so that the two don't nest.
    card.end();
    if (online.lobby_url && online.list_option) lobby_card(i, width, can_play);
}

void App::lobby_card(std::size_t i, float width, bool can_play) {
    const launcher::Online& online = slots[i]->description->online;
    const ui::Palette& p = ui::palette();
    // Drawing the card is what drives the polling: each frame takes a finished answer and starts
    // the next request when it is due. It runs first so that the rows below use the newest list.
    follow_lobby(online.lobby_url);
    ui::gap(24);
    live_label("OPEN MATCHES", width, lobby_request.valid());
    ui::text("Matches players are hosting in the lobby now. Join one to play its host.", 0, 12.5f, p.secondary, width);
    ui::gap(10);
    layout::Card card(width);
    if (open_matches.empty()) {
        // Failure is tested first, then "answered but empty", then "not answered yet". This text
        // shows only while the list is empty; after a failed refresh the matches already known
        // stay on screen.
        const char* text = lobby_failed ? kUnreachable
                           : lobby_answered != 0
                               ? "None right now. They show here as players host them in the lobby, up to 10 "
                                 "seconds after."
                               : kLooking;
        empty_row(width, text, text == kLooking);
        card.end();
        return;
    }
    for (std::size_t m = 0; m < open_matches.size(); ++m) {
        const launcher::OpenMatch& match = open_matches[m];
        if (m) layout::inset_separator(width);
        // The buttons of all rows share the label "Join", so the row number keeps their ImGui ids
        // apart.
        ImGui::PushID(int(m));
        std::string help = launcher::waiting_text(match.waiting, true);
        bool mismatch = false;
        if (!match.version.empty()) {
            help += ". Version " + match.version;
            // A match without a version is let through. For "1.1" against an own version "1.2" the
            // help names both and the button is disabled.
            if (match.version != launcher::kLauncherVersion) {
                help += std::string(" (you have ") + launcher::kLauncherVersion + "): both need the same version.";
                mismatch = true;
            }
        }
        const ui::Row row = ui::row(width, match.name.c_str(), help.c_str(), ui::px(130), ui::px(36), mismatch);
        if (ui::button("Join", ui::Secondary, 130, !mismatch && can_play)) play(i, join_arguments(online, match.code));
        ui::end_row(row);
        ImGui::PopID();
    }
    card.end();
}

// Keeps open_matches fresh for one address and is meant to be called every frame. The list has two
// sources: requests started here, and the waiting room's check-ins, which can carry the matches of
// the collection's own lobby. While the check-ins carry them, no separate requests are made.
void App::follow_lobby(const std::string& address) {
    const std::uint64_t t = now();
    // Whether the address is the collection's own lobby, the one whose matches a room check-in may
    // bring.
    const bool handed = collection && collection->lobby_url && address == collection->lobby_url;
    // Taken before the address is compared, so an answer that is ready in the frame the address
    // changes is cleared along with the old list. A failure leaves open_matches as it was, and the
    // time is noted either way, so a failed request waits out the pause too.
    if (ready(lobby_request)) {
        auto [ok, list] = lobby_request.get();
        lobby_failed = !ok;
        if (ok) open_matches = std::move(list);
        lobby_answered = t;
    }
    bool start = false;
    if (address == lobby_followed) {
        // The check-ins are delivering this list, and follow_room updates it and its flags.
        if (handed && in_room && lobby_in_room) return;
    } else {
        // A new address starts from nothing: the old lobby's matches must not show under it, and
        // lobby_answered at 0 makes the empty card say that it is still looking.
        lobby_followed = address;
        open_matches.clear();
        lobby_failed = false;
        lobby_answered = 0;
        if (handed && in_room) {
            room_time = 0;  // the next check-in comes at once and brings the matches
            // If the room has not brought matches so far, this falls through. lobby_answered is 0
            // by now, so the pacing below lets a request start at once instead of waiting on the
            // room.
            if (lobby_request.valid() || lobby_in_room) return;
        } else {
            if (lobby_request.valid()) return;
            start = true;
        }
    }
    if (!start) {
        // One request at a time. Besides doubling the traffic, assigning over a running std::async
        // future would block the UI thread until the old task ends.
        if (lobby_request.valid()) return;
        // The pause counts from when the last answer was taken, not from when it was asked for.
        // With focus and an answer at 50000, a call at 60000 still returns and one at 60001 starts
        // a request.
        if (lobby_answered != 0 && t - lobby_answered <= online_every()) return;
    }
    // The address is captured by value because the task outlives this call. The worker fills its
    // own vector and hands it over through the future, so it touches none of the App's lists and
    // needs no lock.
    lobby_request = std::async(std::launch::async, [address] {
        std::vector<launcher::OpenMatch> matches;
        const bool ok = launcher::fetch_lobby(address, matches);
        wake();
        return std::make_pair(ok, std::move(matches));
    });
}

// Draws the note at the right edge first, then puts the cursor back and draws the label last, so
// that the layout goes on below the label and not below the note.
void App::live_label(const char* label, float width, bool busy) {
    const ui::Palette& p = ui::palette();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const char* note = "Updates every 10 seconds";
    const ImVec2 size = ui::text_size(note, 0, 12.5f);
    const float x = at.x + width - ui::px(4) - size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
    ui::text(note, 0, 12.5f, p.tertiary);
    // Centred 16 units left of the note with a radius of 5, which leaves a gap of 11 between them.
    if (busy) ui::spinner(ImVec2(x - ui::px(16), at.y + size.y / 2), ui::px(5), p.tertiary);
    ImGui::SetCursorScreenPos(at);
    ui::text(label, 1, 12.5f, p.secondary);
    ui::gap(10);
}

void App::empty_row(float width, const char* text, bool busy) {
    // When busy, the row reserves a 14-unit square as its control; the spinner, with radius 7 and
    // its centre 7 in from each side, fills it exactly.
    const ui::Row row = ui::row(width, text, nullptr, busy ? ui::px(14) : 0, ui::px(14));
    if (busy)
        ui::spinner(ImVec2(row.control.x + ui::px(7), row.control.y + ui::px(7)), ui::px(7), ui::palette().tertiary);
    ui::end_row(row);
}

// Blocks a player for good in the ini file and at once on screen, without waiting for the service.
// `id` must not refer to a string inside room.players, because erase_if moves those elements while
// it is still in use; both callers pass an id from a copy.
void App::block(const std::string& id) {
    if (id.empty()) return;
    const std::string blocked = launcher_ini.get("online", "blocked");
    // The added commas make this match whole ids: with "ab1,c2" blocked, ",b1," is not found in
    // ",ab1,c2,", while ",c2," is. An id already in the list is left alone, so the list holds no
    // duplicates from here.
    if (("," + blocked + ",").find("," + id + ",") != std::string::npos) return;
    launcher_ini.set("online", "blocked", blocked.empty() ? id : blocked + "," + id);
    launcher_ini.save();
    std::erase_if(room.players, [&](const launcher::RoomPlayer& p) { return p.id == id; });
    // Invitations from the blocked player are turned down as well, and their codes go into
    // `answered`, which hides them until the service stops sending them.
    for (const launcher::Invitation& v : room.invitations) {
        if (v.from != id) continue;
        if (collection && collection->room_url) launcher::room_decline(collection->room_url, room_key, v.code);
        answered.push_back(v.code);
    }
    // Makes the next check-in due at once, so the service gets the longer list without waiting out
    // the pause.
    room_time = 0;
}

// Runs the waiting room from repeated calls: first it takes a finished check-in, then it either
// stays, by starting the next check-in when due, or leaves. The order matters, since taking the
// answer empties room_check and so allows a new one to start in the same call.
void App::follow_room(bool stay) {
    if (!collection || !collection->room_url) return;
    const std::string url = collection->room_url;
    const bool own_lobby = collection->lobby_url && lobby_followed == collection->lobby_url;
    if (ready(room_check)) {
        launcher::Room r = room_check.get();
        // Set on failure as well, so an unreachable service is asked again only after the usual
        // pause. 0 is kept for "none yet" or "check in now".
        room_time = now();
        if (in_room) {
            if (r.ok) {
                // A code is remembered only while the service still lists its invitation. With A
                // and B answered and only B in the new list, A is forgotten and B stays hidden.
                std::erase_if(answered, [&](const std::string& code) {
                    return std::none_of(r.invitations.begin(), r.invitations.end(),
                                        [&](const launcher::Invitation& v) { return v.code == code; });
                });
                lobby_in_room = r.has_matches;
                if (r.has_matches && own_lobby) {
                    // Copied, not moved, and done before `r` is moved into `room` below. The
                    // matches from a check-in are shown only if the page follows the collection's
                    // own lobby.
                    open_matches = r.matches;
                    lobby_failed = false;
                    lobby_answered = room_time;
                }
                room = std::move(r);
            } else {
                // Only the flag is cleared: the players, the invitations and this player's id from
                // the last good answer stay in use through a failed check-in.
                room.ok = false;
                // Here the check-in stood in for the lobby request, so its failure is the lobby's
                // failure too.
                if (lobby_in_room && own_lobby) {
                    lobby_failed = true;
                    lobby_answered = now();
                }
            }
        } else if (r.ok) {
            // The player left while this check-in was still out, so the service may have entered
            // them after all. The leave that was held back below is sent now.
            launcher::room_leave(url, room_key);
        }
    }
    if (stay) {
        load_online();  // the first check-in may come before the page has read the name
        // Set before the early returns, so that an answer arriving later counts as wanted.
        // lobby_in_room is not reset on leaving; code that reads it must test in_room as well.
        in_room = true;
        if (room_check.valid()) return;
        if (room_time != 0 && now() - room_time < online_every()) return;
        launcher::SecretStore& store = secret_store();
        const std::string old = launcher_ini.get("online", "room");
        // Moves a secret still held in the ini file to the secret store. It is stored first and
        // cleared second, so an interruption in between leaves it in the ini file instead of
        // losing it.
        if (!old.empty()) {
            store.store(old);
            launcher_ini.set("online", "room", "");
            launcher_ini.save();
        }
        std::string secret = store.load();
        // Only the length is tested. An empty or cut-off secret is replaced by a new one, which is
        // stored so that later check-ins use the same.
        if (secret.size() != 32) {
            secret = launcher::new_room_secret();
            if (secret.empty()) return;  // no randomness: no check-in rather than a guessable secret
            store.store(secret);
        }
        // Kept for the leave and decline requests, which have to name the same secret as the
        // check-in.
        room_key = secret;
        // Everything the request needs is copied into `c` here on the UI thread; the worker reads
        // only its captured copies, never the slots or settings.
        launcher::RoomCheckIn c;
        c.secret = secret;
        c.name = online_name;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // A game that is running is listed too, whatever can_play says of it at that moment.
            if (can_play(i) || slots[i]->process.running()) c.games.push_back(slots[i]->id);
        }
        c.protocol = std::int32_t(collection->protocol);
        c.version = launcher::kLauncherVersion;
        // An absent setting counts as yes; only "0" turns invitations off.
        c.invitable = launcher_ini.get("online", "invitable") != "0";
        c.blocked = split_ids(launcher_ini.get("online", "blocked"));
        c.lobby = collection->lobby_url != nullptr;
        room_check = std::async(std::launch::async, [url, c] {
            launcher::Room r = launcher::room_check_in(url, c);
            wake();
            return r;
        });
        return;
    }
    if (in_room) {
        in_room = false;
        // Nothing of the old room is shown on return, and the zero time below makes the first
        // check-in of the next stay immediate.
        room = launcher::Room();
        room_time = 0;
        // With a check-in still out, the leave waits until its answer is taken above; sent now, it
        // could reach the service first and the check-in would enter the player again. An empty
        // key means that no check-in was ever made.
        if (!room_check.valid() && !room_key.empty()) launcher::room_leave(url, room_key);
    }
}

// Shows the invitations not yet answered, and nothing at all if there are none. Needs a collection
// with a room_url, which Decline uses; online_page tests for both before the call.
void App::invitations_card(float width) {
    std::vector<const launcher::Invitation*> shown;
    for (const launcher::Invitation& v : room.invitations) {
        if (std::find(answered.begin(), answered.end(), v.code) == answered.end()) shown.push_back(&v);
    }
    if (shown.empty()) return;
    const ui::Palette& p = ui::palette();
    caption("INVITATIONS", p.accent);
    layout::Card card(width, true);
    for (std::size_t n = 0; n < shown.size(); ++n) {
        // A copy: the buttons below may change the room's lists.
        const launcher::Invitation v = *shown[n];
        if (n) layout::inset_separator(width);
        ImGui::PushID(int(n));
        int slot = -1;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->id == v.game) slot = int(i);
        }
        const bool found = slot >= 0;
        const bool is_ready = found && file_ready(std::size_t(slot));
        // A game this launcher knows is shown under its own title; the title sent by the service
        // is used only for one it doesn't have.
        const std::string title = found ? slots[std::size_t(slot)]->title : v.title;
        const std::string heading = v.name + " invites you to " + title;
        // Three cases that the buttons below repeat: file ready, so Accept; game known but file
        // not ready, so Add; game unknown, so a disabled Accept.
        const std::string help = is_ready ? "Accept starts the game and joins their match."
                                 : found  ? "Add your " + title + " " + collection->file_word + " to accept."
                                          : "Your version of Ostrelle hasn't " + title + ": update to play it.";
        const ui::Row row = ui::row(width, heading.c_str(), help.c_str(), ui::px(370), ui::px(36));
        if (!found) {
            ui::button("Accept", ui::Primary, 130, false);
        } else if (is_ready) {
            if (ui::button("Accept", ui::Primary, 130, can_play(std::size_t(slot)))) {
                // Marked before the game starts, so the card drops the invitation on the next
                // frame even though the service may go on listing it.
                answered.push_back(v.code);
                play(std::size_t(slot), join_arguments(slots[std::size_t(slot)]->description->online, v.code));
            }
        } else if (ui::button(kAdd, ui::Secondary, 130, !slots[std::size_t(slot)]->checking.load())) {
            if (ui::gamepad_in_use()) {
                open_browser(std::size_t(slot), false);
            } else {
                choose_game_file(std::size_t(slot));
            }
        }
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Decline", ui::Secondary, 120)) {
            // Hidden locally at once; the decline itself runs in the background and is not
            // repeated.
            answered.push_back(v.code);
            launcher::room_decline(collection->room_url, room_key, v.code);
        }
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Block", ui::Secondary, 100)) block(v.from);
        ui::end_row(row);
        ImGui::PopID();
    }
    card.end();
    ui::gap(24);
}

// `hostable` holds slot indices. The card picks the game for invitations, lists the players and
// holds the settings for being invited and for blocked players.
void App::room_card(float width, const std::vector<std::size_t>& hostable) {
    ui::gap(24);
    live_label("WAITING ROOM", width, room_check.valid());
    layout::Card card(width, !room.players.empty());
    int game = -1;  // the invitation game's slot
    if (!hostable.empty()) {
        std::string id = launcher_ini.get("online", "invite_game");
        // Until a game is chosen for invitations, the one chosen for hosting is used; if that
        // isn't hostable either, `chosen` stays 0, the first in the list.
        if (id.empty()) id = launcher_ini.get("online", "game");
        int chosen = 0;
        std::vector<std::string> titles;
        for (std::size_t k = 0; k < hostable.size(); ++k) {
            titles.push_back(slots[hostable[k]]->title);
            if (slots[hostable[k]]->id == id) chosen = int(k);
        }
        const ui::Row row = ui::row(width, "Invite to",
                                    "The game a player you invite is asked to play. You host the match; they see "
                                    "your invitation in their launcher.",
                                    ui::px(260), ui::px(36));
        if (ui::dropdown("##invite_game", titles, chosen, 260)) {
            launcher_ini.set("online", "invite_game", slots[hostable[std::size_t(chosen)]]->id);
            launcher_ini.save();
        }
        ui::end_row(row);
        layout::inset_separator(width);
        // `chosen` counts within `hostable`, while play and can_play want a slot: with slots 2 and
        // 5 hostable, choice 1 means slot 5. Read after the dropdown, so a new choice applies to
        // the rows below in the same frame.
        game = int(hostable[std::size_t(chosen)]);
    }
    if (room.players.empty()) {
        // room_time is 0 before the first answer and after each request for an immediate check-in,
        // so an empty list shows as "looking" then, even if the last answer had failed.
        const char* text = room_time == 0 ? kLooking
                           : room.ok      ? "Nobody else is here right now. Players show here while their Online "
                                            "page is open, up to 10 seconds after they open it."
                                          : kUnreachable;
        empty_row(width, text, room_time == 0);
    }
    const std::vector<launcher::RoomPlayer> players = room.players;  // Block changes the list
    for (std::size_t n = 0; n < players.size(); ++n) {
        const launcher::RoomPlayer& player = players[n];
        if (n) layout::inset_separator(width);
        ImGui::PushID(int(n));
        std::string help;
        if (game >= 0) {
            const Slot& s = *slots[std::size_t(game)];
            const bool has = std::find(player.games.begin(), player.games.end(), s.id) != player.games.end();
            help = has ? "Has " + s.title + "." : "Hasn't added " + s.title + " yet: they can when invited.";
        }
        if (!online_name[0]) help += std::string(help.empty() ? "" : " ") + "Give yourself a name above to invite.";
        const ui::Row row = ui::row(width, player.name.c_str(), help.c_str(), ui::px(240), ui::px(36));
        const launcher::Online* online = game >= 0 ? &slots[std::size_t(game)]->description->online : nullptr;
        // Each condition guards something invite_arguments uses untested: the name, and room.id as
        // half of the invite argument. `online` is null when no game is hostable, so it is tested
        // before it is followed.
        const bool can_invite =
            online_name[0] && online && online->invite_option && !room.id.empty() && can_play(std::size_t(game));
        if (ui::button("Invite", ui::Secondary, 130, can_invite)) {
            play(std::size_t(game), invite_arguments(*online, player));
        }
        ImGui::SameLine(0, ui::px(10));
        if (ui::button("Block", ui::Secondary, 100)) block(player.id);
        ui::end_row(row);
        ImGui::PopID();
    }
    layout::inset_separator(width);
    const bool invitable = launcher_ini.get("online", "invitable") != "0";
    ui::Row row = ui::row(width, "Let others invite me",
                          online_name[0] ? "While your Online page is open, you're in the waiting room under your "
                                           "name, and others can invite you to a match. An invitation never "
                                           "interrupts a game: it waits here."
                                         : "With a name, you're in the waiting room while your Online page is open, "
                                           "and others can invite you to a match.",
                          ui::px(42), ui::px(24));
    if (ui::toggle("##online_invitable", invitable)) {
        launcher_ini.set("online", "invitable", invitable ? "0" : "1");
        launcher_ini.save();
        // Checks in at once, so the service learns of the change without the usual pause.
        room_time = 0;
    }
    ui::end_row(row);
    const std::string blocked = launcher_ini.get("online", "blocked");
    if (!blocked.empty()) {
        layout::inset_separator(width);
        const size_t commas = size_t(std::count(blocked.begin(), blocked.end(), ','));
        // The ids are joined by commas, so there is one more id than commas: "a,b,c" has 2 and
        // makes 3 players. The empty list, which would count as 1, is ruled out above.
        const std::string title = commas == 0 ? "1 player blocked" : std::to_string(commas + 1) + " players blocked";
        row = ui::row(width, title.c_str(), "You see nothing of a player you've blocked, nor they of you.", ui::px(130),
                      ui::px(36));
        if (ui::button("Unblock all", ui::Secondary, 130)) {
            launcher_ini.set("online", "blocked", "");
            launcher_ini.save();
            room_time = 0;
        }
        ui::end_row(row);
    }
    card.end();
}

// Draws the page from top to bottom and takes finished requests on the way, each before the rows
// that show its result. Needs the collection's lobby address; the invitations, waiting room and
// code sections appear only if their own addresses are set.
void App::online_page(float width) {
    if (!collection || !collection->lobby_url) return;
    const ui::Palette& p = ui::palette();
    load_online();
    layout::heading("Online", collection->online_intro, width);
    // Worked out once per frame and shared by the waiting room and the host card, so both offer
    // the same games in the same order.
    std::vector<std::size_t> hostable;
    for (std::size_t i : titled()) {
        if (can_play(i) && slots[i]->description->online.host_option) hostable.push_back(i);
    }
    if (update_news()) {
        caption("NEW VERSION", p.accent);
        layout::Card card(width, true);
        const std::string title = "Version " + updater.status().version + " is out";
        const ui::Row row = ui::row(width, title.c_str(),
                                    "Both players of a match need the same version. Update to play the players who "
                                    "have the new one.",
                                    ui::px(130), ui::px(36));
        if (ui::button("Update\xE2\x80\xA6##news", ui::Primary, 130)) page_index = 0;
        ui::end_row(row);
        card.end();
        ui::gap(24);
    }
    if (collection->room_url) invitations_card(width);
    // Must come before the lines below, which read the request state and open_matches that it
    // updates.
    follow_lobby(collection->lobby_url);

    // Open matches.
    const bool lobby_busy = lobby_request.valid() || (in_room && lobby_in_room && room_check.valid());
    live_label("OPEN MATCHES", width, lobby_busy);
    // The slot with this game id, or -1 when the launcher doesn't have the game.
    auto slot_of = [&](const std::string& id) {
        int found = -1;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->id == id) found = int(i);
        }
        return found;
    };
    // Worked out ahead of the rows because the card takes it when it is opened. One match with a
    // known game, a matching version and a ready file is enough.
    bool joinable = false;
    for (const launcher::OpenMatch& m : open_matches) {
        const int s = slot_of(m.game);
        joinable = joinable || (s >= 0 && version_matches(m.version) && file_ready(std::size_t(s)));
    }
    {
        layout::Card card(width, joinable);
        if (open_matches.empty()) {
            const char* text = lobby_failed ? kUnreachable
                               : lobby_answered != 0
                                   ? "None right now. They show here as players host them, up to 10 seconds after."
                                   : kLooking;
            empty_row(width, text, text == kLooking);
        }
        const std::vector<launcher::OpenMatch> matches = open_matches;  // a press may start a game
        int position = 0;
        // Starts a row: a separator before all but the first, and a fresh ImGui id. Both loops
        // below share the counter, so ids don't repeat between them. Each call needs its own PopID
        // at the end of the row.
        auto separate = [&] {
            if (position) layout::inset_separator(width);
            ImGui::PushID(position++);
        };
        // Groups the matches by game in the launcher's own order; within a game they keep the
        // order in which they arrived.
        for (std::size_t i : order) {
            const Slot& s = *slots[i];
            for (const launcher::OpenMatch& m : matches) {
                if (m.game != s.id) continue;
                separate();
                const bool same = version_matches(m.version);
                const bool is_ready = file_ready(i);
                std::string help = s.title + ": " + launcher::waiting_text(m.waiting, false);
                if (!m.version.empty()) help += ". Version " + m.version;
                // The version comes before the file: with a different version, adding the file
                // would not make the match joinable, so only the version is mentioned.
                if (!same) {
                    help += std::string(" (you have ") + launcher::kLauncherVersion +
                            "): both need the same version to play.";
                } else if (!is_ready) {
                    help += ". Add your " + s.title + " " + collection->file_word + " to join.";
                }
                const ui::Row row =
                    ui::row(width, m.name.c_str(), help.c_str(), ui::px(130), ui::px(36), !same || !is_ready);
                if (!same) {
                    ui::button("Join", ui::Secondary, 130, false);
                } else if (is_ready) {
                    if (ui::button("Join", ui::Primary, 130, can_play(i))) {
                        play(i, join_arguments(s.description->online, m.code));
                    }
                } else if (ui::button(kAdd, ui::Secondary, 130, !s.checking.load())) {
                    if (ui::gamepad_in_use()) {
                        open_browser(i, false);
                    } else {
                        choose_game_file(i);
                    }
                }
                ui::end_row(row);
                ImGui::PopID();
            }
        }
        // Matches of games the launcher doesn't have come last, under the title sent with them or,
        // without one, the game's id.
        for (const launcher::OpenMatch& m : matches) {
            if (slot_of(m.game) >= 0) continue;
            separate();
            const std::string help = (m.title.empty() ? m.game : m.title) + ": " +
                                     launcher::waiting_text(m.waiting, false) +
                                     ". Not in your version of Ostrelle: update to play it.";
            const ui::Row row = ui::row(width, m.name.c_str(), help.c_str(), ui::px(130), ui::px(36), true);
            if (ui::button("Update\xE2\x80\xA6", ui::Secondary, 130)) page_index = 0;
            ui::end_row(row);
            ImGui::PopID();
        }
        card.end();
    }

    // Join with a code.
    if (collection->lookup_url && *collection->lookup_url) {
        // An answer starts by clearing the previous message and Add offer, so what shows
        // afterwards belongs to this lookup alone.
        if (ready(code_lookup)) {
            const launcher::CodeLookup result = code_lookup.get();
            code_add_slot = -1;
            code_message.clear();
            if (result.status == 200) {
                const int t = slot_of(result.game);
                // The version is tested before the game, so a match on another version is reported
                // as such even when the game is here.
                if (!result.version.empty() && result.version != launcher::kLauncherVersion) {
                    code_message = "That match is on version " + result.version + ", and you have " +
                                   launcher::kLauncherVersion + ": both need the same version.";
                } else if (t >= 0) {
                    const std::string code = launcher::cleaned_code(code_text);
                    if (can_play(std::size_t(t)) && launcher::valid_code(code)) {
                        play(std::size_t(t), join_arguments(slots[std::size_t(t)]->description->online, code));
                    } else {
                        code_message = "That's a " + slots[std::size_t(t)]->title + " match: add your " +
                                       collection->file_word + " to join it.";
                        // Turns the Join button below into Add for this game until the typed code
                        // is edited or another answer comes.
                        code_add_slot = t;
                    }
                } else {
                    code_message = "That's a " + result.title +
                                   " match, which your version of Ostrelle hasn't: update to play it.";
                }
            } else if (result.status == 404) {
                code_message =
                    "There's no match with that code. Codes last 30 minutes, and each is good for one match.";
            } else if (result.status == 0) {
                code_message = kUnreachable;
            } else {
                // For any other status the service's own explanation is preferred, with a general
                // sentence if it sent none.
                code_message = result.error.empty() ? "That match can't be joined." : result.error;
            }
        }
        ui::gap(24);
        layout::label("JOIN WITH A CODE");
        layout::Card card(width);
        // Lets a code be pasted with spaces or other marks: "ab 12-x" becomes "ab12-x". The field
        // itself keeps what was typed.
        const std::string code = launcher::cleaned_code(code_text);
        const ui::Row row = ui::row(
            width, "Code",
            code_message.empty() ? "The code a host gave you, for a match in any of the games." : code_message.c_str(),
            ui::px(330), ui::px(36));
        // A message or Add offer speaks of the code that was looked up, so editing the field
        // withdraws both.
        if (ui::text_field("##join_code", code_text, sizeof code_text, "The host's code", 190)) {
            code_message.clear();
            code_add_slot = -1;
        }
        ImGui::SameLine(0, ui::px(10));
        // The order matters: an offer to add a file goes first, then a running lookup, which
        // blocks a second one, and only then a new Join.
        if (code_add_slot >= 0) {
            if (ui::button(kAdd, ui::Secondary, 130)) {
                if (ui::gamepad_in_use()) {
                    open_browser(std::size_t(code_add_slot), false);
                } else {
                    choose_game_file(std::size_t(code_add_slot));
                }
            }
        } else if (code_lookup.valid()) {
            ui::button("Joining\xE2\x80\xA6", ui::Secondary, 130, false);
        } else if (ui::button("Join##code", ui::Secondary, 130, launcher::valid_code(code))) {
            // The code can be appended without escaping: the button requires valid_code, which
            // leaves only letters, digits and hyphens.
            const std::string url = collection->lookup_url + code;
            code_lookup = std::async(std::launch::async, [url] {
                launcher::CodeLookup result = launcher::lookup_code(url);
                wake();
                return result;
            });
        }
        ui::end_row(row);
        card.end();
    }

    if (collection->room_url) room_card(width, hostable);

    // Host a match.
    ui::gap(24);
    layout::label("HOST A MATCH");
    layout::Card card(width);
    ui::Row row = ui::row(width, "Your name",
                          collection->room_url
                              ? "With a name, the matches you host are listed in the lobby under it, and you're in "
                                "the waiting room below. Without one, your matches are joined only by their code."
                              : "With a name, the matches you host are listed in the lobby under it. Without one, "
                                "they're joined only by their code.",
                          ui::px(190), ui::px(36));
    if (ui::text_field("##online_page_name", online_name, sizeof online_name, "Your name", 190)) {
        launcher_ini.set("online", "name", online_name);
        launcher_ini.save();
    }
    ui::end_row(row);
    layout::inset_separator(width);
    if (hostable.empty()) {
        ui::end_row(ui::row(width, "No game to host yet", "Choose a game's ROM set on its page first.", 0, 0));
    } else {
        const std::string id = launcher_ini.get("online", "game");
        // Falls back to the first hostable game when the saved one is not in the list, for
        // instance because its file is gone.
        int chosen = 0;
        std::vector<std::string> titles;
        for (std::size_t k = 0; k < hostable.size(); ++k) {
            titles.push_back(slots[hostable[k]]->title);
            if (slots[hostable[k]]->id == id) chosen = int(k);
        }
        row = ui::row(width, "Host a match",
                      "In the game chosen. The game shows the match's code to give the other player.", ui::px(400),
                      ui::px(36));
        if (ui::dropdown("##online_game", titles, chosen, 260)) {
            launcher_ini.set("online", "game", slots[hostable[std::size_t(chosen)]]->id);
            launcher_ini.save();
        }
        ImGui::SameLine(0, ui::px(10));
        // Read after the dropdown, so the Host button and the arcade row already follow a choice
        // made in this frame.
        const std::size_t slot = hostable[std::size_t(chosen)];
        // No can_play test is needed here: `hostable` was filtered by it earlier in this frame.
        if (ui::button("Host##page", ui::Primary, 130)) play(slot, host_arguments(slots[slot]->description->online));
        ui::end_row(row);
        arcade_row(width, slots[slot]->description->online);
    }
    card.end();

    // In a match: the shared features of the online group, written to every game that has them.
    const std::vector<FeatureRow> rows = match_rows();
    if (rows.empty()) return;
    ui::gap(24);
    layout::label("IN A MATCH");
    feature_list(
        width, rows, "", [this](const FeatureRow& row, int value) { set_shared(row.index, value); },
        [this](const FeatureRow& row) {
            // The choices come from the first use's game, the same one match_rows took the value
            // from. front() is valid because match_rows leaves out entries without uses.
            const auto& use = shared[row.index].uses.front();
            return recomp::MenuChoices(slots[use.first]->settings, *row.feature);
        },
        [this](const FeatureRow& row, const std::vector<bool>& offered) { set_shared_choices(row.index, offered); },
        false);
}
