// Starting and ending a run of the game program: every way a disc cannot be
// opened, with its message and nothing left behind, and a small run with the
// files asked for at exit.
#include <gtest/gtest.h>

#include "port/subprocess.h"
#include "tools/mkdisc/mkdisc.h"

namespace {

namespace fs = std::filesystem;
namespace mk = morvane::mkdisc;
using morvane::test::RunProgram;
using morvane::test::Scratch;

const std::string kProgram = CORVESSA1;

// SH-2 code that spins: 0x06004000: bra 0x06004000; nop.
const std::vector<morvane::u8> kSpin = {0xAF, 0xFE, 0x00, 0x09};

// Writes a disc into the scratch folder and returns the file to open.
std::string WriteDisc(const Scratch& s, const mk::Disc& disc, mk::Form form, const std::string& stem = "game") {
    mk::Output out;
    std::string error;
    // EXPECT, not ASSERT: the fatal form returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(mk::Build(disc, form, stem, out, error)) << error;
    EXPECT_TRUE(mk::Write(out, s.work(), error)) << error;
    // The first file Build lists is the one to open; the name has no folder in front of it.
    return out.files.empty() ? std::string() : out.files[0].name;
}

// The initial program in the system area (run at 0x06002E00): jump to the load address.
const std::vector<morvane::u8> kJumpToProgram = {0xD0, 0x01, 0x40, 0x2B, 0x00, 0x09,
                                                 0x00, 0x09, 0x06, 0x00, 0x40, 0x00};

// Frames until the native BIOS has started the program.
const std::string kBootFrames = "150";

mk::Disc SpinDisc() {
    mk::Disc disc;
    disc.header.code = kJumpToProgram;
    disc.root = {mk::Entry::File("START.BIN", kSpin), mk::Entry::Generated("DATA.BIN", 5000)};
    return disc;
}

// One way to fail. setUp prepares the scratch folder and returns the case's own arguments, --disc
// included. message gets those arguments back because a disc's file name is known only once it is
// written: a[1] is the value after --disc.
struct Failure {
    const char* what;
    std::function<std::vector<std::string>(const Scratch&)> setUp;  // the arguments after --disc's
    std::map<std::string, std::string> env;
    std::function<std::string(const std::vector<std::string>&)> message;
};

TEST(Startup, EveryFailureToOpenADisc) {
    auto discMessage = [](const std::string& disc) { return "Cannot read '" + disc + "' as a Saturn disc image\n"; };
    const std::vector<Failure> cases = {
        {"missing file",
         [](const Scratch&) {
             return std::vector<std::string>{"--disc", "none.cue"};
         },
         {},
         [&](const auto&) { return discMessage("none.cue"); }},
        {"empty iso",
         [](const Scratch& s) {
             // The temporary stream creates the file and closes it at once, leaving zero bytes.
             std::ofstream(s.work() / "empty.iso");
             return std::vector<std::string>{"--disc", "empty.iso"};
         },
         {},
         [&](const auto&) { return discMessage("empty.iso"); }},
        {"no Saturn magic",
         [](const Scratch& s) {
             mk::Disc d = SpinDisc();
             // Everything else about this disc is valid, so the missing magic alone must cause the
             // refusal.
             d.saturn = false;
             return std::vector<std::string>{"--disc", WriteDisc(s, d, mk::Form::Iso)};
         },
         {},
         [&](const auto& a) { return discMessage(a[1]); }},
        {"CUE naming a missing BIN",
         [](const Scratch& s) {
             // The sheet itself can be read and only its data file is absent; the message must
             // still name the sheet the user gave.
             std::ofstream(s.work() / "lost.cue")
                 << "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
             return std::vector<std::string>{"--disc", "lost.cue"};
         },
         {},
         [&](const auto&) { return discMessage("lost.cue"); }},
        {"root without files",
         [](const Scratch& s) {
             mk::Disc d;
             return std::vector<std::string>{"--disc", WriteDisc(s, d, mk::Form::Cue)};
         },
         {},
         [&](const auto& a) { return discMessage(a[1]); }},
        {"MORVANE_BOOT_FILE naming a missing file",
         [](const Scratch& s) {
             // The disc itself opens here, so the failure comes later and has its own message.
             return std::vector<std::string>{"--disc", WriteDisc(s, SpinDisc(), mk::Form::Cue)};
         },
         {{"MORVANE_BOOT_FILE", "NOPE.BIN"}},
         [](const auto& a) { return "Cannot read the start-up program from the disc image '" + a[1] + "'\n"; }},
        {"missing movie",
         [](const Scratch& s) {
             return std::vector<std::string>{"--disc", WriteDisc(s, SpinDisc(), mk::Form::Cue), "--movie", "no.txt"};
         },
         {},
         [](const auto&) { return std::string("Cannot read the movie 'no.txt'\n"); }},
    };
    for (const Failure& c : cases) {
        // A new scratch folder for each case, so files from one cannot hide what another leaves
        // behind.
        Scratch s;
        std::vector<std::string> args = c.setUp(s);
        const std::vector<std::string> given = args;
        // One frame bounds the run should the expected failure not happen. The hash log is asked
        // for so that the listing below also proves a failed start does not create it.
        args.insert(args.end(), {"--headless", "--frames", "1", "--hash-log", "h.log"});
        // Taken after setUp, whose own files must not count as left behind.
        const std::vector<std::string> before = Scratch::List(s.work());
        auto r = RunProgram(kProgram, args, s, c.env);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        const std::string expected = c.message(given);
        // A prefix test. The quote separates the disc messages, which carry a reason line, from
        // "Cannot read the movie" and "Cannot read the start-up program", which are compared
        // whole.
        if (expected.rfind("Cannot read '", 0) == 0) {
            // The disc's line exactly, then the reason on one more line.
            EXPECT_EQ(r.err.substr(0, expected.size()), expected) << c.what << ": " << r.err;
            // min keeps substr from throwing when the output is shorter than the expected line.
            const std::string reason = r.err.substr(std::min(expected.size(), r.err.size()));
            // A lone newline would have size 1, so this asks for actual text. It also covers the
            // next check, which an empty reason would pass: size() - 1 wraps to npos, the same
            // value find returns.
            EXPECT_GT(reason.size(), 1u) << c.what << ": no reason given";
            // The first newline must be the last character, so the reason is exactly one line.
            EXPECT_EQ(reason.find('\n'), reason.size() - 1) << c.what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, expected) << c.what;
        }
        EXPECT_EQ(Scratch::List(s.work()), before) << c.what;
        EXPECT_TRUE(Scratch::List(s.tmp()).empty()) << c.what;
    }
}

// The table above accepts any reason; this pins the full text for one case.
TEST(Startup, MissingDiscGivesTheReasonOnTheSecondLine) {
    Scratch s;
    auto r = RunProgram(kProgram, {"--disc", "none.cue", "--headless", "--frames", "1"}, s);
    EXPECT_EQ(r.err,
              "Cannot read 'none.cue' as a Saturn disc image\nCannot open 'none.cue': No such file or directory.\n");
}

TEST(Startup, ARunLeavesWhatWasAskedAndNoTemporaryBackup) {
    Scratch s;
    const std::string disc = WriteDisc(s, SpinDisc(), mk::Form::Cue);
    // The dump's "o/" is put in front of the file names, giving o/high.bin and o/low.bin.
    fs::create_directories(s.work() / "o");
    auto r = RunProgram(kProgram,
                        {"--disc", disc, "--headless", "--frames", kBootFrames, "--hash-log", "h.log", "--dump-ram",
                         "o/", "--stats", "--record", "rec.txt", "--bios", "x.bin"},
                        s);
    EXPECT_EQ(r.code, 0) << r.err;
    // No --backup was given, so the temporary folder must be empty again after the run.
    EXPECT_TRUE(Scratch::List(s.tmp()).empty());
    EXPECT_NE(r.err.find("(--bios is not used: this build has its own start-up code)\n"), std::string::npos);
    EXPECT_NE(r.err.find("hardware: SMPC commands:"), std::string::npos);
    EXPECT_NE(r.err.find("; CD drive commands:"), std::string::npos);
    // The address of the spinning branch: the program was reached within kBootFrames.
    EXPECT_NE(r.err.find("\nmaster PC=06004000 PR="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nslave  PC="), std::string::npos);
    // Each dump is 1 MiB, 1024 x 1024 bytes.
    EXPECT_EQ(fs::file_size(s.work() / "o/high.bin"), 1048576u);
    EXPECT_EQ(fs::file_size(s.work() / "o/low.bin"), 1048576u);
    const std::string log = morvane::test::ReadText(s.work() / "h.log");
    // One line per frame, so this number must change together with kBootFrames.
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 150);
    EXPECT_EQ(log.substr(0, 2), "1 ");
    // The line is "1 ", two characters, then a hash of 16, so the newline is at index 18.
    EXPECT_EQ(log.find('\n'), 2u + 16u);
    EXPECT_EQ(morvane::test::ReadText(s.work() / "rec.txt").substr(0, 2), "# ");

    // The same run again: the same hashes.
    auto again =
        RunProgram(kProgram, {"--disc", disc, "--headless", "--frames", kBootFrames, "--hash-log", "h2.log"}, s);
    EXPECT_EQ(again.code, 0);
    // The second run leaves out the dumps, statistics and recording, so equal logs also show that
    // these do not alter the hashed frames.
    EXPECT_EQ(morvane::test::ReadText(s.work() / "h2.log"), log);
}

TEST(Startup, ABackupKeptWhereAskedAndFilesThatCannotBeWrittenAreNamed) {
    Scratch s;
    const std::string disc = WriteDisc(s, SpinDisc(), mk::Form::Cue);
    // A plain file used below as if it were a folder: no path under it can be created, whatever
    // rights the user running the test has.
    std::ofstream(s.work() / "file") << "x";
    auto r = RunProgram(kProgram,
                        {"--disc", disc, "--headless", "--frames", "1", "--backup", "saves/backup.bin", "--hash-log",
                         "file/h.log", "--dump-ram", "file/"},
                        s, {{"MORVANE_AUDIO_DUMP", "file/a.raw"}});
    // Output files that cannot be written are reported but do not change the exit code.
    EXPECT_EQ(r.code, 0) << r.err;
    // The test does not create saves, so the program must make the folder itself.
    EXPECT_TRUE(fs::exists(s.work() / "saves/backup.bin"));
    EXPECT_NE(r.err.find("Cannot write the hash log 'file/h.log'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Cannot write the RAM dump 'file/high.bin'"), std::string::npos);
    EXPECT_NE(r.err.find("Cannot write the RAM dump 'file/low.bin'"), std::string::npos);
    EXPECT_NE(r.err.find("Cannot write the audio dump 'file/a.raw'"), std::string::npos);
}

TEST(Startup, ABackupThatCannotBeWrittenIsNamedAndTheRunGoesOn) {
    Scratch s;
    const std::string disc = WriteDisc(s, SpinDisc(), mk::Form::Cue);
    std::ofstream(s.work() / "file") << "x";
    auto r = RunProgram(kProgram, {"--disc", disc, "--headless", "--frames", "1", "--backup", "file/b.bin"}, s);
    EXPECT_EQ(r.code, 0);
    // Only the path is checked, not the wording around it.
    EXPECT_NE(r.err.find("file/b.bin"), std::string::npos) << r.err;
}

TEST(Startup, HeadlessWithoutVideoDrawsInSoftwareAndGpuSaysSo) {
    Scratch s;
    const std::string disc = WriteDisc(s, SpinDisc(), mk::Form::Cue);
    auto soft = RunProgram(kProgram, {"--disc", disc, "--headless", "--frames", "1"}, s);
    EXPECT_EQ(soft.code, 0);
    // Without --video the GPU is not asked for, so there is nothing to report.
    EXPECT_EQ(soft.err.find("No GPU renderer"), std::string::npos);
    // A GPU driver that does not exist: no device, the reason and software drawing.
    auto gpu = RunProgram(kProgram, {"--disc", disc, "--headless", "--frames", "1", "--video", "gpu"}, s,
                          {{"SDL_GPU_DRIVER", "no-such-driver"}});
    EXPECT_EQ(gpu.code, 0);
    // The reason inside the parentheses is left open; only the text on either side of it is fixed.
    EXPECT_NE(gpu.err.find("No GPU renderer ("), std::string::npos);
    EXPECT_NE(gpu.err.find("): drawing in software\n"), std::string::npos);
}

// A window run where no display can be reached: SDL's reason, exit code 1,
// and nothing left behind.
TEST(Startup, NoDisplayForTheWindow) {
    Scratch s;
    const std::string disc = WriteDisc(s, SpinDisc(), mk::Form::Cue);
    // Neither --headless nor --frames is given, so this run needs a real window. Forcing the x11
    // driver keeps SDL from choosing another one that would work without a display.
    auto r = RunProgram(kProgram, {"--disc", disc, "--video", "software"}, s,
                        {{"SDL_VIDEO_DRIVER", "x11"}, {"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.code, 1);
    // Equal first and last positions mean the message is not repeated. Both are npos when it is
    // absent, so the next check is needed to prove it is there.
    EXPECT_EQ(r.err.rfind("SDL_Init: "), r.err.find("SDL_Init: "));
    EXPECT_NE(r.err.find("SDL_Init: "), std::string::npos) << r.err;
    EXPECT_TRUE(Scratch::List(s.tmp()).empty());
}

}  // namespace
