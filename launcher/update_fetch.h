// How the updater runs the system's curl and tar: argument vectors only, no
// shell, no PATH lookup, TLS verified, and every answer bounded.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

// True when `url` may be handed to curl: no byte below 0x21, no 0x7F, no
// quotation mark or apostrophe, and https (or, only while
// RECOMP_UPDATE_RELEASES is set, file://).
bool url_allowed(const std::string& url);

// Fetches `url` into `out` (standard output only); a text longer than `limit`
// bytes stops curl and counts as curl's code 63 (too large). Returns curl's
// exit code, 22 for a refused address, -1 when curl cannot start.
int fetch_text(const std::string& url, std::string& out, size_t limit);

// Downloads `url` into `file`. `pid` holds curl's process id while it runs,
// so that the progress watcher can stop a download that grows too large.
int fetch_file(const std::string& url, const std::filesystem::path& file, uint64_t size_limit, std::atomic<pid_t>& pid);

// The sentence fragment for a curl exit code.
std::string curl_problem(int code);

}  // namespace launcher
