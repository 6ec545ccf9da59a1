/*
 * Starts games and watches them, and runs programs whose output is wanted. A started game gets a
 * thread that waits for its end, puts the exit code and then the cleared running flag into the
 * shared record, and wakes the launcher's loop. start() can be used again once that flag is clear.
 * run_for_output() blocks its caller and uses no object's state, so it can run beside a game.
 */
#include "launcher/game_process.h"

#include <fcntl.h>
#include <unistd.h>

#include "launcher/child.h"
#include "launcher/wake.h"

GameProcess::GameProcess() : record_(std::make_shared<Record>()) {}

GameProcess::~GameProcess() {
    // A watcher whose game still runs goes on with its own share of the record.
    if (watcher_.joinable()) watcher_.detach();
}

bool GameProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& folder, std::string& error, const std::filesystem::path& log) {
    if (record_->running.load()) {
        error = "The game is already running.";
        return false;
    }
    // The flag is already clear, so the old watcher is about to end. Assigning to a std::thread
    // that is still joinable would terminate the launcher.
    if (watcher_.joinable()) watcher_.join();

    // A new log each start: the old name goes first, so that a link left at
    // it is never written through.
    unlink(log.c_str());
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    launcher::child::Streams streams;
    streams.out = log_fd;
    streams.err = log_fd;
    int err = 0;
    pid_t pid = launcher::child::spawn(program, arguments, folder, streams, err);
    launcher::child::close_fd(log_fd);
    if (pid < 0) {
        error = "The game could not be started (error " + std::to_string(err) + ").";
        return false;
    }
    record_->running.store(true);
    watcher_ = std::thread([record = record_, pid] {
        int code = launcher::child::wait_for(pid);
        // The code goes in before the flag clears, so whoever sees running() false reads this
        // run's code. A failed wait counts as 0.
        record->exit_code.exchange(code < 0 ? 0 : code);
        record->running.exchange(false);
        wake();
    });
    return true;
}

GameProcess::Output GameProcess::run_for_output(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds limit) {
    Output result;
    int fds[2];
    if (!launcher::child::make_pipe(fds)) return result;
    int read_end = fds[0], write_end = fds[1];
    launcher::child::Streams streams;
    streams.out = write_end;
    int err = 0;
    pid_t pid = launcher::child::spawn(program, arguments, {}, streams, err);
    // While the launcher held its own write end, the reader would not see the output end when the
    // program exits.
    launcher::child::close_fd(write_end);
    if (pid < 0) {
        launcher::child::close_fd(read_end);
        return result;
    }
    result.started = true;
    launcher::child::read_and_wait(pid, read_end, result.text, 4096, limit, result.timed_out);
    launcher::child::close_fd(read_end);
    return result;
}

std::string GameProcess::output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return run_for_output(program, arguments, kOutputLimit).text;
}
