// The game program's command line from outside: exit codes, exact output and
// the files made, for everything that runs without a disc.
#include <gtest/gtest.h>

#include "port/options.h"
#include "port/subprocess.h"

namespace {

using morvane::test::RunProgram;
using morvane::test::Scratch;

// The tests start the built program as a separate process in a scratch folder, then check its exit
// code, its output and the files it leaves. The code is 2 for a refused command line, 1 when a
// file cannot be read or written, and 0 when the request was carried out. The discs named do not
// exist, so an accepted run shows itself by getting as far as the disc error.
const std::string kProgram = CORVESSA1;

// The text contains the program's path, so it is built from kProgram to match the error output
// exactly.
std::string Usage() {
    return port::UsageText(kProgram);
}

const char kFeatureKeys[] = "run_ahead\ndisplay_scaling\ndisplay_shape\ndisplay_shader\nwindow_size\n";

// Keeps the part of each line before its tab, followed by a newline. A last line without a newline
// is taken too. Each line needs a tab, because the search for one does not stop at the line's end.
std::string FirstColumns(const std::string& text) {
    std::string keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        keys += text.substr(at, text.find('\t', at) - at) + "\n";
        at = end + 1;
    }
    return keys;
}

TEST(Program, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--junk"},
        {"--disc"},
        {"--headless", "--frames", "1"},
        {"--junk", "--list-features"},
        {"--disc", "a.cue", "--frames"},
    };
    for (const auto& args : cases) {
        // A new folder for each case, so files left by one cannot show up in the next.
        Scratch s;
        auto r = RunProgram(kProgram, args, s);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Usage());
        EXPECT_TRUE(Scratch::List(s.work()).empty());
        EXPECT_TRUE(Scratch::List(s.tmp()).empty());
    }
}

TEST(Program, ListFeatures) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--list-features"},
                                                 {"--list-features", "--junk"},
                                                 {"--disc", "a", "--list-features"}}) {
        Scratch s;
        auto r = RunProgram(kProgram, args, s);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(FirstColumns(r.out), kFeatureKeys);
        // The newline put in front lets the first line match as well, while the key is still found
        // at line starts only.
        EXPECT_EQ(("\n" + r.out).find("\nwidescreen\t"), std::string::npos);
        EXPECT_TRUE(Scratch::List(s.tmp()).empty());
    }
}

TEST(Program, DumpDecode) {
    Scratch s;
    auto r = RunProgram(kProgram, {"--dump-decode", "decode.bin", "--junk"}, s);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Scratch::List(s.work()), std::vector<std::string>{"decode.bin"});
    EXPECT_GT(std::filesystem::file_size(s.work() / "decode.bin"), 0u);

    Scratch t;
    std::filesystem::create_directories(t.work() / "locked");
    std::filesystem::permissions(t.work() / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    r = RunProgram(kProgram, {"--dump-decode", "locked/decode.bin"}, t);
    // Root can write whatever the permission bits say, so the refusal is checked for other users
    // only.
    if (::geteuid() != 0) {
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(Scratch::List(t.work()), std::vector<std::string>{"locked"});
    }
    // A path under a regular file cannot be written by anyone, root included.
    std::ofstream(t.work() / "file") << "x";
    r = RunProgram(kProgram, {"--dump-decode", "file/decode.bin"}, t);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
}

TEST(Program, DiscGivenTwiceTakesTheLast) {
    Scratch s;
    auto r = RunProgram(kProgram, {"--disc", "first.cue", "--disc", "second.cue", "--headless", "--frames", "1"}, s);
    EXPECT_EQ(r.code, 1);
    // Position 0 makes rfind a prefix test, so more text may follow the message.
    EXPECT_EQ(r.err.rfind("Cannot read 'second.cue' as a Saturn disc image\n", 0), 0u) << r.err;
}

TEST(Program, AcceptedOptionsThatChangeNothing) {
    // Accepted: the run gets as far as the disc, whatever the values.
    const std::vector<std::vector<std::string>> cases = {
        {"--cpu", "pure"},      {"--cpu", "anything"},   {"--video-stats"},     {"--aspect", "16:0"},
        {"--aspect", "0:9"},    {"--aspect", "x"},       {"--aspect", "21:9"},  {"--output", "1280x0"},
        {"--shot-every", "60"}, {"--shot-every", "60:"}, {"--shot-every", "x"}, {"--auto", "7"},
    };
    for (const auto& extra : cases) {
        Scratch s;
        std::vector<std::string> args = {"--disc", "missing.cue", "--headless", "--frames", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = RunProgram(kProgram, args, s);
        // Code 1 with the disc message shows that the command line was accepted; a refusal would
        // have given 2.
        EXPECT_EQ(r.code, 1) << ::testing::PrintToString(extra);
        EXPECT_EQ(r.err.rfind("Cannot read 'missing.cue' as a Saturn disc image\n", 0), 0u) << r.err;
        EXPECT_TRUE(Scratch::List(s.tmp()).empty());
    }
}

}  // namespace
