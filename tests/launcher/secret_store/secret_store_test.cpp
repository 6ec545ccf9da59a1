/*
 * Exercises launcher::FileSecretStore on a scratch folder, looking at the real permission bits and
 * directory entries as well as the returned text. The store keeps its file in a "private"
 * subfolder, so the tests prepare that folder in different states before calling store and load. A
 * failed load shows as an empty string, a failed store as false.
 */
#include "launcher/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; the removal below
        // clears what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("secret-store-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static unsigned mode(const fs::path& p) {
        struct stat st;
        // lstat looks at a link itself, not its target. 0xFFFF has bits outside the 07777 mask, so
        // a failed call cannot match real rights.
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }
    fs::path dir_;
};

TEST_F(SecretStoreTest, StoredPrivatelyAndReadBack) {
    launcher::FileSecretStore store(dir_);
    EXPECT_EQ(store.load(), "");
    ASSERT_TRUE(store.store("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(store.load(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(mode(dir_ / "private"), 0700u);
    EXPECT_EQ(mode(store.file()), 0600u);
    ASSERT_TRUE(store.store("second"));
    EXPECT_EQ(store.load(), "second");
    EXPECT_EQ(mode(store.file()), 0600u);
    // Nothing but the secret is left in the folder (no temporary files).
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "private")) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SecretStoreTest, LooseRightsAreTightenedAndLinksRefused) {
    fs::create_directories(dir_ / "private");
    ::chmod((dir_ / "private").c_str(), 0755);
    std::ofstream(dir_ / "private" / "room-secret") << "old";
    ::chmod((dir_ / "private" / "room-secret").c_str(), 0644);
    launcher::FileSecretStore store(dir_);
    EXPECT_EQ(store.load(), "");  // others could read it: not trusted
    ASSERT_TRUE(store.store("new"));
    EXPECT_EQ(mode(dir_ / "private"), 0700u);
    EXPECT_EQ(mode(store.file()), 0600u);
    EXPECT_EQ(store.load(), "new");

    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    fs::remove(store.file());
    // The link dangles on purpose: a store that followed it would create "elsewhere", which the
    // check after the refused store would find.
    fs::create_symlink(dir_ / "elsewhere", store.file());
    EXPECT_FALSE(store.store("x"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    EXPECT_EQ(store.load(), "");

    const fs::path linked = dir_ / "linked";
    fs::create_directories(linked);
    // Here the folder itself is the link, so the file name alone would look ordinary; the target
    // must stay empty.
    fs::create_directory_symlink(other, linked / "private");
    launcher::FileSecretStore through_link(linked);
    EXPECT_FALSE(through_link.store("x"));
    EXPECT_TRUE(fs::is_empty(other));
}

}  // namespace
