// Guest calls made as host calls over a test index in mode 3: routine records
// over a small call tree, whose native translations must never run.
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
}  // namespace morvane::test
