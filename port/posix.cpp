/*
 * Answers small questions about the process and its folders through POSIX calls, the environment
 * and the file system; the functions share no state, and a failure comes back as a fallback value
 * or an error text.
 */
#include "port/posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace port {

std::string ProcessIdText() {
    return std::to_string(static_cast<long long>(::getpid()));
}

std::string TemporaryFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? std::string(t) : std::string("/tmp");
}

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string& error) {
    std::string pattern = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the folder with mode 0700 and fails rather than reuse a name.
    if (!::mkdtemp(buffer.data())) {
        error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
        return {};
    }
    return std::string(buffer.data());
}

std::string ProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running executable.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return ".";
    return exe.parent_path().string();
}

}  // namespace port
