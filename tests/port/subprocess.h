// Runs the game program as a child process for table tests: its exit code,
// standard output and standard error, in a folder of its own with a private
// temporary folder (TMPDIR), so that what it leaves behind can be listed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::test {

struct Run {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A scratch folder with "work" (the child's current folder) and "tmp" (its TMPDIR).
struct Scratch {
    std::filesystem::path root;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvessa1-test-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(work());
        std::filesystem::create_directories(tmp());
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path work() const { return root / "work"; }
    std::filesystem::path tmp() const { return root / "tmp"; }
    // Names of everything under a folder, relative to it, sorted.
    static std::vector<std::string> List(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(std::filesystem::relative(it->path(), folder).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Runs `program` with `args` in scratch.work(), TMPDIR = scratch.tmp() and the
// extra environment variables given.
inline Run RunProgram(const std::string& program, const std::vector<std::string>& args, const Scratch& scratch,
                      const std::map<std::string, std::string>& env = {}) {
    const std::filesystem::path outPath = scratch.root / "stdout.txt";
    const std::filesystem::path errPath = scratch.root / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        if (::chdir(scratch.work().c_str()) != 0) ::_exit(127);
        ::setenv("TMPDIR", scratch.tmp().c_str(), 1);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    Run run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

}  // namespace morvane::test
