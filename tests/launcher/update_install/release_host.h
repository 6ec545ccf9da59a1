// A release host for the updater's tests: an https server on 127.0.0.1 (port
// chosen by the system) serving a folder, with a certificate from a test CA
// made at start. Every request is logged with its headers. A few paths act
// up on purpose: "/redirect-http" answers with a redirect to plain http,
// "/endless" never ends, "/truncated/NAME.tar" serves the first half of NAME.tar
// as if that were all of it (other names under "/truncated/" as they are).
#pragma once

#include <filesystem>
#include <string>

#include "common/python_server.h"

namespace morvane::test {

class ReleaseHost {
  public:
    explicit ReleaseHost(const std::filesystem::path& work);
    ReleaseHost(const ReleaseHost&) = delete;
    ReleaseHost& operator=(const ReleaseHost&) = delete;

    bool running() const { return server_.running(); }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
    }
    const std::filesystem::path& files() const { return files_; }
    const std::filesystem::path& ca() const { return ca_; }
    std::string log() const;

  private:
    std::filesystem::path files_, ca_, log_;
    PythonServer server_;
};

}  // namespace morvane::test
