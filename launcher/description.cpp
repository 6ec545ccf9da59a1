/*
 * Holds what the launcher needs to know about its one game: the texts and options to show, the
 * test for a chosen disc and the command line to start it. describe builds the record once and
 * stores check_disc and arguments in it, so the launcher reaches both through the record.
 * check_disc follows a path to the image file and reads the header there; its result is 0 for the
 * known release, 1 for another release and 2 for a file that can't be used.
 */
#include "launcher/description.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "port/disc_image.h"

namespace fs = std::filesystem;

namespace {

// Compared over 16 bytes, which leaves out the terminating null.
constexpr char kMagic[] = "SEGA SEGASATURN ";
constexpr size_t kMaxCueBytes = 1 << 20;

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    // An unset variable counts as no match; strcmp must not get the null pointer.
    return v && std::strcmp(v, value) == 0;
}

// A regular file: the test follows links, as opening does; FIFOs and devices
// never count (reading them could block for ever).
bool Regular(const fs::path& path) {
    // The overload with an error code gives false for a missing or unreadable path instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

launcher::FileCheck Unusable(const char* text) {
    return {2, text};
}

}  // namespace

namespace launcher {

const Description& describe() {
    // Built on the first call and kept until the program ends, so the reference stays valid. The
    // environment is read just that once.
    static const Description description = [] {
        Description d;
        d.kind = "native port";
        d.has_file = true;
        d.features_heading = "Features";
        d.offers_presets = true;
        d.pure_as = "on the Saturn";
        d.file_heading = "GAME DISC";
        d.page_intro =
            "Choose your own copy of the game (a disc image). It stays where it is: the launcher only reads it.";
        d.no_file_text = "No game disc chosen. Drop its .cue file on this window or choose it.";
        d.not_set_up_text =
            "The game isn't set up yet. Open the launcher (without --play) once to choose your game disc.";
        d.file_filter[0] = "Saturn disc image";
        d.file_filter[1] = "cue;iso";
        d.file_key = "disc";
        d.check = check_disc;
        d.arguments = ::arguments;
        d.makes_saves = true;
        d.mute_option = "--mute";
        // One match is enough to make full screen the default.
        const bool full =
            EnvIs("XDG_CURRENT_DESKTOP", "gamescope") || EnvIs("SteamGamepadUI", "1") || EnvIs("SteamDeck", "1");
        d.toggles = {
            {"fullscreen", "Full screen", "F11 switches while playing.", full, nullptr},
            {"high_resolution", "High resolution", "Polygons drawn at the window's resolution. Off: the original's.",
             true, nullptr},
            {"widescreen", "Widescreen", "16:9: fights show more at the sides. Needs high resolution.", false,
             "high_resolution"},
        };
        d.bindings = port::BindingTable();
        d.playing_heading = "WHILE PLAYING";
        d.playing_help = {{"Keys",
                           "Esc or F1: menu (save states, cheats, training aids, quit)   F11: full screen. On a "
                           "gamepad: Back (Select), alone or with Start, or a stick's click opens and closes the "
                           "menu. (A button given to the game above does only that.)"}};
        return d;
    }();
    return description;
}

fs::path resolve_file(const fs::path& folder, const std::string& file) {
    fs::path path(file);
    // An empty name stays empty; joined to the folder it would name the folder itself.
    if (file.empty() || path.is_absolute()) return path;
    return folder / path;
}

}  // namespace launcher

// Header fields are padded at the end. Spaces inside the text stay, and a field of nothing but
// padding gives an empty string.
std::string trimmed(const char* bytes, size_t length) {
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
    return std::string(bytes, length);
}

launcher::FileCheck check_disc(const std::string& path_text) {
    const fs::path path(path_text);
    if (!Regular(path)) return Unusable("The file can't be opened.");
    std::string extension = path.extension().string();
    // Lets ".CUE" pass as ".cue"; letters outside A to Z are left alone.
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const char* kNotImage = "This isn't a disc image. Choose the .cue file (or an .iso).";
    if (extension.size() != 4) return Unusable(kNotImage);

    fs::path image;
    if (extension == ".cue") {
        // The game's own reader decides which file holds the first track.
        std::ifstream in(path, std::ios::binary);
        std::string text;
        if (in) {
            text.resize(kMaxCueBytes + 1);
            in.read(text.data(), std::streamsize(text.size()));
            text.resize(size_t(in.gcount()));
        }
        const char* kTracks = "The .cue file's tracks (.bin files) aren't next to it.";
        // The read asks for one byte more than the limit, so a file of exactly 1048576 bytes still
        // reaches its end. A larger one fills the buffer without doing so, and a file that didn't
        // open has no end mark either; both stop here.
        if (!in.eof() || text.size() > kMaxCueBytes) return Unusable(kTracks);
        port::CueSheet sheet;
        std::string error;
        if (!port::ParseCueSheet(text, sheet, error)) {
            // No FILE line at all reads as missing tracks; any other fault is the reader's sentence.
            if (sheet.files.empty()) return Unusable(kTracks);
            return {2, error};
        }
        if (sheet.files.empty()) return Unusable(kTracks);
        image = path.parent_path() / fs::path(sheet.files.front().name);
        if (!Regular(image)) return Unusable(kTracks);
    } else if (extension == ".iso") {
        image = path;
    } else if (extension == ".ccd" || extension == ".chd" || extension == ".mds") {
        return Unusable("This kind of disc image can't be read yet. Use a .cue file with its .bin files, or an .iso.");
    } else {
        return Unusable(kNotImage);
    }

    // Room for a 256-byte header behind the 16 bytes of sync and address that open each sector of
    // a raw image. An .iso has the header at 0.
    char head[272] = {};
    size_t got = 0;
    {
        std::ifstream in(image, std::ios::binary);
        if (in) {
            in.read(head, sizeof head);
            got = size_t(in.gcount());
        }
    }
    const char* kNotSaturn = "This isn't a Sega Saturn disc.";
    if (got < 256) return Unusable(kNotSaturn);
    const char* header = nullptr;
    if (std::memcmp(head, kMagic, 16) == 0) {
        header = head;
    } else if (got >= 272 && std::memcmp(head + 16, kMagic, 16) == 0) {
        header = head + 16;
    } else {
        return Unusable(kNotSaturn);
    }
    // The fields lie side by side: 10 bytes from 0x20 end at 0x2A, where the version's 6 begin.
    // The title ends at 0xD0, within the 256 bytes known to be read.
    const std::string product = trimmed(header + 0x20, 10);
    const std::string version = trimmed(header + 0x2A, 6);
    if (product != "T-47215G") {
        return {2, "This disc is a different game (" + trimmed(header + 0x60, 112) + "), not Ostrelle."};
    }
    if (version == "V1.000") return {0, "Ostrelle (Japan), verified."};
    return {1, "Ostrelle, but another release (" + version + ") than the known one: parts of it will run slower."};
}

std::vector<std::string> arguments(const launcher::Launch& launch) {
    std::vector<std::string> list = {
        "--disc",     launcher::resolve_file(launch.folder, launch.file).string(),
        "--backup",   (launch.folder / "saves" / "backup.bin").string(),
        "--settings", (launch.folder / "settings.ini").string(),
    };
    // Without an is_on function every option counts as off, which leads to the software picture
    // below.
    auto on = [&](const char* key) { return launch.is_on && launch.is_on(key); };
    if (on("fullscreen")) list.push_back("--fullscreen");
    if (on("high_resolution")) {
        // Asked inside this branch because widescreen needs high resolution: with widescreen on
        // and high resolution off, the list gets "--video software" and no "--widescreen".
        if (on("widescreen")) list.push_back("--widescreen");
    } else {
        list.push_back("--video");
        list.push_back("software");
    }
    return list;
}
