// Stands in for the updater in the App: always idle, never busy, no network.
// It has the calls and the status fields the App and its pages use.
#pragma once

#include <string>
#include <vector>

namespace launcher {

class IdleUpdater {
  public:
    struct Status {
        int state = 0;  // 0 idle; 5 installing and 6 restarting block new games
        std::string version;
        std::string message;
        std::string page;
        std::string download;
        double progress = 0;
    };
    Status status() const { return {}; }
    bool busy() const { return false; }
    void check() {}
    void install() {}
    bool relaunch(const std::vector<std::string>& = {}) const { return false; }
};

}  // namespace launcher
