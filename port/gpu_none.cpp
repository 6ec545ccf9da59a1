// Builds without SDL3: there is no GPU renderer, the picture is drawn in software.
#include <cstdio>

#include "port/port.h"

namespace port {

bool StartGpu(Port&) {
    std::fprintf(stderr, "No GPU renderer (not built): drawing in software\n");
    return true;
}

void StopGpu(Port&) {}

// Widescreen changes only the GPU picture's shape.
void Port::ApplyWidescreen(bool on) {
    widescreenOn = on;
}

}  // namespace port
