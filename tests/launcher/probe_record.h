// Reading what tests/childprobe recorded about its run.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"

namespace launcher_test {

// Parses records of the form "kind length:bytes" plus one separator byte into lists, and offers a
// polling wait. The length prefix lets a value hold spaces, colons or newlines.
struct ProbeRecord {
    std::vector<std::string> args;  // argv[0] first
    std::string cwd;
    std::vector<std::string> env;
    std::vector<std::string> fds;
};

inline ProbeRecord ReadRecord(const std::filesystem::path& path) {
    ProbeRecord r;
    const std::string text = morvane::test::ReadFile(path);
    size_t pos = 0;
    while (pos < text.size()) {
        // With no blank left, the colon search starts at npos and fails too, so the loop ends and
        // keeps what was read.
        size_t blank = text.find(' ', pos), colon = text.find(':', blank);
        if (blank == std::string::npos || colon == std::string::npos) break;
        const std::string kind = text.substr(pos, blank - pos);
        const size_t length = std::stoul(text.substr(blank + 1, colon - blank - 1));
        std::string bytes = text.substr(colon + 1, length);
        // Skips the value and its separator: in "arg 3:abc" the colon is at 5, so the next entry
        // starts at 10.
        pos = colon + 1 + length + 1;
        if (kind == "arg") r.args.push_back(bytes);
        if (kind == "cwd") r.cwd = bytes;
        if (kind == "env") r.env.push_back(bytes);
        if (kind == "fd") r.fds.push_back(bytes);
    }
    return r;
}

// Waits (at most ten seconds) until `done` holds.
template <typename F>
bool WaitUntil(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace launcher_test
