/*
 * Keeps the plain-text record that lets an interrupted install be undone, and the lock that keeps
 * two launchers out of one root. An install takes the lock, writes the plan before it touches the
 * root, and writes it again with the committed mark once the files are placed. Rollback walks that
 * plan backwards and judges by what is on disk how far the install got, so it also fits a plan
 * that was only partly carried out. Recovery joins these steps: lock, read, roll back if
 * uncommitted, then clear the staging folder.
 */
#include "launcher/update_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/file_write.h"

namespace launcher {

bool (*g_update_seam)(const char* operation, const std::filesystem::path& path) = nullptr;

namespace {

constexpr const char* kHeader = "recomp-update-journal 1";

bool seam(const char* operation, const std::filesystem::path& path) {
    return g_update_seam == nullptr || g_update_seam(operation, path);
}

}  // namespace

// One line per item after the header: slot 12, an existing file, path bin/x gives "file 12 1
// bin/x". The path comes last, so it may hold spaces.
bool write_journal(const std::filesystem::path& staging, const Journal& journal, std::string& error) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& folder : journal.folders) text += "folder " + folder + "\n";
    for (const auto& f : journal.files) {
        text += "file " + std::to_string(f.slot) + " " + (f.existed ? "1 " : "0 ") + f.path + "\n";
    }
    if (journal.committed) text += "committed\n";
    if (!seam("journal", staging / "journal")) {
        error = "cannot write the journal";
        return false;
    }
    const recomp::WriteResult result = recomp::WriteWholeFile(staging / "journal", text, recomp::LinkRule::Replace);
    error = result.error;
    return result.ok;
}

// On false, `journal` may hold the entries read so far, so use it only after true.
bool read_journal(const std::filesystem::path& staging, Journal& journal) {
    journal = Journal{};
    std::ifstream in(staging / "journal", std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    while (std::getline(in, line)) {
        if (line == "committed") {
            journal.committed = true;
        } else if (line.rfind("folder ", 0) == 0) {
            journal.folders.push_back(line.substr(7));
        } else if (line.rfind("file ", 0) == 0) {
            JournalFile f;
            // In "file 12 1 bin/x" the search from 5 finds a = 7: the slot is "12", the flag is at
            // 8 and the path starts at 10.
            const size_t a = line.find(' ', 5);
            if (a == std::string::npos || a + 3 > line.size()) return false;
            f.slot = unsigned(std::strtoul(line.substr(5, a - 5).c_str(), nullptr, 10));
            f.existed = line[a + 1] == '1';
            f.path = line.substr(a + 3);
            journal.files.push_back(std::move(f));
        } else {
            return false;
        }
    }
    return true;
}

bool roll_back(const std::filesystem::path& root, const std::filesystem::path& staging, const Journal& journal,
               std::string& problem) {
    bool whole = true;
    std::error_code ec;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        const auto target = root / it->path;
        const auto backup = staging / "old" / std::to_string(it->slot);
        if (it->existed) {
            // No backup yet means the target was never touched.
            if (!std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) continue;
            // If the install stopped between link and rename, both names are the same file; rename
            // then succeeds and changes nothing.
            if (!seam("restore", target) || ::rename(backup.c_str(), target.c_str()) != 0) {
                // Keeps the first failure's name but goes on, so one stuck file doesn't hold up
                // the others.
                if (whole) problem = it->path;
                whole = false;
            }
        } else if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            if (!seam("remove", target) || ::unlink(target.c_str()) != 0) {
                if (whole) problem = it->path;
                whole = false;
            }
        }
    }
    // Inner folders go before outer ones, and after the files, since rmdir refuses a folder with
    // anything in it.
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        ::rmdir((root / *it).c_str());  // only when empty
    }
    return whole;
}

InstallLock::InstallLock(const std::filesystem::path& root) {
    // O_CLOEXEC keeps the lock from living on in a started program such as tar.
    fd_ = ::open((root / ".update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return;
    int r;
    do r = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstallLock::~InstallLock() {
    // Closing releases the lock; the file stays, because deleting it could let two launchers lock
    // different files under one name.
    if (fd_ >= 0) ::close(fd_);
}

void recover_staging(const std::filesystem::path& root) {
    const auto staging = root / ".update";
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(staging, ec))) return;
    InstallLock lock(root);
    if (!lock.held()) return;  // another launcher is installing: leave its folder alone
    Journal journal;
    if (read_journal(staging, journal) && !journal.committed) {
        std::string problem;
        // A restore that fails keeps the staging folder and its old copies for the next try.
        if (!roll_back(root, staging, journal, problem)) return;
    }
    // After a commit this drops just the old copies; the new files stay.
    std::filesystem::remove_all(staging, ec);
}

}  // namespace launcher
