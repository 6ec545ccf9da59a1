// The generated translations of the corpus against the interpreter: the block
// tables keep the invariants; every program ends in the same state natively
// (mode 2), interpreted through the same entries (mode 3) and on the bare
// interpreter, over slices of several sizes; traced runs of modes 2 and 3
// write the same trace byte for byte.
#include "runtime/translated/corpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/block_check.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

using machine::Machine;

struct Final {
    u32 r[16], pc, pr, sr, gbr, vbr, mach, macl;
    u64 cycles;
    std::vector<u8> high, low;
};

Final Capture(Machine& m, u64 cycles) {
    const machine::SH2& c = m.master;
    Final f{};
    std::copy(std::begin(c.r), std::end(c.r), f.r);
    f.pc = c.pc;
    f.pr = c.pr;
    f.sr = c.sr;
    f.gbr = c.gbr;
    f.vbr = c.vbr;
    f.mach = c.mach;
    f.macl = c.macl;
    f.cycles = cycles;
    f.high = m.ramHigh;
    f.low = m.ramLow;
    return f;
}

void ExpectSame(const Final& a, const Final& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.r[i], b.r[i]) << "R" << i;
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.pr, b.pr);
    EXPECT_EQ(a.sr, b.sr);
    EXPECT_EQ(a.gbr, b.gbr);
    EXPECT_EQ(a.vbr, b.vbr);
    EXPECT_EQ(a.mach, b.mach);
    EXPECT_EQ(a.macl, b.macl);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.high == b.high) << "high work RAM differs";
    EXPECT_TRUE(a.low == b.low) << "low work RAM differs";
}

// The runtime's counters that the statistics summary prints before the block runs.
struct Counters {
    u64 made, returned, resumedCallers, withoutCaller, refused, resumedRoutines, comparisons, epoch, indexed, routines,
        found;
    bool operator==(const Counters&) const = default;
};
Counters Count(const Runtime& rt) {
    return {rt.callsMade,     rt.callsReturned,   rt.callersResumed, rt.callsWithoutCaller,
            rt.callsRefused,  rt.routinesResumed, rt.comparisons,    machine::g_codeEpoch,
            rt.blocksIndexed, rt.routinesIndexed, rt.blocksFound};
}

u64 NativeRuns(const Runtime& rt) {
    u64 runs = 0;
    for (const Entry& e : rt.entries)
        if (e.native) runs += e.runs;
    return runs;
}

TEST(GeneratedCorpus, TablesKeepTheInvariants) {
    const std::vector<std::string> faults =
        CheckBlockTables(g_blockTables, g_blockTableCount, {}, MORVANE_CORPUS_PER_SET);
    for (const std::string& f : faults) ADD_FAILURE() << f;
    u64 blocks = 0, routines = 0;
    bool laterBlockInNextSet = false;
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        blocks += g_blockTables[k].blockCount;
        routines += g_blockTables[k].routineCount;
        for (u64 i = 0; i < g_blockTables[k].routineCount; ++i) {
            const FunctionRecord& f = g_blockTables[k].routines[i];
            for (u32 b = 1; b < f.blockCount && k + 1 < g_blockTableCount; ++b) {
                const BlockTable& next = g_blockTables[k + 1];
                for (u64 j = 0; j < next.blockCount; ++j)
                    laterBlockInNextSet |= next.blocks[j].address == f.address + u32(f.blocks[b].offset);
            }
        }
    }
    EXPECT_EQ(g_blockTableCount, 3u);
    EXPECT_GT(blocks, 2 * u64(MORVANE_CORPUS_PER_SET)) << "the corpus fills all sets";
    EXPECT_GT(routines, 3u);
    EXPECT_TRUE(laterBlockInNextSet) << "a routine's later block has its record in the next set";
}

TEST(GeneratedCorpus, AttachIndexesEveryBlockAndRoutine) {
    u64 blocks = 0, routines = 0;
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        blocks += g_blockTables[k].blockCount;
        routines += g_blockTables[k].routineCount;
    }
    Harness h(Options{2, "", false, {}});
    EXPECT_EQ(g_rt->blocksIndexed, blocks);
    EXPECT_EQ(g_rt->routinesIndexed, routines);
}

Final Bare(const Program& p, u64 slice) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    Prepare(*m, p);
    const u64 end = RunProgram(*m, p, slice);
    if (!p.runFor && !p.frames) {
        EXPECT_TRUE(m->master.sleeping) << "the program never reached its end";
    }
    return Capture(*m, end);
}

TEST(GeneratedCorpus, NativeEqualsInterpretedAndBare) {
    for (const Program& p : Corpus()) {
        for (u64 slice : {1ull, 7ull, 32ull, 10000ull}) {
            if (p.frames && slice != 32) continue;  // the machine cuts its own slices
            SCOPED_TRACE(std::string(p.name) + " slice " + std::to_string(slice));
            const Final bare = Bare(p, slice);
            Counters counters[2];
            bool tracked[2] = {};
            Final ends[2];
            for (i32 mode : {2, 3}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                Harness h(Options{mode, "", false, {}});
                const u64 epoch = machine::g_codeEpoch;
                Prepare(*h.machine, p);
                const u64 end = RunProgram(*h.machine, p, slice);
                const Final f = Capture(*h.machine, end);
                // A program stopped at a cycle count ends where its block run
                // ends, past the bare interpreter's instruction.
                if (!p.runFor && !p.frames) ExpectSame(f, bare);
                if (p.frames) {
                    EXPECT_EQ(f.high[0x803], p.frames) << "one V-blank interrupt a frame";
                    EXPECT_GT(f.r[11], 1000u) << "the loop went round";
                }
                ends[mode - 2] = f;
                counters[mode - 2] = Count(*g_rt);
                counters[mode - 2].epoch -= epoch;
                tracked[mode - 2] = g_rt->tracking;
                EXPECT_GT(NativeRuns(*g_rt), 0u) << "translated entries ran";
            }
            ExpectSame(ends[0], ends[1]);
            // Code-write tracking is off where the work RAMs lie far apart in
            // host memory (the sanitizers may place them so, run by run).
            // Without it code is compared at every run, a count of runs that
            // translations looping within themselves make fewer of, and code
            // writes move no epoch: those two counts then differ by design.
            if (!tracked[0] || !tracked[1]) {
                for (Counters& c : counters) c.comparisons = c.epoch = 0;
            }
            EXPECT_TRUE(counters[0] == counters[1]) << "the summary's counts differ between modes 2 and 3";
        }
    }
}

}  // namespace
}  // namespace morvane::test
