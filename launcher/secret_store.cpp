#include "launcher/secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_write.h"

namespace launcher {

namespace {

// A folder or file of the player's own that is no link.
bool owned(const std::filesystem::path& path, bool folder) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (st.st_uid != ::getuid()) return false;
    return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path player_folder)
    : folder_(std::move(player_folder) / "private"), file_(folder_ / "room-secret") {}

std::string FileSecretStore::load() {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    std::string text;
    // A file others can read is no secret any more: treated as none stored.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, size_t(n));
            if (text.size() > 4096) {
                text.clear();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

bool FileSecretStore::store(const std::string& secret) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ec;
        std::filesystem::create_directories(folder_.parent_path(), ec);
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (!owned(folder_, true) || ::chmod(folder_.c_str(), 0700) != 0) return false;
    // The file exists with its final rights before the writer replaces it, so
    // the replacement keeps 0600.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    if (!owned(file_, false) || ::chmod(file_.c_str(), 0600) != 0) return false;
    return recomp::WriteWholeFile(file_, secret, recomp::LinkRule::Replace).ok;
}

}  // namespace launcher
