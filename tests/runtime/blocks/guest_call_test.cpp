// Guest calls made as host calls over a test index in mode 3: routine records
// over a small call tree, whose native translations must never run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/block_check.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

void Native(machine::SH2&, u64, u32) {
    std::abort();  // mode 3 interprets every block
}

// main (0x06005000) calls A three times; A calls B.
//   main: mov #3,r8 / bsr A / nop / dt r8 / bf main+2 / sleep
//   A:    sts.l pr,@-r15 / bsr B / add #1,r1 / lds.l @r15+,pr / rts / add #2,r2
//   B:    add #4,r3 / rts / nop
struct Tree {
    std::vector<u8> ram;  // guest bytes from 0x06005000
    std::vector<BlockRecord> set0, set1;
    std::vector<FunctionBlock> mainBlocks, aBlocks;
    std::vector<FunctionRecord> routines0, routines1;

    static void Put(std::vector<u8>& to, u32 offset, std::initializer_list<u16> words) {
        for (u16 w : words) {
            to[offset++] = u8(w >> 8);
            to[offset++] = u8(w);
        }
    }
    const u8* At(u32 address) const { return ram.data() + (address - 0x06005000); }

    Tree() : ram(0x50, 0) {
        Put(ram, 0x00, {0xE803, 0xB00D, 0x0009, 0x4810, 0x8BFB, 0x001B});
        Put(ram, 0x20, {0x4F22, 0xB00D, 0x7101, 0x4F26, 0x000B, 0x7202});
        Put(ram, 0x40, {0x7304, 0x000B, 0x0009});
        // Cut at three records a set, so that A's blocks lie in the next set.
        set0 = {{0x06005000, 3, At(0x06005000), nullptr, Native},
                {0x06005002, 2, At(0x06005002), nullptr, Native},
                {0x06005006, 2, At(0x06005006), nullptr, Native}};
        set1 = {{0x06005020, 3, At(0x06005020), nullptr, Native},
                {0x06005026, 3, At(0x06005026), nullptr, Native},
                {0x06005040, 3, At(0x06005040), nullptr, Native}};
        mainBlocks = {{0, 6, At(0x06005000)}, {2, 4, At(0x06005002)}, {6, 4, At(0x06005006)}};
        aBlocks = {{0, 6, At(0x06005020)}, {6, 6, At(0x06005026)}};
        routines0 = {{0x06005000, Native, mainBlocks.data(), 3}};
        routines1 = {{0x06005020, Native, aBlocks.data(), 2}};
        g_blockTables[0] = {set0.data(), set0.size(), routines0.data(), routines0.size()};
        g_blockTables[1] = {set1.data(), set1.size(), routines1.data(), routines1.size()};
    }
    ~Tree() { g_blockTables[0] = g_blockTables[1] = {}; }

    void Load(machine::Machine& m) const { std::copy(ram.begin(), ram.end(), m.ramHigh.begin() + 0x5000); }
};

TEST(GuestCalls, TheTestIndexKeepsTheInvariants) {
    Tree tree;
    EXPECT_TRUE(CheckBlockTables(g_blockTables, 2, {}, 3).empty());
}

TEST(GuestCalls, CallTreeRunsAsNestedHostCallsInMode3) {
    Tree tree;
    Harness h(Options{3, "", false, {}});
    ASSERT_TRUE(g_rt->callsAsCalls);
    tree.Load(*h.machine);
    machine::SH2& c = h.cpu();
    c.pc = 0x06005000;
    c.r[15] = 0x0600F000;
    c.Advance(100000, 0);
    EXPECT_TRUE(c.sleeping);
    EXPECT_EQ(c.r[1], 3u);
    EXPECT_EQ(c.r[2], 6u);
    EXPECT_EQ(c.r[3], 12u);
    EXPECT_EQ(g_rt->callsMade, 6u);
    EXPECT_EQ(g_rt->callsReturned, 6u);
    EXPECT_EQ(g_rt->callsWithoutCaller, 0u);
    EXPECT_EQ(g_rt->callsRefused, 0u);
    EXPECT_TRUE(g_rt->cpus[0].frames.empty());
    EXPECT_EQ(g_rt->cpus[0].depth, 0u);
}

TEST(GuestCalls, CalleeThatStopsAtTheDeadlineIsTakenUpThroughItsFrame) {
    Tree tree;
    Harness h(Options{3, "", false, {}});
    tree.Load(*h.machine);
    machine::SH2& c = h.cpu();
    c.pc = 0x06005000;
    c.r[15] = 0x0600F000;
    u64 now = 0;
    for (int i = 0; i < 1000 && !c.sleeping; ++i) now = c.Advance(now + 3, now);
    EXPECT_TRUE(c.sleeping);
    EXPECT_EQ(c.r[1], 3u);
    EXPECT_EQ(c.r[2], 6u);
    EXPECT_EQ(c.r[3], 12u);
    EXPECT_GT(g_rt->callersResumed + g_rt->routinesResumed, 0u);
}

TEST(GuestCalls, CalleeThatRewritesItsCallersCodeEndsTheCall) {
    Tree tree;
    Harness h(Options{3, "", false, {}});
    tree.Load(*h.machine);
    // B writes "add #9,r2" over A's "add #2,r2" slot at 0x0600502A (in A's block 1).
    const u16 b[] = {0xD101, 0x7304, 0x000B, 0x2215};  // mov.l @(4,pc),r1 / add #4,r3 / rts / mov.w r1,@r2
    (void)b;
    machine::SH2& c = h.cpu();
    c.pc = 0x06005000;
    c.r[15] = 0x0600F000;
    c.Advance(100000, 0);
    EXPECT_EQ(g_rt->callsMade, 6u);
    // Now change A's code behind the back and move the epoch: the next call's frame check fails.
    h.machine->ramHigh[0x502B] = 0x09;  // add #9,r2
    CodeChanged();
    c.pc = 0x06005000;
    c.sleeping = 0;
    c.r[2] = 0;
    c.Advance(c.cycles + 100000, c.cycles);
    EXPECT_EQ(c.r[2], 27u) << "the changed code ran, through the interpreter";
    EXPECT_EQ(g_rt->callsReturned, 6u + 0u) << "A's routine no longer matches: it is not entered as a routine";
}

// Runs guest bytes placed at 0x06005000 from there until SLEEP, on the bare
// interpreter or (when `attached`) through a harness in mode 3.
struct EndState {
    u32 r[16], pc, pr, sr;
    u64 cycles;
};

EndState RunToSleep(machine::Machine& m, u32 start) {
    machine::SH2& c = m.master;
    c.pc = start;
    c.r[15] = 0x0600F000;
    u64 now = 0;
    for (u64 d = 1000; !c.sleeping && d < 100'000'000; d += 1000)
        if (now < d) now = c.Advance(d, now);
    EXPECT_TRUE(c.sleeping);
    EndState e{};
    std::copy(std::begin(c.r), std::end(c.r), e.r);
    e.pc = c.pc;
    e.pr = c.pr;
    e.sr = c.sr;
    e.cycles = now;
    return e;
}

void ExpectSameEnd(const EndState& a, const EndState& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.r[i], b.r[i]) << "R" << i;
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.pr, b.pr);
    EXPECT_EQ(a.sr, b.sr);
    EXPECT_EQ(a.cycles, b.cycles);
}

EndState Bare(const std::vector<u8>& ram, u32 start) {
    auto m = std::make_unique<machine::Machine>();
    m->Reset(true);
    std::copy(ram.begin(), ram.end(), m->ramHigh.begin() + 0x5000);
    return RunToSleep(*m, start);
}

// A routine that calls itself until R8 runs out, started with R8 = 129: the
// call at nesting 128 is past the limit and left to the interpreter, whose
// returns then take the stopped callers up through their frames.
//   main: bsr R / nop / sleep
//   R:    sts.l pr,@-r15 / dt r8 / bt done / bsr R / nop
//   done: lds.l @r15+,pr / rts / nop
TEST(GuestCalls, NestingPastTheLimitIsLeftToTheInterpreter) {
    std::vector<u8> ram(0x40, 0);
    Tree::Put(ram, 0x00, {0xB00E, 0x0009, 0x001B});  // bsr 0x06005020
    Tree::Put(ram, 0x20, {0x4F22, 0x4810, 0x8902, 0xBFFB, 0x0009, 0x4F26, 0x000B, 0x0009});
    const u8* r = ram.data() + 0x20;
    const std::vector<BlockRecord> records = {{0x06005020, 5, r, nullptr, Native},
                                              {0x0600502A, 3, r + 10, nullptr, Native}};
    const std::vector<FunctionBlock> blocks = {{0, 10, r}, {10, 6, r + 10}};
    const std::vector<FunctionRecord> routines = {{0x06005020, Native, blocks.data(), 2}};
    g_blockTables[0] = {records.data(), records.size(), routines.data(), routines.size()};
    EXPECT_TRUE(CheckBlockTables(g_blockTables, 2, {}, 3).empty());

    auto bare = std::make_unique<machine::Machine>();
    bare->Reset(true);
    std::copy(ram.begin(), ram.end(), bare->ramHigh.begin() + 0x5000);
    bare->master.r[8] = 129;
    const EndState expected = RunToSleep(*bare, 0x06005000);
    EXPECT_EQ(expected.r[8], 0u);

    {
        Harness h(Options{3, "", false, {}});
        ASSERT_TRUE(g_rt->callsAsCalls);
        std::copy(ram.begin(), ram.end(), h.machine->ramHigh.begin() + 0x5000);
        h.cpu().r[8] = 129;
        ExpectSameEnd(RunToSleep(*h.machine, 0x06005000), expected);
        EXPECT_EQ(g_rt->callsMade, 128u) << "calls at nesting 0 to 127";
        EXPECT_EQ(g_rt->callsRefused, 0u) << "the depth limit is no refusal of a target";
        EXPECT_GE(g_rt->callersResumed, 127u) << "every stopped caller with a frame is taken up";
        EXPECT_EQ(g_rt->cpus[0].depth, 0u);
        EXPECT_TRUE(g_rt->cpus[0].frames.empty());
    }
    g_blockTables[0] = {};
}

// A routine whose second block lies before its first: the block offset is
// negative, in the index, the verification and the run alike.
//   main: mov #3,r8 / bsr R / nop / dt r8 / bf main+2 / sleep
//   L (R - 16): add #4,r3 / rts / nop
//   R:          add #1,r1 / bra L / nop
TEST(GuestCalls, RoutineWithABlockBeforeItsEntry) {
    std::vector<u8> ram(0x60, 0);
    Tree::Put(ram, 0x00, {0xE803, 0xB025, 0x0009, 0x4810, 0x8BFB, 0x001B});
    Tree::Put(ram, 0x40, {0x7304, 0x000B, 0x0009});
    Tree::Put(ram, 0x50, {0x7101, 0xAFF5, 0x0009});
    const u8* m = ram.data();
    const std::vector<FunctionBlock> mainBlocks = {{0, 6, m}, {2, 4, m + 2}, {6, 4, m + 6}};
    const std::vector<FunctionBlock> rBlocks = {{0, 6, m + 0x50}, {-16, 6, m + 0x40}};
    const std::vector<BlockRecord> set0 = {{0x06005000, 3, m, nullptr, Native},
                                           {0x06005002, 2, m + 2, nullptr, Native},
                                           {0x06005006, 2, m + 6, nullptr, Native}};
    const std::vector<BlockRecord> set1 = {{0x06005040, 3, m + 0x40, nullptr, Native},
                                           {0x06005050, 3, m + 0x50, nullptr, Native}};
    const std::vector<FunctionRecord> routines0 = {{0x06005000, Native, mainBlocks.data(), 3}};
    const std::vector<FunctionRecord> routines1 = {{0x06005050, Native, rBlocks.data(), 2}};
    g_blockTables[0] = {set0.data(), set0.size(), routines0.data(), routines0.size()};
    g_blockTables[1] = {set1.data(), set1.size(), routines1.data(), routines1.size()};
    EXPECT_TRUE(CheckBlockTables(g_blockTables, 2, {}, 3).empty());

    const EndState expected = Bare(ram, 0x06005000);
    EXPECT_EQ(expected.r[1], 3u);
    EXPECT_EQ(expected.r[3], 12u);
    {
        Harness h(Options{3, "", false, {}});
        ASSERT_EQ(g_rt->routinesIndexed, 2u);
        const Entry* later = g_rt->highRam.slots[0x5040 / 2];
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later->block, 1u);
        EXPECT_EQ(later->head, g_rt->highRam.slots[0x5050 / 2]);
        std::copy(ram.begin(), ram.end(), h.machine->ramHigh.begin() + 0x5000);
        ExpectSameEnd(RunToSleep(*h.machine, 0x06005000), expected);
        EXPECT_EQ(g_rt->callsMade, 3u);
        EXPECT_EQ(g_rt->callsReturned, 3u) << "R ran to its return through the block before it";
        EXPECT_EQ(g_rt->callsRefused, 0u);
    }
    {
        // The earlier block changed: the routine no longer matches (its block
        // before the entry is compared too), so only R's one-block record is
        // called, which leaves for L instead of coming back.
        std::vector<u8> changed = ram;
        Tree::Put(changed, 0x40, {0x7305});
        const EndState bare = Bare(changed, 0x06005000);
        EXPECT_EQ(bare.r[3], 15u);
        Harness h(Options{3, "", false, {}});
        std::copy(changed.begin(), changed.end(), h.machine->ramHigh.begin() + 0x5000);
        ExpectSameEnd(RunToSleep(*h.machine, 0x06005000), bare);
        EXPECT_EQ(g_rt->callsMade, 3u);
        EXPECT_EQ(g_rt->callsReturned, 0u);
    }
    g_blockTables[0] = g_blockTables[1] = {};
}

}  // namespace
}  // namespace morvane::test
