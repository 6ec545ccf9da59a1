// The game program's test tools from its command line, run headless as child
// processes on the demo disc and on the self-rewriting program's disc:
// scripted state saves and loads, movies, random input, run-ahead, the reset
// test, the menu script, screenshots, and what a killed recording leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "port/png/png_read.h"
#include "port/subprocess.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadText;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;

struct Disc {
    const char* name;
    std::string cue;
};
const Disc kDiscs[] = {{"demo", DEMO_CUE}, {"selfmod", SELFMOD_CUE}};

// A hash log as frame -> hash.
std::map<uint64_t, std::string> Log(const fs::path& path) {
    std::map<uint64_t, std::string> lines;
    std::istringstream in(ReadText(path));
    uint64_t frame;
    std::string hash;
    while (in >> frame >> hash) lines[frame] = hash;
    return lines;
}

// A movie file's entries as frame -> "pad1 pad2".
std::map<uint64_t, std::string> Entries(const fs::path& path) {
    std::map<uint64_t, std::string> entries;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        uint64_t frame;
        std::string a, b;
        fields >> frame >> a >> b;
        entries[frame] = a + " " + b;
    }
    return entries;
}

morvane::test::Run Headless(const Disc& disc, const Scratch& s, std::vector<std::string> args,
                            const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all = {"--disc", disc.cue, "--headless"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(kProgram, all, s, env);
}

TEST(FrameTools, AStateSavedInOneRunAndLoadedInAnotherGivesTheSameFrames) {
    for (const Disc& d : kDiscs) {
        SCOPED_TRACE(d.name);
        Scratch s;
        auto a = Headless(d, s, {"--frames", "180", "--state-save", "150:s.bin", "--hash-log", "a.log"});
        ASSERT_EQ(a.code, 0) << a.err;
        // Run B loads it earlier than it was saved, and saves at that frame too:
        // the load comes first, so the saved file is the loaded state.
        auto b = Headless(
            d, s,
            {"--frames", "160", "--state-save", ",junk,130:t.bin", "--state-load", "130:s.bin", "--hash-log", "b.log"});
        ASSERT_EQ(b.code, 0) << b.err;
        const auto la = Log(s.work() / "a.log"), lb = Log(s.work() / "b.log");
        ASSERT_EQ(la.size(), 180u);
        ASSERT_EQ(lb.size(), 160u);
        EXPECT_NE(la.at(131), lb.at(131));
        for (uint64_t f = 131; f <= 160; ++f) EXPECT_EQ(lb.at(f), la.at(f + 20)) << f;
        EXPECT_EQ(ReadText(s.work() / "t.bin"), ReadText(s.work() / "s.bin"));

        auto missing = Headless(d, s, {"--frames", "3", "--state-load", "1:none.bin"});
        EXPECT_EQ(missing.code, 0);
        EXPECT_NE(missing.err.find("state: There is no state in this slot.\n"), std::string::npos) << missing.err;
    }
}

TEST(FrameTools, ARecordingReplaysToTheSameLogAndRandomInputRepeats) {
    for (const Disc& d : kDiscs) {
        SCOPED_TRACE(d.name);
        Scratch s;
        auto rec = Headless(d, s, {"--frames", "170", "--auto", "5", "--record", "m.txt", "--hash-log", "a.log"});
        ASSERT_EQ(rec.code, 0) << rec.err;
        EXPECT_FALSE(fs::exists(s.work() / "m.txt.part"));
        const std::string movie = ReadText(s.work() / "m.txt");
        EXPECT_EQ(movie.rfind("# morvane input movie: frame pad1 pad2 (pressed bits, hex)\n", 0), 0u);
        const auto entries = Entries(s.work() / "m.txt");
        ASSERT_GT(entries.size(), 3u);
        EXPECT_EQ(entries.begin()->first, 0u);
        for (const auto& [frame, pads] : entries) EXPECT_EQ(frame % 6, 0u) << frame;

        auto again = Headless(d, s, {"--frames", "170", "--auto", "5", "--hash-log", "b.log"});
        auto replay = Headless(d, s, {"--frames", "170", "--movie", "m.txt", "--hash-log", "c.log"});
        auto plain = Headless(d, s, {"--frames", "170", "--hash-log", "d.log"});
        ASSERT_EQ(again.code + replay.code + plain.code, 0) << again.err << replay.err << plain.err;
        const std::string log = ReadText(s.work() / "a.log");
        EXPECT_EQ(ReadText(s.work() / "b.log"), log);
        EXPECT_EQ(ReadText(s.work() / "c.log"), log);
        EXPECT_NE(ReadText(s.work() / "d.log"), log);  // the input reaches the program
    }
}

TEST(FrameTools, MovieLinesAsTheReplayReadsThem) {
    Scratch s;
    const std::string longComment = "#" + std::string(254, 'x') + "12 8000 0000 and more";
    const std::string text =
        "# a movie\n"
        "0 0000 0000\n" +
        longComment +
        "\n"
        "5\n"
        "10 8000\n"
        "20 1ffff 0004 trailing words\n"
        "20 2000 0000\n"
        "25 1fff8 0\n"
        "30 0000 0000\n";
    std::ofstream(s.work() / "in.txt") << text;
    // Recording what the replay produced shows the pads frame by frame.
    auto r = Headless(kDiscs[0], s, {"--frames", "40", "--movie", "in.txt", "--record", "out.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::map<uint64_t, std::string> expected = {
        {0, "0000 0000"}, {10, "8000 0000"}, {20, "2000 0000"}, {25, "fff8 0000"}, {30, "0000 0000"}};
    EXPECT_EQ(Entries(s.work() / "out.txt"), expected);

    // With no input at all: one entry, at frame 0.
    auto none = Headless(kDiscs[0], s, {"--frames", "10", "--record", "none.txt"});
    ASSERT_EQ(none.code, 0);
    EXPECT_EQ(Entries(s.work() / "none.txt"), (std::map<uint64_t, std::string>{{0, "0000 0000"}}));

    auto unreadable = Headless(kDiscs[0], s, {"--frames", "1", "--movie", "no-such.txt"});
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_NE(unreadable.err.find("Cannot read the movie 'no-such.txt'\n"), std::string::npos);
}

TEST(FrameTools, RunAheadLeavesTheGameAsItWas) {
    for (const Disc& d : kDiscs) {
        SCOPED_TRACE(d.name);
        Scratch s;
        const std::map<std::string, std::string> noPicture = {{"MORVANE_HASH_NO_PICTURE", "1"}};
        auto plain = Headless(d, s, {"--frames", "170", "--auto", "7", "--hash-log", "plain.log"}, noPicture);
        ASSERT_EQ(plain.code, 0) << plain.err;
        for (const char* n : {"1", "2"}) {
            SCOPED_TRACE(n);
            const std::string log = std::string("ahead") + n + ".log";
            auto ahead = Headless(
                d, s,
                {"--frames", "170", "--auto", "7", "--features", std::string("run_ahead=") + n, "--hash-log", log},
                noPicture);
            ASSERT_EQ(ahead.code, 0) << ahead.err;
            EXPECT_EQ(ReadText(s.work() / log), ReadText(s.work() / "plain.log"));
        }
    }
    // Run-ahead puts code back with the RAM: the runtime must look at it again
    // before it runs (with every run compared, a change it was not told of is reported).
    Scratch s;
    auto checked = Headless(kDiscs[1], s, {"--frames", "170", "--auto", "7", "--features", "run_ahead=2"},
                            {{"MORVANE_VERIFY_CODE", "1"}});
    ASSERT_EQ(checked.code, 0) << checked.err;
    EXPECT_EQ(checked.err.find("without a write being noticed"), std::string::npos) << checked.err;
}

TEST(FrameTools, ResetTestReturnsToTheKeptFrame) {
    Scratch s;
    auto r = Headless(kDiscs[1], s, {"--frames", "150", "--reset-test", "120:140", "--hash-log", "a.log"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto log = Log(s.work() / "a.log");
    ASSERT_EQ(log.size(), 150u);
    for (uint64_t k = 1; k <= 10; ++k) EXPECT_EQ(log.at(140 + k), log.at(120 + k)) << k;
    EXPECT_NE(log.at(140), log.at(120));

    auto backwards = Headless(kDiscs[1], s, {"--frames", "150", "--reset-test", "140:120", "--hash-log", "b.log"});
    ASSERT_EQ(backwards.code, 0);
    EXPECT_NE(backwards.err.find("reset point: No reset point has been set.\n"), std::string::npos) << backwards.err;
    EXPECT_EQ(Log(s.work() / "b.log").size(), 150u);
}

TEST(FrameTools, MenuScripts) {
    Scratch s;
    // Up twice from the first row reaches "Quit game": the run ends after that frame.
    auto quit = Headless(kDiscs[0], s, {"--frames", "100", "--menu", "10:uua", "--hash-log", "q.log"});
    ASSERT_EQ(quit.code, 0) << quit.err;
    EXPECT_EQ(Log(s.work() / "q.log").size(), 11u);

    // "ss" at frame 0 saves into slot 1 and closes the menu: no picture.
    auto save = Headless(kDiscs[0], s, {"--frames", "3", "--backup", "saves/b.bin", "--menu", "0:ss:m0.png"});
    ASSERT_EQ(save.code, 0) << save.err;
    EXPECT_TRUE(fs::exists(s.work() / "saves" / "state1.bin"));
    EXPECT_FALSE(fs::exists(s.work() / "m0.png"));

    // The menu drawn over the frame-130 picture: darker than the picture.
    auto shot = Headless(kDiscs[0], s, {"--frames", "132", "--menu", "130:dd:m.png", "--shot-every", "130:s_"});
    ASSERT_EQ(shot.code, 0) << shot.err;
    const auto menu = morvane::test::ReadPng((s.work() / "m.png").string());
    const auto picture = morvane::test::ReadPng((s.work() / "s_000130.png").string());
    ASSERT_TRUE(menu.error.empty()) << menu.error;
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    ASSERT_EQ(menu.width, picture.width);
    ASSERT_EQ(menu.height, picture.height);
    size_t darker = 0;
    for (size_t i = 0; i < menu.pixels.size(); ++i) {
        const uint32_t m = menu.pixels[i], p = picture.pixels[i];
        darker += (m & 0xFF) + (m >> 8 & 0xFF) + (m >> 16 & 0xFF) < (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    }
    EXPECT_GT(darker, menu.pixels.size() / 2);
}

TEST(FrameTools, ScreenshotsEveryTenFrames) {
    Scratch s;
    auto r = Headless(kDiscs[0], s, {"--frames", "25", "--shot-every", "10:o/s_"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Scratch::List(s.work() / "o"), (std::vector<std::string>{"s_000010.png", "s_000020.png"}));

    // A screenshot that cannot be written is named, and the run goes on.
    fs::create_directories(s.work() / "t_000002.png" / "x");
    auto blocked = Headless(kDiscs[0], s, {"--frames", "4", "--shot-every", "2:t_"});
    EXPECT_EQ(blocked.code, 0);
    EXPECT_NE(blocked.err.find("Cannot write the screenshot 't_000002.png'"), std::string::npos) << blocked.err;
    EXPECT_TRUE(fs::exists(s.work() / "t_000004.png"));
}

TEST(FrameTools, PeekAndRamTrace) {
    Scratch s;
    // The self-rewriting program's frame count, an empty item (address 0) and its sum.
    auto peek = Headless(kDiscs[1], s, {"--frames", "150"}, {{"MORVANE_PEEK", "60F0000,,60f0004"}});
    ASSERT_EQ(peek.code, 0) << peek.err;
    std::istringstream lines(peek.out);
    std::string line;
    size_t count = 0;
    std::string last;
    while (std::getline(lines, line)) {
        if (line.rfind("peek ", 0) != 0) continue;
        ++count;
        ASSERT_EQ(line.size(), 12u + 3 * 9) << line;
        EXPECT_EQ(line[11], ':') << line;
        EXPECT_NE(line.substr(12), last) << "printed without a change: " << line;
        last = line.substr(12);
    }
    EXPECT_EQ(peek.out.rfind("peek      0: 00000000 ", 0), 0u) << peek.out.substr(0, 80);
    EXPECT_GT(count, 30u);  // the count changes every frame once the program runs
    EXPECT_LE(count, 150u);

    struct Case {
        const char* value;
        uintmax_t frames;  // of high work RAM in the file
    };
    const Case cases[] = {{"a.bin", 150}, {"b.bin:100:20", 3}, {"c.bin:145:0", 6}, {"d.bin:149", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = Headless(kDiscs[1], s, {"--frames", "150"}, {{"MORVANE_RAM_TRACE", c.value}});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string file = std::string(c.value).substr(0, std::string(c.value).find(':'));
        EXPECT_EQ(fs::file_size(s.work() / file), c.frames << 20);
    }
}

// A recording killed mid-run leaves its part file with every entry made so
// far; the hash log is flushed line by line, so it shows how far the run got.
TEST(FrameTools, AKilledRecordingLeavesEveryEntryInItsPartFile) {
    Scratch s;
    const std::vector<std::string> args = {"--disc",   DEMO_CUE, "--headless", "--auto", "2",
                                           "--record", "m.txt",  "--hash-log", "h.log"};
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(s.work().c_str()) != 0) ::_exit(127);
        ::setenv("TMPDIR", s.tmp().c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kProgram.c_str(), argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Log(s.work() / "h.log").size() < 150 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const size_t lines = Log(s.work() / "h.log").size();
    ASSERT_GE(lines, 150u);
    EXPECT_FALSE(fs::exists(s.work() / "m.txt"));
    const auto part = Entries(s.work() / "m.txt.part");

    // The same run to its end: the part file is the start of its recording.
    auto full = RunProgram(kProgram,
                           {"--disc", DEMO_CUE, "--headless", "--auto", "2", "--record", "full.txt", "--frames",
                            std::to_string(lines + 10)},
                           s);
    ASSERT_EQ(full.code, 0) << full.err;
    const auto all = Entries(s.work() / "full.txt");
    std::map<uint64_t, std::string> before;
    for (const auto& [frame, pads] : all)
        if (frame < lines) before[frame] = pads;
    ASSERT_GT(before.size(), 5u);
    auto it = part.begin();
    for (const auto& [frame, pads] : before) {
        ASSERT_NE(it, part.end()) << frame;
        EXPECT_EQ(it->first, frame);
        EXPECT_EQ(it->second, pads);
        ++it;
    }
    for (; it != part.end(); ++it) EXPECT_EQ(all.at(it->first), it->second);
}

}  // namespace
