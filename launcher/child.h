// Starting and waiting for child programs on POSIX systems.
//
// A child gets exactly the argument vector given (no shell, no joined text)
// and the launcher's environment. Every descriptor the launcher opens for a
// child is close-on-exec, and the child closes everything above 2 before it
// runs, so no child ever holds another child's pipe or log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::child {

// Where the child's standard streams go. -1 for out/err: the launcher's own.
struct Streams {
    int out = -1;
    int err = -1;
    bool null_input = false;  // standard input from /dev/null instead of the launcher's
    int in = -1;              // when set: standard input from this descriptor (wins over null_input)
};

// Starts `program` (never looked up on PATH) with argv[0] = the program path.
// `folder` empty: the launcher's working folder. Returns the process id, or
// -1 with `error` set to the errno of the failure.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& folder, const Streams& streams, int& error);

// A pipe whose two ends are close-on-exec. False when it cannot be made.
bool make_pipe(int fds[2]);

// Closes a descriptor, keeping errno; sets it to -1.
void close_fd(int& fd);

// The exit code of a wait status: the program's own code, or 128 plus the
// number of the signal that ended it.
int exit_code(int status);

// Waits for the child to end (interruptions retried); its exit code, or -1
// when it cannot be waited for.
int wait_for(pid_t pid);

// Appends everything readable from `fd` until end of file or an error, in
// blocks of `block` bytes.
void read_all(int fd, std::string& text, size_t block);

// Like read_all, then waits for the child; both within `limit`. When the limit
// passes first, the child is killed and reaped and `timed_out` is set.
int read_and_wait(pid_t pid, int fd, std::string& text, size_t block, std::chrono::milliseconds limit, bool& timed_out);

}  // namespace launcher::child
