// The demo disc run headless in software: the picture, the sound, the hash
// log, the RAM dump and the statistics, and the run's feature registry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "common/game.h"
#include "machine/machine.h"
#include "port/port.h"
#include "port/subprocess.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadText;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;
const std::string kDemo = DEMO_CUE;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Reads the game program's PNG files: 8-bit RGB, rows with filter byte 0.
bool ReadPng(const fs::path& path, Picture& p) {
    const std::string f = ReadText(path);
    if (f.size() < 8 || f.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string idat;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t n = Be32(f, at);
        const std::string type = f.substr(at + 4, 4);
        if (type == "IHDR") {
            p.width = Be32(f, at + 8);
            p.height = Be32(f, at + 12);
        } else if (type == "IDAT") {
            idat += f.substr(at + 8, n);
        }
        at += 12 + n;
    }
    std::vector<uint8_t> raw(size_t(p.height) * (1 + 3 * p.width));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) return false;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = &raw[y * (1 + 3 * size_t(p.width))];
        if (row[0] != 0) return false;
        p.rgb.insert(p.rgb.end(), row + 1, row + 1 + 3 * p.width);
    }
    return true;
}

enum class Hue { Back, Band, Red, Blue, Yellow };

bool Is(const uint8_t* c, Hue h) {
    const int r = c[0], g = c[1], b = c[2];
    switch (h) {
        case Hue::Back: return r == 0 && g == 0 && b > 100;     // back colour: blue
        case Hue::Band: return r == 0 && g > 200 && b == 0;     // NBG0's band: green
        case Hue::Red: return r > g + 40 && r > b + 40;         // the square's red corner
        case Hue::Blue: return b > r + 40 && b > g + 40;        // its blue corner
        case Hue::Yellow: return r > 200 && g > 200 && b < 60;  // the sprite
    }
    return false;
}

TEST(Demo, HeadlessRunShowsHearsAndLeavesWhatWasAsked) {
    Scratch s;
    fs::create_directories(s.work() / "o");
    auto r = RunProgram(kProgram,
                        {"--disc", kDemo, "--headless", "--frames", "300", "--shot-every", "300:shot_", "--hash-log",
                         "hash.log", "--dump-ram", "o/", "--stats"},
                        s, {{"MORVANE_AUDIO_DUMP", "audio.raw"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Scratch::List(s.tmp()).empty()) << "temporary backup left behind";

    // The picture: back colour, NBG0's band, the Gouraud square and the sprite.
    Picture p;
    ASSERT_TRUE(ReadPng(s.work() / "shot_000300.png", p));
    ASSERT_EQ(p.width, 320u);
    ASSERT_EQ(p.height, 224u);
    struct Probe {
        int x, y;
        Hue hue;
    };
    const Probe probes[] = {
        {5, 5, Hue::Back},     {300, 200, Hue::Back}, {5, 20, Hue::Band},      {300, 30, Hue::Band},
        {42, 42, Hue::Red},    {138, 138, Hue::Blue}, {201, 101, Hue::Yellow}, {214, 114, Hue::Yellow},
        {198, 107, Hue::Back}, {217, 107, Hue::Back}, {207, 98, Hue::Back},    {207, 117, Hue::Back},
        {38, 90, Hue::Back},   {142, 90, Hue::Back},
    };
    for (const Probe& q : probes) {
        const uint8_t* c = p.At(q.x, q.y);
        EXPECT_TRUE(Is(c, q.hue)) << q.x << "," << q.y << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
    }

    // The sound: a 440 Hz square wave, loud.
    const std::string audio = ReadText(s.work() / "audio.raw");
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= audio.size(); i += 4) {
        left.push_back(int16_t(uint8_t(audio[i]) | uint8_t(audio[i + 1]) << 8));
    }
    auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, left.end()) << "silence";
    const std::vector<int16_t> tone(first, left.end());
    ASSERT_GT(tone.size(), 44100u);
    size_t crossings = 0;
    for (size_t i = 1; i < tone.size(); ++i) crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    const double hz = crossings / 2.0 / (tone.size() / 44100.0);
    EXPECT_NEAR(hz, 440.0, 3.0);
    EXPECT_GT(*std::max_element(tone.begin(), tone.end()), 8000);
    EXPECT_LT(*std::min_element(tone.begin(), tone.end()), -8000);

    // The RAM dump: both work RAMs whole, the program's frame counter in high RAM.
    ASSERT_EQ(fs::file_size(s.work() / "o/high.bin"), 1048576u);
    ASSERT_EQ(fs::file_size(s.work() / "o/low.bin"), 1048576u);
    const std::string high = ReadText(s.work() / "o/high.bin");
    const uint32_t counter = Be32(high, 0xF0000);
    EXPECT_GT(counter, 100u);
    EXPECT_LT(counter, 300u);
    EXPECT_NE(r.err.find("\nmaster PC="), std::string::npos);
    EXPECT_NE(r.err.find("\nslave  PC="), std::string::npos);

    // The statistics: sound off and on once each, a peripheral report a frame.
    const size_t stats = r.err.find("hardware: SMPC commands: 06 x1 07 x1 10 x");
    ASSERT_NE(stats, std::string::npos) << r.err;
    const size_t end = r.err.find('\n', stats);
    EXPECT_NE(r.err.substr(stats, end - stats).find("; CD drive commands:"), std::string::npos);

    // The hash log: one line per frame; a second run gives the same lines.
    const std::string log = ReadText(s.work() / "hash.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 300);
    EXPECT_EQ(log.rfind("300 ", std::string::npos), log.size() - 21);
    auto again = RunProgram(kProgram, {"--disc", kDemo, "--headless", "--frames", "300", "--hash-log", "again.log"}, s);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(ReadText(s.work() / "again.log"), log);
}

// Statistics from a chosen frame on: the counts are cleared after the frame
// that brings the counter (1 after the first frame) to the value.
TEST(Demo, RunCountsStartAfterTheChosenFrame) {
    Scratch s;
    auto interpreted = [&](const std::string& from) {
        auto r = RunProgram(kProgram, {"--disc", kDemo, "--headless", "--frames", "200", "--stats"}, s,
                            {{"MORVANE_COUNT_FROM_FRAME", from}});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string line = "morvane: block runs: recompiled 0 (0.00%), interpreted ";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        return at == std::string::npos ? ~0ull : std::stoull(r.err.substr(at + line.size()));
    };
    const unsigned long long lastFrame = interpreted("199"), none = interpreted("200"), all = interpreted("201");
    EXPECT_EQ(none, 0u);
    EXPECT_GT(lastFrame, 0u);
    EXPECT_LT(lastFrame * 20, all);  // one frame of two hundred
}

// The state hash from its description: FNV-1a over little-endian 8-byte words
// of a byte image, a lone byte at the end by itself.
uint64_t ReferenceHash(port::Port& p) {
    std::vector<uint8_t> bytes(p.machine->ramHigh.begin(), p.machine->ramHigh.end());
    bytes.insert(bytes.end(), p.machine->ramLow.begin(), p.machine->ramLow.end());
    for (const auto* cpu : {&p.machine->master, &p.machine->slave}) {
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(cpu->r[i] >> (8 * k)));
        for (uint32_t v : {cpu->pc, cpu->pr})
            for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    }
    for (uint32_t px : p.picture)
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(px >> (8 * k)));  // red first
    uint64_t h = 0xCBF29CE484222325ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, &bytes[i], 8);  // the build host is little-endian
        h = (h ^ w) * 0x100000001B3ull;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return (h ^ p.audioHash) * 0x100000001B3ull;
}

TEST(Demo, SoftwareRunHasNoWidescreenFeature) {
    Scratch s;
    ::setenv("TMPDIR", s.tmp().c_str(), 1);
    port::Port p;
    p.options.disc = kDemo;
    p.options.headless = true;
    ASSERT_TRUE(p.Init());
    for (const morvane::GameFeature& f : morvane::TheGame().features) EXPECT_STRNE(f.key, "widescreen");
    // The backup image lies in a private folder of its own in the temporary folder.
    const std::vector<std::string> made = Scratch::List(s.tmp());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].rfind("morvane-", 0), 0u);
    EXPECT_EQ(made[1], made[0] + "/morvane-backup-" + std::to_string(::getpid()) + ".bin");
    EXPECT_EQ(fs::status(s.tmp() / made[0]).permissions(), fs::perms::owner_all);
    EXPECT_EQ(p.options.backup, (s.tmp() / made[1]).string());
    EXPECT_TRUE(p.temporaryBackup);
    const uint64_t before = p.StateHash();
    for (int i = 0; i < 5; ++i) p.RunFrame();
    EXPECT_EQ(p.frame, 5u);
    EXPECT_NE(p.StateHash(), before);
    EXPECT_EQ(p.StateHash(), ReferenceHash(p));
    for (int i = 0; i < 150 && p.pictureWidth == 0; ++i) p.RunFrame();
    ASSERT_GT(p.pictureWidth, 0u);
    p.picture.push_back(0x11223344);  // an odd pixel count: the last pixel's bytes one by one
    EXPECT_EQ(p.StateHash(), ReferenceHash(p));
    ::setenv("MORVANE_HASH_NO_PICTURE", "1", 1);
    const uint64_t withoutPicture = p.StateHash();
    ::unsetenv("MORVANE_HASH_NO_PICTURE");
    EXPECT_NE(withoutPicture, p.StateHash());
    p.Shutdown();
    EXPECT_TRUE(Scratch::List(s.tmp()).empty());
}

}  // namespace
