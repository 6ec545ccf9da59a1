// The game program with its window on a virtual display, the demo disc in
// software: the window log of a scripted run, what the audio device was
// given (SDL's disk driver writes it to a file), the state keys, the frame
// limit, a failing audio driver, and the shader presentation through our
// librashader stand-in beside a copy of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "port/png/png_read.h"
#include "port/subprocess.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadPng;
using morvane::test::ReadText;
using Outcome = morvane::test::Run;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;
const std::string kDemo = DEMO_CUE;

std::map<std::string, std::string> Env(const std::string& keys, std::map<std::string, std::string> more = {}) {
    more["MORVANE_WINDOW_KEYS"] = keys;
    more.emplace("MORVANE_WINDOW_HIDDEN", "1");
    more.emplace("SDL_AUDIO_DRIVER", "dummy");
    return more;
}

Outcome Window(const Scratch& s, std::vector<std::string> args, const std::map<std::string, std::string>& env,
               const std::string& program = kProgram) {
    std::vector<std::string> all = {"--disc", kDemo, "--video", "software"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all, s, env);
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(Window, ScriptedRunLog) {
    Scratch s;
    const Outcome r = Window(s, {},
                             Env("2:MINUS,4:MINUS,6:EQUALS,8:F6,10:F4,12:F8,14:ESC,16:ESC,20:SHOT=a.png,22:QUIT",
                                 {{"MORVANE_WINDOW_LOG", "1"}}));
    EXPECT_EQ(r.code, 0) << r.err;
    std::string log;
    for (const std::string& line : Lines(r.err, "window: ")) {
        log += std::regex_replace(line, std::regex(" at [0-9]+ ms:"), " at # ms:") + "\n";
    }
    EXPECT_EQ(log,
              "window: pass 1 frame 0 at # ms: running speed 100 slot 1 note \"\"\n"
              "window: pass 3 frame 2 at # ms: running speed 50 slot 1 note \"SPEED 50%\"\n"
              "window: pass 5 frame 4 at # ms: running speed 25 slot 1 note \"SPEED 25%\"\n"
              "window: pass 7 frame 6 at # ms: running speed 50 slot 1 note \"SPEED 50%\"\n"
              "window: pass 9 frame 8 at # ms: running speed 50 slot 9 note \"SPEED 50%\"\n"
              "window: pass 11 frame 9 at # ms: stopped speed 50 slot 9 note \"SPEED 50%\"\n"
              "window: pass 15 frame 10 at # ms: menu speed 50 slot 9 note \"SPEED 50%\"\n"
              "window: pass 17 frame 10 at # ms: stopped speed 50 slot 9 note \"SPEED 50%\"\n");
    const auto shot = ReadPng((s.work() / "a.png").string());
    EXPECT_EQ(shot.error, "");
    EXPECT_EQ(shot.width, 320u);
    EXPECT_EQ(shot.height, 224u);
}

// Signed 16-bit left samples of the device's stream.
std::vector<int16_t> LeftSamples(const fs::path& file) {
    const std::string bytes = ReadText(file);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        left.push_back(static_cast<int16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    }
    return left;
}

TEST(Window, SoundTheDeviceGot) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* keys;
        bool tone;
        size_t silentEnd;  // samples at the end that must be silent
    } cases[] = {
        // The demo starts its tone at about frame 110.
        {"100%", {}, "200:QUIT", true, 0},
        {"--mute", {"--mute"}, "200:QUIT", false, 0},
        // At 50% from pass 150 on: the last 3 s (100 passes of 33 ms) of
        // the device's stream, the queue's 0.1 s after them, are silent.
        {"50% after pass 150", {}, "150:MINUS,250:QUIT", true, 3 * 44'100 - 4'410},
    };
    for (const Case& c : cases) {
        Scratch s;
        const Outcome r =
            Window(s, c.args, Env(c.keys, {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", "sound.raw"}}));
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        const std::vector<int16_t> left = LeftSamples(s.work() / "sound.raw");
        ASSERT_GT(left.size(), 22'050u) << c.name;  // half a second at least
        const bool anything = std::any_of(left.begin(), left.end(), [](int16_t v) { return v != 0; });
        if (!c.tone) {
            EXPECT_FALSE(anything) << c.name;
            continue;
        }
        ASSERT_TRUE(anything) << c.name;
        ASSERT_GT(left.size(), c.silentEnd) << c.name;
        EXPECT_TRUE(std::all_of(left.end() - c.silentEnd, left.end(), [](int16_t v) { return v == 0; })) << c.name;
        // Half periods of the square wave: 44,100 / 880 = 50.1 samples.
        std::vector<size_t> halves;
        size_t last = 0;
        for (size_t i = 1; i < left.size(); ++i) {
            if (left[i - 1] == 0 || left[i] == 0 || (left[i - 1] < 0) == (left[i] < 0)) continue;
            if (last != 0) halves.push_back(i - last);
            last = i;
        }
        ASSERT_GT(halves.size(), 100u) << c.name;
        std::nth_element(halves.begin(), halves.begin() + halves.size() / 2, halves.end());
        const size_t median = halves[halves.size() / 2];
        EXPECT_GE(median, 49u) << c.name;
        EXPECT_LE(median, 51u) << c.name;
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 8000) << c.name;
    }
}

TEST(Window, StateKeys) {
    {
        Scratch s;
        const Outcome r = Window(s, {"--backup", "saves/backup.bin"}, Env("5:F5,10:F9,15:QUIT"));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Lines(r.err, "state ").empty()) << r.err;
        EXPECT_TRUE(fs::is_regular_file(s.work() / "saves" / "state1.bin"));
    }
    {
        // A folder where slot 1's file would go: the save fails, the run goes on.
        Scratch s;
        fs::create_directories(s.work() / "saves" / "state1.bin" / "x");
        const Outcome r =
            Window(s, {"--backup", "saves/backup.bin", "--frames", "20", "--hash-log", "h.log"}, Env("5:F5,30:QUIT"));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Lines(r.err, "state "), std::vector<std::string>{"state 1: The state could not be written."});
        EXPECT_EQ(Lines(ReadText(s.work() / "h.log"), "20 ").size(), 1u);
    }
}

TEST(Window, FrameLimitDoesNotCountMenuPasses) {
    Scratch s;
    const Outcome r =
        Window(s, {"--frames", "100", "--hash-log", "h.log"}, Env("10:ESC,40:ESC", {{"MORVANE_WINDOW_LOG", "1"}}));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = ReadText(s.work() / "h.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 100);
    EXPECT_EQ(Lines(log, "100 ").size(), 1u);
    // Thirty passes with the menu open: the limit is reached at pass 130.
    EXPECT_EQ(Lines(r.err, "window: pass 11 frame 9 ").size(), 1u) << r.err;
    EXPECT_EQ(Lines(r.err, "window: pass 41 frame 10 ").size(), 1u) << r.err;
    EXPECT_TRUE(Lines(r.err, "window: pass 131 ").empty()) << r.err;
}

// F8 with the menu open asks for one frame; the request ends with that pass,
// so closing the menu later runs nothing while paused.
TEST(Window, StepAskedInTheMenuIsDropped) {
    Scratch s;
    const Outcome r =
        Window(s, {"--hash-log", "h.log"}, Env("10:ESC,12:F8,14:ESC,20:QUIT", {{"MORVANE_WINDOW_LOG", "1"}}));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = ReadText(s.work() / "h.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 9) << r.err;
    EXPECT_EQ(Lines(r.err, "window: pass 15 frame 9 at ").size(), 1u) << r.err;
    EXPECT_NE(r.err.find(": stopped speed 100 slot 1 note \"PAUSED  F8: A FRAME ON  F4: GO ON\"\n"), std::string::npos)
        << r.err;
}

// F3 before any reset point, F2, then F3 again: each a timed note of 1.5 s,
// after which the idle note (none at 100%) comes back.
TEST(Window, ResetPointKeysAndTimedNotes) {
    Scratch s;
    const Outcome r = Window(s, {}, Env("3:F3,5:F2,130:F3,140:QUIT", {{"MORVANE_WINDOW_LOG", "1"}}));
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::pair<std::string, double>> notes;  // each change of note, with its time
    const std::regex line("window: pass [0-9]+ frame [0-9]+ at ([0-9]+) ms: .* note \"(.*)\"");
    for (const std::string& l : Lines(r.err, "window: ")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        if (notes.empty() || notes.back().first != m[2]) notes.emplace_back(m[2], std::stod(m[1]));
    }
    std::vector<std::string> texts;
    for (const auto& n : notes) texts.push_back(n.first);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "No reset point has been set.", "RESET POINT SET", "", "RESET"}))
        << r.err;
    if (notes.size() >= 4) {
        const double shown = notes[3].second - notes[2].second;
        EXPECT_GE(shown, 1450.0) << r.err;
        EXPECT_LE(shown, 2500.0) << r.err;
    }
}

TEST(Window, SilentWhenTheAudioDriverCannotStart) {
    Scratch s;
    const Outcome r =
        Window(s, {"--frames", "30", "--hash-log", "h.log"}, Env("", {{"SDL_AUDIO_DRIVER", "nosuchdriver"}}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.err, "Audio: ").size(), 1u) << r.err;
    EXPECT_EQ(Lines(ReadText(s.work() / "h.log"), "30 ").size(), 1u);
}

// ---- Shader presets -------------------------------------------------------------

// A copy of the program in "bin", with or without the stand-in beside it.
std::string InstallProgram(const Scratch& s, bool withLibrary) {
    const fs::path bin = s.root / "bin";
    fs::create_directories(bin);
    fs::copy_file(kProgram, bin / "corvessa1");
    if (withLibrary) fs::copy_file(STANDIN, bin / "librashader.so");
    return (bin / "corvessa1").string();
}

uint32_t Inverted(uint32_t pixel) {
    return pixel ^ 0x00FFFFFF;
}

// The same scripted run, plain and through the stand-in preset: square pixels
// in a 640 x 480 window fit the 320 x 224 picture as 640 x 448 at row 16, so
// the window shot is the plain shot doubled and inverted, between black bars.
TEST(Window, ShaderPresentationInvertsInsideThePicture) {
    Scratch s;
    std::ofstream(s.work() / "a.slangp") << "shaders = 0\n";
    const std::string program = InstallProgram(s, true);
    const std::vector<std::string> args = {"--scale", "2", "--settings", "settings.ini"};
    const Outcome plain = Window(s, args, Env("1:FEATURE=display_shape=1,30:SHOT=plain.png,31:QUIT"), program);
    EXPECT_EQ(plain.code, 0) << plain.err;
    std::vector<std::string> shaded = args;
    shaded.insert(shaded.end(), {"--shader", "a.slangp"});
    const Outcome r = Window(s, shaded, Env("1:FEATURE=display_shape=1,30:SHOT=shaded.png,31:QUIT"), program);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Lines(r.err, "shader: ").empty()) << r.err;
    const auto a = ReadPng((s.work() / "plain.png").string());
    const auto b = ReadPng((s.work() / "shaded.png").string());
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    ASSERT_EQ(a.width, 320u);
    ASSERT_EQ(a.height, 224u);
    ASSERT_EQ(b.width, 640u);
    ASSERT_EQ(b.height, 480u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            const bool inside = y >= 16 && y < 464;
            const uint32_t expected = inside ? Inverted(a.pixels[(y - 16) / 2 * 320 + x / 2]) : 0xFF000000u;
            wrong += b.pixels[y * 640 + x] != expected;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(Window, ShaderFallbacks) {
    struct Case {
        const char* name;
        bool library;
        std::map<std::string, std::string> env;
        const char* line;  // the one "shader: " line expected, or empty
        uint32_t shotWidth;
    } cases[] = {
        {"ABI 1",
         true,
         {{"MORVANE_STANDIN_ABI", "1"}},
         "shader: librashader.so is not the version the game was made for (or has no OpenGL)",
         320},
        {"no library", false, {}, "shader: no librashader.so beside the game (", 320},
        {"preset refused", true, {{"MORVANE_STANDIN_FAIL_PRESET", "a.slangp"}}, "shader: the preset is refused: ", 320},
        {"a later frame fails", true, {{"MORVANE_STANDIN_FAIL_FRAME", "5"}}, "", 640},
    };
    for (const Case& c : cases) {
        Scratch s;
        std::ofstream(s.work() / "a.slangp") << "shaders = 0\n";
        const std::string program = InstallProgram(s, c.library);
        const Outcome r =
            Window(s, {"--scale", "2", "--shader", "a.slangp"}, Env("20:SHOT=shot.png,21:QUIT", c.env), program);
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        const std::vector<std::string> lines = Lines(r.err, "shader: ");
        if (*c.line) {
            ASSERT_EQ(lines.size(), 1u) << c.name << r.err;
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << c.name << ": " << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.name << r.err;
        }
        if (!c.library) {
            // The first candidate's error: the program's own folder.
            EXPECT_NE(lines[0].find((s.root / "bin" / "librashader.so").string()), std::string::npos) << lines[0];
        }
        EXPECT_EQ(ReadPng((s.work() / "shot.png").string()).width, c.shotWidth) << c.name;
    }
}

// Changing the display_shader choice while the game runs: a second preset
// is loaded on the running context (or refused, keeping the first); no
// preset makes the window again without OpenGL, at the same size.
TEST(Window, ShaderChoiceChanges) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        size_t shaderLines;
        uint32_t widths[3];  // of the shots with presets 1, 2 (or refused), none
    } cases[] = {
        {"second preset loads", {}, 0, {640, 640, 320}},
        {"second preset refused", {{"MORVANE_STANDIN_FAIL_PRESET", "lottes"}}, 1, {640, 640, 320}},
    };
    for (const Case& c : cases) {
        Scratch s;
        fs::create_directories(s.work() / "shaders" / "crt");
        std::ofstream(s.work() / "shaders" / "crt" / "crt-geom-mini.slangp") << "shaders = 0\n";
        std::ofstream(s.work() / "shaders" / "crt" / "crt-lottes.slangp") << "shaders = 0\n";
        std::ofstream(s.work() / "settings.ini") << "[features]\ndisplay_shader=1\n";
        const std::string program = InstallProgram(s, true);
        auto env = c.env;
        env["MORVANE_SHADERS"] = (s.work() / "shaders").string();
        const Outcome r = Window(s, {"--scale", "2", "--settings", "settings.ini"},
                                 Env("20:SHOT=1.png,21:FEATURE=display_shader=2,30:SHOT=2.png,"
                                     "31:FEATURE=display_shader=0,40:SHOT=3.png,41:QUIT",
                                     env),
                                 program);
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        EXPECT_EQ(Lines(r.err, "shader: ").size(), c.shaderLines) << c.name << r.err;
        for (int i = 0; i < 3; ++i) {
            const auto shot = ReadPng((s.work() / (std::to_string(i + 1) + ".png")).string());
            EXPECT_EQ(shot.width, c.widths[i]) << c.name << " shot " << i + 1 << shot.error;
        }
    }
}

}  // namespace
