/*
 * Turns the argument vector into a CommandLine in one pass from left to right, and builds the
 * usage text. Flags set their field and go on; options with a value take the next argument, which
 * is stored as text or converted by the small number readers. A request that replaces the run, or
 * an error, returns from inside the loop, so what stands after it is not read. When an option is
 * given twice, the later one wins.
 */
#include "port/options.h"

#include <cstdio>
#include <cstdlib>

namespace port {

namespace {

using morvane::u32;

// Decimal the way atoi and strtoull read it: leading digits, else 0.
morvane::i32 ToInt(const std::string& s) {
    return std::atoi(s.c_str());
}
morvane::u64 ToU64(const std::string& s) {
    return std::strtoull(s.c_str(), nullptr, 10);
}

// Two non-zero unsigned numbers in `format`, or false.
bool ReadPair(const std::string& s, const char* format, u32& a, u32& b) {
    // Both numbers go through locals, so that a and b keep their old values when the text is
    // refused. Text after the second number is not looked at.
    unsigned x = 0, y = 0;
    if (std::sscanf(s.c_str(), format, &x, &y) != 2 || x == 0 || y == 0) return false;
    a = x;
    b = y;
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    Options& o = line.options;
    std::string* strings = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options without a value.
        if (a == "--list-features") {
            // Returning here skips the disc check at the end, so the list can be asked for without
            // --disc.
            line.action = CommandLine::Action::ListFeatures;
            return line;
        }
        if (a == "--fullscreen") {
            o.fullscreen = true;
            continue;
        }
        if (a == "--mute") {
            o.mute = true;
            continue;
        }
        if (a == "--unthrottled") {
            o.unthrottled = true;
            continue;
        }
        if (a == "--widescreen") {
            // This writes the same field as --aspect, so whichever of the two comes last decides
            // the shape.
            o.aspect = 16.0f / 9.0f;
            continue;
        }
        if (a == "--headless") {
            o.headless = true;
            continue;
        }
        if (a == "--video-stats") {
            o.videoStats = true;
            continue;
        }
        if (a == "--stats") {
            o.stats = true;
            continue;
        }

        // Options with a value: the next argument, whatever it looks like.
        static const char* const kValued[] = {
            "--disc",          "--bios",           "--backup",     "--cpu",        "--dump-decode",
            "--record-blocks", "--features",       "--settings",   "--scale",      "--shader",
            "--video",         "--internal-scale", "--aspect",     "--output",     "--frames",
            "--shot-every",    "--hash-log",       "--movie",      "--record",     "--auto",
            "--dump-ram",      "--menu",           "--state-save", "--state-load", "--reset-test"};
        // A name has to stand both in this table and in the assignments below. One that is only in
        // the table would take its value and drop it; one that is only below would be refused as
        // unknown.
        bool valued = false;
        for (const char* name : kValued) valued = valued || a == name;
        // Unknown names are sorted out before the value is looked for, so an unknown last argument
        // gives Usage and not MissingValue.
        if (!valued) {
            line.action = CommandLine::Action::Usage;
            return line;
        }
        if (i + 1 >= args.size()) {
            line.action = CommandLine::Action::MissingValue;
            return line;
        }
        // Stepping i here keeps the value from being read as an option on the next round. The
        // reference a still names the option.
        const std::string& v = args[++i];
        // Picks the string field the value goes to. Null means that the option needs a conversion
        // or ends the reading, which the branches below handle.
        strings = a == "--disc"            ? &o.disc
                  : a == "--bios"          ? &o.bios
                  : a == "--backup"        ? &o.backup
                  : a == "--cpu"           ? &o.cpu
                  : a == "--record-blocks" ? &o.recordBlocks
                  : a == "--features"      ? &o.features
                  : a == "--settings"      ? &o.settings
                  : a == "--shader"        ? &o.shader
                  : a == "--video"         ? &o.video
                  : a == "--hash-log"      ? &o.hashLog
                  : a == "--movie"         ? &o.movie
                  : a == "--record"        ? &o.record
                  : a == "--dump-ram"      ? &o.dumpRam
                  : a == "--menu"          ? &line.menuScript
                  : a == "--state-save"    ? &o.stateSave
                  : a == "--state-load"    ? &o.stateLoad
                  : a == "--reset-test"    ? &line.resetTest
                                           : nullptr;
        if (strings) {
            *strings = v;
        } else if (a == "--dump-decode") {
            // Like --list-features this leaves before the disc check, so no --disc is needed.
            line.action = CommandLine::Action::DumpDecode;
            line.dumpDecode = v;
            return line;
        } else if (a == "--scale") {
            // Text that is not a number gives 0 here, which is also the field's default.
            o.scale = ToInt(v);
        } else if (a == "--internal-scale") {
            o.internalScale = ToInt(v);
        } else if (a == "--frames") {
            o.frames = ToU64(v);
        } else if (a == "--aspect") {
            u32 w = 0, h = 0;
            // "16:9" gives about 1.78. ReadPair refuses a zero on either side, so there is no
            // division by zero, and the aspect set so far stays when the text is refused.
            if (ReadPair(v, "%u:%u", w, h)) o.aspect = static_cast<float>(w) / static_cast<float>(h);
        } else if (a == "--output") {
            // The result is not needed: "1280x720" sets both sides, and a refused text leaves both
            // as they were.
            ReadPair(v, "%ux%u", o.outputWidth, o.outputHeight);
        } else if (a == "--shot-every") {
            // "60:out/f" splits at the first colon into 60 and "out/f"; further colons belong to
            // the prefix. Without a colon, substr(0, npos) is the whole text and the prefix is
            // "shot_". "60:" gives an empty prefix.
            size_t colon = v.find(':');
            o.shotEvery = ToInt(v.substr(0, colon));
            o.shotPrefix = colon == std::string::npos ? "shot_" : v.substr(colon + 1);
        } else if (a == "--auto") {
            // "7:600" means seed 7 from frame 600, and "7" alone starts at frame 0.
            size_t colon = v.find(':');
            o.autoSeed = ToU64(v.substr(0, colon));
            o.autoFrom = colon == std::string::npos ? 0 : ToU64(v.substr(colon + 1));
        }
    }
    // Only a reading that went through to the end comes here, with the action still Run. Without a
    // disc there is nothing to run.
    if (o.disc.empty()) line.action = CommandLine::Action::Usage;
    return line;
}

std::string UsageText(const std::string& program) {
    static const char* const kLines[] = {
        "  --bios BIOS.bin        start through a Saturn BIOS image instead of the native BIOS",
        "  --backup PATH          internal backup memory image (saves)",
        "  --cpu MODE             native (default) | free | recomp | interp | pure",
        "                         native: morvane's own translation of the game code, free running",
        "                         free:   the interpreter run the same way (exact reference for native)",
        "                         recomp: cycle-exact recompiled blocks (the interpreter's handlers)",
        "                         interp: the interpreter by blocks (exact reference for recomp)",
        "                         pure:   the unmodified interpreter, instruction by instruction",
        "  --dump-decode PATH     write the SH-2 opcode decode table (used by tools/recomp) and exit",
        "  --record-blocks PATH   add every newly reached code block to this block database",
        "  --features A,B         enable optional features (--list-features lists them; -NAME: off)",
        "  --settings PATH        settings.ini with the player's feature choices",
        "  --fullscreen --scale N --mute --unthrottled",
        "  --shader FILE          draw through that RetroArch shader preset (.slangp), whatever the Display page says",
        "  --video MODE           gpu (default in a window): polygons drawn by the GPU at high resolution",
        "                         software (default headless): the original resolution, exact",
        "  --internal-scale N     gpu: draw polygons at N times the original resolution (default: to fit the window)",
        "  --widescreen           gpu: a 16:9 picture: fights show more at the sides (--aspect W:H: another shape)",
        "  --output WxH           gpu, headless: the size of the picture (default 704x448)",
        "  --headless --frames N  run without a window for N frames",
        "  --shot-every N:PREFIX  write PREFIX<frame>.png every N frames",
        "  --hash-log PATH        write a state hash per frame",
        "  --movie PATH           replay an input movie",
        "  --record PATH          record an input movie",
        "  --auto SEED[:FROM]     random input from frame FROM on (exploration)",
        "  --dump-ram PREFIX      write work RAM (PREFIXhigh.bin, PREFIXlow.bin) and CPU registers at exit",
        "  --video-stats          print what the game asked of the video hardware, at exit",
        "  --stats                print recompiled/interpreted statistics at exit",
    };
    // The table above is not tied to the parser, so a new option needs its line there as well. The
    // entries carry no newline; it is added here.
    std::string text = "Usage: " + program + " --disc GAME.cue [options]\n";
    for (const char* l : kLines) text += std::string(l) + "\n";
    return text;
}

}  // namespace port
