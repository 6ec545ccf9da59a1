#include "common/file_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace recomp {
namespace {

// The file a save replaces under `rule`: with Follow a symbolic link is
// resolved, so that the link stays and its target gets the new bytes.
std::filesystem::path ResolveTarget(const std::filesystem::path& p, LinkRule rule) {
    if (rule == LinkRule::Replace) return p;
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
    std::filesystem::path resolved = std::filesystem::canonical(p, ec);
    return ec ? p : resolved;
}

// The process id of a temporary name of ours, "<file>.tmp<PID>-<N>", or 0.
long TemporaryOwner(std::string_view name, std::string_view file) {
    if (!name.starts_with(file) || !name.substr(file.size()).starts_with(".tmp")) return 0;
    std::string_view rest = name.substr(file.size() + 4);
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) return 0;
    long pid = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dash) pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the temporary files that a save of `target` killed before its rename
// left behind: plain files of our own name pattern whose process is gone.
// Temporaries of a live process (this one included) are never touched.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
    const std::string file = target.filename().string();
    std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        long pid = TemporaryOwner(entry.filename().string(), file);
        // EPERM: the process lives under another user; only ESRCH means gone.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(entry.c_str());
    }
}

std::atomic<BeforeRename> g_beforeRename{nullptr};

}  // namespace

void SetBeforeRenameForTest(BeforeRename hook) {
    g_beforeRename.store(hook);
}

WholeFile::~WholeFile() {
    Discard();
}

bool WholeFile::Fail(std::string_view what, int err) {
    if (!failed_) {
        failed_ = true;
        error_ = std::string(what) + " " + target_.string() + ": " + std::strerror(err);
    }
    return false;
}

bool WholeFile::Begin(const std::filesystem::path& path, LinkRule rule) {
    Discard();
    failed_ = false;
    written_ = 0;
    error_.clear();
    target_ = ResolveTarget(path, rule);
    if (target_.filename().empty()) return Fail("cannot write", EISDIR);
    std::error_code ec;
    if (target_.has_parent_path()) std::filesystem::create_directories(target_.parent_path(), ec);
    RemoveStaleTemporaries(target_);

    // A name no other writer (process or thread) uses at the same moment;
    // O_EXCL makes sure nothing already there is opened or followed.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = target_;
        temp_ += ".tmp" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter.fetch_add(1));
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    int err = errno;
    temp_.clear();
    return Fail("cannot write", err);
}

bool WholeFile::Write(const void* data, size_t size) {
    if (failed_) return false;
    if (fd_ < 0) return Fail("cannot write", EBADF);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot write", errno);
        }
        p += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    return true;
}

WriteResult WholeFile::Commit() {
    WriteResult result;
    if (!failed_ && fd_ < 0) Fail("cannot write", EBADF);
    // Pushes the bytes to the disk before the file replaces the old one, so a
    // crash right after the rename cannot leave an empty file behind.
    if (!failed_ && ::fsync(fd_) != 0) Fail("cannot write", errno);
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && !failed_) Fail("cannot write", errno);
        fd_ = -1;
    }
    if (!failed_) {
        // The new file keeps the access rights the player gave the old one.
        struct stat old;
        if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(temp_.c_str(), old.st_mode & 07777);
        const BeforeRename hook = g_beforeRename.load();
        if (hook && !hook(temp_, target_)) {
            Fail("stopped before replacing", EINTR);
        } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            Fail("cannot replace", errno);
        } else {
            temp_.clear();
        }
    }
    Discard();
    result.ok = !failed_;
    result.error = error_;
    return result;
}

void WholeFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

WriteResult WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, LinkRule rule) {
    WholeFile file;
    if (!file.Begin(path, rule)) return {false, file.Error()};
    file.Write(bytes.data(), bytes.size());
    return file.Commit();
}

WriteResult WriteWholeFile(const std::filesystem::path& path, std::string_view text, LinkRule rule) {
    return WriteWholeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), rule);
}

}  // namespace recomp
