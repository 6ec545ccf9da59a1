// The whole-file writer: the cases the settings tests do not already cover
// (a link replaced rather than followed, the error sentence, a writer dropped
// before its commit, a write failure reported by Commit, the temporaries of
// killed writers).
#include "common/file_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/temp_dir.h"

namespace {

using morvane::test::Entries;
using morvane::test::FileSizeLimit;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

TEST(WholeFile, ReplaceRulePutsAPlainFileWhereTheLinkWas) {
    TempDir dir;
    WriteFile(dir / "elsewhere", "theirs");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "backup.bin");
    auto result = recomp::WriteWholeFile(dir / "backup.bin", std::string_view("ours"), recomp::LinkRule::Replace);
    ASSERT_TRUE(result) << result.error;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "backup.bin"));
    EXPECT_EQ(ReadFile(dir / "backup.bin"), "ours");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "theirs");
}

TEST(WholeFile, FailureSaysWhichFileAndWhy) {
    TempDir dir;
    WriteFile(dir / "blocker", "keep");
    auto result = recomp::WriteWholeFile(dir / "blocker" / "x.png", std::string_view("data"));
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "cannot write " + (dir / "blocker" / "x.png").string() + ": Not a directory");
    EXPECT_EQ(ReadFile(dir / "blocker"), "keep");
}

TEST(WholeFile, AWriterDroppedBeforeItsCommitLeavesNothing) {
    TempDir dir;
    WriteFile(dir / "disc.bin", "old");
    {
        recomp::WholeFile file;
        ASSERT_TRUE(file.Begin(dir / "disc.bin"));
        ASSERT_TRUE(file.Write(std::string_view("half of the new")));
        EXPECT_EQ(file.Written(), 15u);
    }
    EXPECT_EQ(ReadFile(dir / "disc.bin"), "old");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"disc.bin"}));
}

// The file size limit makes writes fail the way a full disk does, for root too.
TEST(WholeFile, AFailedWriteIsReportedAtCommitAndTheOldFileStays) {
    TempDir dir;
    WriteFile(dir / "state1.bin", "old state");
    bool begun, wrote;
    recomp::WriteResult result;
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        recomp::WholeFile file;
        begun = file.Begin(dir / "state1.bin");
        wrote = file.Write(std::string(64, 's'));
        result = file.Commit();
    }

    EXPECT_TRUE(begun);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("File too large"), std::string::npos) << result.error;
    EXPECT_EQ(ReadFile(dir / "state1.bin"), "old state");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"state1.bin"}));
}

// The id of a process that has ended: a child that exits at once.
long DeadProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A save killed between its temporary file and the rename leaves the
// temporary behind; the next save of the same file removes those whose
// process is gone, and nothing else.
TEST(WholeFile, TheNextWriteRemovesStaleTemporariesOfItsFile) {
    TempDir dir;
    const std::string dead = std::to_string(DeadProcess());
    const std::string alive = std::to_string(getpid());
    const std::vector<std::string> stale = {"settings.ini.tmp" + dead + "-0", "settings.ini.tmp" + dead + "-17"};
    std::vector<std::string> kept = {
        "settings.ini.tmp" + alive + "-3",     // a live process (this one) may still be writing it
        "launcher.ini.tmp" + dead + "-0",      // another file's
        "settings.ini.tmp" + dead + "-0.bak",  // not our pattern
        "settings.ini.tmp" + dead,
        "settings.ini.tmpx-1",
        "settings.ini.tmp-1",
        "settings.ini",
    };
    for (const std::string& name : stale) WriteFile(dir / name, "half");
    for (const std::string& name : kept) WriteFile(dir / name, "other");
    std::filesystem::create_directories(dir / ("settings.ini.tmp" + dead + "-5"));  // not a file: left alone
    kept.push_back("settings.ini.tmp" + dead + "-5");

    auto result = recomp::WriteWholeFile(dir / "settings.ini", std::string_view("[a]\n"));
    ASSERT_TRUE(result) << result.error;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(dir.path()), kept);
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[a]\n");
}

}  // namespace
