// The regular-file opener: what it opens, what it refuses without waiting,
// and the reason it gives.
#include "common/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "common/temp_dir.h"

namespace {

using morvane::test::TempDir;
using morvane::test::WriteFile;

// Each row is opened once and must give exactly its reason, or none at all when it opens. The link
// leads to a regular file and is followed; the FIFO would hang the test if the opener waited.
TEST(RegularFile, OpensRegularFilesAndRefusesTheRest) {
    TempDir dir;
    WriteFile(dir / "plain", "abc");
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening it plainly would wait for a writer
    std::filesystem::create_directories(dir / "folder");
    struct Row {
        std::filesystem::path path;
        const char* why;  // empty: opened
    } rows[] = {
        {dir / "plain", ""},
        {dir / "link", ""},
        {dir / "fifo", "not a regular file"},
        {dir / "folder", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir / "missing", "No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        // Starts filled in, so a successful open has to clear it to match the empty reason.
        std::string why = "stale";
        std::FILE* file = recomp::OpenRegularFile(row.path, why);
        EXPECT_EQ(why, row.why);
        EXPECT_EQ(file != nullptr, std::string(row.why).empty());
        if (!file) continue;
        char text[8] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text, file), 3u);  // blocking reads again
        EXPECT_STREQ(text, "abc");
        std::fclose(file);
    }
}

// The limit is inclusive: seven bytes pass a limit of 7 and fail a limit of 6.
TEST(RegularFile, ReadsWholeFilesUpToALimit) {
    TempDir dir;
    WriteFile(dir / "seven", "1234567");
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(recomp::ReadRegularFile(dir / "seven", bytes, why, 7)) << why;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1234567");
    // The vector still holds the seven bytes of the first read, so the check for emptiness below
    // shows that a refused read clears it.
    EXPECT_FALSE(recomp::ReadRegularFile(dir / "seven", bytes, why, 6));
    EXPECT_EQ(why, "larger than 6 bytes");
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(recomp::ReadRegularFile(dir.path(), bytes, why));
    EXPECT_EQ(why, "not a regular file");
}

}  // namespace
