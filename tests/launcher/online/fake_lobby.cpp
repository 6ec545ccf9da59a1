/*
 * Runs the Python lobby script for a test and talks to it in two ways: control() posts JSON to it
 * with curl, and log() reads the file whose path the script gets at its start.
 */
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
    // Creates the file, or empties an old one, before the script runs, so log() has something to
    // open from the start.
    std::ofstream(log_).flush();
    server_.start({FAKE_LOBBY_SCRIPT, log_.string()});
}

bool FakeLobby::control(const std::string& json) const {
    std::string out;
    // The JSON travels on standard input (@-). With -f an HTTP error status becomes a non-zero
    // exit code, so a refused request returns false.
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
