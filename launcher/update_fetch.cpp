#include "launcher/update_fetch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "launcher/child.h"
#include "launcher/run_program.h"

namespace launcher {
namespace {

bool overridden() {
    return std::getenv("RECOMP_UPDATE_RELEASES") != nullptr;
}

// Options every curl run starts with: no ~/.curlrc, https only (file only
// under the override), redirects only to https, never an unverified peer.
std::vector<std::string> curl_base() {
    return {"--disable", "-fsSL", "--proto", overridden() ? "=https,file" : "=https", "--proto-redir", "=https"};
}

int open_null() {
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

}  // namespace

bool url_allowed(const std::string& url) {
    for (unsigned char c : url) {
        if (c < 0x21 || c == 0x7F || c == '"' || c == '\'') return false;
    }
    if (url.rfind("https://", 0) == 0) return true;
    return overridden() && url.rfind("file://", 0) == 0;
}

int fetch_text(const std::string& url, std::string& out, size_t limit) {
    out.clear();
    if (!url_allowed(url)) return 22;
    std::vector<std::string> args = curl_base();
    args.insert(args.end(), {"--connect-timeout", "15", "--max-time", "60", "--max-filesize", std::to_string(limit),
                             "-H", "Accept: application/vnd.github+json", "-A", "recomp-launcher", url});
    // curl knows the size beforehand only sometimes: the reader counts what arrives.
    return run_program_stdout(curl_program(), args, {}, out, limit);
}

void RunningCurl::stop() {
    std::lock_guard lock(mutex_);
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int fetch_file(const std::string& url, const std::filesystem::path& file, uint64_t size_limit, RunningCurl& curl) {
    if (!url_allowed(url)) return 22;
    std::vector<std::string> args = curl_base();
    args.insert(args.end(),
                {"--connect-timeout", "15", "--speed-limit", "1024", "--speed-time", "60", "--retry", "2",
                 "--max-filesize", std::to_string(size_limit), "-A", "recomp-launcher", "-o", file.string(), url});
    int null_fd = open_null();
    int error = 0;
    const pid_t child_pid = child::spawn(curl_program(), args, {}, {null_fd, null_fd, true}, error);
    child::close_fd(null_fd);
    if (child_pid < 0) return -1;
    {
        std::lock_guard lock(curl.mutex_);
        curl.pid_ = child_pid;
    }
    // Wait for the end without reaping, so the id cannot be reused while the
    // watcher may still signal it; then forget it and reap.
    siginfo_t info;
    while (::waitid(P_PID, id_t(child_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(curl.mutex_);
        curl.pid_ = 0;
    }
    return child::wait_for(child_pid);
}

std::string curl_problem(int code) {
    switch (code) {
        case 6:
        case 7: return "no connection to the internet (or to GitHub)";
        case 22: return "the file was not found on the server";
        case 28: return "the connection timed out";
        case -1: return "curl, which downloads the update, could not be started";
        default: return "the download failed (curl " + std::to_string(code) + ")";
    }
}

}  // namespace launcher
