/*
 * Turns the runtime's counters into text on stderr and can write the opcode decode tables to a
 * file. Reports that need guest addresses walk each region's slot chains, because an entry does
 * not hold its own address; the run totals go straight through the entry list. Nothing here
 * changes the runtime, so the counts must be final before these functions are called.
 */
#include "runtime/reports.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <vector>

#include "common/file_write.h"

namespace morvane {

namespace {

template <typename Fn>
void ForEachSlotEntry(const Runtime& rt, Fn&& fn) {
    // A slot stands for two bytes of guest memory, so slot 3 of a region based at 06000000 yields
    // 06000006. Entries chained in one slot are all visited with the same address.
    for (const Region* region : {&rt.highRam, &rt.lowRam, &rt.rom})
        for (size_t s = 0; s < region->slots.size(); ++s)
            for (const Entry* e = region->slots[s]; e; e = e->next) fn(*e, region->base + u32(2 * s));
}

// Having a handler is not enough: the mode must use it. In modes 1 and 3 this is false for every
// entry, so their runs count as interpreted.
bool Translated(const Runtime& rt, const Entry& e) {
    return (rt.mode == 0 && e.exact) || (rt.mode == 2 && e.native);
}

}  // namespace

bool DumpDecodeTable(const std::string& path) {
    using machine::g_opCycles;
    using machine::g_opKinds;
    // Three tables lie end to end: 131,072 bytes of 16-bit kinds, 131,072 bytes of 16-bit delay
    // slot numbers, then 65,536 single cycle bytes.
    std::vector<u8> table(5 * 65536);
    // The counter is wider than an opcode so that it can reach 65,536 and end the loop.
    for (u32 op = 0; op < 65536; ++op) {
        const u8 kind = g_opKinds[op];
        // Opcodes that are illegal in a delay slot share the number 284, stored low byte first as
        // 1C 01.
        const u16 slot = machine::IllegalInSlot(machine::Op(kind)) ? 284 : kind + 143;
        table[2 * op] = kind;
        table[2 * op + 1] = 0;
        table[131072 + 2 * op] = u8(slot);
        table[131072 + 2 * op + 1] = u8(slot >> 8);
        table[262144 + op] = g_opCycles[op];
    }
    return bool(recomp::WriteWholeFile(path, std::span<const u8>(table)));
}

void ListEntriesBelow(const Runtime& rt) {
    const char* value = std::getenv("MORVANE_LIST_BELOW");
    if (!value) return;
    const unsigned long below = std::strtoul(value, nullptr, 16);
    ForEachSlotEntry(rt, [&](const Entry& e, u32 address) {
        // An index above 0 is an entry inside a block, which would list the same code again.
        if (e.runs && e.index == 0 && address < below)
            std::fprintf(stderr, "ran %08X x %llu (%u bytes)%s\n", address, (unsigned long long)e.runs,
                         unsigned(e.length), e.routine ? " function" : "");
    });
}

void PrintStatistics(const Runtime& rt) {
    u64 recompiled = 0, interpreted = 0, single = 0, lifted = 0;
    for (const Entry& e : rt.entries) {
        // The order of the tests decides the class: a single-stepped entry counts as such even if
        // it has a lift, and a lift counts before any translation.
        if (e.single)
            single += e.runs;
        else if (e.lift)
            lifted += e.runs;
        else if (Translated(rt, e))
            recompiled += e.runs;
        else
            interpreted += e.runs;
    }

    std::vector<std::pair<u64, u32>> top;
    ForEachSlotEntry(rt, [&](const Entry& e, u32 address) {
        if (!e.lift && !Translated(rt, e) && e.runs) top.emplace_back(e.runs, address);
    });
    const size_t shown = std::min<size_t>(top.size(), 8);
    // Pairs compare by run count first and by address on a tie, both descending. Only the part
    // that is printed gets sorted.
    std::partial_sort(top.begin(), top.begin() + shown, top.end(), std::greater<>());
    for (size_t k = 0; k < shown; ++k)
        std::fprintf(stderr, "morvane: interpreted: %08X x %llu\n", top[k].second, (unsigned long long)top[k].first);

    // Lifted runs stay out of the total. With 750 recompiled, 200 interpreted and 50
    // single-stepped runs the shares are 75% and 20%; with no runs both are 0 instead of a
    // division by zero.
    const u64 total = recompiled + interpreted + single;
    const double recompiledShare = total ? 100.0 * double(recompiled) / double(total) : 0.0;
    const double interpretedShare = total ? 100.0 * double(interpreted) / double(total) : 0.0;
    const char* audit = !rt.verifyCode ? ""
                        : rt.unnoticed ? " (AUDIT: changes went unnoticed)"
                                       : " (audit: none went unnoticed)";
    using ull = unsigned long long;
    std::fprintf(stderr,
                 "morvane: calls made as calls %llu (%llu came straight back to their caller, %llu callers taken up "
                 "later; %llu from code with no block of its own function to come back to), %llu not: no translation "
                 "to call; functions taken up where they stopped %llu\n"
                 "morvane: code compared with memory %llu times; code memory written %llu times%s\n"
                 "morvane: blocks in build %llu (and %llu functions of several blocks), found this run %llu\n"
                 "morvane: block runs: recompiled %llu (%.2f%%), interpreted %llu (%.2f%%), single-stepped %llu, "
                 "lifted routines run %llu times\n",
                 ull(rt.callsMade), ull(rt.callsReturned), ull(rt.callersResumed), ull(rt.callsWithoutCaller),
                 ull(rt.callsRefused), ull(rt.routinesResumed), ull(rt.comparisons), ull(machine::g_codeEpoch - 1),
                 audit, ull(rt.blocksIndexed), ull(rt.routinesIndexed), ull(rt.blocksFound), ull(recompiled),
                 recompiledShare, ull(interpreted), interpretedShare, ull(single), ull(lifted));
}

}  // namespace morvane
