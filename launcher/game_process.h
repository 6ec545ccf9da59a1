// One started game program, watched by a thread of its own.
//
// The running flag and the exit code live in a record that the owner and the
// watcher share; the last one to let go frees it, so the owner (and the App)
// may go while the game still runs.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class GameProcess {
  public:
    GameProcess();
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts `program` in `folder` with standard output and error in `log`
    // (replaced; when it cannot be made the game starts unlogged). False with
    // `error` set when the game is already running or cannot be started.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder, std::string& error, const std::filesystem::path& log);

    bool running() const { return record_->running.load(); }
    int exit_code() const { return record_->exit_code.load(); }

    // What a run of `program` writes to standard output; "" when it cannot be
    // started. A run longer than `limit` is killed.
    struct Output {
        std::string text;
        bool started = false;
        bool timed_out = false;
    };
    static Output run_for_output(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit);
    static std::string output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    static constexpr std::chrono::milliseconds kOutputLimit{10000};

  private:
    struct Record {
        std::atomic<bool> running{false};
        std::atomic<int> exit_code{0};
    };
    std::shared_ptr<Record> record_;
    std::thread watcher_;
};
