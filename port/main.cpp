// corvessa1: the game program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/machine.h"

int main(int argc, char** argv) {
    // Until the shell lands: run the console headless for the frames asked.
    long frames = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
    }
    auto machine = std::make_unique<morvane::machine::Machine>();
    machine->Reset(true);
    for (long f = 0; f < frames; ++f) machine->RunFrame();
    std::printf("corvessa1: ran %ld frames, %llu cycles\n", frames, (unsigned long long)machine->cycles);
    return 0;
}
