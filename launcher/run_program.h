// The system's tools (curl and the like) run as child programs, synchronously.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

// Runs `program` (an absolute path; never looked up on PATH) with `arguments`
// to its end, standard input empty. Returns its exit code (128 plus the signal
// number when a signal ended it), or -1 when the pipe or the process cannot be
// made. When `output` is given it receives everything the program wrote to
// standard output and standard error, in the order written; it is left
// unchanged when the program could not be started. Keeps no state: any thread
// may call it at any time.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* output);

// Like run_program, but `input` is the program's whole standard input (kept in
// memory, never in a file or the argument list), standard error is dropped and
// only standard output is captured into `output`. An output longer than
// `limit` bytes kills the program: `output` is emptied and the result is
// kOutputTooLarge. -1 when the program cannot be started.
inline constexpr int kOutputTooLarge = 63;
int run_program_stdout(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::string& input, std::string& output, size_t limit);

// The system's curl: always "/usr/bin/curl", whatever PATH says.
std::filesystem::path curl_program();

// The command line a Windows program parses back into exactly `program` and
// `arguments` (UTF-8 in, UTF-16 out): every element in double quotes, a run of
// n backslashes before a quote or the closing quote doubled (plus one to
// escape a quote), elements joined by one blank.
std::u16string command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace launcher
