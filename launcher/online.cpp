/*
 * Talks to the match service by running curl and picks the values it needs out of the JSON answers
 * by text search, without a general parser. A check-in goes from check_in_body through Post to
 * read_room, while the lobby and code lookups go through Get to Matches and read_lookup. Leaving
 * and declining are sent from detached threads whose outcome nobody sees. Codes and ids from an
 * answer are checked and display texts are capped before they are handed on. The shared state is
 * the curl path, kept behind a mutex. A separate last part labels and sorts the machine's IPv4
 * addresses.
 */
#include "launcher/online.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include "launcher/online_text.h"
#include "launcher/run_program.h"

namespace launcher {

namespace online_text {

// Makes a JSON string: quotes and backslashes are escaped, control bytes such as newlines are
// dropped, and bytes from 0x80 up pass unchanged, so UTF-8 survives.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string QuotedList(const std::vector<std::string>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += Quoted(v[i]);
    }
    out += ']';
    return out;
}

// Finds a string value within [from, end). The key, colon and opening quote must follow each other
// without spaces, and a missing key or a value that is no string gives an empty result. Inside the
// value a backslash is dropped and the character after it kept, so an escaped quote doesn't end
// the text.
std::string Text(const std::string& answer, size_t from, size_t end, const std::string& key) {
    end = std::min(end, answer.size());
    const std::string needle = "\"" + key + "\":\"";
    const size_t at = answer.find(needle, from);
    // The search itself runs to the end of the answer, so a hit beyond `end` belongs to another
    // object and is refused.
    if (at == std::string::npos || at >= end) return {};
    std::string out;
    for (size_t i = at + needle.size(); i < end; ++i) {
        const char c = answer[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < end) ++i;
        out += answer[i];
    }
    return out;
}

// Gives one span per object in the array, from its opening brace up to, but not including, its
// closing one. In "a":[{},{}] the spans are (5, 6) and (8, 9). The first closing brace outside a
// string ends an object, so the elements are taken to be flat.
std::vector<std::pair<size_t, size_t>> Objects(const std::string& answer, const std::string& key) {
    std::vector<std::pair<size_t, size_t>> spans;
    const std::string needle = "\"" + key + "\":[";
    const size_t at = answer.find(needle);
    if (at == std::string::npos) return spans;
    const size_t n = answer.size();
    size_t i = at + needle.size();
    for (;;) {
        while (i < n && answer[i] != '{' && answer[i] != ']') ++i;
        if (i >= n || answer[i] == ']') break;
        const size_t first = i;
        size_t j = i + 1;
        // Keeps a brace inside a value, such as a player's name, from ending the object early.
        bool in_string = false;
        while (j < n) {
            const char c = answer[j];
            if (c == '\\') {
                j += 2;  // may step one past the end; clamped below
                continue;
            }
            if (c == '"') {
                in_string = !in_string;
            } else if (c == '}' && !in_string) {
                break;
            }
            ++j;
        }
        const size_t last = std::min(j, n);
        spans.emplace_back(first, last);
        // An object that is cut off still gets a span up to the end of the text, and the search
        // stops there.
        if (last >= n) break;
        i = last + 1;
    }
    return spans;
}

// Reads a number without going past `end`, after optional white space and a sign. Without digits
// the result is 0, and 99999999999 becomes INT32_MAX.
int32_t number_at(const std::string& text, size_t at, size_t end) {
    end = std::min(end, text.size());
    size_t i = at;
    while (i < end && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at every digit keeps the 64-bit value from overflowing however long the number
        // is. The cap is one above INT32_MAX so that INT32_MIN can still be reached after
        // negation.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The limit is in bytes. Cutting "abcé" (5 bytes) to 4 would fall inside the last letter, so the
// cut steps back to 3 and leaves "abc".
std::string capped(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = limit;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::vector<OpenMatch> Matches(const std::string& answer) {
    std::vector<OpenMatch> list;
    for (const auto& [first, last] : Objects(answer, "matches")) {
        OpenMatch m;
        m.code = Text(answer, first, last, "code");
        // A match without a usable code is skipped and does not count towards kMaxMatches.
        if (!valid_code(m.code)) continue;
        m.game = capped(Text(answer, first, last, "game"));
        m.title = capped(Text(answer, first, last, "title"));
        m.version = capped(Text(answer, first, last, "version"));
        m.name = capped(Text(answer, first, last, "name"));
        // The upper bound matters: without it a match lacking this field would take the value of
        // the one after it. The 10 is the length of the key with its quotes and colon.
        const size_t at = answer.find("\"waiting\":", first);
        if (at != std::string::npos && at < last) m.waiting = number_at(answer, at + 10, last);
        list.push_back(std::move(m));
        if (list.size() == kMaxMatches) break;
    }
    return list;
}

std::string check_in_body(const RoomCheckIn& c) {
    std::string body = "{\"secret\":" + Quoted(c.secret);
    body += ",\"name\":" + Quoted(c.name);
    body += ",\"games\":" + QuotedList(c.games);
    body += ",\"protocol\":" + std::to_string(c.protocol);
    body += ",\"version\":" + Quoted(c.version);
    body += std::string(",\"invitable\":") + (c.invitable ? "true" : "false");
    body += ",\"blocked\":" + QuotedList(c.blocked);
    // The lobby field is left out when not wanted, unlike `invitable`, which is sent as true or
    // false.
    body += c.lobby ? ",\"lobby\":true}" : "}";
    return body;
}

Room read_room(const std::string& answer) {
    Room room;
    // An answer without players is not a room, so `ok` is left unset; an empty player list still
    // counts as a room.
    if (answer.find("\"players\"") == std::string::npos) return room;
    room.ok = true;
    // Lets the caller tell an empty list of matches from an answer that carried no list.
    room.has_matches = answer.find("\"matches\":[") != std::string::npos;
    room.matches = Matches(answer);
    const size_t players_at = answer.find("\"players\":[");
    // Players have an "id" too, so the room's own is looked for only in the text before the player
    // list. It is found only if the service sends it first.
    room.id = Text(answer, 0, players_at == std::string::npos ? answer.size() : players_at, "id");
    if (!valid_code(room.id)) room.id.clear();
    for (const auto& [first, last] : Objects(answer, "players")) {
        RoomPlayer p;
        p.id = Text(answer, first, last, "id");
        if (!valid_code(p.id)) continue;
        p.name = capped(Text(answer, first, last, "name"));
        const size_t games = answer.find("\"games\":[", first);
        // Text reads a single string, so this array is walked by hand, with the same treatment of
        // backslashes. The 9 skips the key, colon and bracket; a closing bracket inside a game's
        // name is passed over by the inner loop.
        if (games != std::string::npos && games < last) {
            for (size_t i = games + 9; i < last && answer[i] != ']'; ++i) {
                if (answer[i] != '"') continue;
                std::string game;
                for (++i; i < last && answer[i] != '"'; ++i) {
                    if (answer[i] == '\\' && i + 1 < last) ++i;
                    game += answer[i];
                }
                if (p.games.size() < kMaxGamesPerPlayer) p.games.push_back(capped(std::move(game)));
            }
        }
        room.players.push_back(std::move(p));
        if (room.players.size() == kMaxPlayers) break;
    }
    for (const auto& [first, last] : Objects(answer, "invitations")) {
        Invitation v;
        v.code = Text(answer, first, last, "code");
        v.from = Text(answer, first, last, "from");
        // The code becomes a game argument and the sender's id may be stored
        // in the blocked list: both must be plain.
        if (!valid_code(v.code) || !valid_code(v.from)) continue;
        v.name = capped(Text(answer, first, last, "name"));
        v.game = capped(Text(answer, first, last, "game"));
        v.title = capped(Text(answer, first, last, "title"));
        v.version = capped(Text(answer, first, last, "version"));
        room.invitations.push_back(std::move(v));
        if (room.invitations.size() == kMaxInvitations) break;
    }
    return room;
}

// Expects the body followed by a last line with the HTTP status, as lookup_code asks curl to
// print. Searching from the back allows line breaks in the body. Output without any line break
// gives an empty result.
CodeLookup read_lookup(const std::string& output) {
    CodeLookup result;
    const size_t line = output.rfind('\n');
    if (line == std::string::npos) return result;
    result.status = number_at(output, line + 1, output.size());
    const std::string body = output.substr(0, line);
    result.game = capped(Text(body, 0, body.size(), "game"));
    result.title = capped(Text(body, 0, body.size(), "title"));
    result.version = capped(Text(body, 0, body.size(), "version"));
    result.error = capped(Text(body, 0, body.size(), "error"));
    return result;
}

}  // namespace online_text

namespace {

using namespace online_text;

std::mutex curl_mutex;
std::filesystem::path curl_override;

// Options every request starts with: no ~/.curlrc, the one scheme the address
// uses, no redirects, no proxy for the loopback service, a hard time limit.
std::vector<std::string> request_start(const std::string& url) {
    // The prefix is enough to recognise the loopback service, because service_url_allowed admits
    // plain http for nothing else.
    const bool loopback = url.rfind("http://", 0) == 0;
    std::vector<std::string> args = {"--disable", "--proto", loopback ? "=http" : "=https", "--max-redirs", "0"};
    if (loopback) args.insert(args.end(), {"--noproxy", "127.0.0.1"});
    args.insert(args.end(), {"-sS", "--max-time", "8"});
    return args;
}

// An address that is refused returns nonzero without starting curl, and callers only compare with
// 0. The output is cleared first, so no earlier text is left in it.
int Get(const std::string& url, const std::vector<std::string>& extra, std::string& out) {
    out.clear();
    if (!service_url_allowed(url)) return 22;
    std::vector<std::string> args = request_start(url);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return run_program_stdout(online_curl(), args, "", out, kAnswerLimit);
}

// The body travels on curl's standard input, so the room secret never shows
// in the process list.
int Post(const std::filesystem::path& curl, const std::string& url, const std::string& body, std::string* out) {
    std::string answer;
    int code = 22;
    if (service_url_allowed(url)) {
        std::vector<std::string> args = request_start(url);
        args.insert(args.end(), {"-X", "POST", "-H", "content-type: application/json", "--data-binary", "@-", url});
        code = run_program_stdout(curl, args, body, answer, kAnswerLimit);
    }
    if (out) *out = std::move(answer);
    return code;
}

// The thread gets copies of everything it uses, the curl path included, so
// it touches nothing of the launcher's that may go away at exit.
void PostAway(const std::string& url, const std::string& body) {
    std::thread([curl = online_curl(), url, body] { Post(curl, url, body, nullptr); }).detach();
}

}  // namespace

// Accepts 1 to 31 ASCII letters, digits and hyphens, not starting with a hyphen, since a program
// given such a code as an argument could take it for an option.
bool valid_code(const std::string& code) {
    if (code.empty() || code.size() > 31) return false;
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alnum(code[0])) return false;
    return std::all_of(code.begin(), code.end(), [&](char c) { return alnum(c) || c == '-'; });
}

// Whole minutes, rounded down: 59 seconds gives no time at all and 150 gives "waiting 2 min".
std::string waiting_text(int32_t seconds, bool capital) {
    if (seconds < 60) return capital ? "Waiting for a player" : "waiting for a player";
    return std::string(capital ? "Waiting " : "waiting ") + std::to_string(seconds / 60) + " min";
}

// Only removes characters; it checks neither length nor the first character. "-ab 1" becomes
// "-ab1", which valid_code still refuses.
std::string cleaned_code(const std::string& typed) {
    std::string out;
    for (char b : typed) {
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-') out += b;
    }
    return out;
}

// Trims spaces and tabs at both ends and keeps those inside. Blank input, or text starting with a
// hyphen that could pass for an option, gives an empty string.
std::string join_target(const std::string& typed) {
    const size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos || typed[first] == '-') return {};
    return typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
}

bool service_url_allowed(const std::string& url) {
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        // An @ is refused because what stands before it in an address is a user name, so the text
        // checked below would not be the real host.
        if (b < 0x21 || b == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '@') return false;
    }
    if (url.rfind("https://", 0) == 0) return url.size() > 8;
    const std::string loopback = "http://127.0.0.1";
    if (url.rfind(loopback, 0) != 0) return false;
    // The host must end here or be followed by a port or path; otherwise a longer host name that
    // merely begins with the same characters would pass.
    return url.size() == loopback.size() || url[loopback.size()] == ':' || url[loopback.size()] == '/';
}

void set_online_curl(const std::filesystem::path& program) {
    std::lock_guard lock(curl_mutex);
    curl_override = program;
}

// Returns a copy made under the lock, so a later set_online_curl can't change it while a request
// runs. An empty override means the default program.
std::filesystem::path online_curl() {
    std::lock_guard lock(curl_mutex);
    return curl_override.empty() ? curl_program() : curl_override;
}

// Blocks until curl is done, which its time limit puts at about 8 seconds. A failed request gives
// a default Room.
Room room_check_in(const std::string& room_url, const RoomCheckIn& check_in) {
    std::string answer;
    if (Post(online_curl(), room_url, check_in_body(check_in), &answer) != 0) return {};
    return read_room(answer);
}

// On failure `matches` is left untouched, so the caller keeps its earlier list; true with an empty
// list means that no match is open.
bool fetch_lobby(const std::string& lobby_url, std::vector<OpenMatch>& matches) {
    std::string answer;
    if (Get(lobby_url, {}, answer) != 0) return false;
    if (answer.find("\"matches\"") == std::string::npos) return false;
    matches = Matches(answer);
    return true;
}

CodeLookup lookup_code(const std::string& url) {
    std::string output;
    // Without a fail option curl also returns 0 for HTTP errors, so a 404 and the error text in
    // its body still reach read_lookup.
    if (Get(url, {"-w", "\n%{http_code}"}, output) != 0) return {};
    return read_lookup(output);
}

void room_leave(const std::string& room_url, const std::string& secret) {
    PostAway(room_url + "/leave", "{\"secret\":" + Quoted(secret) + "}");
}

void room_decline(const std::string& room_url, const std::string& secret, const std::string& code) {
    PostAway(room_url + "/decline", "{\"secret\":" + Quoted(secret) + ",\"code\":" + Quoted(code) + "}");
}

// Turns 16 random bytes into 32 hex digits; the byte 0xAF becomes "af". An empty result means the
// system gave no random bytes, which the caller has to check.
std::string new_room_secret() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so the loop
        // goes on from what it already has.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string secret;
    for (unsigned char b : bytes) {
        secret += digits[b >> 4];
        secret += digits[b & 15];
    }
    return secret;
}

namespace {

// A lower rank is listed earlier. The texts must match those set in label_addresses; an address
// without a label comes last.
int address_rank(const std::string& label) {
    if (label == "home network") return 0;
    if (label == "Tailscale") return 1;
    if (label == "VPN") return 2;
    return 3;
}

bool starts(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

// Expects each address as a number with its first octet in the top byte. Addresses outside the
// known ranges are kept with an empty label.
std::vector<LocalAddress> label_addresses(const std::vector<Ipv4Interface>& interfaces) {
    static const char* const kVirtual[] = {"bridge",  "docker",    "br-",        "veth",   "virbr",  "vmnet",
                                           "vboxnet", "vEthernet", "VirtualBox", "VMware", "Hyper-V"};
    std::vector<LocalAddress> list;
    for (const Ipv4Interface& i : interfaces) {
        const uint32_t a = i.address;
        const uint32_t first = a >> 24;
        // Loopback, link-local and unset addresses are left out, as another machine can't be
        // expected to reach this one through them.
        if (first == 127 || (a & 0xFFFF0000u) == 0xA9FE0000u || a == 0) continue;
        std::string label;
        // The three private ranges. The middle mask keeps 12 bits, so after a first octet of 172 a
        // second octet of 20 matches and 32 does not.
        if (first == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u) {
            label = "home network";
        } else if ((a & 0xFFC00000u) == 0x64400000u) {
            // This is the shared range, first octet 100 and second 64 to 127, from which Tailscale
            // gives out addresses. Others use it too, so the interface's name decides the label.
            const bool tailscale = i.name.find("tailscale") != std::string::npos || starts(i.name, "utun") ||
                                   i.name.find("Tailscale") != std::string::npos;
            label = tailscale ? "Tailscale" : "VPN";
        }
        // Compares the start of the name only. These interfaces belong to containers and virtual
        // machines, and they often carry private addresses that would otherwise be listed as the
        // home network.
        if (std::any_of(std::begin(kVirtual), std::end(kVirtual), [&](const char* p) { return starts(i.name, p); })) {
            continue;
        }
        const std::string text = std::to_string(first) + "." + std::to_string((a >> 16) & 255) + "." +
                                 std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
        // If two interfaces have the same address, the first one's label stays.
        if (std::any_of(list.begin(), list.end(), [&](const LocalAddress& l) { return l.address == text; })) continue;
        list.push_back({text, label});
    }
    // The stable sort keeps addresses of equal rank in the order in which the interfaces were
    // given.
    std::stable_sort(list.begin(), list.end(), [](const LocalAddress& x, const LocalAddress& y) {
        return address_rank(x.label) < address_rank(y.label);
    });
    return list;
}

std::vector<LocalAddress> local_addresses() {
    return label_addresses(ipv4_interfaces());
}

}  // namespace launcher
