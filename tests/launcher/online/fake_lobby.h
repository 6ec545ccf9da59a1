// The fake lobby service (fake_lobby.py) for the online tests: started on
// 127.0.0.1 with a port the system picks, stopped when the object goes.
#pragma once

#include <filesystem>
#include <string>

#include "common/python_server.h"

namespace morvane::test {

class FakeLobby {
  public:
    explicit FakeLobby(const std::filesystem::path& work);
    FakeLobby(const FakeLobby&) = delete;
    FakeLobby& operator=(const FakeLobby&) = delete;

    bool running() const { return server_.running(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    // Posts a JSON object to the control route; true when it was taken.
    bool control(const std::string& json) const;
    // The request log so far: one "METHOD PATH BODY" line per request.
    std::string log() const;

  private:
    std::filesystem::path log_;
    PythonServer server_;
};

}  // namespace morvane::test
