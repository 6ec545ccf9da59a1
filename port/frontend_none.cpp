// The game program built without SDL3: no window, headless runs only.
#include <cstdio>

#include "port/port.h"

namespace port {

int RunWindowed(Port&) {
    std::fprintf(stderr, "This build has no window: run it with --headless\n");
    return 1;
}

}  // namespace port
