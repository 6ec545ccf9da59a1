/*
 * Starts a probe program through GameProcess and checks what the child received, what the log file
 * holds and what the owner is told afterwards. Each test steers the probe with CHILDPROBE_
 * variables, which the child inherits from this process, so they must be set before the start. The
 * fixture supplies a temporary folder for the record and game.log. Most tests wait until running()
 * turns false before they read either file, since the child may still be writing until then.
 */
#include "launcher/game_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "launcher/probe_record.h"
#include "launcher/run_program.h"

namespace {

using launcher_test::ReadRecord;
using launcher_test::WaitUntil;
using morvane::test::ReadFile;
using morvane::test::TempDir;

class GameProcessTest : public ::testing::Test {
  protected:
    // Tests in one binary share one environment, so a variable left by an earlier test would
    // change what the probe does in the next one.
    void SetUp() override {
        for (const char* name : {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL",
                                 "CHILDPROBE_EXIT", "CHILDPROBE_FEATURES"}) {
            unsetenv(name);
        }
        setenv("CHILDPROBE_RECORD", (dir / "record").c_str(), 1);
    }
    bool Start(GameProcess& p, const std::vector<std::string>& args, std::string& error) {
        return p.start(CHILDPROBE, args, dir.path(), error, dir / "game.log");
    }
    void WaitEnd(GameProcess& p) {
        // ASSERT_ macros return from the function they stand in, so this helper has to return
        // void, and a failure here ends the helper but not the test that called it.
        ASSERT_TRUE(WaitUntil([&] { return !p.running(); }));
    }

    TempDir dir;
};

TEST_F(GameProcessTest, ArgumentsArriveByteForByte) {
    // Joining these into a command line, or passing them through a shell, would change or split
    // them. The empty string, the trailing backslash and the bytes that are not UTF-8 are the ones
    // most easily lost.
    const std::vector<std::string> args = {
        "two words", "quo\"te", "", "-lead", "line\nfeed", "back\\slash\\", "\xff\xfe not utf-8", "$HOME;`id`"};
    GameProcess p;
    std::string error;
    ASSERT_TRUE(Start(p, args, error)) << error;
    WaitEnd(p);
    auto record = ReadRecord(dir / "record");
    // The program's own path comes first, so the eight arguments given are recorded as nine.
    ASSERT_EQ(record.args.size(), args.size() + 1);
    EXPECT_EQ(record.args[0], CHILDPROBE);
    EXPECT_EQ(std::vector<std::string>(record.args.begin() + 1, record.args.end()), args);
}

TEST_F(GameProcessTest, RunsInTheFolderWithTheLaunchersEnvironment) {
    setenv("PROBE_MARK", "a b=c", 1);
    GameProcess p;
    std::string error;
    ASSERT_TRUE(Start(p, {}, error));
    WaitEnd(p);
    auto record = ReadRecord(dir / "record");
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before the comparison.
    EXPECT_EQ(std::filesystem::path(record.cwd), std::filesystem::canonical(dir.path()));
    EXPECT_NE(std::find(record.env.begin(), record.env.end(), "PROBE_MARK=a b=c"), record.env.end());
}

TEST_F(GameProcessTest, LogHoldsBothStreamsAndIsReplacedByTheNextStart) {
    setenv("CHILDPROBE_OUT", "5", 1);
    setenv("CHILDPROBE_ERR", "3", 1);
    GameProcess p;
    std::string error;
    ASSERT_TRUE(Start(p, {}, error));
    WaitEnd(p);
    EXPECT_EQ(ReadFile(dir / "game.log"),
              "ooooo"
              "eee");
    setenv("CHILDPROBE_OUT", "1", 1);
    unsetenv("CHILDPROBE_ERR");
    ASSERT_TRUE(Start(p, {}, error));
    WaitEnd(p);
    // One byte, not nine: the eight from the first run are gone, so the log was replaced and not
    // appended to.
    EXPECT_EQ(ReadFile(dir / "game.log"), "o");
}

TEST_F(GameProcessTest, LinkAtTheLogsNameIsNotWrittenThrough) {
    morvane::test::WriteFile(dir / "elsewhere", "keep");
    // Opening game.log by name would follow this link and empty the other file. The start has to
    // put a new file in the link's place.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "game.log");
    setenv("CHILDPROBE_OUT", "2", 1);
    GameProcess p;
    std::string error;
    ASSERT_TRUE(Start(p, {}, error));
    WaitEnd(p);
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "keep");
    EXPECT_EQ(ReadFile(dir / "game.log"), "oo");
}

TEST_F(GameProcessTest, SecondStartIsRefusedWhileTheGameRuns) {
    // Long enough that the probe is still asleep when the second start is tried.
    setenv("CHILDPROBE_SLEEP_MS", "400", 1);
    GameProcess p;
    std::string error;
    ASSERT_TRUE(Start(p, {}, error));
    EXPECT_FALSE(Start(p, {}, error));
    EXPECT_EQ(error, "The game is already running.");
    WaitEnd(p);
    EXPECT_TRUE(Start(p, {}, error));
    WaitEnd(p);
}

TEST_F(GameProcessTest, ExitCodesAndSignals) {
    struct Case {
        const char* variable;
        const char* value;
        // Death by a signal is reported as 128 plus its number: 11 gives 139 and 9 gives 137.
        int code;
    } cases[] = {{"CHILDPROBE_EXIT", "3", 3},
                 {"CHILDPROBE_EXIT", "0", 0},
                 {"CHILDPROBE_SIGNAL", "11", 139},
                 {"CHILDPROBE_SIGNAL", "9", 137}};
    for (const Case& c : cases) {
        // Both go each round, or the exit code of an earlier case would still be set during the
        // signal cases.
        unsetenv("CHILDPROBE_EXIT");
        unsetenv("CHILDPROBE_SIGNAL");
        setenv(c.variable, c.value, 1);
        GameProcess p;
        std::string error;
        ASSERT_TRUE(Start(p, {}, error));
        WaitEnd(p);
        EXPECT_EQ(p.exit_code(), c.code) << c.variable << "=" << c.value;
    }
}

TEST_F(GameProcessTest, MissingProgramReportsTheErrorNumber) {
    GameProcess p;
    std::string error;
    EXPECT_FALSE(p.start(dir / "missing", {}, dir.path(), error, dir / "game.log"));
    // Error 2 is ENOENT. The failed launch is known by the time start() returns, so no wait is
    // needed.
    EXPECT_EQ(error, "The game could not be started (error 2).");
    EXPECT_FALSE(p.running());
    EXPECT_EQ(GameProcess::output_of(dir / "missing", {}), "");
}

TEST_F(GameProcessTest, OutputOfReadsAMebibyte) {
    // A mebibyte is more than a pipe holds by default, so the output must be read while the child
    // writes. Waiting for its end first would leave both sides stuck.
    setenv("CHILDPROBE_OUT", "1048576", 1);
    setenv("CHILDPROBE_ERR", "1", 1);  // standard error stays the launcher's
    EXPECT_EQ(GameProcess::output_of(CHILDPROBE, {}), std::string(1 << 20, 'o'));
}

TEST_F(GameProcessTest, AHangHitsTheLimitAndIsKilled) {
    setenv("CHILDPROBE_SLEEP_MS", "20000", 1);
    setenv("CHILDPROBE_OUT", "4", 1);
    const auto start = std::chrono::steady_clock::now();
    GameProcess::Output out = GameProcess::run_for_output(CHILDPROBE, {}, std::chrono::milliseconds(300));
    EXPECT_TRUE(out.started);
    EXPECT_TRUE(out.timed_out);
    // The four bytes written before the limit are kept although the child was killed.
    EXPECT_EQ(out.text, "oooo");
    // Far below the probe's 20 seconds, so the call cannot have waited for it to finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(GameProcessTest, OwnerMayGoWhileTheGameRuns) {
    setenv("CHILDPROBE_SLEEP_MS", "200", 1);
    {
        GameProcess p;
        std::string error;
        ASSERT_TRUE(Start(p, {}, error));
    }
    // The owner went at the end of the block while the probe slept. This wait lets the probe end
    // during the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

TEST_F(GameProcessTest, ChildHoldsOnlyItsStandardStreamsWhileToolsRun) {
    // The second thread keeps starting programs while the games start. A descriptor opened for one
    // of them and inherited by a game would show up beside 0, 1 and 2 in the record.
    std::atomic<bool> stop{false};
    std::thread tools([&] {
        while (!stop.load()) launcher::run_program("/bin/true", {}, nullptr);
    });
    for (int i = 0; i < 20; ++i) {
        GameProcess p;
        std::string error;
        ASSERT_TRUE(Start(p, {}, error));
        WaitEnd(p);
        auto record = ReadRecord(dir / "record");
        std::sort(record.fds.begin(), record.fds.end());
        EXPECT_EQ(record.fds, (std::vector<std::string>{"0", "1", "2"}));
    }
    // Has to come before the join, as the thread's loop ends on nothing else.
    stop = true;
    tools.join();
}

}  // namespace
