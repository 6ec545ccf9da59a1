// The processor diagnostics, each in a process of its own: the switches are
// read once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Launches a helper program through the shell, one scenario per launch, and compares its standard
// error with exact text, along with its exit status or the file it leaves. RunHelper clears the
// four switches, sets the wanted one and waits for the helper to end, so what is printed or
// written at exit is complete when a test looks at it. The tests differ in switch, scenario and
// expected text.
struct Result {
    int status = -1;
    std::string errors;  // standard error
};

// Runs the helper with the scenario and `environment` (assignments, or
// "-u NAME" to remove a variable inherited from the test's environment).
Result RunHelper(const std::string& environment, const std::string& scenario) {
    // The order of the redirections matters: 2>&1 first points standard error at the pipe, then
    // >/dev/null drops standard output alone. Swapped, both would be dropped.
    std::string command = "env -u MORVANE_WATCH_WRITE -u MORVANE_WRITERS -u MORVANE_CALL_GRAPH -u MORVANE_PC_RING " +
                          environment + " '" SH2_DIAG_HELPER "' " + scenario + " 2>&1 >/dev/null";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.errors.append(buffer, n);
    // Reached only after end of file, so the helper cannot stall on a full pipe. Anything but a
    // normal exit counts as -1.
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The same name gives the same path throughout a run, so a caller has to remove leftovers itself.
std::string TempPath(const char* name) {
    return testing::TempDir() + name + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
}

TEST(Diagnostics, WatchWriteAbsentWatchesNothing) {
    Result r = RunHelper("", "watch");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
}

// The value is hexadecimal, with leading spaces and 0x allowed, and ends at the first other
// character: 201002g watches 00201002. A write matches if any of its bytes is the address: the
// long at 20201000 covers offsets 0 to 3 and so includes 1002. The leading 2 is ignored in
// matching but still printed.
TEST(Diagnostics, WatchWritePrintsEveryWriteCoveringTheAddress) {
    Result r = RunHelper("MORVANE_WATCH_WRITE='  0x6000FFF'", "watch");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "write16 26000FFE = 1234 at PC 06004000 PR 06004100 (watched 06000FFF)\n");

    r = RunHelper("MORVANE_WATCH_WRITE=201002g", "watch");
    EXPECT_EQ(r.errors, "write32 20201000 = DEADBEEF at PC 06004000 PR 06004100 (watched 00201002)\n");

    r = RunHelper("MORVANE_WATCH_WRITE=6000100", "watch");
    EXPECT_EQ(r.errors, "write8 06000100 = AB at PC 06004000 PR 06004100 (watched 06000100)\n");
}

TEST(Diagnostics, WatchWriteWithoutDigitsWatchesAddressZero) {
    Result r = RunHelper("MORVANE_WATCH_WRITE=zz", "watch");
    EXPECT_EQ(r.errors, "write16 00000000 = 0102 at PC 06004000 PR 06004100 (watched 00000000)\n");
}

TEST(Diagnostics, WritersReportAtExitSlaveFirstThenByPc) {
    Result r = RunHelper("MORVANE_WRITERS=6000000-6001000", "writers");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors,
              "writer S 06004020: 1\n"
              "writer M 06003000: 1\n"
              "writer M 06004010: 2\n"
              "writer M 06004102: 1\n");
}

TEST(Diagnostics, WritersWithOneNumberCountsNothing) {
    Result r = RunHelper("MORVANE_WRITERS=6000000", "writers");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
}

TEST(Diagnostics, CallGraphFileAtExit) {
    std::string path = TempPath("call_graph_");
    // A file left by an earlier run could otherwise satisfy the comparison.
    std::remove(path.c_str());
    Result r = RunHelper("MORVANE_CALL_GRAPH='" + path + "'", "callgraph");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    std::ifstream file(path);
    std::stringstream text;
    // If the helper wrote no file, this leaves the text empty and the comparison fails.
    text << file.rdbuf();
    EXPECT_EQ(text.str(),
              "S 06004000 06004020 1\n"
              "S 06004004 06004020 1\n"
              "S 06004008 06004030 1\n"
              "M 06004000 06004020 2\n"
              "M 06004004 06004020 2\n"
              "M 06004008 06004030 2\n");
    std::remove(path.c_str());
}

TEST(Diagnostics, CallGraphFileThatCannotBeOpenedIsSkippedQuietly) {
    Result r = RunHelper("MORVANE_CALL_GRAPH=/nonexistent-folder/graph.txt", "callgraph");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
}

std::string Report(const std::string& ring, unsigned long long cycles) {
    return "master CPU: illegal instruction FFFF at 06004002\n"
           "  master CPU: last " +
           ring +
           "\n"
           "  master CPU: PR 06004444 SP 0600F000 SR 000000F0 cycles " +
           std::to_string(cycles) +
           "\n"
           "  master CPU: last 16 block entries: 06001008 0600100C 06001010 06001014 06001018 0600101C 06001020 "
           "06001024 06001028 0600102C 06001030 06001034 06001038 0600103C 06001040 06001044\n";
}

// Ten illegal instructions give eight reports. The first lists 2 addresses and each repeat adds 3,
// so the sixth would list 2 + 5 * 3 = 17; the ring holds 16 and has dropped the oldest, 06004000.
TEST(Diagnostics, IllegalInstructionReportWithPcRingAndItsBudgetOfEight) {
    Result r = RunHelper("MORVANE_PC_RING=1", "illegal");
    EXPECT_EQ(r.status, 0);  // all ten entered vector 4
    std::string first = Report("2 instruction addresses: 06004000 06004002", 1);
    std::string second = Report("5 instruction addresses: 06004000 06004002 06004100 06004000 06004002", 1001);
    EXPECT_EQ(r.errors.substr(0, first.size() + second.size()), first + second);
    size_t reports = 0;
    // The step past each match keeps the next search from finding it again.
    for (size_t at = 0; (at = r.errors.find("illegal instruction", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 8u);
    // The sixth report sees a full ring of sixteen.
    EXPECT_NE(r.errors.find("  master CPU: last 16 instruction addresses: 06004002 06004100 06004000 06004002"),
              std::string::npos);
}

// Without the switch the address list is empty, but the block entries are still printed.
TEST(Diagnostics, IllegalInstructionReportWithoutPcRing) {
    Result r = RunHelper("", "illegal");
    EXPECT_EQ(r.status, 0);
    std::string first = Report("0 instruction addresses:", 1);
    EXPECT_EQ(r.errors.substr(0, first.size()), first);
}

}  // namespace
