#include "test_collection.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace collection_test {

namespace {

// A file that can't be opened gives an empty string rather than an error, so the check below
// answers it with status 2. Binary mode keeps the bytes as they are.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Addresses on the fake service, kept for the whole run.
struct Service {
    // These strings own the characters behind the c_str() pointers given to the descriptions and
    // the record, so they must neither change nor go away during the run.
    std::string lobby, lookup, room;
    bool on = false;
};

const Service& service() {
    static const Service s = [] {
        Service out;
        const char* base = std::getenv("COLLECTION_SERVICE");
        // An unset variable and an empty one mean the same: the addresses stay empty and `on`
        // stays false.
        if (!base || !*base) return out;
        const std::string b = base;
        out = {b + "/lobby", b + "/code/", b + "/room", true};
        return out;
    }();
    return s;
}

// Returns a copy of the shared part, so description can set find_file on its own copy without
// changing the other games.
launcher::Description description_of() {
    static const launcher::Description d = [] {
        launcher::Description out;
        out.kind = "stand-in game";
        out.has_file = true;
        out.features_heading = "Features";
        out.features_help = "What the stand-ins offer.";
        out.pure_as = "first released";
        out.file_heading = "CHECK FILE";
        out.page_intro = "A stand-in that logs how it was started.";
        out.no_file_text = "Choose its check file.";
        out.not_set_up_text = "Choose its check file in the launcher first.";
        out.file_filter[0] = "Check files";
        out.file_filter[1] = "*";
        out.file_key = "file";
        // Just the start of the text counts: "ok", "ok 2" and "okay" are all verified, while " ok"
        // gets status 2, as does an empty file.
        out.check = [](const std::string& path) {
            const std::string text = read(path);
            if (text.rfind("ok", 0) == 0) return launcher::FileCheck{0, "Verified."};
            if (text.rfind("other", 0) == 0) return launcher::FileCheck{1, "Works, but another release."};
            return launcher::FileCheck{2, "Not a check file."};
        };
        out.arguments = [](const launcher::Launch& launch) {
            return std::vector<std::string>{"--file", launcher::resolve_file(launch.folder, launch.file).string()};
        };
        out.bindings = launcher::describe().bindings;
        out.playing_heading = "WHILE PLAYING";
        // The values are matched by position, so their order must follow the struct's fields. A
        // null lobby address stands for no service.
        out.online = {"--host",
                      "--join",
                      7070,
                      true,
                      "Both players need the same check file.",
                      service().on ? service().lobby.c_str() : nullptr,
                      "--list",
                      "--name",
                      "--arcade",
                      "--invite",
                      "--peer-name"};
        return out;
    }();
    return d;
}

}  // namespace

// The list is never changed once built, so references to its elements, and the addresses targets
// stores, hold until the program ends. An index of 3 or more throws std::out_of_range.
const launcher::Description& description(std::size_t game) {
    static const std::vector<launcher::Description> all = [] {
        std::vector<launcher::Description> list;
        for (const char* id : kIds) {
            launcher::Description d = description_of();
            const std::string name = id;
            // Names the candidates without looking whether they exist: "ayla" in /g gives
            // /g/ayla.check and /g/ayla/check. The id is captured by value, so each function keeps
            // its own.
            d.find_file = [name](const std::filesystem::path& folder) {
                return std::vector<std::string>{(folder / (name + ".check")).string(),
                                                (folder / name / "check").string()};
            };
            list.push_back(std::move(d));
        }
        return list;
    }();
    return all.at(game);
}

const launcher::Collection& record() {
    static const launcher::Collection c = [] {
        launcher::Collection out;
        out.sidebar_text = "Three stand-in games";
        out.games_intro = "Every stand-in game, with the check file each one needs.";
        out.find_title = "Find the check files";
        out.find_help = "Choose a folder: every check file under it is found.";
        out.multi_intro = "Play the stand-ins one after another.";
        launcher::MultiMode relay;
        relay.id = "relay";
        relay.name = "Relay";
        relay.help = "Each game hands over to the next when it ends with code 7.";
        relay.games = {"ayla", "ayla2", "brick"};
        relay.options = {
            {"length", "Stage length", "How long each game plays.", {"Short", "Medium", "Long"}, 1, nullptr, 0},
            {"lives", "Lives", "", {"1", "3", "5"}, 1, nullptr, 0},
            {"continues", "Continues", "Only with one life.", {"Off", "On"}, 0, "lives", 0},
        };
        relay.controls = {{"Next game", "Hands over at once.", {"Ctrl", "N"}}, {"Stop the run", "", {"Esc"}}};
        // The values come in the order of the options above and are passed on as numbers, not as
        // the choices' texts: {1, 2} gives --relay --length 1 --lives 2. Fewer than two values
        // throw.
        relay.arguments = [](const std::vector<std::int32_t>& values) {
            return std::vector<std::string>{"--relay", "--length", std::to_string(values.at(0)), "--lives",
                                            std::to_string(values.at(1))};
        };
        // The help text above tells the player the same number, so change both together.
        relay.next_code = 7;
        out.modes = {relay};
        if (service().on) {
            out.lobby_url = service().lobby.c_str();
            out.lookup_url = service().lookup.c_str();
            out.room_url = service().room.c_str();
        }
        out.online_intro = "Find someone to play a stand-in with.";
        out.protocol = 1;
        out.file_word = "check file";
        out.online_group = "online";
        return out;
    }();
    return c;
}

std::vector<Target> targets(const std::filesystem::path& home) {
    // Titles and series are matched to kIds by index. A new id needs an entry in both arrays and a
    // higher loop count.
    static const char* const kTitles[] = {"Ayla Rush", "Ayla Rush II", "Brickfall"};
    static const char* const kSeries[] = {"Ayla", "Ayla", ""};
    std::vector<Target> out;
    for (int i = 0; i < 3; ++i) {
        Target t;
        t.description = &description(std::size_t(i));
        t.id = kIds[i];
        t.title = kTitles[i];
        t.program_id = kIds[i];
        t.series = kSeries[i];
        // Sections carry the id, so "brick" gets "game.brick" and "video.brick" and the games'
        // settings stay apart.
        t.game_section = std::string("game.") + kIds[i];
        t.video_section = std::string("video.") + kIds[i];
        t.folder = home / kIds[i];
        out.push_back(t);
    }
    return out;
}

}  // namespace collection_test
