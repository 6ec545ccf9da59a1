// A python3 server a test starts on 127.0.0.1: the script prints the port the
// system gave it on its first line, and the server is killed when the object
// goes.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace morvane::test {

class PythonServer {
  public:
    PythonServer() = default;
    ~PythonServer() { stop(); }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // `arguments`: the script and what follows it on python3's command line.
    void start(const std::vector<std::string>& arguments) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<char*> argv{const_cast<char*>("python3")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(fds[1]);
        char line[32] = {};
        ssize_t got = 0, n;
        while (got < ssize_t(sizeof line) - 1 && (n = read(fds[0], line + got, 1)) == 1 && line[got] != '\n') ++got;
        close(fds[0]);
        port_ = std::atoi(line);
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace morvane::test
