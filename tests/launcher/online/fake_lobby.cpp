#include "launcher/online/fake_lobby.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "launcher/run_program.h"

namespace morvane::test {

FakeLobby::FakeLobby(const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    log_ = work / "lobby.log";
    std::ofstream(log_).flush();
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const std::string log = log_.string();
        execl("/usr/bin/python3", "python3", FAKE_LOBBY_SCRIPT, log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char line[32] = {};
    ssize_t got = 0, n;
    while (got < ssize_t(sizeof line) - 1 && (n = read(fds[0], line + got, 1)) == 1 && line[got] != '\n') ++got;
    close(fds[0]);
    port_ = std::atoi(line);
}

FakeLobby::~FakeLobby() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool FakeLobby::control(const std::string& json) const {
    std::string out;
    return launcher::run_program_stdout("/usr/bin/curl",
                                        {"--disable", "-sS", "--noproxy", "127.0.0.1", "-f", "--max-time", "5",
                                         "--data-binary", "@-", url("/control")},
                                        json, out, 4096) == 0;
}

std::string FakeLobby::log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace morvane::test
