// Writes a block database of random blocks:
//   translated_random_db SEED COUNT DATABASE DECODE_TABLE
// and the decode table beside it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file_write.h"
#include "runtime/block_database.h"
#include "runtime/recomp.h"
#include "runtime/translated/random_blocks.h"

// Turns a seed and a count into a text file with one block per line, then writes the decode table.
// The same seed and count give the same blocks. An argument that is no number parses as 0, so a
// count of "x" leaves only the heading line. The exit code is 2 for wrong usage and 1 if either
// write fails.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: translated_random_db SEED COUNT DATABASE DECODE_TABLE\n");
        return 2;
    }
    const auto blocks = morvane::test::DrawBlocks(morvane::u32(std::strtoul(argv[1], nullptr, 10)),
                                                  morvane::u32(std::strtoul(argv[2], nullptr, 10)));
    std::string text = "# morvane block database: address, code bytes\n";
    for (const auto& b : blocks) {
        char address[16];
        std::snprintf(address, sizeof address, "%08X ", b.address);
        text += address + morvane::HexBytes(b.code.data(), b.code.size()) + "\n";
    }
    const recomp::WriteResult written = recomp::WriteWholeFile(argv[3], text);
    if (!written) {
        std::fprintf(stderr, "translated_random_db: %s\n", written.error.c_str());
        return 1;
    }
    return morvane::DumpDecodeTable(argv[4]) ? 0 : 1;
}
