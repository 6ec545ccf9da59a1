// How the updater runs the system's curl and tar: argument vectors only, no
// shell, no PATH lookup, TLS verified, and every answer bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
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

// A download's curl, which another thread may stop while it runs.
class RunningCurl {
  public:
    // Kills curl when it still runs; harmless before it starts or after it ended.
    void stop();

  private:
    friend int fetch_file(const std::string&, const std::filesystem::path&, uint64_t, RunningCurl&);
    std::mutex mutex_;
    pid_t pid_ = 0;  // set while curl runs and is not yet reaped
};

// Downloads `url` into `file`; `curl` lets the progress watcher stop a
// download that grows beyond what the manifest says.
int fetch_file(const std::string& url, const std::filesystem::path& file, uint64_t size_limit, RunningCurl& curl);

// The sentence fragment for a curl exit code.
std::string curl_problem(int code);

}  // namespace launcher
