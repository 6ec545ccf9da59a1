// Records the block database of the test corpus and writes the decode table:
//   translated_record DATABASE DECODE_TABLE
// Each program runs once with the block database on (mode 2, no translations),
// so that the database holds every block it ran and those discovered from them.
#include <cstdio>
#include <string>

#include "runtime/harness.h"
#include "runtime/translated/corpus.h"

int main(int argc, char** argv) {
    using namespace morvane;
    if (argc != 3) {
        std::fprintf(stderr, "usage: translated_record DATABASE DECODE_TABLE\n");
        return 2;
    }
    for (const test::Program& p : test::Corpus()) {
        test::Harness h(Options{2, argv[1], false, {}});
        test::Prepare(*h.machine, p);
        test::RunProgram(*h.machine, p, 10000);
    }
    return DumpDecodeTable(argv[2]) ? 0 : 1;
}
