// The launcher's client of the online lobby service: waiting-room check-ins,
// the lobby's open matches, code lookups, leave and decline, the room secret
// and this machine's local addresses.
//
// Every request is one run of the system's curl, its body on curl's standard
// input and only its standard output read, at most 256 KiB. Answers are
// outside input: they are read by plain substring search that never looks
// past the answer, lists and texts are capped, and every code or id that may
// reach a game's command line is checked (see `valid_code`); entries that
// fail are dropped. No function keeps state; any thread may call any of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/interfaces.h"

namespace launcher {

struct RoomCheckIn {
    std::string secret;
    std::string name;
    std::vector<std::string> games;
    int32_t protocol = 0;
    std::string version;
    bool invitable = true;
    std::vector<std::string> blocked;
    bool lobby = false;
};

struct RoomPlayer {
    std::string id, name;
    std::vector<std::string> games;
};

struct Invitation {
    std::string code, from, name, game, title, version;
};

struct OpenMatch {
    std::string game, title, version, code, name;
    int32_t waiting = 0;  // seconds
};

struct Room {
    bool ok = false;
    std::string id;  // this player's own id; empty when the service gave none or a bad one
    std::vector<RoomPlayer> players;
    std::vector<Invitation> invitations;
    bool has_matches = false;
    std::vector<OpenMatch> matches;
};

struct CodeLookup {
    int32_t status = 0;  // the HTTP status; 0 when there was no answer
    std::string game, title, version, error;
};

struct LocalAddress {
    std::string address;  // dotted decimal
    std::string label;    // "home network", "Tailscale", "VPN" or empty
};

// Caps on what an answer may bring.
inline constexpr size_t kAnswerLimit = 256 * 1024;
inline constexpr size_t kMaxPlayers = 100;
inline constexpr size_t kMaxInvitations = 100;
inline constexpr size_t kMaxMatches = 200;
inline constexpr size_t kMaxGamesPerPlayer = 64;
inline constexpr size_t kMaxText = 128;  // names, titles, versions, error texts

Room room_check_in(const std::string& room_url, const RoomCheckIn& check_in);
// Replaces `matches` only when it returns true.
bool fetch_lobby(const std::string& lobby_url, std::vector<OpenMatch>& matches);
// `url`: the code-lookup prefix with the code appended.
CodeLookup lookup_code(const std::string& url);
// Both return at once; the request runs on a detached thread and is not repeated.
void room_leave(const std::string& room_url, const std::string& secret);
void room_decline(const std::string& room_url, const std::string& secret, const std::string& code);
// 32 lowercase hex digits from 128 bits of the system's randomness; empty in
// the unlikely case that the system gives none.
std::string new_room_secret();
// This machine's IPv4 addresses worth offering to another player.
std::vector<LocalAddress> local_addresses();

// The labelled, filtered and ordered list for a list of interfaces (the
// interface's name stands for its description).
std::vector<LocalAddress> label_addresses(const std::vector<Ipv4Interface>& interfaces);

// A match code or player id that may become a game argument: 1 to 31 bytes of
// ASCII letters, digits and "-", starting with a letter or digit.
bool valid_code(const std::string& code);

// How long a lobby match has waited: "Waiting for a player" below 60
// seconds, else "Waiting N min" (whole minutes); lower case unless `capital`.
std::string waiting_text(int32_t seconds, bool capital);

// A typed match code with every byte removed that is not an ASCII letter,
// digit or "-".
std::string cleaned_code(const std::string& typed);

// A typed host code or address with spaces and tabs cut from both ends;
// empty when nothing is left or it starts with "-" (it would reach the game
// as an option).
std::string join_target(const std::string& typed);

// Whether a service address may be handed to curl: https, or http to
// 127.0.0.1 only; no blank, control byte, quote, backslash or "@".
bool service_url_allowed(const std::string& url);

// The curl that the requests run. Tests point it at a recording stand-in;
// set it before any request starts. Empty: `curl_program()`.
void set_online_curl(const std::filesystem::path& program);
std::filesystem::path online_curl();

}  // namespace launcher
