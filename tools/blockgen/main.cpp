// blockgen DATABASE DECODE_TABLE OUTPUT_FOLDER [--sets N] [--per-set N]
//          [--sync ADDRESS]... [--no-routines]
// Writes blocks_000.cpp ... and blocks_index.cpp into OUTPUT_FOLDER. Exit 0 on
// success, 1 when an input cannot be read or an output cannot be written, 2
// on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file_write.h"
#include "tools/blockgen/blockgen.h"

namespace {

// Runs the generator from the command line: arguments are parsed first, then the decode table is
// read, the database is checked against it, the output text is generated in memory and finally
// written. Each stage hands its result to the next and returns at once on failure, so no output
// file is written before generation has succeeded. Messages go to stderr.
int Usage() {
    std::fprintf(stderr,
                 "usage: blockgen DATABASE DECODE_TABLE OUTPUT_FOLDER [--sets N] [--per-set N] [--sync ADDRESS]... "
                 "[--no-routines]\n");
    return 2;
}

// Accepts the text only if strtoul consumed it to the end: an empty string leaves end == text, and
// "12x" stops at the x, so both are refused.
bool Number(const char* text, int base, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, base);
    return end && end != text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::blockgen;
    Options options;
    std::string paths[3];
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long value = 0;
        // An option that lacks its value as the last argument fails this test, reaches the final
        // else because of its leading '-' and gives the usage text.
        if ((arg == "--sets" || arg == "--per-set" || arg == "--sync") && i + 1 < argc) {
            if (!Number(argv[++i], arg == "--sync" ? 16 : 10, value) || value > 0xFFFFFFFFul) return Usage();
            if (arg == "--sets")
                options.sets = morvane::u32(value);
            else if (arg == "--per-set")
                options.perSet = morvane::u32(value);
            else
                options.syncPoints.push_back(morvane::u32(value));
        } else if (arg == "--no-routines") {
            options.routines = false;
        } else if (positional < 3 && !arg.empty() && arg[0] != '-') {
            paths[positional++] = arg;
        } else {
            return Usage();
        }
    }
    if (positional != 3) return Usage();

    std::string error;
    DecodeTable table;
    if (!ReadDecodeTable(paths[1], table, error)) {
        std::fprintf(stderr, "blockgen: %s\n", error.c_str());
        return 1;
    }
    std::vector<Block> blocks;
    std::vector<std::string> notes;
    if (!ReadDatabase(paths[0], table, options, blocks, notes, error)) {
        std::fprintf(stderr, "blockgen: %s\n", error.c_str());
        return 1;
    }
    // Dropped records are only reported; they do not change the exit status.
    for (const std::string& note : notes) std::fprintf(stderr, "blockgen: %s\n", note.c_str());
    std::vector<OutputFile> files;
    // A Generate failure shares exit status 2 with the usage errors.
    if (!Generate(table, blocks, options, files, error)) {
        std::fprintf(stderr, "blockgen: %s\n", error.c_str());
        return 2;
    }
    for (const OutputFile& f : files) {
        const recomp::WriteResult written = recomp::WriteWholeFile(paths[2] + "/" + f.name, f.text);
        if (!written) {
            std::fprintf(stderr, "blockgen: %s\n", written.error.c_str());
            return 1;
        }
    }
    return 0;
}
