// Single translations of the corpus called directly, for the cases whose
// outcome is fixed in advance: idle loops skipped to the deadline or run pass
// by pass, a delay loop to its end, a delayed branch, the inline memory paths
// and the counters they move. Also traced runs of modes 2 and 3, which must
// write the same trace byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "blocks/translation.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"
#include "runtime/translated/corpus.h"

namespace morvane::test {
namespace {

const BlockRecord& Record(u32 address) {
    for (u64 k = 0; k < g_blockTableCount; ++k)
        for (u64 i = 0; i < g_blockTables[k].blockCount; ++i)
            if (g_blockTables[k].blocks[i].address == address) return g_blockTables[k].blocks[i];
    ADD_FAILURE() << "no translation at " << std::hex << address;
    static const BlockRecord none{};
    return none;
}

const Program& Named(const char* name) {
    for (const Program& p : Corpus())
        if (std::string(p.name) == name) return p;
    return Corpus().front();
}

struct Fixture {
    Harness h{Options{2, "", false, {}}};
    machine::SH2& cpu = h.machine->master;
    explicit Fixture(const char* program, u32 pc) {
        Prepare(*h.machine, Named(program));
        cpu.pc = pc;
        cpu.cycles = 5000;
    }
};

TEST(TranslationEdges, PollingLoopOnWorkRamSkipsToTheDeadline) {
    Fixture f("poll", 0x06040008);
    f.cpu.r[1] = 0x06040100;  // a zero word
    const u64 activity = machine::g_activity;
    Record(0x06040008).native(f.cpu, 5000 + 1001, 0);
    EXPECT_EQ(f.cpu.cycles, 5000u + 1004u) << "251 passes of 4 cycles";
    EXPECT_EQ(f.cpu.pc, 0x06040008u);
    EXPECT_EQ(f.cpu.resumeBlock, 1u);
    EXPECT_EQ(machine::g_activity, activity);
}

TEST(TranslationEdges, PollingLoopOnAHardwareRegisterRunsPassByPass) {
    Fixture f("poll_slow", 0x06050002);
    f.cpu.r[1] = 0x20100063;  // SMPC status flag
    const u64 activity = machine::g_activity;
    Record(0x06050002).native(f.cpu, 5000 + 1001, 0);
    EXPECT_EQ(f.cpu.cycles, 5000u + 1005u) << "201 passes of 5 cycles";
    EXPECT_EQ(f.cpu.pc, 0x06050002u);
    EXPECT_EQ(f.cpu.resumeBlock, 1u);
    EXPECT_EQ(machine::g_activity - activity, 201u) << "one slow-path read a pass";
}

TEST(TranslationEdges, DelayLoop) {
    const struct {
        u32 count;
        u64 window;
        u32 left;
        u64 cycles;
        u32 pc;
        u32 resume;
    } cases[] = {
        {2, 100000, 0, 2 * 3 + 4, 0x06040008, 0},             // two passes, then the polling test falls out
        {1000000, 100, 1000000 - 34, 34 * 3, 0x06040004, 1},  // stopped at the first pass boundary past 100
        {1000000, 3, 1000000 - 1, 3, 0x06040004, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Fixture f("poll", 0x06040004);
        f.cpu.r[1] = 0x06040100;
        f.cpu.r[2] = c.count;
        Record(0x06040004).native(f.cpu, 5000 + c.window, 0);
        EXPECT_EQ(f.cpu.r[2], c.left);
        EXPECT_EQ(f.cpu.cycles, 5000 + c.cycles);
        EXPECT_EQ(f.cpu.pc, c.pc);
        EXPECT_EQ(f.cpu.resumeBlock, c.resume);
    }
}

TEST(TranslationEdges, BranchWithItsSlot) {
    // g_tail of routines.s: ADD R4,R8; BRA f_leaf; NOP.
    Fixture f("routines", 0x06030084);
    f.cpu.lastLoad = 7;
    f.cpu.interruptsAllowed = 0;
    Record(0x06030084).native(f.cpu, 1'000'000, 0);
    EXPECT_EQ(f.cpu.pc, 0x0603007Eu);
    EXPECT_EQ(f.cpu.delayTarget, 0x0603007Eu);
    EXPECT_EQ(f.cpu.cycles, 5000u + 1 + 2 + 1);
    EXPECT_EQ(f.cpu.lastLoad, 255);
    EXPECT_EQ(f.cpu.interruptsAllowed, 1);
    EXPECT_EQ(f.cpu.inDelaySlot, 0);
    EXPECT_EQ(f.cpu.resumeBlock, 0u);
}

TEST(TranslationEdges, InlinePathsAndTheirCounters) {
    Fixture f("poll", 0x06040000);
    machine::Machine& m = *f.h.machine;
    const u8 rom[] = {0x12, 0x34, 0x56, 0x78};
    std::copy(std::begin(rom), std::end(rom), m.rom.begin());
    tr::Run x(f.cpu, 0);
    // ROM from the view, at its mirror too, as the bus serves it.
    EXPECT_EQ(x.Read32(0x00000002, 0), 0x12345678u) << "a long is read at its aligned address";
    EXPECT_EQ(x.Read32(0x00080000, 0), 0x12345678u);
    EXPECT_EQ(f.cpu.Read32(0x00080000), 0x12345678u);
    EXPECT_FALSE(x.check);
    // A byte into a marked code line moves the epoch by one (code lines are
    // marked only with code-write tracking, off when the work RAMs lie far
    // apart in host memory, as the sanitizers may place them).
    const u64 epoch = machine::g_codeEpoch;
    x.Write8(0x06040001, 0xD1, 0);
    if (g_rt->tracking) {
        EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
        EXPECT_TRUE(x.check);
    }
    // A slow-path write counts once here and once in the processor.
    x.Flush();
    const u64 activity = machine::g_activity;
    x.Write8(0x25E00000, 1, 77);
    EXPECT_EQ(machine::g_activity, activity + 2);
    EXPECT_EQ(f.cpu.cycles, 77u) << "the count at the instruction's start";
    EXPECT_TRUE(x.slowSeen);
    // A long write in the ROM area takes the slow path (and changes nothing there).
    x.Write32(0x00000000, 0xFFFFFFFF, 0);
    EXPECT_EQ(m.rom[0], 0x12);
}

// The registers a translation hands to a slow-path access land in the record
// at their numbers, in rising order, before the access; the others stay as
// they were. Reads and writes, through the views and through the processor.
TEST(TranslationEdges, SlowPathsStoreTheRegistersHandedToThem) {
    Fixture f("poll", 0x06040000);
    const struct {
        const char* what;
        std::function<void(tr::Run&)> access;
    } cases[] = {
        {"read of low work RAM", [](tr::Run& x) { x.Read16(0x00200010, 0, 0x8025u, 10u, 12u, 15u, 115u); }},
        {"read of a register", [](tr::Run& x) { x.Read32(0x25E00000, 0, 0x8025u, 10u, 12u, 15u, 115u); }},
        {"write of low work RAM", [](tr::Run& x) { x.Write8(0x00200010, 1, 0, 0x8025u, 10u, 12u, 15u, 115u); }},
        {"write of a register", [](tr::Run& x) { x.Write32(0x25E00000, 1, 0, 0x8025u, 10u, 12u, 15u, 115u); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (u32 n = 0; n < 16; ++n) f.cpu.r[n] = 0xA000 + n;
        tr::Run x(f.cpu, 0);
        k.access(x);
        for (u32 n = 0; n < 16; ++n) {
            const u32 expected = n == 0 ? 10 : n == 2 ? 12 : n == 5 ? 15 : n == 15 ? 115 : 0xA000 + n;
            EXPECT_EQ(f.cpu.r[n], expected) << "R" << n;
        }
    }
}

// Writes through the run's code lines move the epoch exactly as the
// processor's own lookup would: with the runtime's map lined up on the RAMs,
// with a map that does not line up (every line looked up again), with a map
// that covers only part of a RAM, and with no tracking at all.
TEST(TranslationEdges, CodeLinesMoveTheEpochAsTheExactLookup) {
    Fixture f("poll", 0x06040000);
    machine::Machine& m = *f.h.machine;
    u8* const lo = std::min(m.ramHigh.data(), m.ramLow.data(), std::less<>());
    u8* const hi = std::max(m.ramHigh.data(), m.ramLow.data(), std::less<>());
    const u64 span = u64(hi - lo) + 0x100000;
    u8* const savedBase = machine::g_codeBase;
    const u64 savedSize = machine::g_codeSize;
    u8* const savedMap = machine::g_codeMap;
    const struct {
        const char* name;
        i64 shift;  // the map's base lies this far before the lower RAM
        u64 size;   // bytes the map covers from its base
    } cases[] = {
        {"lined up", 0, span},
        {"a line apart by 16 bytes", 16, span + 16},
        {"a line apart by 40 bytes", 40, span + 40},
        {"covering half of the lower RAM", 0, 0x80000},
        {"no tracking", 0, 0},
    };
    std::mt19937 random(9);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Lines past the covered bytes are marked, so that a lookup beyond
        // them shows.
        std::vector<u8> map((span + 0x100000) / 64, 1);
        for (u64 line = 0; line < (k.size + 63) / 64; ++line) map[line] = random() % 8 == 0;
        machine::g_codeBase = lo - k.shift;
        machine::g_codeSize = k.size;
        machine::g_codeMap = k.size ? map.data() : nullptr;
        auto marked = [&](const u8* p) {
            const u64 offset = u64(p - machine::g_codeBase);
            return offset < k.size && map[offset >> 6] != 0;
        };
        tr::Run x(f.cpu, 0);
        for (int i = 0; i < 3000; ++i) {
            const bool high = random() % 2;
            const u32 size = 1u << (random() % 3);
            const u32 offset = u32(random()) & 0xFFFFF & ~(size - 1);
            const u32 address = (high ? 0x06000000u : 0x00200000u) | offset;
            u8* const p = (high ? m.ramHigh.data() : m.ramLow.data()) + offset;
            const u64 expected = marked(p) + (size == 4 && !high && marked(p + 2));
            const u64 epoch = machine::g_codeEpoch;
            x.check = false;
            if (size == 1)
                x.Write8(address, u8(i), 0);
            else if (size == 2)
                x.Write16(address, u16(i), 0);
            else
                x.Write32(address, u32(i), 0);
            ASSERT_EQ(machine::g_codeEpoch - epoch, expected) << std::hex << "write of " << size << " at " << address;
            ASSERT_EQ(x.check, expected != 0);
            ASSERT_EQ(p[size - 1], u8(i)) << "the write itself";
        }
        EXPECT_FALSE(x.slowSeen);
    }
    machine::g_codeBase = savedBase;
    machine::g_codeSize = savedSize;
    machine::g_codeMap = savedMap;
}

const FunctionRecord* Routine(u32 address) {
    for (u64 k = 0; k < g_blockTableCount; ++k)
        for (u64 i = 0; i < g_blockTables[k].routineCount; ++i)
            if (g_blockTables[k].routines[i].address == address) return &g_blockTables[k].routines[i];
    return nullptr;
}

TEST(TranslationEdges, RoutineEnteredAtABlockBeforeItsEntry) {
    // n_entry of routines.s: its loop body n_body lies 4 bytes before it.
    const FunctionRecord* f = Routine(0x0603008E);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->blockCount, 2u);
    ASSERT_EQ(f->blocks[1].offset, -4);
    Fixture x("routines", 0x0603008A);
    x.cpu.r[4] = 3;
    x.cpu.r[8] = 0;
    x.cpu.pr = 0x06001000;
    f->fn(x.cpu, 1'000'000, 1);
    EXPECT_EQ(x.cpu.r[8], 3u + 2 + 1);
    EXPECT_EQ(x.cpu.r[4], 0u);
    EXPECT_EQ(x.cpu.pc, 0x06001000u) << "returned through RTS";
    EXPECT_EQ(x.cpu.cycles, 5000u + 3 * 5 + 3) << "three passes of 5 cycles, RTS and its slot";
    EXPECT_EQ(x.cpu.resumeBlock, 0u);
}

// Writes through the slow path that raise an interrupt: the handler logs R5
// at each entry, so the log shows the interrupt taken right after the write
// inside a block, and after the branch when the write stands in its slot.
TEST(TranslationEdges, InterruptRaisedByASlowPathWrite) {
    const Program& p = Named("slow_irq");
    Harness h(Options{2, "", false, {}});
    Prepare(*h.machine, p);
    RunProgram(*h.machine, p, 10000);
    const machine::SH2& c = h.machine->master;
    EXPECT_TRUE(c.sleeping);
    const u32 expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 26, 43, 60};
    for (u32 i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(LoadBe32(h.machine->ramHigh.data() + 0x78200 + 4 * i), expected[i]) << "interrupt " << i;
    EXPECT_EQ(c.r[12], 0x06078200u + 4 * std::size(expected)) << "one interrupt per write";
    EXPECT_EQ(c.r[5], 76u);
    EXPECT_EQ(c.r[6], 36u);
}

// The helpers against the interpreter's own step, over random operands: every
// register pair (Rn = Rm included) and every T, Q and M.
TEST(TranslationEdges, HelpersMatchTheInterpreter) {
    using machine::Op;
    const struct {
        Op kind;
        void (*apply)(tr::Run& x, u32 n, u32 m);
    } cases[] = {
        {Op::Addc, [](tr::Run& x, u32 n, u32 m) { tr::Addc(x, x.c.r[n], x.c.r[m]); }},
        {Op::Addv, [](tr::Run& x, u32 n, u32 m) { tr::Addv(x, x.c.r[n], x.c.r[m]); }},
        {Op::Subc, [](tr::Run& x, u32 n, u32 m) { tr::Subc(x, x.c.r[n], x.c.r[m]); }},
        {Op::Subv, [](tr::Run& x, u32 n, u32 m) { tr::Subv(x, x.c.r[n], x.c.r[m]); }},
        {Op::Negc, [](tr::Run& x, u32 n, u32 m) { tr::Negc(x, x.c.r[n], x.c.r[m]); }},
        {Op::Rotcl, [](tr::Run& x, u32 n, u32) { tr::Rotcl(x, x.c.r[n]); }},
        {Op::Rotcr, [](tr::Run& x, u32 n, u32) { tr::Rotcr(x, x.c.r[n]); }},
        {Op::Div0s, [](tr::Run& x, u32 n, u32 m) { tr::Div0s(x, x.c.r[n], x.c.r[m]); }},
        {Op::Div1, [](tr::Run& x, u32 n, u32 m) { tr::Div1(x, x.c.r[n], x.c.r[m]); }},
        {Op::CmpStr, [](tr::Run& x, u32 n, u32 m) { x.t = tr::fx::CmpStr(x.c.r[n], x.c.r[m]); }},
        {Op::DmulsL, [](tr::Run& x, u32 n, u32 m) { tr::Dmuls(x.c, x.c.r[n], x.c.r[m]); }},
        {Op::DmuluL, [](tr::Run& x, u32 n, u32 m) { tr::Dmulu(x.c, x.c.r[n], x.c.r[m]); }},
    };
    Fixture f("poll", 0x06040000);
    machine::SH2& c = f.cpu;
    std::mt19937 random(77);
    const u32 edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001, 0xFFFFFFFE};
    for (const auto& k : cases) {
        const machine::OpPattern& p = machine::kOpPatterns[u8(k.kind)];
        for (int round = 0; round < 4000; ++round) {
            const u16 op = u16(p.match | (random() & ~p.mask));
            const u32 n = (op >> 8) & 15, m = (op >> 4) & 15;
            u32 regs[16];
            for (u32& v : regs) v = random() % 3 ? u32(random()) : edges[random() % std::size(edges)];
            const u32 sr = (random() & 0x303) | 0xF0;
            std::copy(std::begin(regs), std::end(regs), c.r);
            c.sr = sr;
            c.pc = 0x06040000;
            c.Execute(op);
            u32 expected[16];
            std::copy(std::begin(c.r), std::end(c.r), expected);
            const u32 expectedSr = c.sr, expectedMacl = c.macl, expectedMach = c.mach;
            std::copy(std::begin(regs), std::end(regs), c.r);
            c.sr = sr;
            tr::Run x(c, 0);
            k.apply(x, n, m);
            x.Flush();
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(c.r[i], expected[i]) << "R" << i;
            ASSERT_EQ(c.sr, expectedSr);
            ASSERT_EQ(c.macl, expectedMacl);
            ASSERT_EQ(c.mach, expectedMach);
        }
    }
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TranslationEdges, TracesOfModesTwoAndThreeAreTheSame) {
    const std::string dir = ::testing::TempDir();
    for (const Program& p : Corpus()) {
        SCOPED_TRACE(p.name);
        std::string traces[2];
        for (i32 mode : {2, 3}) {
            const std::string path =
                dir + "translated_trace_" + std::to_string(getpid()) + "_" + std::to_string(mode) + ".txt";
            setenv("MORVANE_TRACE", path.c_str(), 1);
            setenv("MORVANE_TRACE_FROM", "0", 1);
            setenv("MORVANE_TRACE_TO", "100000000", 1);
            {
                Harness h(Options{mode, "", false, {}});
                Prepare(*h.machine, p);
                RunProgram(*h.machine, p, 32);
            }
            unsetenv("MORVANE_TRACE");
            unsetenv("MORVANE_TRACE_FROM");
            unsetenv("MORVANE_TRACE_TO");
            traces[mode - 2] = Slurp(path);
            std::remove(path.c_str());
        }
        EXPECT_EQ(traces[0].rfind("0 M blk=", 0), 0u) << "the trace opens with dispatch 0";
        EXPECT_NE(traces[0].find("\n# 0 "), std::string::npos) << "and its hash line";
        EXPECT_GT(traces[0].size(), 1000u);
        EXPECT_TRUE(traces[0] == traces[1]) << "the traces differ";
    }
}

}  // namespace
}  // namespace morvane::test
