// The translated game code as the runtime sees it: the translation function
// type, the block and routine records, and the index of the block sets. The
// generated sets and their index are the only writers; the runtime reads the
// index when it attaches and keeps pointers into it.
#pragma once

#include "machine/types.h"

namespace morvane {

namespace machine {
class SH2;
}

// Every translation: the processor, the cycle count at which it stops looping,
// and for a routine the index of the block it starts at.
using BlockFn = void (*)(machine::SH2& cpu, u64 deadline, u32 entryBlock);

// The translations of set N are the static members of its specialisation.
template <int N>
struct BlockSet;

struct BlockRecord {
    u32 address;     // guest address of the first instruction
    u16 words;       // instructions
    const u8* code;  // expected guest code, 2 x words bytes, guest byte order
    BlockFn exact;   // cycle-exact handler (mode 0); null when none
    BlockFn native;  // the single-block translation
};

struct FunctionBlock {
    i32 offset;      // bytes from the routine's first instruction (may be negative)
    u16 length;      // bytes
    const u8* code;  // expected guest code
};

struct FunctionRecord {
    u32 address;  // guest address of block 0
    BlockFn fn;   // the routine translation
    const FunctionBlock* blocks;
    u16 blockCount;
};

struct BlockTable {
    const BlockRecord* blocks;
    u64 blockCount;
    const FunctionRecord* routines;
    u64 routineCount;
};

// Defined by exactly one index per program: the shipped "blocks_index" or a
// test's own. Complete before main starts.
extern BlockTable g_blockTables[];
extern const u64 g_blockTableCount;

}  // namespace morvane
