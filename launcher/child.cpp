/*
 * Starts programs with posix_spawn, collects what they print through a pipe and turns the way they
 * ended into one number. To capture output, a caller makes a pipe, passes its write end to spawn,
 * closes its own copy of that end and then reads. The close has to come before the reading: while
 * the launcher still holds a write end, the pipe gives no end of file. A process id from spawn
 * must be waited for once, or the ended child stays behind as a zombie.
 */
#include "launcher/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace launcher::child {

namespace {

// posix_spawn's own objects, released whatever happens.
struct Actions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // True once both objects exist; the destructor relies on it.
    bool ok = false;
    Actions() {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attributes) != 0) {
            // The destructor skips an object that is not ok, so the half that was made is released
            // here.
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ok = true;
    }
    ~Actions() {
        if (!ok) return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& folder, const Streams& streams, int& error) {
    Actions a;
    if (!a.ok) {
        error = ENOMEM;
        return -1;
    }
    // Holds the first failure: each later step runs only while it is 0. These functions return the
    // error number instead of setting errno.
    int rc = 0;
    if (streams.in >= 0) {
        rc = posix_spawn_file_actions_adddup2(&a.actions, streams.in, 0);
    } else if (streams.null_input) {
        rc = posix_spawn_file_actions_addopen(&a.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // dup2 clears close-on-exec on the copy; the same descriptor for both
    // streams is allowed.
    if (rc == 0 && streams.out >= 0) rc = posix_spawn_file_actions_adddup2(&a.actions, streams.out, 1);
    if (rc == 0 && streams.err >= 0) rc = posix_spawn_file_actions_adddup2(&a.actions, streams.err, 2);
    // Descriptors other libraries opened without close-on-exec stay out too.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&a.actions, 3);
    if (rc == 0 && !folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&a.actions, folder.c_str());
    // The child starts with no blocked signals and every handler at its default
    // (an ignored SIGPIPE would otherwise carry over).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&a.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&a.attributes, &all);
    // Without these two flags posix_spawn ignores both signal sets.
    if (rc == 0) rc = posix_spawnattr_setflags(&a.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) {
        error = rc;
        return -1;
    }

    std::vector<char*> argv;
    std::string path = program.string();
    argv.push_back(path.data());
    // argv needs writable pointers, which the const arguments can't give. The copies must not grow
    // or go away before posix_spawn returns, since argv points into them.
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawn(&pid, path.c_str(), &a.actions, &a.attributes, argv.data(), environ);
    if (rc != 0) {
        error = rc;
        return -1;
    }
    return pid;
}

bool make_pipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

void close_fd(int& fd) {
    if (fd < 0) return;
    // Lets a caller close descriptors after a failed call and still report that call's error.
    int saved = errno;
    close(fd);  // never retried: the descriptor is gone whatever close says
    errno = saved;
    fd = -1;
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return exit_code(status);
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

void read_all(int fd, std::string& text, size_t block) {
    std::string buffer(block, '\0');
    for (;;) {
        // The block must be larger than 0: a read of no bytes returns 0, which counts as end of
        // file here.
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

int read_and_wait(pid_t pid, int fd, std::string& text, size_t block, std::chrono::milliseconds limit,
                  bool& timed_out) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers both phases: with a limit of 2000 ms and output that closes after 1500,
    // the child has 500 ms left to end.
    const Clock::time_point deadline = Clock::now() + limit;
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Held at 0 because poll takes a negative timeout as no limit.
        return left < 0 ? 0 : int(left);
    };
    timed_out = false;
    std::string buffer(block, '\0');
    bool open = true;
    while (open) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left_ms());
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) {
            timed_out = true;
            break;
        }
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            open = false;
        }
    }
    // Output closed (or the time is up): the child has until the deadline to end.
    int status = 0;
    while (!timed_out) {
        // waitpid has no timeout of its own, so it is asked without blocking, with a short sleep
        // between tries.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return exit_code(status);
        if (r < 0 && errno != EINTR) return -1;
        if (left_ms() == 0) {
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child hasn't been reaped yet, so the id still belongs to it. SIGKILL can't be caught,
    // and the wait that follows removes the zombie.
    kill(pid, SIGKILL);
    wait_for(pid);
    return -1;
}

}  // namespace launcher::child
