// Random blocks (random_blocks.h), translated by blockgen at build time, run
// natively (mode 2) and interpreted through the same entry (mode 3) from the
// same random registers and memory: both must leave the same processor state,
// the same memory, the same cycle count and the same resume point.
#include <gtest/gtest.h>

#include <random>

#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

using machine::SH2;

// What one run leaves behind, filled by RunOnce and compared by ExpectSame. The registers and
// cycles are final values, while epoch is the change during the run, because the global counter
// behind it carries on from one run to the next.
struct State {
    u32 r[16], pc, pr, sr, gbr, vbr, mach, macl, delayTarget;
    u8 pending, allowed, slot;
    u64 cycles, epoch;
    Runtime::Frame kept;
    std::vector<u8> high, low;
    bool operator==(const State&) const = default;
};

// Register values that address work RAM or the ROM area (its mirror at
// 0x80000 included), small numbers, and now and then anything.
u32 DrawValue(std::mt19937& random) {
    // Two draws in eight land in high work RAM and one in eight in each other case. Nothing is
    // aligned here, so odd addresses occur. Case 6 gives 0 or a small negative number: 3 becomes
    // 0xFFFFFFFD.
    switch (random() % 8) {
        case 0:
        case 1: return 0x06000000 | (random() & 0xFFFFF);
        case 2: return 0x00200000 | (random() & 0xFFFFF);
        case 3: return (random() % 2 ? 0x00080000 : 0) | (random() & 0x7FFFF);
        case 4: return 0x26000000 | (random() & 0xFFFFF);  // high work RAM, cache-through
        case 5: return random() & 0xFF;
        case 6: return u32(-i32(random() & 0xFF));
        default: return random();
    }
}

// The inputs of one round, drawn once and handed to both runs, so that a difference can only come
// from the mode.
struct Start {
    u32 r[16], sr, gbr, vbr, mach, macl, pr;
    u8 pendingLevel;
    u64 cycles, deadline;
};

Start DrawStart(std::mt19937& random) {
    Start s{};
    for (u32& v : s.r) v = DrawValue(random);
    // R0 is the index register of the SH-2's indexed addressing, so three times in four it stays
    // below 0x40 and base plus index remains near the base.
    s.r[0] = random() % 4 ? random() & 0x3F : DrawValue(random);
    // The stack pointer is a longword-aligned address from 0x06008000 to 0x0600FFFC.
    s.r[15] = 0x06000000 | (0x8000 + (random() & 0x7FFC));
    // 0x3F3 keeps the bits the SH-2 defines in SR: T, S, the four interrupt mask bits, Q and M.
    s.sr = random() & 0x3F3;
    const u32 level = (s.sr >> 4) & 15;
    // An interrupt must exceed the mask to be taken, so the level is drawn from 0 up to the mask:
    // with mask 5 it is 0 to 5.
    s.pendingLevel = u8(level ? random() % (level + 1) : 0);  // nothing pending at entry
    s.gbr = DrawValue(random);
    s.vbr = 0x06000000;
    s.mach = random();
    s.macl = random();
    s.pr = DrawValue(random) & ~1u;
    s.cycles = 1000 + random() % 1000;
    // The deadline lies 1 to 300 cycles after the start, so a block that branches to itself still
    // ends.
    s.deadline = s.cycles + 1 + random() % 300;
    return s;
}

// What a slow-path access may change besides work RAM, put back before each
// run: both processors (on-chip modules, cache array) and the device records.
struct Devices {
    explicit Devices(const machine::Machine& m)
        : master(m.master), slave(m.slave), scu(m.scu), smpc(m.smpc), vdp(m.vdp), cd(m.cd) {}
    // Copies rather than moves, so one snapshot serves every run.
    void Restore(machine::Machine& m) const {
        m.master = master;
        m.slave = slave;
        m.scu = scu;
        m.smpc = smpc;
        m.vdp = vdp;
        m.cd = cd;
    }
    SH2 master, slave;
    machine::ScuState scu;
    machine::SmpcState smpc;
    machine::VdpState vdp;
    machine::CdState cd;
};

// Puts the whole machine back to the given start, runs the entry once in the given mode and
// collects the result. Nothing from the run before may leak in, or the second of two runs would
// differ for no fault of the translation.
State RunOnce(machine::Machine& m, const Devices& devices, Entry& e, u32 address, const Start& s,
              const std::vector<u8>& high, const std::vector<u8>& low, i32 mode) {
    // The images include the blocks' code, so a store that overwrote code in an earlier run is
    // undone too.
    std::copy(high.begin(), high.end(), m.ramHigh.begin());
    std::copy(low.begin(), low.end(), m.ramLow.begin());
    // This overwrites the whole master processor, so it has to come before the registers are set
    // below.
    devices.Restore(m);
    SH2& c = m.master;
    std::copy(std::begin(s.r), std::end(s.r), c.r);
    c.pc = address;
    c.sr = s.sr;
    c.gbr = s.gbr;
    c.vbr = s.vbr;
    c.mach = s.mach;
    c.macl = s.macl;
    c.pr = s.pr;
    c.pendingLevel = s.pendingLevel;
    c.interruptPending = 0;
    c.interruptsAllowed = 1;
    c.inDelaySlot = 0;
    c.delayTarget = 0;
    c.resumeBlock = 0;
    c.cycles = s.cycles;
    Runtime& rt = *g_rt;
    rt.mode = mode;
    // Clears the kept frame, so that the one read after the run was left by this run.
    rt.cpus[0] = {};
    const u64 epoch = machine::g_codeEpoch;
    Run(rt, c, e, 0, s.deadline);
    State out{};
    std::copy(std::begin(c.r), std::end(c.r), out.r);
    out.pc = c.pc;
    out.pr = c.pr;
    out.sr = c.sr;
    out.gbr = c.gbr;
    out.vbr = c.vbr;
    out.mach = c.mach;
    out.macl = c.macl;
    out.delayTarget = c.delayTarget;
    out.pending = c.interruptPending;
    out.allowed = c.interruptsAllowed;
    out.slot = c.inDelaySlot;
    out.cycles = c.cycles;
    // If the counter goes from 7 to 9 in one run and from 9 to 11 in the next, both report 2.
    out.epoch = machine::g_codeEpoch - epoch;
    out.kept = rt.cpus[0].kept;
    out.high = m.ramHigh;
    out.low = m.ramLow;
    return out;
}

// Uses EXPECT throughout, so one failure lists every field that differs. The memories are compared
// inside EXPECT_TRUE to keep their contents out of the message.
void ExpectSame(const State& a, const State& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.r[i], b.r[i]) << "R" << i;
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.pr, b.pr);
    EXPECT_EQ(a.sr, b.sr);
    EXPECT_EQ(a.gbr, b.gbr);
    EXPECT_EQ(a.vbr, b.vbr);
    EXPECT_EQ(a.mach, b.mach);
    EXPECT_EQ(a.macl, b.macl);
    EXPECT_EQ(a.delayTarget, b.delayTarget);
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.allowed, b.allowed);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.kept.caller, b.kept.caller);
    EXPECT_EQ(a.kept.block, b.kept.block);
    EXPECT_EQ(a.kept.returnPc, b.kept.returnPc);
    EXPECT_TRUE(a.high == b.high) << "high work RAM differs";
    EXPECT_TRUE(a.low == b.low) << "low work RAM differs";
}

TEST(RandomBlocks, NativeEqualsInterpreted) {
    Harness h(Options{2, "", false, {}});
    machine::Machine& m = *h.machine;
    // One generator supplies the memory and then each start in turn, so adding or moving a draw
    // changes all the rounds after it.
    std::mt19937 random(MORVANE_RANDOM_SEED);
    // Memory: random bytes, with every block's code at its address.
    std::vector<u8> high(m.ramHigh.size()), low(m.ramLow.size());
    for (u8& b : high) b = u8(random());
    for (u8& b : low) b = u8(random());
    u64 blocks = 0;
    for (u64 k = 0; k < g_blockTableCount; ++k)
        for (u64 i = 0; i < g_blockTables[k].blockCount; ++i) {
            const BlockRecord& r = g_blockTables[k].blocks[i];
            // words counts 16-bit instructions, hence twice as many bytes. The mask turns the
            // address into an offset: 0x06004070 goes to 0x4070.
            std::copy(r.code, r.code + 2 * r.words, high.begin() + (r.address & 0xFFFFF));
            ++blocks;
        }
    ASSERT_EQ(blocks, u64(MORVANE_RANDOM_COUNT));
    ASSERT_EQ(g_rt->blocksIndexed, blocks) << "every random block keeps the runtime's rules";
    // Taken before the first run, while the devices are still untouched.
    const Devices devices(m);

    u64 compared = 0, loops = 0, calls = 0;
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        for (u64 i = 0; i < g_blockTables[k].blockCount; ++i) {
            const BlockRecord& r = g_blockTables[k].blocks[i];
            // One slot per halfword: 0x06004070 is slot 0x2038. A slot holds a chain, which is
            // walked past routines and entries with other native code to the one for this record.
            Entry* e = g_rt->highRam.slots[(r.address & 0xFFFFF) / 2];
            while (e && (e->routine || e->native != r.native)) e = e->next;
            ASSERT_NE(e, nullptr);
            for (int round = 0; round < MORVANE_RANDOM_ROUNDS; ++round) {
                const Start s = DrawStart(random);
                SCOPED_TRACE(testing::Message() << "block " << std::hex << r.address << " round " << std::dec << round);
                // Read before both runs, so the round counts once as calling if either run made or
                // refused a call.
                const u64 made = g_rt->callsMade + g_rt->callsRefused;
                const State native = RunOnce(m, devices, *e, r.address, s, high, low, 2);
                const State interpreted = RunOnce(m, devices, *e, r.address, s, high, low, 3);
                ExpectSame(native, interpreted);
                calls += g_rt->callsMade + g_rt->callsRefused != made;
                loops += native.kept.caller != nullptr;
                ++compared;
                // Stops at the first round that differs, which keeps the report to one block and
                // one start.
                if (HasFailure()) return;
            }
        }
    }
    // These two guard the coverage: without them the test could pass on blocks that never loop or
    // call.
    EXPECT_GT(loops, 0u) << "some blocks looped to the deadline";
    EXPECT_GT(calls, 0u) << "some blocks made guest calls";
    RecordProperty("compared", int(compared));
}

}  // namespace
}  // namespace morvane::test
