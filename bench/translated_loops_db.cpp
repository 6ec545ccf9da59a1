// Records the block database of bench_sh2's loops for bench_translated and
// writes the decode table:
//   translated_loops_db DATABASE DECODE_TABLE
#include <cstdio>

#include "runtime/recomp.h"
#include "translated_loops.h"

int main(int argc, char** argv) {
    using namespace morvane;
    if (argc != 3) {
        std::fprintf(stderr, "usage: translated_loops_db DATABASE DECODE_TABLE\n");
        return 2;
    }
    for (int k = 0; k < 3; ++k) {
        auto machine = bench::PrepareTranslatedLoop(k);
        Attach(*machine, Options{2, argv[1], false, {}});
        u64 now = 0;
        while (now < 100000) now = machine->master.Advance(now + 2000, now);
        Finish();
    }
    return DumpDecodeTable(argv[2]) ? 0 : 1;
}
