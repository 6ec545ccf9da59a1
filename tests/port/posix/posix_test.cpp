// The POSIX layer: process id, temporary folder, private folders, program folder.
#include "port/posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(Posix, ProcessIdIsDecimal) {
    EXPECT_EQ(port::ProcessIdText(), std::to_string(::getpid()));
}

TEST(Posix, TemporaryFolderFollowsTmpdir) {
    const char* old = std::getenv("TMPDIR");
    // The text is copied because the setenv below may invalidate the pointer from getenv; after
    // that, old only tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(port::TemporaryFolder(), "/some/where");
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR counts as unset and gives /tmp, not an empty path.
    EXPECT_EQ(port::TemporaryFolder(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(port::TemporaryFolder(), "/tmp");
    // If TMPDIR was unset at the start, the unsetenv above has already restored that.
    // temp_directory_path in the next test reads the same variable.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Posix, PrivateFoldersAreNewAndOwnerOnly) {
    std::string error;
    const std::string parent = fs::temp_directory_path().string();
    const std::string a = port::MakePrivateFolder(parent, "posix-test-", error);
    const std::string b = port::MakePrivateFolder(parent, "posix-test-", error);
    ASSERT_FALSE(a.empty()) << error;
    ASSERT_FALSE(b.empty()) << error;
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), fs::path(parent));
    struct stat st {};
    // lstat does not follow a symbolic link, so S_ISDIR below holds only for a real directory.
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(a);
    fs::remove(b);

    EXPECT_EQ(port::MakePrivateFolder("/nonexistent/folder", "x-", error), "");
    // Failure is an empty result plus an error text that names the parent folder.
    EXPECT_NE(error.find("/nonexistent/folder"), std::string::npos);
}

TEST(Posix, ProgramFolderHoldsThisTest) {
    const fs::path folder = port::ProgramFolder();
    EXPECT_TRUE(fs::exists(folder / "port_posix_test"));
}

}  // namespace
