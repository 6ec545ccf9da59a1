// Runs one small guest program on a headless machine with the runtime attached
// (mode 2), then ends the runtime. argv[1]: "calls" (a call tree, ends on
// SLEEP) or "poll" (a loop of two blocks); argv[2]: guest cycles to run at most.
// Prints "ring <n>" (block entries noted for the master) on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/harness.h"

using namespace morvane;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    test::Harness h(Options{2, "", false, {}});
    auto put = [&](u32 at, std::initializer_list<u16> words) {
        for (u16 w : words) {
            h.machine->ramHigh[at & 0xFFFFF] = u8(w >> 8);
            h.machine->ramHigh[(at + 1) & 0xFFFFF] = u8(w);
            at += 2;
        }
    };
    machine::SH2& c = h.cpu();
    if (std::strcmp(argv[1], "calls") == 0) {
        put(0x06005000, {0xE803, 0xB00D, 0x0009, 0x4810, 0x8BFB, 0x001B});
        put(0x06005020, {0x4F22, 0xB00D, 0x7101, 0x4F26, 0x000B, 0x7202});
        put(0x06005040, {0x7304, 0x000B, 0x0009});
        c.pc = 0x06005000;
    } else {
        put(0x06004000, {0x6212, 0xA000, 0x0009, 0x2228, 0x8BFA, 0x0009});
        c.r[1] = 0x06008000;
        h.machine->ramHigh[0x8003] = 1;
        c.pc = 0x06004000;
    }
    c.r[15] = 0x0600F000;
    const u64 limit = std::strtoull(argv[2], nullptr, 10);
    u64 now = 0;
    for (u64 d = 1000; !c.sleeping && now < limit; d += 1000)
        if (now < d) now = c.Advance(d, now);
    std::printf("ring %u\n", machine::g_recentBlockPos[0]);
    return 0;
}
