/*
 * Checks generated tables in two passes and returns a sentence for each broken rule instead of
 * stopping at the first. The first pass goes through the block records of all sets in order,
 * checks cuts, order, scan length and handlers, and gathers the records by address. The second
 * holds the routines against that map, so it can only start when every set has been read.
 */
#include "runtime/block_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "runtime/runtime.h"

namespace morvane {
namespace {

// Arguments are widened to 64 bits, so every conversion in `format` needs the ll length. A format
// with one conversion ignores `b`, and text past 199 characters is cut.
std::string Say(const char* format, u64 a, u64 b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, (unsigned long long)a, (unsigned long long)b);
    return text;
}

// Expected code compared as unsigned byte strings.
bool CodeBefore(const BlockRecord& a, const BlockRecord& b) {
    // Code that is the beginning of a longer one sorts first. Equal code is not before itself, so
    // a duplicate record counts as out of order.
    return std::lexicographical_compare(a.code, a.code + 2 * a.words, b.code, b.code + 2 * b.words);
}

}  // namespace

std::vector<std::string> CheckBlockTables(const BlockTable* tables, u64 count, const std::vector<u32>& syncPoints,
                                          u64 blocksPerSet) {
    std::vector<std::string> faults;
    u64 total = 0;
    for (u64 k = 0; k < count; ++k) total += tables[k].blockCount;

    std::map<u32, std::vector<const BlockRecord*>> byAddress;
    u64 before = 0;
    const BlockRecord* last = nullptr;
    for (u64 k = 0; k < count; ++k) {
        const BlockTable& t = tables[k];
        const u64 rest = total > before ? total - before : 0;
        // With 1000 records, three sets and a size of 400 the sets hold 400, 400 and 200. If
        // records 399 and 400 share an address, the first set takes 401 instead.
        u64 want = k + 1 < count ? std::min(rest, blocksPerSet) : rest;
        // A cut never parts the records of one address: it moves past them.
        if (want > 0 && want < t.blockCount && want < rest) {
            while (want < t.blockCount && t.blocks[want].address == t.blocks[want - 1].address) ++want;
        }
        if (t.blockCount != want)
            faults.push_back(Say("set %llu holds %llu block records where the cut at the set size puts another number",
                                 k, t.blockCount));
        before += t.blockCount;
        for (u64 i = 0; i < t.blockCount; ++i) {
            const BlockRecord& r = t.blocks[i];
            // `last` is carried from set to set, so the order is checked across the cuts too.
            if (last && (r.address < last->address || (r.address == last->address && !CodeBefore(*last, r))))
                faults.push_back(Say("block record %llu of set %llu is out of order", i, k));
            // Stricter than the test above: two sets may not share an address, even with code in
            // ascending order.
            if (last && i == 0 && r.address <= last->address)
                faults.push_back(Say("set %llu begins at or before the end of the set before it", k));
            last = &r;
            u64 mask = 0;
            if (ScanBlock(r.code, 2 * u32(r.words), mask, r.address, &syncPoints) != r.words)
                faults.push_back(Say("block %08llX of set %llu does not scan to its instruction count", r.address, k));
            if (!r.native || r.exact)
                faults.push_back(Say("block %08llX of set %llu has the wrong handlers", r.address, k));
            byAddress[r.address].push_back(&r);
        }
    }

    for (u64 k = 0; k < count; ++k) {
        const BlockTable& t = tables[k];
        for (u64 i = 0; i < t.routineCount; ++i) {
            const FunctionRecord& f = t.routines[i];
            if (i > 0 && f.address <= t.routines[i - 1].address)
                faults.push_back(Say("routine %08llX of set %llu is out of order", f.address, k));
            if (!f.fn || f.blockCount == 0 || !f.blocks) {
                faults.push_back(Say("routine %08llX of set %llu has no translation or no blocks", f.address, k));
                // The checks below read `blocks[0]`, so such a routine goes no further.
                continue;
            }
            const BlockRecord* own = nullptr;
            // Compares the pointers, not the bytes: block 0 has to use the very code array of a
            // record in the same set.
            for (u64 j = 0; j < t.blockCount; ++j)
                if (t.blocks[j].address == f.address && t.blocks[j].code == f.blocks[0].code) own = &t.blocks[j];
            if (!own || f.blocks[0].offset != 0 || f.blocks[0].length != 2 * own->words)
                faults.push_back(Say("routine %08llX of set %llu: block 0 is not its set's record", f.address, k));
            for (u32 b = 1; b < f.blockCount; ++b) {
                // Offset 0 belongs to block 0 alone. Block 1 is not compared with it, so a routine
                // may reach back: offsets 0, -8, 6, 20 pass.
                if (f.blocks[b].offset == 0 || (b > 1 && f.blocks[b].offset <= f.blocks[b - 1].offset))
                    faults.push_back(Say("routine %08llX: block %llu is out of order", f.address, b));
            }
            for (u32 b = 0; b < f.blockCount; ++b) {
                const FunctionBlock& block = f.blocks[b];
                // A negative offset wraps to the right address: 06010000 with -8 gives 0600FFF8.
                const u32 at = f.address + u32(block.offset);
                auto found = byAddress.find(at);
                bool twin = false;
                if (found != byAddress.end()) {
                    // Any set may supply the matching record. The lengths are compared first, so
                    // memcmp stays inside both arrays.
                    for (const BlockRecord* r : found->second)
                        twin |= 2u * r->words == block.length && std::memcmp(r->code, block.code, block.length) == 0;
                }
                if (!twin) faults.push_back(Say("routine %08llX: block %llu has no single-block record", f.address, b));
                // Looks at every instruction address, not just the block's start, for places where
                // several versions of the code are known.
                for (u32 a = at; a < at + block.length; a += 2) {
                    auto many = byAddress.find(a);
                    if (many != byAddress.end() && many->second.size() > 1)
                        faults.push_back(Say("routine %08llX covers %08llX, which has several records", f.address, a));
                }
            }
        }
    }
    return faults;
}

}  // namespace morvane
