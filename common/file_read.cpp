/*
 * Turns a path into an open stream or a filled byte vector, accepting regular files only.
 * ReadRegularFile gets its stream from OpenRegularFile, copies it chunk by chunk and closes it; a
 * direct caller of OpenRegularFile owns the stream and must close it. Both signal failure by their
 * return value and put the reason in `why`.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace recomp {

std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& why) {
    why.clear();
#ifdef _WIN32
    struct _stat64 st;
    if (_wstat64(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
        return nullptr;
    }
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) why = std::strerror(errno);
    return file;
#else
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // cleared again once the file is known to be regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    // Asking the descriptor instead of the path makes the answer apply to the very file that was
    // opened.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        // The reason is taken before close, which may change errno. A failed fdopen leaves the
        // descriptor open.
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
#endif
}

bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& why, uint64_t limit) {
    bytes.clear();
    std::FILE* file = OpenRegularFile(path, why);
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // With a limit of 100000 and a longer file, the first 65536 bytes fit and a second full
        // chunk would make 131072, so reading stops. Exactly `limit` bytes pass.
        if (bytes.size() + got > limit) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool failed = std::ferror(file);
    // Saved before fclose, which may overwrite errno.
    int err = errno;
    std::fclose(file);
    if (tooLarge) {
        why = "larger than " + std::to_string(limit) + " bytes";
    } else if (failed) {
        why = std::strerror(err);
    } else {
        return true;
    }
    // A failed read hands back no partial content.
    bytes.clear();
    return false;
}

}  // namespace recomp
