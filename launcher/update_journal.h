// The install's journal and its lock: what an install is about to change is
// written (and synced) into the staging folder before any file moves, so that
// a launcher killed part-way is rolled back by the next one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

// One planned change of the install root.
struct JournalFile {
    unsigned slot = 0;     // the backup's name in "old"
    bool existed = false;  // a file was there before (its backup is old/slot)
    std::string path;      // relative to the root
};

struct Journal {
    std::vector<std::string> folders;  // folders the install creates, outermost first
    std::vector<JournalFile> files;
    bool committed = false;
};

bool write_journal(const std::filesystem::path& staging, const Journal& journal, std::string& error);
bool read_journal(const std::filesystem::path& staging, Journal& journal);

// Puts every file of an uncommitted journal back. False, with `problem`
// naming the first file that could not be restored, when one could not.
bool roll_back(const std::filesystem::path& root, const std::filesystem::path& staging, const Journal& journal,
               std::string& problem);

// An exclusive lock on the install root's ".update.lock" (flock); released
// when the object goes. `held()` is false when another launcher holds it or
// the file cannot be made.
class InstallLock {
  public:
    explicit InstallLock(const std::filesystem::path& root);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Called by the constructor: finishes or rolls back what an earlier install
// left in root/".update", unless another launcher is installing.
void recover_staging(const std::filesystem::path& root);

// "%llu KB" below 1,000,000 bytes (rounded up), else "%.1f MB".
std::string size_text(uint64_t bytes);

// Test seam: called before each file operation of the install's placing,
// rollback and cleanup with the operation's name and path. Returning false
// makes that operation fail as if the system had refused it.
extern bool (*g_update_seam)(const char* operation, const std::filesystem::path& path);

}  // namespace launcher
