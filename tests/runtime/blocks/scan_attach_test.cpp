// The block rules, the making of entries and attaching over a test index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/block_check.h"
#include "runtime/harness.h"
#include "runtime/host_hooks.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

// Encodes small SH-2 programs as big-endian bytes and uses them to test how blocks are scanned,
// indexed, entered and checked. Tests that need translations put records in the global
// g_blockTables, build a Harness, which attaches the runtime, and then inspect g_rt. The records
// hold raw pointers to code, so they must be in place before the Harness is built and must outlive
// it; declaring Index first gives both. Entries are looked up in highRam.slots, which has one slot
// per 16-bit word, so address 0x06002000 is slot 0x2000 / 2.
std::vector<u8> Bytes(std::initializer_list<u16> words, u32 repeatFirst = 1) {
    std::vector<u8> out;
    auto put = [&](u16 w) {
        out.push_back(u8(w >> 8));
        out.push_back(u8(w));
    };
    auto it = words.begin();
    // Only the first word is repeated: Bytes({kNop, kBra, kNop}, 47) gives 47 NOPs, one BRA and
    // one NOP, 98 bytes. The list must hold at least one word.
    for (u32 i = 0; i < repeatFirst; ++i) put(*it);
    for (++it; it != words.end(); ++it) put(*it);
    return out;
}

// BRA and BT/S have displacement zero here, so their target is the word right after the delay
// slot.
constexpr u16 kNop = 0x0009, kBra = 0xA000, kBts = 0x8D00, kSleep = 0x001B, kTrapa = 0xC320, kRts = 0x000B;

TEST(ScanBlock, BlockRules) {
    const std::vector<u32> sync = {0x06000000, 0x06001006};
    struct Row {
        const char* name;
        std::vector<u8> code;
        u32 bytes;  // 0: all of the code
        u32 address;
        u32 words;
        // Bit i stands for word i. {BRA, NOP, NOP} gives 2, bit 1, for the slot of the branch that
        // ends the block; the slot of a BT/S leaves its bit clear because the block goes on past
        // it.
        u64 mask;
    };
    // A branch is taken only together with its slot: after 47 NOPs a BRA would be word 48 and its
    // slot word 49, over the limit of 48, so the block stops at 47. A sync point ends a block only
    // when it is not the first word: from 0x06001000 the point at 0x06001006 leaves 3 words.
    const Row rows[] = {
        {"48 NOPs", Bytes({kNop}, 50), 0, 0x06002000, 48, 0},
        {"47 NOPs and BRA", Bytes({kNop, kBra, kNop}, 47), 0, 0x06002000, 47, 0},
        {"BRA and its slot", Bytes({kBra, kNop, kNop}), 0, 0x06002000, 2, 2},
        {"BT/S goes on", Bytes({kBts, kNop, kNop, kSleep}), 0, 0x06002000, 3, 0},
        {"SLEEP first", Bytes({kSleep, kNop}), 0, 0x06002000, 0, 0},
        {"TRAPA first", Bytes({kTrapa, kNop}), 0, 0x06002000, 0, 0},
        {"undefined first", Bytes({0x0000, kNop}), 0, 0x06002000, 0, 0},
        {"TRAPA mid-block", Bytes({kNop, kNop, kTrapa}), 0, 0x06002000, 2, 0},
        {"undefined mid-block", Bytes({kNop, 0x0000}), 0, 0x06002000, 1, 0},
        {"branch in a slot", Bytes({kNop, kBra, kRts, kNop}), 0, 0x06002000, 1, 0},
        {"SLEEP in a slot", Bytes({kNop, kNop, kRts, kSleep}), 0, 0x06002000, 2, 0},
        {"bytes run out", Bytes({kNop}, 8), 6, 0x06002000, 3, 0},
        {"slot beyond the bytes", Bytes({kNop, kBra, kNop}), 4, 0x06002000, 1, 0},
        {"fewer than two bytes", Bytes({kNop}), 1, 0x06002000, 0, 0},
        {"sync point first", Bytes({kNop}, 4), 0, 0x06000000, 4, 0},
        {"sync point later", Bytes({kNop}, 8), 0, 0x06001000, 3, 0},
    };
    for (const Row& row : rows) {
        // Starts at a value no row expects, so the check also shows that ScanBlock writes the mask
        // when it returns 0 words.
        u64 mask = 99;
        const u32 bytes = row.bytes ? row.bytes : u32(row.code.size());
        EXPECT_EQ(ScanBlock(row.code.data(), bytes, mask, row.address, &sync), row.words) << row.name;
        EXPECT_EQ(mask, row.mask) << row.name;
    }
}

// Guest code of a few blocks, kept alive for the index.
struct Code {
    std::vector<u8> nops4 = Bytes({kNop, kNop, kNop, kRts, kNop});      // 5 words
    std::vector<u8> bts = Bytes({kBts, kNop, kNop, kNop, kRts, kNop});  // 6 words, slot at 1 has an entry
    // The scan ends with RTS and its slot, at 3 words, so a record of 5 words cannot agree with
    // it.
    std::vector<u8> wrong = Bytes({kNop, kRts, kNop, kNop, kNop});      // claimed as 5 words
    // Placed at 0x060FFFFC, where only 2 of its 4 words fit before high RAM ends at 0x06100000.
    std::vector<u8> atEnd = Bytes({kNop, kNop, kRts, kNop});            // runs past the end
};

// Serves as an address to compare with Entry::native; the abort turns an unexpected call into a
// failure at once.
void Native(machine::SH2&, u64, u32) {
    std::abort();  // never run in these tests
}

struct Index {
    Code code;
    std::vector<BlockRecord> blocks;
    std::vector<FunctionBlock> fblocks;
    std::vector<FunctionRecord> routines;
    Index() {
        // The first three records keep the rules and the last three break them. The one at
        // 0x25000000 has the same code and length as the first, so only its address can be the
        // reason for refusing it. Apart from what a test wants to show, addresses must ascend,
        // since CheckBlockTables reports records out of order.
        blocks = {
            {0x06002000, 5, code.nops4.data(), nullptr, Native},
            {0x06002006, 2, code.nops4.data() + 6, nullptr, Native},  // the tail of the one above
            {0x06003000, 6, code.bts.data(), nullptr, Native},
            {0x06004000, 5, code.wrong.data(), nullptr, Native},
            {0x060FFFFC, 4, code.atEnd.data(), nullptr, Native},
            {0x25000000, 5, code.nops4.data(), nullptr, Native},
        };
        // Offset and length are in bytes: the second block starts 6 bytes into the routine, at
        // 0x06002006, and its 4 bytes are RTS and the slot.
        fblocks = {{0, 10, code.nops4.data()}, {6, 4, code.nops4.data() + 6}};
        routines = {{0x06002000, Native, fblocks.data(), 2}};
        g_blockTables[0] = {blocks.data(), blocks.size(), routines.data(), routines.size()};
        g_blockTables[1] = {};
    }
    // The table points into this object's vectors, so it is emptied before they go.
    ~Index() { g_blockTables[0] = {}; }
};

TEST(Attach, IndexesRecordsThatKeepTheRulesAndRefusesTheRestWithAMessage) {
    Index index;
    // The messages are printed while the Harness is being built, so the capture has to start
    // before it.
    testing::internal::CaptureStderr();
    Harness h(Options{2, "", false, {}});
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text also fixes the order of the messages and shows that the accepted
    // records print nothing.
    EXPECT_EQ(err,
              "morvane: generated block 06004000 doesn't match this runtime's block rules\n"
              "morvane: generated block 060FFFFC doesn't match this runtime's block rules\n"
              "morvane: generated block 25000000 doesn't match this runtime's block rules\n");
    EXPECT_EQ(g_rt->blocksIndexed, 3u);
    EXPECT_EQ(g_rt->routinesIndexed, 1u);
    EXPECT_TRUE(g_rt->callsAsCalls);
    // Chain at 0x06002000: the routine's entry, then the translated block.
    Entry* head = g_rt->highRam.slots[0x2000 / 2];
    ASSERT_NE(head, nullptr);
    // The entry points at the record in the index itself, not at a copy, which is why the index
    // has to outlive the runtime.
    EXPECT_EQ(head->routine, &index.routines[0]);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->native, Native);
    EXPECT_EQ(head->next->routine, nullptr);
    // At 0x06002006: the routine's later block first, then the block record, then the inner entry.
    Entry* later = g_rt->highRam.slots[0x2006 / 2];
    ASSERT_NE(later, nullptr);
    // A routine's later block leads back to the entry of its first one, and its number is the
    // position in fblocks.
    EXPECT_EQ(later->head, head);
    EXPECT_EQ(later->block, 1);
    // BT/S goes on: its slot has an inner entry; the slot of the final RTS has none.
    EXPECT_NE(g_rt->highRam.slots[0x3002 / 2], nullptr);
    // Word 5 of the block, the NOP after the RTS at 0x06003008. A run begun there would execute
    // the slot without the return it belongs to.
    EXPECT_EQ(g_rt->highRam.slots[0x300A / 2], nullptr);
    // Inner entries of the refused record were never made.
    EXPECT_EQ(g_rt->highRam.slots[0x4002 / 2], nullptr);
}

TEST(Attach, SwitchesLeaveOutBlocksOrRoutines) {
    Index index;
    testing::internal::CaptureStderr();
    // The switches take effect at attach, so each is set before its Harness is built; the inner
    // scope ends that Harness before the next setting.
    setenv("MORVANE_NO_FUNCTIONS", "1", 1);
    {
        Harness h(Options{2, "", false, {}});
        EXPECT_EQ(g_rt->blocksIndexed, 3u);
        EXPECT_EQ(g_rt->routinesIndexed, 0u);
    }
    unsetenv("MORVANE_NO_FUNCTIONS");
    setenv("MORVANE_NO_BLOCKS", "1", 1);
    {
        Harness h(Options{2, "", false, {}});
        EXPECT_EQ(g_rt->blocksIndexed, 0u);
        // Leaving out the blocks leaves out the routines too, though MORVANE_NO_FUNCTIONS is no
        // longer set.
        EXPECT_EQ(g_rt->routinesIndexed, 0u);
        EXPECT_TRUE(g_rt->entries.empty());
    }
    unsetenv("MORVANE_NO_BLOCKS");
    testing::internal::GetCapturedStderr();
}

TEST(Attach, WithABlockDatabaseRoutinesAreEnteredOnlyAtTheirFirstBlock) {
    Index index;
    testing::internal::CaptureStderr();
    Harness h(Options{2, "blocks.txt", false, {}});
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g_rt->callsAsCalls);
    EXPECT_EQ(g_rt->routinesIndexed, 1u);
    // Entry::head is set on a routine's later blocks, so a chain without it holds no way into the
    // middle of the routine.
    for (Entry* e = g_rt->highRam.slots[0x2006 / 2]; e; e = e->next) EXPECT_EQ(e->head, nullptr);
}

TEST(Attach, AttachingTwiceLeavesOneFreshRuntime) {
    Index index;
    testing::internal::CaptureStderr();
    Harness h(Options{2, "", false, {}});
    Runtime* first = g_rt.get();
    // Leaves marks in the first runtime, so that state carried over into the second would show.
    g_rt->comparisons = 55;
    g_rt->cpus[0].frames.push_back({});
    const size_t entries = g_rt->entries.size();
    Attach(*h.machine, Options{3, "", false, {}});
    testing::internal::GetCapturedStderr();
    ASSERT_NE(g_rt.get(), nullptr);
    EXPECT_EQ(g_rt->mode, 3);
    EXPECT_EQ(g_rt->comparisons, 0u);
    EXPECT_TRUE(g_rt->cpus[0].frames.empty());
    // An equal count shows that the index was built anew and not added to the old entries.
    EXPECT_EQ(g_rt->entries.size(), entries);
    // The CPU holds a plain pointer to the runtime, which would dangle if the second attach did
    // not renew it.
    EXPECT_EQ(h.machine->master.hookContext, g_rt.get());
    (void)first;
}

TEST(Attach, BlocksMadeAtRunTimeComeFirstInTheirSlotNewestFirst) {
    Index index;
    testing::internal::CaptureStderr();
    Harness h(Options{2, "", false, {}});
    testing::internal::GetCapturedStderr();
    // Change the code at 0x06002000 twice: each time a new block goes in front.
    for (u16 op : {u16(0x7101), u16(0x7102)}) {
        // Neither word matches the indexed code, which begins with NOP, so Dispatch has to make a
        // block. The bytes go straight into the array, so CodeChanged has to be called by hand.
        h.machine->ramHigh[0x2000] = u8(op >> 8);
        h.machine->ramHigh[0x2001] = u8(op);
        CodeChanged();
        machine::SH2& c = h.cpu();
        c.pc = 0x06002000;
        c.r[15] = 0x0600F000;
        c.pr = 0x06002000;
        Dispatch(c, c.cycles + 3, g_rt.get());
        Entry* front = g_rt->highRam.slots[0x2000 / 2];
        EXPECT_EQ(front->native, nullptr);
        // Byte 1 is the low half of the first opcode: 0x01 in the first round, 0x02 in the second.
        EXPECT_EQ(front->code[1], u8(op));
    }
    EXPECT_EQ(g_rt->highRam.slots[0x2000 / 2]->next->code[1], 0x01) << "the older block follows the newer";
    Entry* e = g_rt->highRam.slots[0x2000 / 2]->next->next;
    EXPECT_NE(e->routine, nullptr) << "the routine's entry follows the blocks made at run time";
}

// Cycle-exact handlers standing in for generated ones: each runs its block
// from instruction `index` on ("add #k,r1" twice) and counts its runs.
int g_exactRuns[2];
template <int K>
void Exact(machine::SH2& c, u64, u32 index) {
    ++g_exactRuns[K - 1];
    // The block has two instructions, so index 1 leaves n = 1: Exact<1> then adds 1 to r1, moves
    // pc by 2 and takes 1 cycle. From index 0 it adds 2.
    const u32 n = 2 - index;
    c.r[1] += K * n;
    c.pc += 2 * n;
    c.cycles += n;
}

// Two records at one address, each with its own code and exact handler: the
// slot holds both (the later record first) and the dispatcher runs the one
// whose code is in memory; mode 0 runs the exact handler, mode 1 interprets.
TEST(Attach, TwoRecordsAtOneAddressAndTheExactHandlerOfMode0) {
    const std::vector<u8> one = Bytes({0x7101, 0x7101}), two = Bytes({0x7102, 0x7102});
    const std::vector<BlockRecord> blocks = {{0x06006000, 2, one.data(), Exact<1>, Native},
                                             {0x06006000, 2, two.data(), Exact<2>, Native}};
    g_blockTables[0] = {blocks.data(), blocks.size(), nullptr, 0};
    g_blockTables[1] = {};
    struct Row {
        const char* name;
        i32 mode;
        const std::vector<u8>* code;
        u32 start;
        u32 r1;            // after the run
        int runs1, runs2;  // exact handler runs
    };
    const Row rows[] = {
        {"mode 0, first code", 0, &one, 0x06006000, 2, 1, 0},
        {"mode 0, second code", 0, &two, 0x06006000, 4, 0, 1},
        {"mode 0, second instruction of the first code", 0, &one, 0x06006002, 1, 1, 0},
        {"mode 1 interprets", 1, &two, 0x06006000, 4, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_exactRuns[0] = g_exactRuns[1] = 0;
        Harness h(Options{row.mode, "", false, {}});
        EXPECT_EQ(g_rt->blocksIndexed, 2u);
        const Entry* front = g_rt->highRam.slots[0x6000 / 2];
        ASSERT_NE(front, nullptr);
        ASSERT_NE(front->next, nullptr);
        EXPECT_EQ(front->exact, &Exact<2>) << "the later record comes first";
        EXPECT_EQ(front->next->exact, &Exact<1>);
        // Copied after attaching, when both entries already exist: which one runs is settled by
        // the code found in memory at dispatch.
        std::copy(row.code->begin(), row.code->end(), h.machine->ramHigh.begin() + 0x6000);
        h.machine->ramHigh[0x6004] = 0x00;  // sleep
        h.machine->ramHigh[0x6005] = 0x1B;
        machine::SH2& c = h.cpu();
        c.pc = row.start;
        u64 now = 0;
        // Advance may return a time beyond d, and the check then skips slices until d has passed
        // it. The limit of 10000 keeps a program that never sleeps from hanging the test.
        for (u64 d = 100; !c.sleeping && d < 10000; d += 100)
            if (now < d) now = c.Advance(d, now);
        EXPECT_TRUE(c.sleeping);
        EXPECT_EQ(c.r[1], row.r1);
        EXPECT_EQ(g_exactRuns[0], row.runs1);
        EXPECT_EQ(g_exactRuns[1], row.runs2);
    }
    g_blockTables[0] = {};
}

TEST(Attach, DefaultMachineTracksCodeWrites) {
    Harness h;
    EXPECT_TRUE(g_rt->tracking);
    // The machine reads the map through a pointer into the runtime, so it has to be dropped when
    // the runtime ends.
    EXPECT_EQ(machine::g_codeMap, g_rt->codeMap.data());
}

TEST(Attach, NominalCyclesEqualTheInterpreterCosts) {
    Harness h;
    for (u32 op = 0; op < 65536; ++op) ASSERT_EQ(g_nominal[op], machine::g_opCycles[op]) << op;
}

TEST(Finish, DetachesOnceAndThenDoesNothing) {
    // Built without a Harness so that the test itself decides when the runtime ends, while the
    // machine lives on.
    auto m = std::make_unique<machine::Machine>();
    Attach(*m, Options{});
    Finish();
    EXPECT_EQ(g_rt, nullptr);
    EXPECT_EQ(machine::g_codeSize, 0u) << "no tracked area points into a runtime that is gone";
    // From here g_rt is null, and each of these calls has to return without using it.
    Finish();
    StateLoaded();
    KeepDispatcher();
    PutDispatcherBack();
    ResetRunCounts();
    EXPECT_EQ(g_rt, nullptr);
}

TEST(CheckBlockTables, FindsRecordsOutOfOrderAndRulesBroken) {
    Code code;
    std::vector<BlockRecord> blocks = {
        {0x06003000, 5, code.nops4.data(), nullptr, Native},
        {0x06002000, 5, code.wrong.data(), nullptr, Native},
    };
    BlockTable table{blocks.data(), blocks.size(), nullptr, 0};
    // Both faults belong to the second record: its address is below the first one's, and its code
    // scans to 3 words, not 5. The check therefore goes on after the first fault.
    const auto faults = CheckBlockTables(&table, 1, {});
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(faults[0].find("out of order"), std::string::npos);
    EXPECT_NE(faults[1].find("does not scan"), std::string::npos);
}

}  // namespace
}  // namespace morvane::test
