// Stands in for the updater until it exists: always idle, never busy, no
// network. It has the calls the App makes.
#pragma once

#include <string>

namespace launcher {

class IdleUpdater {
  public:
    struct Status {
        int state = 0;  // 0 idle; 5 installing and 6 restarting block new games
        std::string message;
    };
    Status status() const { return {}; }
    bool busy() const { return false; }
    void check() {}
    bool relaunch() { return false; }
};

}  // namespace launcher
