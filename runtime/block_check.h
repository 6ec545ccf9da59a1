// The invariants that every generated set of block tables keeps, as one check
// that the shipped index, a test index or a generator's output can be held to.
#pragma once

#include <string>
#include <vector>

#include "blocks/block_tables.h"

namespace morvane {

inline constexpr u64 kBlocksPerSet = 400;

// One sentence per broken invariant; empty when the tables keep them all.
// (The routines' kBlockAt arrays live inside the translations and are not seen here.)
std::vector<std::string> CheckBlockTables(const BlockTable* tables, u64 count, const std::vector<u32>& syncPoints,
                                          u64 blocksPerSet = kBlocksPerSet);

}  // namespace morvane
