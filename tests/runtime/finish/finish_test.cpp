// The runtime's end: what it prints, line by line, for the entry list, the
// block database and the statistics summary, and that it does nothing without
// a runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

// Fills a runtime's entries and counters by hand, without running guest code, and compares what
// Finish writes to stderr with the expected text. Block and a few hand-built entries set `runs`
// directly, Summary supplies the line that stays the same, and FinishSays captures the output.
// Finish also takes the runtime away, so entries and counters have to be set before FinishSays,
// and the second Finish in the Harness destructor finds nothing left to do.
const u8 kCode[] = {0x70, 0x01, 0x70, 0x02, 0x00, 0x0B, 0x00, 0x09};  // add #1,r0; add #2,r0; rts; nop

// Serves as a handler that is not null; no guest code runs in these tests, so it is not called.
void Native(machine::SH2&, u64, u32) {}

// One block at offset 0, 8 bytes long, the length that the list prints for the function.
const FunctionBlock kRoutineBlocks[] = {{0, 8, kCode}};
const FunctionRecord kRoutine = {0x06004300, Native, kRoutineBlocks, 1};

// The first entry of a block of `words` instructions from kCode at `address`.
Entry& Block(u32 address, u32 words, u64 runs, BlockFn native = nullptr, bool single = false) {
    // RegionOf hands back the region and fills in the offset within it: 0x06004100 is offset
    // 0x4100 of high work RAM.
    u32 offset = 0;
    Region* region = RegionOf(*g_rt, address, offset);
    // Bit n stands for word n. In the four-word block word 3 is the NOP in the delay slot of RTS,
    // hence 1 << 3; the shorter blocks end before it.
    const u64 slots = words == 4 ? u64(1) << 3 : 0;
    Entry* e = AddBlock(*g_rt, *region, offset, kCode, words, slots, nullptr, native, single);
    e->runs = runs;
    return *e;
}

std::string FinishSays() {
    testing::internal::CaptureStderr();
    Finish();
    return testing::internal::GetCapturedStderr();
}

// The first line has its counters fixed at zero, so this fits runs in which no call was made or
// refused.
std::string Summary(const std::string& codeLine, const std::string& foundLine, const std::string& runsLine) {
    return "morvane: calls made as calls 0 (0 came straight back to their caller, 0 callers taken up later; 0 from "
           "code with no block of its own function to come back to), 0 not: no translation to call; functions "
           "taken up where they stopped 0\n" +
           codeLine + foundLine + runsLine;
}

// The inner harness is destroyed at once, and its Finish leaves g_rt null; one more Finish has to
// stay silent.
TEST(Finish, WithoutARuntimeSaysAndWritesNothing) {
    EXPECT_EQ(FinishSays(), "");
    { Harness h(Options{2, "", false, {}}); }
    EXPECT_EQ(g_rt, nullptr);
    EXPECT_EQ(FinishSays(), "") << "a second Finish";
}

TEST(Finish, StatsWithNothingRun) {
    Harness h(Options{2, "", true, {}});
    // Finish prints the epoch less one, so an epoch of 43 reads as 42 writes. The epoch is global
    // and may have been moved by earlier tests, so the expected number is taken from it here.
    const u64 written = machine::g_codeEpoch - 1;
    // With no runs the total is 0, and the percentages have to come out as 0.00 without a division
    // by it.
    EXPECT_EQ(FinishSays(),
              Summary("morvane: code compared with memory 0 times; code memory written " + std::to_string(written) +
                          " times\n",
                      "morvane: blocks in build 0 (and 0 functions of several blocks), found this run 0\n",
                      "morvane: block runs: recompiled 0 (0.00%), interpreted 0 (0.00%), single-stepped 0, lifted "
                      "routines run 0 times\n"));
}

TEST(Finish, StatsSortRunsIntoOneTotalEachAndListTheMostRunInterpreted) {
    Harness h(Options{2, "", true, {}});
    Runtime& rt = *g_rt;
    Block(0x06004000, 4, 50, Native);  // recompiled
    Block(0x06004100, 3, 7);           // interpreted, and an entry inside it
    // A block also gets entries at words inside it. The table has one slot per 16-bit word, so
    // 0x06004102 is slot 0x4102 / 2 = 0x2081, and entries at the same address hang together by
    // `next`.
    for (Entry* e = rt.highRam.slots[0x4102 / 2]; e; e = e->next) e->runs = 3;
    Block(0x06004200, 1, 5, nullptr, true);     // single-stepped
    Block(0x00204000, 3, 7);                    // interpreted; as many runs as b
    Entry& lifted = rt.entries.emplace_back();  // a lift: counted apart
    lifted.lift = reinterpret_cast<const Lift*>(&kRoutine);
    lifted.runs = 1000;
    // The counters get different numbers, so that two of them swapped in the text would show.
    rt.callsMade = 1;
    rt.callsReturned = 2;
    rt.callersResumed = 3;
    rt.callsWithoutCaller = 4;
    rt.callsRefused = 5;
    rt.routinesResumed = 6;
    rt.comparisons = 9;
    rt.blocksIndexed = 11;
    rt.routinesIndexed = 12;
    rt.blocksFound = 13;
    rt.verifyCode = true;
    machine::g_codeEpoch = 43;
    // The total is 50 + 17 + 5 = 72, with 17 = 7 + 3 + 7, which gives 50 / 72 = 69.44% and 17 / 72
    // = 23.61%. Single-stepped runs count in the total, and their block is in the list; the lift's
    // 1000 stay out of both. Of the two blocks with 7 runs, the one added first is printed first.
    EXPECT_EQ(FinishSays(),
              "morvane: interpreted: 06004100 x 7\n"
              "morvane: interpreted: 00204000 x 7\n"
              "morvane: interpreted: 06004200 x 5\n"
              "morvane: interpreted: 06004102 x 3\n"
              "morvane: calls made as calls 1 (2 came straight back to their caller, 3 callers taken up later; 4 "
              "from code with no block of its own function to come back to), 5 not: no translation to call; "
              "functions taken up where they stopped 6\n"
              "morvane: code compared with memory 9 times; code memory written 42 times (audit: none went "
              "unnoticed)\n"
              "morvane: blocks in build 11 (and 12 functions of several blocks), found this run 13\n"
              "morvane: block runs: recompiled 50 (69.44%), interpreted 17 (23.61%), single-stepped 5, lifted "
              "routines run 1000 times\n");
}

TEST(Finish, ANativeHandlerCountsAsInterpretedOutsideMode2) {
    for (i32 mode : {1, 3}) {
        Harness h(Options{mode, "", true, {}});
        Block(0x06004000, 4, 4, Native);
        const std::string said = FinishSays();
        EXPECT_NE(said.find("morvane: interpreted: 06004000 x 4\n"), std::string::npos) << said;
        EXPECT_NE(said.find("recompiled 0 (0.00%), interpreted 4 (100.00%)"), std::string::npos) << said;
    }
}

TEST(Finish, AtMostEightInterpretedLinesAndTheAuditThatFoundChanges) {
    Harness h(Options{1, "", true, {}});
    // Run counts 1 to 10, at addresses 0x10 apart so that the 4-byte blocks do not touch.
    for (u32 k = 0; k < 10; ++k) Block(0x06004000 + 0x10 * k, 2, k + 1);
    g_rt->verifyCode = true;
    g_rt->unnoticed = 2;
    const std::string said = FinishSays();
    std::string expected;
    // k is tested before it is lowered, so the body sees 9 down to 2: run counts 10 down to 3,
    // eight lines. The blocks with 1 and 2 runs drop out.
    for (u32 k = 10; k-- > 2;) {
        char line[64];
        std::snprintf(line, sizeof line, "morvane: interpreted: %08X x %u\n", 0x06004000 + 0x10 * k, k + 1);
        expected += line;
    }
    EXPECT_EQ(said.substr(0, expected.size()), expected);
    EXPECT_NE(said.find("times (AUDIT: changes went unnoticed)\n"), std::string::npos) << said;
}

// `expected` is the whole of stderr, so a line too many fails as well as a line missing.
struct ListCase {
    const char* value;
    const char* expected;
};

// The bound is a hex address, and text that is not hex lists nothing. 06004100 lets 06004000 and
// 00204000 through but not the function at 06004300.
TEST(Finish, EntryListBelowTheGivenAddress) {
    const ListCase cases[] = {
        {"0", ""},
        {"zz", ""},
        {"06004100",  // high work RAM first, then low work RAM
         "ran 06004000 x 9 (8 bytes)\n"
         "ran 00204000 x 2 (4 bytes)\n"},
        {"FFFFFFFF",
         "ran 06004000 x 9 (8 bytes)\n"
         "ran 06004300 x 1 (8 bytes) function\n"
         "ran 00204000 x 2 (4 bytes)\n"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.value);
        Harness h(Options{1, "", false, {}});
        Runtime& rt = *g_rt;
        Block(0x06004000, 4, 9);
        for (Entry* e = rt.highRam.slots[0x4002 / 2]; e; e = e->next) e->runs = 4;  // inside a block: not listed
        Block(0x06004200, 4, 0);                                                    // never ran
        Block(0x00204000, 2, 2);
        Entry& head = rt.entries.emplace_back();
        head.code = kCode;
        head.length = 8;
        head.routine = &kRoutine;
        head.runs = 1;
        // The slot's present chain is linked behind the new entry before the slot is changed; in
        // the other order the entry would point to itself and the chain would be lost.
        head.next = rt.highRam.slots[0x4300 / 2];
        rt.highRam.slots[0x4300 / 2] = &head;
        // Set after attaching, since Finish reads it when it runs.
        setenv("MORVANE_LIST_BELOW", c.value, 1);
        EXPECT_EQ(FinishSays(), c.expected);
        unsetenv("MORVANE_LIST_BELOW");
    }
}

TEST(Finish, ListThenDatabaseThenStatistics) {
    char name[] = "/tmp/morvane-finish-XXXXXX";
    // mkdtemp fills in the X's in place, so the name has to be a writable array.
    const fs::path folder = mkdtemp(name);
    const fs::path path = folder / "blocks.txt";
    Harness h(Options{1, path.string(), true, {}});
    Block(0x06004000, 4, 1);
    setenv("MORVANE_LIST_BELOW", "FFFFFFFF", 1);
    const std::string said = FinishSays();
    unsetenv("MORVANE_LIST_BELOW");
    const std::string list = "ran 06004000 x 1 (8 bytes)\n";
    // The folder is new and holds no earlier database, so the one block is also the one new block.
    const std::string database = "morvane: block database " + path.string() + ": 1 blocks (1 new)\n";
    const std::string top = "morvane: interpreted: 06004000 x 1\n";
    // Compared as one joined text from the start of the output, which fixes the order of the three
    // parts.
    EXPECT_EQ(said.substr(0, list.size() + database.size() + top.size()), list + database + top);
    EXPECT_TRUE(fs::exists(path));
    // The harness is still alive here, but its Finish has no runtime left and does not write the
    // file again.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace morvane::test
