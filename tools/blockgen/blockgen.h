// blockgen: the generator of translations. From a block database and a decode
// table (and nothing else) it writes the block sets "blocks_NNN.cpp" and their
// index "blocks_index.cpp" in the form the runtime attaches.
#pragma once

#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane::blockgen {

// The decode table as the runtime writes it: kind, delay-slot kind and cost
// of every opcode.
struct DecodeTable {
    std::vector<u16> kinds, slotKinds;
    std::vector<u8> cycles;
    u32 Kind(u16 op) const { return kinds[op]; }
    bool AllowedInSlot(u16 op) const { return slotKinds[op] != 284; }
    u32 Cost(u16 op) const { return cycles[op]; }
};

// One block of the database that keeps the block rules.
struct Block {
    u32 address = 0;
    std::vector<u8> code;  // guest byte order
    u32 words = 0;
    u64 slots = 0;  // block-ending delay slot mask from the block rules
    u16 Word(u32 i) const { return u16(code[2 * i] << 8 | code[2 * i + 1]); }
};

// Several blocks of one guest routine translated as one function. Block 0 is
// the entry; the others follow in ascending offset.
struct Routine {
    std::vector<size_t> blocks;  // indices into the sorted block list
    std::vector<i32> offsets;    // bytes from block 0
};

struct Options {
    u32 sets = 19;
    u32 perSet = 400;
    std::vector<u32> syncPoints;
    bool routines = true;
};

// Reads the decode table file; false with `error` set when it is not one.
bool ReadDecodeTable(const std::string& path, DecodeTable& table, std::string& error);

// Reads the block database: the records that keep the block rules, sorted by
// address and then code. Lines that are no record, and records that the
// rules end elsewhere, are left out with one line each in `notes`.
bool ReadDatabase(const std::string& path, const DecodeTable& table, const Options& options, std::vector<Block>& blocks,
                  std::vector<std::string>& notes, std::string& error);

// Instructions of the block at `code` by the runtime's block rules.
u32 ScanBlock(const DecodeTable& table, const u8* code, u32 bytes, u64& slots, u32 address,
              const std::vector<u32>& syncPoints);

// The routines the generator makes of the blocks: reachable by branches,
// fall-through and call returns, never over an address with several records.
std::vector<Routine> FormRoutines(const DecodeTable& table, const std::vector<Block>& blocks);

// The generated files: (file name, contents), the sets in order, then the index.
struct OutputFile {
    std::string name;
    std::string text;
};
bool Generate(const DecodeTable& table, const std::vector<Block>& blocks, const Options& options,
              std::vector<OutputFile>& files, std::string& error);

}  // namespace morvane::blockgen
