// The runtime's diagnostic switches, each in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane {
namespace {

// Runs a helper program in a child process under environment switches and checks its exit code,
// its output and the files it writes. RunHelper starts it through the shell and returns an
// Outcome; Slurp and Lines turn its files into text and lines. A process for each run keeps one
// test's switches from reaching the next. The "calls" program sleeps after three passes of a loop,
// while "poll" loops until its cycles are used up. Trace and dump files are named by the test,
// which also has to remove them.
struct Outcome {
    int exitCode;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, so a missing trace shows up as a wrong
// number of lines.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test programs running side by side apart. Within one process the same name
// gives the same path.
std::string Temp(const char* name) {
    return std::string(::testing::TempDir()) + "morvane_rt_" + name + "_" + std::to_string(::getpid());
}

Outcome RunHelper(const std::string& env, const char* program, const char* cycles) {
    const std::string out = Temp("out"), err = Temp("err");
    // env may hold several assignments separated by spaces. Nothing is quoted, so a value must not
    // contain spaces or characters special to the shell.
    const std::string command = "env " + env + " " DIAG_HELPER " " + program + " " + cycles + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    // An exit code of -1 means the command did not end by a normal exit. The files are read here,
    // before they are removed below.
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return o;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(RuntimeDiagnostics, TraceLinesAndTheHashLineRecomputedFromThem) {
    const std::string trace = Temp("trace");
    const Outcome o =
        RunHelper("MORVANE_TRACE=" + trace + " MORVANE_TRACE_FROM=0 MORVANE_TRACE_TO=3", "calls", "100000");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto lines = Lines(Slurp(trace));
    std::remove(trace.c_str());
    // Runs 0, 1 and 2 are logged, as TO is exclusive, and the hash line of run 0 makes the fourth
    // line.
    ASSERT_GE(lines.size(), 4u);
    const std::regex line(
        R"(0 M blk=06005000 pc=([0-9A-F]{8}) cyc=(\d+) sr=([0-9A-F]{3}) pr=[0-9A-F]{8} intr=\d\d ds=0((?: [0-9A-F]{8}){16}))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    // The logged pc is the one after the run: the BSR at 06005002 goes to 06005002 + 4 + 2 * 0x0D
    // = 06005020.
    EXPECT_EQ(m[1].str(), "06005020") << "the first block ends by calling A";
    constexpr u64 kPrime = 0x100000001B3ull;
    u64 h = 0;
    // The order of folding is part of the format: pc, cycles, sr, then r0 to r15. The other logged
    // fields are left out. The cycle count is decimal, the rest hexadecimal, and the product wraps
    // at 64 bits.
    h = (h ^ std::stoull(m[1].str(), nullptr, 16)) * kPrime;
    h = (h ^ std::stoull(m[2].str())) * kPrime;
    h = (h ^ std::stoull(m[3].str(), nullptr, 16)) * kPrime;
    std::istringstream regs(m[4].str());
    for (int i = 0; i < 16; ++i) {
        u32 r;
        regs >> std::hex >> r;
        h = (h ^ r) * kPrime;
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "# 0 %016llx", (unsigned long long)h);
    EXPECT_EQ(lines[1], expected);
    EXPECT_EQ(lines[2].rfind("1 M blk=", 0), 0u);
    EXPECT_EQ(lines[3].rfind("2 M blk=", 0), 0u);
    EXPECT_EQ(lines.size(), 4u) << "nothing past TO";
}

TEST(RuntimeDiagnostics, TraceWithoutAWindowWritesOnlyHashLines) {
    const std::string trace = Temp("trace2");
    const Outcome o = RunHelper("MORVANE_TRACE=" + trace + " MORVANE_TRACE_FROM=5", "poll", "5000000");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto lines = Lines(Slurp(trace));
    std::remove(trace.c_str());
    // Hash lines come at run 0 and at each millionth run whatever the window is; the run ends
    // before its two millionth.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("# 0 [0-9a-f]{16}")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("# 1000000 [0-9a-f]{16}")));
}

// The hash line at a million runs covers every run before it: with the whole
// window logged, the test folds the logged values itself and must meet both
// hash lines ("# 0" and "# 1000000"), each right after its run's line.
TEST(RuntimeDiagnostics, MillionthHashLineRecomputedFromEveryLoggedRun) {
    const std::string trace = Temp("trace4");
    const Outcome o =
        RunHelper("MORVANE_TRACE=" + trace + " MORVANE_TRACE_FROM=0 MORVANE_TRACE_TO=1000001", "poll", "5000000");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Read line by line, since the trace has more than a million lines.
    std::FILE* in = std::fopen(trace.c_str(), "r");
    ASSERT_NE(in, nullptr);
    constexpr u64 kPrime = 0x100000001B3ull;
    u64 h = 0, runs = 0, hashLines = 0;
    char line[512];
    while (std::fgets(line, sizeof line, in)) {
        unsigned long long n = 0, cycles = 0;
        unsigned pc = 0, sr = 0;
        int used = 0;
        // Fields marked with * and the %n are not counted, so a full match returns 4. The %n
        // stores where the registers begin.
        ASSERT_EQ(std::sscanf(line, "%llu %*c blk=%*x pc=%x cyc=%llu sr=%x pr=%*x intr=%*d ds=%*d%n", &n, &pc, &cycles,
                              &sr, &used),
                  4)
            << line;
        ASSERT_EQ(n, runs) << "every run in the window is logged, in order";
        h = (h ^ pc) * kPrime;
        h = (h ^ cycles) * kPrime;
        h = (h ^ sr) * kPrime;
        const char* p = line + used;
        for (int i = 0; i < 16; ++i) {
            char* end = nullptr;
            const unsigned long r = std::strtoul(p, &end, 16);
            ASSERT_NE(end, p) << line;
            h = (h ^ r) * kPrime;
            p = end;
        }
        // Takes the hash line here, so the outer loop meets only run lines. The expected text ends
        // in a newline because fgets keeps it.
        if (n % 1000000 == 0) {
            ASSERT_TRUE(std::fgets(line, sizeof line, in));
            char expected[64];
            std::snprintf(expected, sizeof expected, "# %llu %016llx\n", n, (unsigned long long)h);
            EXPECT_STREQ(line, expected);
            ++hashLines;
        }
        ++runs;
    }
    std::fclose(in);
    std::remove(trace.c_str());
    EXPECT_EQ(runs, 1000001u) << "TO ends the window";
    EXPECT_EQ(hashLines, 2u);
}

TEST(RuntimeDiagnostics, TraceStartPcArmsTheWindowAtItsFirstDispatch) {
    const std::string trace = Temp("trace3");
    const Outcome o =
        RunHelper("MORVANE_TRACE=" + trace + " MORVANE_TRACE_START_PC=06005040 MORVANE_TRACE_TO=2", "calls", "100000");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto lines = Lines(Slurp(trace));
    std::remove(trace.c_str());
    // The hash line of run 0 comes before the window opens. Block 06005040 is first entered as the
    // third run, after 06005000 and 06005020, yet two runs are logged with TO=2, so TO counts from
    // the arming.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 2), "# ");
    EXPECT_NE(lines[1].find(" M blk=06005040 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" M blk="), std::string::npos);
}

TEST(RuntimeDiagnostics, WatchPcStopsWithRingRegistersAndDump) {
    const std::string dump = Temp("dump");
    const Outcome o = RunHelper("MORVANE_WATCH_PC=06005040 MORVANE_WATCH_DUMP=" + dump, "calls", "100000");
    EXPECT_EQ(o.exitCode, 3);
    const auto lines = Lines(o.err);
    // 64 ring lines, oldest first, then the watch line and the registers. Ring places not yet used
    // print as zeros, as the first line shows.
    ASSERT_EQ(lines.size(), 66u) << o.err;
    EXPECT_EQ(lines[0], "S 00000000 -> 00000000 sr=000 pr=00000000 sp=00000000");
    // The BSR at 06005022 sets pr to 06005026, and saving the old pr has moved sp from 0600F000
    // down by 4.
    EXPECT_TRUE(std::regex_match(lines[63], std::regex("M 06005020 -> 06005040 sr=0F0 pr=06005026 sp=0600EFFC")))
        << lines[63];
    EXPECT_EQ(lines[64], "watch: M reached 06005040");
    EXPECT_TRUE(
        std::regex_match(lines[65], std::regex("PC=06005040 PR=06005026 SR=0F0 GBR=00000000 R:( [0-9A-F]{8}){16}")))
        << lines[65];
    EXPECT_EQ(Slurp(dump).size(), 1048576u);
    std::remove(dump.c_str());
}

TEST(RuntimeDiagnostics, WatchPcWithTheCacheThroughBitNeverMatches) {
    // This is 06005040 with bit 29 set. The program does enter 06005040, but that does not count
    // as a match, so it runs to its normal end.
    const Outcome o = RunHelper("MORVANE_WATCH_PC=26005040", "calls", "100000");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "");
}

TEST(RuntimeDiagnostics, LogPcPrintsTheRegisterLineAtEachArrival) {
    const Outcome o = RunHelper("MORVANE_LOG_PC=06005040", "calls", "100000");
    ASSERT_EQ(o.exitCode, 0);
    const auto lines = Lines(o.err);
    // r8 starts at 3 and each pass of the loop reaches 06005040 once.
    ASSERT_EQ(lines.size(), 3u) << o.err;
    for (const auto& l : lines) EXPECT_EQ(l.rfind("PC=06005040 PR=06005026 SR=0F0 GBR=00000000 R: ", 0), 0u) << l;
}

TEST(RuntimeDiagnostics, PcRingNotesEveryBlockEntry) {
    EXPECT_EQ(RunHelper("", "calls", "100000").out, "ring 0\n");
    const Outcome o = RunHelper("MORVANE_PC_RING=1", "calls", "100000");
    unsigned n = 0;
    ASSERT_EQ(std::sscanf(o.out.c_str(), "ring %u", &n), 1);
    // Only a lower bound, so the test doesn't depend on how the code is divided into blocks.
    EXPECT_GE(n, 10u);
}

TEST(RuntimeDiagnostics, CallsRecordAndItsReport) {
    const Outcome o = RunHelper("MORVANE_CALLS=06005020-06005050", "calls", "100000");
    ASSERT_EQ(o.exitCode, 0);
    // The first pass calls from the block at 06005000; the loop then branches back to 06005002,
    // which makes the other two calls. The call from 06005020 to 06005040 lies wholly inside the
    // range and gives no line.
    EXPECT_EQ(o.err,
              "call 06005020 from block 06005000 (pr 06005006): 1 times, first r4-r7 00000000 00000000 00000000 "
              "00000000\n"
              "call 06005020 from block 06005002 (pr 06005006): 2 times, first r4-r7 00000000 00000000 00000000 "
              "00000000\n");
}

}  // namespace
}  // namespace morvane
