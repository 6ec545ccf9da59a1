// The dispatcher against the bare interpreter: the same guest programs run in
// modes 1, 2 and 3 and on the interpreter alone must end in the same state,
// over slices of several sizes; the trace's states must be states the
// interpreter passes through; verification, idle detection and the run-ahead
// keep/put-back behave as the runtime promises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "guest/followers.h"
#include "guest/mixed.h"
#include "guest/selfloop.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

using machine::Machine;
using machine::SH2;

// Runs small guest programs on a bare Machine and on a Harness with the runtime attached, and
// holds both to the same end state and cycle count. Prepare or PutWords place code straight in the
// RAM buffers, RunToEnd drives the master processor to its SLEEP, and ExpectSame compares the two
// Finals; other tests call Advance or Dispatch themselves and read counters in g_rt. g_rt lives
// from the Harness constructor to its destructor, so flags are set after the one and counters read
// before the other. g_activity and g_codeEpoch run on between tests, so they are compared with
// values taken earlier.
constexpr u32 kStart = 0x06004000;

// What a run leaves behind for comparison. The cycles are the time the last Advance returned, and
// the RAM vectors are copies, so a Final can outlive its machine.
struct Final {
    u32 r[16], pc, pr, sr, gbr, mach, macl;
    u64 cycles;
    std::vector<u8> high, low;
};

// The program lands at offset 0x06004000 & 0xFFFFF = 0x4000 of high work RAM. Since registers are
// set here too, this has to follow the hard reset; the bare and the attached machine both go
// through it and so start alike.
void Prepare(Machine& m, std::span<const u8> program) {
    std::copy(program.begin(), program.end(), m.ramHigh.begin() + (kStart & 0xFFFFF));
    // Big-endian SH-2 code for a routine outside work RAM: add #4,r12; mov r12,r13; rts; nop. The
    // 4 is part of the R12 sum that the mixed program is checked for.
    const u8 vram[] = {0x7C, 0x04, 0x6D, 0xC3, 0x00, 0x0B, 0x00, 0x09};
    std::copy(std::begin(vram), std::end(vram), m.vdp2Ram.begin());
    // A second routine, in ROM at offset 0x1000: add #6,r14; rts; nop.
    const u8 rom[] = {0x7E, 0x06, 0x00, 0x0B, 0x00, 0x09};
    std::copy(std::begin(rom), std::end(rom), m.rom.begin() + 0x1000);
    m.master.pc = kStart;
    // Interrupt mask 15 with the T, S, Q and M bits clear, so maskable interrupts cannot disturb
    // the comparison.
    m.master.sr = 0xF0;
    m.master.r[15] = 0x0600F000;
}

// Runs on a grid of deadlines until the processor sleeps.
Final RunToEnd(Machine& m, u64 slice) {
    SH2& c = m.master;
    u64 now = 0;
    // Advance may come back later than its deadline, and deadlines already passed are then
    // skipped. With slice 1 and a first return of 3, deadlines 2 and 3 are left out and 4 is the
    // next, so the grid stays on multiples of the slice. The bound turns a program that does not
    // sleep into a failure instead of a hang.
    for (u64 d = slice; !c.sleeping && d < 50'000'000; d += slice)
        if (now < d) now = c.Advance(d, now);
    EXPECT_TRUE(c.sleeping) << "the program never reached its end";
    Final f{};
    std::copy(std::begin(c.r), std::end(c.r), f.r);
    f.pc = c.pc;
    f.pr = c.pr;
    f.sr = c.sr;
    f.gbr = c.gbr;
    f.mach = c.mach;
    f.macl = c.macl;
    f.cycles = now;
    f.high = m.ramHigh;
    f.low = m.ramLow;
    return f;
}

// The reference result: the same hard reset and preparation as in a harness, but no runtime is
// attached, so the interpreter does the whole run.
Final Bare(std::span<const u8> program, u64 slice) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    Prepare(*m, program);
    return RunToEnd(*m, slice);
}

// Uses EXPECT so that one failing run reports all the registers that differ. The RAMs are reduced
// to a bool first, which keeps buffer contents out of the failure message.
void ExpectSame(const Final& a, const Final& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.r[i], b.r[i]) << "R" << i;
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.pr, b.pr);
    EXPECT_EQ(a.sr, b.sr);
    EXPECT_EQ(a.mach, b.mach);
    EXPECT_EQ(a.macl, b.macl);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.high == b.high) << "high work RAM differs";
    EXPECT_TRUE(a.low == b.low) << "low work RAM differs";
}

// The span views the guest array itself, so a program can be recognised later by its data pointer.
struct Case {
    const char* name;
    std::span<const u8> program;
};

TEST(DispatchAgainstInterpreter, SameEndStateInEveryModeAndSlice) {
    const Case cases[] = {{"mixed", guest::mixed}, {"selfloop", guest::selfloop}, {"followers", guest::followers}};
    for (const Case& c : cases) {
        for (u64 slice : {1ull, 7ull, 32ull, 10000ull}) {
            // One reference per slice size, because the deadlines take part in the result; the
            // three modes are then held to it, cycles included.
            const Final bare = Bare(c.program, slice);
            for (i32 mode : {1, 2, 3}) {
                SCOPED_TRACE(std::string(c.name) + " slice " + std::to_string(slice) + " mode " + std::to_string(mode));
                // Made anew for each mode: the destructor calls Finish, which takes g_rt away
                // before the next harness attaches.
                Harness h(Options{mode, "", false, {}});
                Prepare(*h.machine, c.program);
                ExpectSame(RunToEnd(*h.machine, slice), bare);
                // A runtime that left everything to the interpreter would pass the comparison too,
                // so it also has to have found blocks.
                EXPECT_GT(g_rt->blocksFound, 0u);
            }
        }
    }
}

// Chained block runs do the dispatcher's bookkeeping themselves: with the
// chain off, the same program must end with the same counts, with guest calls
// made as calls or not.
TEST(DispatchAgainstInterpreter, ChainedRunsKeepTheDispatchersCounts) {
    const Case cases[] = {{"mixed", guest::mixed}, {"selfloop", guest::selfloop}, {"followers", guest::followers}};
    for (const Case& c : cases) {
        for (auto [mode, calls] : {std::pair{2, true}, {3, true}, {2, false}}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) + (calls ? "" : " without calls"));
            struct Counts {
                u64 runs = 0, refused = 0, made = 0, found = 0, compared = 0;
                Final end;
            } with, without;
            for (bool chain : {true, false}) {
                Harness h(Options{mode, "", false, {}});
                ASSERT_TRUE(g_rt->chain) << "on by default in this mode";
                // Changed after attaching and before the first run, so the whole program runs
                // under one setting.
                g_rt->chain = chain;
                g_rt->callsAsCalls = calls;
                Prepare(*h.machine, c.program);
                Counts& k = chain ? with : without;
                k.end = RunToEnd(*h.machine, 32);
                // Summed while the harness is alive, since the entries go with g_rt at the end of
                // this pass.
                for (const Entry& e : g_rt->entries) k.runs += e.runs;
                k.refused = g_rt->callsRefused;
                k.made = g_rt->callsMade;
                k.found = g_rt->blocksFound;
                k.compared = g_rt->comparisons;
            }
            ExpectSame(with.end, without.end);
            EXPECT_GT(with.runs, 10u);
            // Equal data pointers mean this is the mixed program. With calls made as calls, those
            // without a translation to go to are refused and counted; with calls off none is
            // tried, so the count has to stay at 0.
            if (c.program.data() == guest::mixed.data()) {
                if (calls)
                    EXPECT_GT(with.refused, 0u) << "calls to blocks made now";
                else
                    EXPECT_EQ(with.refused, 0u) << "no call tried";
            }
            EXPECT_EQ(with.runs, without.runs);
            EXPECT_EQ(with.refused, without.refused);
            EXPECT_EQ(with.made, without.made);
            EXPECT_EQ(with.found, without.found);
            EXPECT_EQ(with.compared, without.compared);
        }
    }
}

// The modes could also agree on a program that skipped its hard parts. This pins the interpreter's
// result to sums that need those parts: R12, for one, has to reach 5 + 64 + 4 = 73.
TEST(DispatchAgainstInterpreter, MixedProgramReallyRanItsPaths) {
    const Final f = Bare(guest::mixed, 10000);
    EXPECT_EQ(f.r[10], 3u + 2u + 1u) << "g was rewritten between calls";
    EXPECT_EQ(f.r[11], 5u) << "odd PCs";
    // 0x3F3 keeps the bits that SH-2 defines in SR: T and S (0x003), the interrupt mask (0x0F0), Q
    // and M (0x300).
    EXPECT_EQ(f.r[13] & 0x3F3, f.sr);
    EXPECT_EQ(f.r[12], 5u + 64u + 4u) << "low RAM code and VDP2 VRAM code";
    EXPECT_NE(f.r[14], 0u);
}

// One trace line or one interpreter step. The cycle count takes part in the comparison, so equal
// registers at another time do not match.
struct State {
    u32 pc, sr, pr;
    u64 cycles;
    u32 r[16];
    bool operator==(const State&) const = default;
};

// The trace may hold fewer states than the one-step run, as a block can cover several
// instructions. The test therefore reads the trace first, then steps a bare machine and moves on
// by one trace state at each match.
TEST(DispatchAgainstInterpreter, TraceStatesAppearInOrderInTheOneStepRun) {
    char path[] = "/tmp/morvane-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp serves for a unique path; the runtime is given the name and not this descriptor.
    close(fd);
    setenv("MORVANE_TRACE", path, 1);
    setenv("MORVANE_TRACE_FROM", "0", 1);
    setenv("MORVANE_TRACE_TO", "100000000", 1);
    {
        // The variables have to stand while the harness attaches. They are removed straight after,
        // so that later tests in this process run untraced.
        Harness h(Options{3, "", false, {}});
        unsetenv("MORVANE_TRACE");
        unsetenv("MORVANE_TRACE_FROM");
        unsetenv("MORVANE_TRACE_TO");
        EXPECT_FALSE(g_rt->callsAsCalls);
        Prepare(*h.machine, guest::mixed);
        // The harness ends with this scope, so Finish has run before the file is read.
        RunToEnd(*h.machine, 32);
    }
    std::vector<State> traced;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        State s{};
        unsigned long long n, cyc;
        char who;
        unsigned blk;
        int a, b, ds;
        int used = 0;
        // Ten conversions count; %n is not one of them and leaves in `used` the offset where the
        // sixteen hex registers begin. The pair %1d%1d splits two digits, so intr=01 gives a = 0
        // and b = 1.
        ASSERT_EQ(std::sscanf(line.c_str(), "%llu %c blk=%x pc=%x cyc=%llu sr=%x pr=%x intr=%1d%1d ds=%d%n", &n, &who,
                              &blk, &s.pc, &cyc, &s.sr, &s.pr, &a, &b, &ds, &used),
                  10)
            << line;
        s.cycles = cyc;
        std::istringstream regs(line.substr(used));
        for (u32& r : s.r) regs >> std::hex >> r;
        traced.push_back(s);
    }
    std::remove(path);
    ASSERT_GT(traced.size(), 20u);

    auto m = std::make_unique<Machine>();
    m->Reset(true);
    Prepare(*m, guest::mixed);
    SH2& c = m->master;
    u64 now = 0;
    size_t next = 0;
    for (int steps = 0; steps < 1'000'000 && !c.sleeping && next < traced.size(); ++steps) {
        // A deadline one cycle ahead asks for the smallest step Advance can make.
        now = c.Advance(now + 1, now);
        State s{c.pc, c.sr, c.pr, now, {}};
        std::copy(std::begin(c.r), std::end(c.r), s.r);
        // The step is compared with the next unmet trace state alone. States between two trace
        // lines are passed over, while a wrong or misplaced one is not met and leaves `next` short
        // of the end.
        if (s == traced[next]) ++next;
    }
    EXPECT_EQ(next, traced.size()) << "trace state " << next << " (pc " << std::hex
                                   << (next < traced.size() ? traced[next].pc : 0) << ") never met in order";
}

// A loop that keeps comparing one word of high work RAM, spread over two
// blocks so that the dispatcher runs an entry at every pass.
const u16 kPoll[] = {
    0x6212,  // loop: mov.l @r1,r2
    0xA000,  // bra next
    0x0009,  // nop
    0x2228,  // next: tst r2,r2
    0x8BFA,  // bf loop
    0x0009,
};

// Stores big-endian and straight into the buffer, past the processors' store path, so neither code
// tracking nor the activity count notices. 0x6212 at 0x06004000 becomes 0x62 at offset 0x4000 and
// 0x12 at 0x4001.
void PutWords(Machine& m, u32 at, std::span<const u16> words) {
    for (u16 w : words) {
        m.ramHigh[at & 0xFFFFF] = u8(w >> 8);
        m.ramHigh[(at + 1) & 0xFFFFF] = u8(w);
        at += 2;
    }
}

TEST(Verification, CachedWhileTheEpochStandsAndComparedAgainAfterAWriteIntoCode) {
    Harness h(Options{2, "", false, {}});
    ASSERT_TRUE(g_rt->tracking) << "a default machine keeps its work RAMs close enough to track code";
    PutWords(*h.machine, kStart, kPoll);
    SH2& c = h.cpu();
    c.pc = kStart;
    c.r[1] = 0x06008000;
    h.machine->ramHigh[0x8003] = 1;  // never zero: the loop goes on
    u64 now = c.Advance(1000, 0);
    // The loop's blocks have been found and checked by now. From here the count has to stand still
    // through more than 10,000 further runs, because the loop stores nothing.
    const u64 settled = g_rt->comparisons;
    u64 runs = 0;
    for (Entry& e : g_rt->entries) runs += e.runs;
    now = c.Advance(now + 100000, now);
    u64 after = 0;
    for (Entry& e : g_rt->entries) after += e.runs;
    EXPECT_GT(after - runs, 10000u);
    EXPECT_EQ(g_rt->comparisons, settled);
    // Goes through the processor's store path, unlike PutWords, so tracking can see it and move
    // the epoch.
    c.Write16(kStart + 8, 0x0009);  // into a marked line (the same code)
    now = c.Advance(now + 1000, now);
    EXPECT_GT(g_rt->comparisons, settled);
}

TEST(Verification, WithoutTrackingEveryRunCompares) {
    setenv("MORVANE_NO_CODE_TRACKING", "1", 1);
    Harness h(Options{2, "", false, {}});
    unsetenv("MORVANE_NO_CODE_TRACKING");
    EXPECT_FALSE(g_rt->tracking);
    PutWords(*h.machine, kStart, kPoll);
    SH2& c = h.cpu();
    c.pc = kStart;
    c.r[1] = 0x06008000;
    h.machine->ramHigh[0x8003] = 1;
    c.Advance(10000, 0);
    u64 runs = 0;
    for (Entry& e : g_rt->entries) runs += e.runs;
    EXPECT_GT(runs, 100u);
    // For example, 102 runs of 2 newly found blocks call for at least 100 comparisons.
    EXPECT_GE(g_rt->comparisons, runs - g_rt->blocksFound);  // a block made now is not compared at its first run
}

// The first round makes the block, and the eleven after it find other bytes than the round before
// while the epoch stands, since PutWords bypasses tracking. Eight reports are printed, but
// `unnoticed` goes on counting, hence at least 9.
TEST(Verification, AuditReportsChangesNotNoticedAtMostEightTimes) {
    setenv("MORVANE_VERIFY_CODE", "1", 1);
    Harness h(Options{2, "", false, {}});
    unsetenv("MORVANE_VERIFY_CODE");
    ASSERT_TRUE(g_rt->verifyCode);
    SH2& c = h.cpu();
    testing::internal::CaptureStderr();
    u64 now = 0;
    for (int round = 0; round < 12; ++round) {
        // Straight code, changed behind the processors' backs between runs
        // (two versions by turns, so that a cached result goes stale).
        const u16 code[] = {0x7101, u16(0x7200 | (round & 1)), 0x0009, 0x001B};
        PutWords(*h.machine, kStart, code);
        c.pc = kStart;
        // The round before ended in SLEEP, and a sleeping processor would not run the new code.
        c.sleeping = 0;
        now = c.Advance(now + 100, now);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    const std::string line = "morvane: code at 06004000 changed without a write being noticed\n";
    for (size_t p = err.find(line); p != std::string::npos; p = err.find(line, p + 1)) ++lines;
    EXPECT_EQ(lines, 8u);
    EXPECT_GE(g_rt->unnoticed, 9u);
}

TEST(Idle, PollingLoopIsIdleFromItsSecondPassAndAWriteClearsIt) {
    Harness h(Options{2, "", false, {}});
    PutWords(*h.machine, kStart, kPoll);
    SH2& c = h.cpu();
    c.pc = kStart;
    c.r[1] = 0x06008000;
    c.r[2] = 1;  // as every pass finds it
    h.machine->ramHigh[0x8003] = 1;
    u64 now = c.Advance(200, 0);
    EXPECT_EQ(c.idle, 1);
    // Not the polled word at 0x06008000: a store elsewhere by the other processor is activity as
    // well and has to end the idle state.
    h.machine->slave.Write32(0x06009000, 5);  // the other processor writes
    // Four cycles are enough to notice the activity but too few for the loop to be found idle
    // again; the 200 below are enough.
    now = c.Advance(now + 4, now);
    EXPECT_EQ(c.idle, 0);
    now = c.Advance(now + 200, now);
    EXPECT_EQ(c.idle, 1);
}

// A chained hand-over keeps the idle watch as the dispatcher does: three
// blocks a pass (a call, a return, a jump back) that come back unchanged
// (a match every pass), that count a register up (passes past a new
// snapshot), or that write memory (other activity every pass). Chain on and
// off must give the same watch, idle flag and counts after every slice.
TEST(Idle, ChainedHandOverKeepsTheWatchAsTheDispatcher) {
    struct Program {
        const char* name;
        u16 slotOfReturn;  // the instruction after RTS
    };
    const Program programs[] = {{"unchanged", 0x0009}, {"counting", 0x7101}, {"writing", 0x2F02}};
    for (const Program& p : programs) {
        for (u64 slice : {7ull, 37ull, 2000ull}) {
            SCOPED_TRACE(std::string(p.name) + " slice " + std::to_string(slice));
            struct Step {
                u64 activityTaken, count, runs, refused;
                u8 idle;
                IdleRegisters regs;
                bool operator==(const Step& o) const {
                    return activityTaken == o.activityTaken && count == o.count && runs == o.runs &&
                           refused == o.refused && idle == o.idle && regs == o.regs;
                }
            };
            // Indexed by the chain flag: steps[1] with the chain on, steps[0] with it off.
            std::vector<Step> steps[2];
            for (bool chain : {true, false}) {
                Harness h(Options{2, "", false, {}});
                g_rt->chain = chain;
                // loop: bsr f / nop / bra loop / nop; f (at +16): rts / the slot.
                const u16 code[] = {0xB006, 0x0009, 0xAFFC, 0x0009, 0x0009,
                                    0x0009, 0x0009, 0x0009, 0x000B, p.slotOfReturn};
                // BSR at +0 reaches 0 + 4 + 2 * 6 = 16, the RTS, which returns to +4; the BRA
                // there goes to 4 + 4 - 2 * 4 = 0. One pass is thus three blocks.
                PutWords(*h.machine, kStart, code);
                SH2& c = h.cpu();
                c.pc = kStart;
                // The writing variant stores R0 at @R15, so R15 has to point into RAM away from
                // the code.
                c.r[15] = 0x0600F000;
                // g_activity runs on from one harness to the next, so the samples are taken
                // relative to this start; raw values would differ between the two chain settings.
                const u64 first = machine::g_activity;
                u64 now = 0;
                for (u64 end = slice; end <= 12000; end += slice) {
                    now = c.Advance(end, now);
                    Step s{};
                    s.activityTaken = g_rt->idle[0].activity - first;
                    s.count = g_rt->idle[0].count;
                    for (const Entry& e : g_rt->entries) s.runs += e.runs;
                    s.refused = g_rt->callsRefused;
                    s.idle = c.idle;
                    s.regs = g_rt->idle[0].regs;
                    steps[chain].push_back(s);
                }
            }
            ASSERT_EQ(steps[0].size(), steps[1].size());
            // Compared slice by slice, so a watch that strays and finds its way back is still
            // caught.
            for (size_t k = 0; k < steps[0].size(); ++k) ASSERT_TRUE(steps[1][k] == steps[0][k]) << "after slice " << k;
            const Step& last = steps[1].back();
            EXPECT_GT(last.runs, 1000u);
            EXPECT_GT(last.refused, 300u) << "every pass's call refused";
            u64 idleSlices = 0, resnaps = 0;
            for (size_t k = 0; k < steps[1].size(); ++k) {
                idleSlices += steps[1][k].idle;
                // The count falls between two samples when a new snapshot has started it over. The
                // test of k keeps the first sample out, as it has none before it.
                resnaps += k && steps[1][k].count < steps[1][k - 1].count;
            }
            if (p.slotOfReturn == 0x0009) {
                EXPECT_GT(idleSlices, steps[1].size() / 2);
            }
            if (p.slotOfReturn == 0x7101) {
                // R1 is different at each pass, so the registers do not return to a snapshot.
                EXPECT_EQ(idleSlices, 0u);
                EXPECT_GT(resnaps, 0u) << "the passes ran past a new snapshot";
            }
            if (p.slotOfReturn == 0x2F02) {
                // The store at each pass moves the activity count, which rules out idleness even
                // though the registers come back the same.
                EXPECT_EQ(idleSlices, 0u);
            }
        }
    }
}

// The vector compare of an idle snapshot against the processor, against the
// plain word-by-word comparison of a fresh snapshot: registers changed one
// bit, one word or several words at a time (PC, which the dispatcher has
// compared already, is left out of both).
TEST(Idle, RegisterCompareAgreesWithTheSnapshotsOwnComparison) {
    auto m = std::make_unique<Machine>();
    SH2& c = m->master;
    // A fixed seed, so the round named in a failure comes out the same when run again.
    std::mt19937 rng(20261218);
    // PC is in the table on purpose: a round that changes nothing else has to count as equal.
    u32* const fields[] = {&c.r[0], &c.r[1], &c.r[2],  &c.r[3],  &c.r[4],  &c.r[5],  &c.r[6],  &c.r[7],
                           &c.r[8], &c.r[9], &c.r[10], &c.r[11], &c.r[12], &c.r[13], &c.r[14], &c.r[15],
                           &c.pc,   &c.pr,   &c.sr,    &c.gbr,   &c.vbr,   &c.macl,  &c.mach};
    u32 same = 0, differ = 0;
    for (int round = 0; round < 20000; ++round) {
        for (u32* f : fields) *f = rng();
        const IdleRegisters snap = IdleRegistersOf(c);
        switch (round % 4) {
            case 0: break;  // unchanged
            case 1: *fields[rng() % std::size(fields)] ^= 1u << (rng() % 32); break;
            case 2: *fields[rng() % std::size(fields)] = rng() & 3; break;  // often equal again
            case 3:
                // Two of the three changes may hit the same register; that does no harm, as the
                // expected answer is worked out from the snapshots afterwards.
                for (int k = 0; k < 3; ++k) *fields[rng() % std::size(fields)] ^= rng();
                break;
        }
        IdleRegisters now = IdleRegistersOf(c);
        now.words[IdleRegisters::kPc] = snap.words[IdleRegisters::kPc];
        const bool expected = now == snap;
        ASSERT_EQ(SameRegisters(snap, c), expected) << "round " << round;
        ++(expected ? same : differ);
    }
    // The 5,000 untouched rounds do not pass this by themselves. Some changed round, in practice
    // one that hit PC alone, has to compare equal too.
    EXPECT_GT(same, 5000u);
    EXPECT_GT(differ, 5000u);
}

// The edge cases of one dispatch, each from a fresh machine.
TEST(Dispatch, EdgeCases) {
    // `expected` is what Dispatch returns; false leaves the step to the interpreter.
    struct Row {
        const char* name;
        u32 pc;
        bool pendingAtEntry;
        bool expected;
    };
    const Row rows[] = {
        {"odd PC", 0x06000001, false, false},
        {"no region", 0x25000000, false, false},
        {"interrupt pending at entry", kStart, true, false},
        {"plain code", kStart, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h(Options{2, "", false, {}});
        const u16 code[] = {0x7101, 0x7101, 0x0009, 0x001B};
        PutWords(*h.machine, kStart, code);
        SH2& c = h.cpu();
        c.pc = row.pc;
        c.interruptPending = row.pendingAtEntry;
        const u64 before = c.cycles;
        EXPECT_EQ(Dispatch(c, 1000, g_rt.get()), row.expected);
        if (!row.expected) {
            // A refused dispatch may charge nothing, or the interpreter would go on from the wrong
            // time.
            EXPECT_EQ(c.cycles, before);
        }
    }
}

// The entry is marked single and its runs go up although Dispatch returns false. The second call
// meets the entry made by the first, so one block is found for two runs.
TEST(Dispatch, SleepIsLeftToTheInterpreterEveryTime) {
    Harness h(Options{2, "", false, {}});
    const u16 code[] = {0x001B};
    PutWords(*h.machine, kStart, code);
    SH2& c = h.cpu();
    c.pc = kStart;
    EXPECT_FALSE(Dispatch(c, 1000, g_rt.get()));
    EXPECT_FALSE(Dispatch(c, 1000, g_rt.get()));
    u64 singles = 0;
    for (Entry& e : g_rt->entries) singles += e.single ? e.runs : 0;
    EXPECT_EQ(singles, 2u);
    EXPECT_EQ(g_rt->blocksFound, 1u);
}

TEST(Dispatch, SyncPointStopsTheSliceOnceThenRuns) {
    Harness h(Options{2, "", false, {kStart + 4}});
    const u16 code[] = {0x7101, 0x7101, 0x7201, 0x0009, 0x001B};
    PutWords(*h.machine, kStart, code);
    SH2& c = h.cpu();
    c.pc = kStart;
    EXPECT_TRUE(Dispatch(c, 100000, g_rt.get()));
    EXPECT_EQ(c.pc, kStart + 4);
    EXPECT_EQ(c.stop, 1);
    // The block is cut at the sync point: the two ADDs before it take one cycle each, and the stop
    // adds 256.
    EXPECT_EQ(c.cycles, 2u + 256u);
    c.stop = 0;
    // This dispatch starts on the sync point itself and has to run through it, or the program
    // could not get past.
    Dispatch(c, 100000, g_rt.get());
    EXPECT_EQ(c.r[2], 1u);
    EXPECT_EQ(c.stop, 0);
}

TEST(Dispatch, KeepAndPutBackRestoreTheDispatcherExactly) {
    Harness h(Options{2, "", false, {}});
    PutWords(*h.machine, kStart, kPoll);
    SH2& c = h.cpu();
    c.pc = kStart;
    c.r[1] = 0x06008000;
    h.machine->ramHigh[0x8003] = 1;
    u64 now = c.Advance(100, 0);
    // A frame and an arrival mark are planted so that the kept state is not the empty one, which a
    // plain clearing would also produce.
    g_rt->cpus[0].frames.push_back({&g_rt->entries.front(), 1, 0x06001234});
    g_rt->syncArrived[1] = true;
    const auto frames = g_rt->cpus[0].frames;
    const IdleSnapshot idle = g_rt->idle[0];
    const u64 activity = machine::g_activity;
    KeepDispatcher();
    // This store and the 500 cycles after it move the activity count and the idle snapshot, so
    // putting them back is a real change.
    c.Write32(0x06009000, 1);
    now = c.Advance(now + 500, now);
    g_rt->cpus[0].frames.clear();
    g_rt->syncArrived[1] = false;
    PutDispatcherBack();
    EXPECT_EQ(g_rt->cpus[0].frames, frames);
    EXPECT_TRUE(g_rt->syncArrived[1]);
    EXPECT_TRUE(g_rt->idle[0].regs == idle.regs);
    EXPECT_EQ(g_rt->idle[0].activity, idle.activity);
    EXPECT_EQ(machine::g_activity, activity);
}

TEST(Dispatch, StateLoadedClearsTheProcessorsRecordsAndMovesTheEpoch) {
    Harness h(Options{2, "", false, {}});
    // Filled first, since a fresh runtime's records could pass the checks below without any
    // clearing.
    g_rt->cpus[1].frames.push_back({nullptr, 0, 4});
    g_rt->syncArrived[0] = true;
    g_rt->idle[0].activity = 5;
    const u64 epoch = machine::g_codeEpoch;
    StateLoaded();
    EXPECT_TRUE(g_rt->cpus[1].frames.empty());
    EXPECT_FALSE(g_rt->syncArrived[0]);
    // The highest u64 is out of the activity counter's practical reach, so the old snapshot cannot
    // match.
    EXPECT_EQ(g_rt->idle[0].activity, ~u64(0));
    // Moving the epoch makes code comparisons cached before the load count as old.
    EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
}

}  // namespace
}  // namespace morvane::test
