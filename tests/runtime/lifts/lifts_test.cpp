// Lifts against guest routines of our own: each routine has a native twin,
// and the twin must run only while the routine's bytes are the ones it was
// made for. Also the guest view a lift works through (strings, copies,
// calls back into guest code) and the developer errors that abort.
#include "runtime/lifts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "guest/routines.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane {
// Registers native twins for routines in a guest image, drives the processor into them, and tells
// by g_runs whether a twin was tried. Make gives a Lift the hash of the routine's bytes in the
// image; RegisterLifts puts it into the global registry; Start attaches a runtime, which takes its
// own copy, and loads the image; Drive runs one routine through the code at kBase until it sleeps.
// Lifts therefore have to be registered before Start. The registry, the block table and the
// counters are process-wide, so the LiftsTest fixture clears them before each test.
BlockTable g_blockTables[1] = {};
// A const at namespace scope has internal linkage by default; `extern` makes this definition
// visible to the code that links against it.
extern const u64 g_blockTableCount = 1;
}  // namespace morvane

namespace morvane::test {
namespace {

using machine::Machine;
using machine::SH2;

constexpr u32 kBase = 0x06004000;
// Fixed places in the guest image, 0x100 bytes apart; they have to agree with the layout of
// guest::routines.
constexpr u32 kCopy = kBase + 0x100, kSum = kBase + 0x200, kStrlen = kBase + 0x300, kCaller = kBase + 0x400,
              kScu = kBase + 0x500, kPlain = kBase + 0x600, kSpin = kBase + 0x700, kOuter = kBase + 0x800;

// Hashes the image's own bytes and not the machine's RAM, so changing RAM later does not change
// the hash a lift was made with.
u64 HashAt(u32 address, u32 length) {
    return LiftHash(guest::routines.data() + (address - kBase), length);
}

// Twins of the guest routines, leaving the registers as the routines do.
int g_runs = 0;
// Read by CopyTwin, which then returns false before it touches a register or memory.
bool g_decline = false;
// The deepest nesting of guest calls that SumTwin has seen.
u32 g_depthSeen = 0;

// g_runs goes up before the decline, so it counts offers as well as finished copies. Declining has
// to come before the first change, because the guest code then starts from the same registers.
bool CopyTwin(Guest& g) {
    ++g_runs;
    if (g_decline) return false;
    const u32 n = g.R(6);
    g.R(0) = g.R(4);
    for (u32 i = 0; i < n; ++i) g.Write8(g.R(4) + i, g.Read8(g.R(5) + i));
    // The last byte copied, sign-extended as a MOV.B load leaves it. It is read before R5 moves:
    // with R5 = 0x06020000 and n = 7 it comes from 0x06020006. This needs n of at least 1.
    g.R(1) = u32(i32(i8(g.Read8(g.R(5) + n - 1))));
    g.R(4) += n;
    g.R(5) += n;
    g.R(6) = 0;
    g.Return(5 * n);
    return true;
}
// Returns the sum in R0 and the last word in R1, which is read before R4 moves past the array. For
// 100, 200, 300 that is R0 = 600, R1 = 300 and R4 up by 12. The count in R5 has to be at least 1.
bool SumTwin(Guest& g) {
    ++g_runs;
    g_depthSeen = std::max(g_depthSeen, g_rt->guestCallDepth);
    u32 s = 0;
    for (u32 i = 0; i < g.R(5); ++i) s += g.Read32(g.R(4) + 4 * i);
    g.R(1) = g.Read32(g.R(4) + 4 * (g.R(5) - 1));
    g.R(4) += 4 * g.R(5);
    g.R(5) = 0;
    g.R(0) = s;
    g.Return(10);
    return true;
}
// The limit of 4096 bounds the search when no zero byte follows.
bool StrlenTwin(Guest& g) {
    ++g_runs;
    const u32 n = u32(g.String(g.R(4), 4096).size());
    g.R(0) = g.R(1) = n;
    g.R(2) = 0;
    g.Return(4 + 4 * n);
    return true;
}
// R4 and R5 go through to the sum routine untouched, and its result comes back in R0 for the 1 to
// be added.
bool CallerTwin(Guest& g) {
    ++g_runs;
    g.Call(kSum);
    g.R(0) += 1;
    g.Return(8);
    return true;
}
// One level further out: calls the routine that calls the sum and adds another 1.
bool OuterTwin(Guest& g) {
    ++g_runs;
    g.Call(kCaller);
    g.R(0) += 1;
    g.Return(8);
    return true;
}
// The order of the two stores matters, as the test checks the hardware writes one after the other.
bool ScuTwin(Guest& g) {
    ++g_runs;
    g.Write32(0x25FE00A0, g.R(4));
    g.Write32(0x25FE0090, g.R(5));
    g.R(1) = 0x25FE0090;
    g.Return(6);
    return true;
}
bool Stuck(Guest&) {
    return true;  // claims the work, moves nothing
}
// The routine at kSpin does not come back, so Call has to abort and the Return below it is not
// reached.
bool CallsSpin(Guest& g) {
    g.Call(kSpin);
    g.Return(1);
    return true;
}

// Takes the hash from the unchanged image, so the lift fits the routine exactly as Start loads it.
Lift Make(const char* name, u32 address, u32 length, bool (*fn)(Guest&)) {
    return Lift{name, address, length, HashAt(address, length), fn, false, 0};
}

// Cleared on both sides of a test, because a block table may point at a record on the test's own
// stack, which is gone once its body ends.
struct LiftsTest : ::testing::Test {
    void SetUp() override {
        g_lifts.clear();
        g_runs = 0;
        g_decline = false;
        g_depthSeen = 0;
        g_blockTables[0] = {};
    }
    void TearDown() override {
        g_lifts.clear();
        g_blockTables[0] = {};
    }
};

// Runs the routine at `address` through the driver until it sleeps.
void Drive(Harness& h, u32 address) {
    SH2& c = h.cpu();
    // Execution starts in the driver code at kBase, which finds the routine's address in R14. R0
    // to R13 are left alone, so arguments set before Drive reach the routine and results can be
    // read after it.
    c.pc = kBase;
    c.r[14] = address;
    c.r[15] = 0x0600F000;
    c.sr = 0xF1;
    // An earlier Drive left the processor asleep; clearing this lets one harness run several
    // routines.
    c.sleeping = false;
    u64 now = c.cycles;
    // Deadlines count from the processor's present cycles, as the same machine may have run
    // before. The limit of 2,000,000 cycles ends a routine that does not come back.
    for (u64 d = now + 1000; !c.sleeping && d < now + 2'000'000; d += 1000) c.Advance(d, c.cycles);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(c.sleeping);
}

// The image is loaded after the harness has done its hard reset and attached.
std::unique_ptr<Harness> Start(i32 mode = 2) {
    auto h = std::make_unique<Harness>(Options{mode, "", false, {}});
    h->Load(guest::routines, kBase);
    return h;
}

TEST_F(LiftsTest, HashIsFnv1a) {
    // Empty input gives the 64-bit offset basis itself, and no byte is read through the null
    // pointer.
    EXPECT_EQ(LiftHash(nullptr, 0), 0xCBF29CE484222325ull);
    const u8 a[] = {'a'};
    EXPECT_EQ(LiftHash(a, 1), 0xAF63DC4C8601EC8Cull);
    const u8 foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(LiftHash(foobar, 6), 0x85944171F73967E8ull);
}

// Each twin gives the routine's result, and the routine itself never runs.
TEST_F(LiftsTest, TwinsReplaceTheirRoutines) {
    const Lift lifts[] = {Make("copy", kCopy, 16, CopyTwin), Make("sum", kSum, 14, SumTwin),
                          Make("strlen", kStrlen, 18, StrlenTwin), Make("scu", kScu, 20, ScuTwin)};
    RegisterLifts(lifts, 4);
    auto h = Start();
    SH2& c = h->cpu();
    Machine& m = *h->machine;

    const char text[] = "lifted!";
    // Eight bytes, so the terminating zero goes along; the strlen case further down uses the same
    // text.
    std::copy(text, text + 8, m.ramHigh.begin() + 0x20000);
    c.r[4] = 0x06030000;
    c.r[5] = 0x06020000;
    c.r[6] = 7;
    Drive(*h, kCopy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ramHigh.data() + 0x30000), 7), "lifted!");
    EXPECT_EQ(c.r[0], 0x06030000u);
    EXPECT_EQ(c.r[4], 0x06030007u);

    for (u32 i = 0; i < 3; ++i) c.Write32(0x06021000 + 4 * i, 100 * (i + 1));
    c.r[4] = 0x06021000;
    c.r[5] = 3;
    Drive(*h, kSum);
    EXPECT_EQ(c.r[0], 600u);

    c.r[4] = 0x06020000;
    Drive(*h, kStrlen);
    EXPECT_EQ(c.r[0], 7u);

    std::vector<machine::HardwareWrite> wrote;
    // Hardware writes are recorded while this points at the vector. It is set back to null below,
    // before the vector goes out of scope.
    machine::g_hardwareWrites = &wrote;
    c.r[4] = 0xBFFF;
    c.r[5] = 0x123;
    Drive(*h, kScu);
    machine::g_hardwareWrites = nullptr;
    ASSERT_EQ(wrote.size(), 2u);
    EXPECT_EQ(wrote[0].address, 0x25FE00A0u);
    EXPECT_EQ(wrote[0].value, 0xBFFFu);
    EXPECT_EQ(wrote[1].address, 0x25FE0090u);
    EXPECT_EQ(wrote[1].value, 0x123u);
    // One run for each of the four twins.
    EXPECT_EQ(g_runs, 4);
}

TEST_F(LiftsTest, WrongHashIsHashedAgainAtEveryArrival) {
    // Made for the routine with its first byte changed.
    std::vector<u8> changed(guest::routines.begin() + 0x200, guest::routines.begin() + 0x200 + 14);
    changed[1] ^= 0x01;  // mov #1,r0 in place of mov #0,r0
    Lift lift = Make("sum", kSum, 14, SumTwin);
    // The hash belongs to bytes that are not in memory yet, so the lift must be passed over and
    // the guest routine has to give the 5.
    lift.hash = LiftHash(changed.data(), changed.size());
    RegisterLifts(&lift, 1);
    auto h = Start();
    SH2& c = h->cpu();
    c.Write32(0x06021000, 5);
    for (int i = 0; i < 3; ++i) {
        c.r[4] = 0x06021000;
        c.r[5] = 1;
        Drive(*h, kSum);
        EXPECT_EQ(c.r[0], 5u);
    }
    EXPECT_EQ(g_runs, 0);
    // Now memory holds the bytes the lift was made for. The store bypasses tracking, so the epoch
    // is moved by hand on the next line.
    h->machine->ramHigh[0x4201] ^= 0x01;
    ++machine::g_codeEpoch;
    c.r[4] = 0x06021000;
    c.r[5] = 1;
    Drive(*h, kSum);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(c.r[0], 5u);  // the twin's sum, not the changed routine's 6
}

TEST_F(LiftsTest, OneChangedByteRunsTheGameCodeUntilRestored) {
    const Lift lift = Make("plain", kPlain, 4, [](Guest& g) {
        ++g_runs;
        g.R(3) += 7;
        g.Return(3);
        return true;
    });
    RegisterLifts(&lift, 1);
    auto h = Start();
    SH2& c = h->cpu();
    c.r[3] = 0;
    Drive(*h, kPlain);
    EXPECT_EQ(g_runs, 1);
    // Written into the buffer with the epoch left alone, so the check of the lift's bytes has to
    // notice by itself. R3 shows who ran: 7 from the twin, then 7 + 8 = 15 from the changed code,
    // then 15 + 7 = 22 from the twin again.
    h->machine->ramHigh[0x4603] = 0x08;  // add #8,r3
    Drive(*h, kPlain);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(c.r[3], 15u);
    h->machine->ramHigh[0x4603] = 0x07;
    Drive(*h, kPlain);
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(c.r[3], 22u);
}

// A declining lift leaves the game's code to run: interpreted, or the
// translation at the same address, which the lift otherwise goes before.
bool g_nativeRan = false;
// Stands in for a translation: it notes that it ran and returns through PR without copying or
// touching R0.
void CopyNative(SH2& cpu, u64, u32) {
    g_nativeRan = true;
    cpu.pc = cpu.pr;
    cpu.cycles += 1;
}

TEST_F(LiftsTest, LiftGoesBeforeATranslationAndDeclinesToIt) {
    const u8* code = guest::routines.data() + 0x100;
    u64 mask = 0;
    // Checks that the routine is a single block of 8 words, the length that the record below
    // gives.
    const u32 words = ScanBlock(code, 16, mask, kCopy, nullptr);
    ASSERT_EQ(words, 8u);
    const BlockRecord record{kCopy, u16(words), code, nullptr, CopyNative};
    // Placed before Start, so the table is there when the runtime attaches. The record is a local,
    // which the fixture's clearing allows for.
    g_blockTables[0] = {&record, 1, nullptr, 0};
    const Lift lift = Make("copy", kCopy, 16, CopyTwin);
    RegisterLifts(&lift, 1);
    auto h = Start(2);
    SH2& c = h->cpu();
    g_nativeRan = false;
    c.r[4] = 0x06030000;
    c.r[5] = 0x06020000;
    c.r[6] = 2;
    Drive(*h, kCopy);
    EXPECT_EQ(g_runs, 1);
    EXPECT_FALSE(g_nativeRan);
    g_decline = true;
    // After the first copy R0 is 0x06030000 and R4 is 0x06030002. Had the declining twin gone on,
    // R0 would now take R4's value.
    const u32 r0 = c.r[0];
    Drive(*h, kCopy);
    EXPECT_EQ(g_runs, 2);
    EXPECT_TRUE(g_nativeRan);
    EXPECT_EQ(c.r[0], r0);  // the declining twin changed nothing
}

TEST_F(LiftsTest, DecliningLiftRunsTheInterpretedRoutine) {
    const Lift lift = Make("copy", kCopy, 16, CopyTwin);
    RegisterLifts(&lift, 1);
    auto h = Start(3);
    g_decline = true;
    SH2& c = h->cpu();
    h->machine->ramHigh[0x20000] = 0x5A;
    c.r[4] = 0x06030000;
    c.r[5] = 0x06020000;
    c.r[6] = 1;
    Drive(*h, kCopy);
    // One offer, declined; the byte at 0x30000 then has to come from the guest routine.
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(h->machine->ramHigh[0x30000], 0x5A);
    EXPECT_EQ(c.r[6], 0u);
}

TEST_F(LiftsTest, Modes0And1AndNoLiftsPassOverLifts) {
    // This twin leaves R3 alone, so a 7 in R3 can come from the guest code only.
    const Lift lift = Make("plain", kPlain, 4, [](Guest& g) {
        ++g_runs;
        g.Return(3);
        return true;
    });
    RegisterLifts(&lift, 1);
    for (i32 mode : {0, 1}) {
        auto h = Start(mode);
        h->cpu().r[3] = 0;
        Drive(*h, kPlain);
        EXPECT_EQ(h->cpu().r[3], 7u) << mode;
    }
    setenv("MORVANE_NO_LIFTS", "1", 1);
    {
        auto h = Start(2);
        h->cpu().r[3] = 0;
        Drive(*h, kPlain);
        EXPECT_EQ(h->cpu().r[3], 7u);
    }
    unsetenv("MORVANE_NO_LIFTS");
    EXPECT_EQ(g_runs, 0);
    // The same lift, still registered, runs once the mode and the environment allow it, so the
    // zero above was not a lift that could not run.
    auto h = Start(2);
    Drive(*h, kPlain);
    EXPECT_EQ(g_runs, 1);
}

TEST_F(LiftsTest, RegistrationAfterAttachingWaitsForTheNextAttachment) {
    const Lift first = Make("plain", kPlain, 4, [](Guest& g) {
        ++g_runs;
        g.Return(3);
        return true;
    });
    RegisterLifts(&first, 1);
    auto h = Start(2);
    // Kept to show that the runtime's copy stays in place while the registry grows.
    const Lift* indexed = &g_rt->lifts[0];
    // Many more records: the registry moves, the attached runtime's copy does not.
    std::vector<Lift> more(64, Make("sum", kSum, 14, SumTwin));
    RegisterLifts(more.data(), more.size());
    EXPECT_EQ(g_rt->lifts.size(), 1u);
    EXPECT_EQ(&g_rt->lifts[0], indexed);
    Drive(*h, kPlain);
    EXPECT_EQ(g_runs, 1);
}

TEST_F(LiftsTest, GuestCallsNestAndKeepPcAndPr) {
    const Lift lifts[] = {Make("caller", kCaller, 12, CallerTwin), Make("outer", kOuter, 12, OuterTwin),
                          Make("sum", kSum, 14, SumTwin)};
    RegisterLifts(lifts, 3);
    auto h = Start();
    SH2& c = h->cpu();
    for (u32 i = 0; i < 4; ++i) c.Write32(0x06021000 + 4 * i, i + 1);
    c.r[4] = 0x06021000;
    c.r[5] = 4;
    Drive(*h, kOuter);
    // 1 + 2 + 3 + 4 = 10 from the sum, plus 1 from the caller and 1 from the outer routine.
    EXPECT_EQ(c.r[0], 12u);
    EXPECT_EQ(g_runs, 3);
    // Inside the sum two calls are open, outer to caller and caller to sum; afterwards the depth
    // has to be back at 0.
    EXPECT_EQ(g_depthSeen, 2u);
    EXPECT_EQ(g_rt->guestCallDepth, 0u);
}

// The same calls with the routines themselves in guest code.
TEST_F(LiftsTest, GuestCallRunsGuestCodeThatCallsFurther) {
    const Lift lift = Make("outer", kOuter, 12, OuterTwin);
    RegisterLifts(&lift, 1);
    auto h = Start();
    SH2& c = h->cpu();
    for (u32 i = 0; i < 4; ++i) c.Write32(0x06021000 + 4 * i, i + 1);
    c.r[4] = 0x06021000;
    c.r[5] = 4;
    Drive(*h, kOuter);
    EXPECT_EQ(c.r[0], 12u);
    // The guest caller uses the stack for its own call, so an unchanged R15 shows that it ran
    // through to its return.
    EXPECT_EQ(c.r[15], 0x0600F000u);
    EXPECT_EQ(g_runs, 1);
}

TEST_F(LiftsTest, GuestCallOfAnRtsRoutineChargesItsCycles) {
    auto h = Start();
    SH2& c = h->cpu();
    // The routine's cost, from the interpreter alone.
    auto bare = std::make_unique<Machine>();
    bare->Reset(true);
    std::copy(guest::routines.begin(), guest::routines.end(), bare->ramHigh.begin() + 0x4000);
    SH2& b = bare->master;
    b.pc = kPlain;
    // Two steps: the RTS and the instruction in its delay slot, which together are the whole
    // routine.
    u64 cost = b.RecompInterpretNext();
    cost += b.RecompInterpretNext();

    // Values that the routine does not use, so it shows whether Call puts PC and PR back.
    c.pc = 0x06001234;
    c.pr = 0x06005678;
    c.r[3] = 1;
    const u64 before = c.cycles;
    Guest g(c);
    g.Call(kPlain);
    EXPECT_EQ(c.pc, 0x06001234u);
    EXPECT_EQ(c.pr, 0x06005678u);
    EXPECT_EQ(c.r[3], 8u);
    EXPECT_EQ(c.cycles - before, cost);
}

TEST_F(LiftsTest, StringStopsAtZeroOrMax) {
    auto h = Start();
    const char text[] = "abcdef";
    std::copy(text, text + 7, h->machine->ramHigh.begin() + 0x20000);
    Guest g(h->cpu());
    EXPECT_EQ(g.String(0x06020000, 3), "abc");
    EXPECT_EQ(g.String(0x06020000, 6), "abcdef");
    EXPECT_EQ(g.String(0x06020000, 100), "abcdef");
    EXPECT_EQ(g.String(0x06020006, 100), "");
    EXPECT_EQ(g.String(0x06020000, 0), "");
}

// Outside work RAM the bytes go out as 16-bit big-endian pairs at even addresses. An odd start
// sends one byte first (0x11, then 0x2233 and 0x4455); an even start with an odd length leaves one
// byte for the end (0x55).
TEST_F(LiftsTest, CopyInOutsideWorkRamWritesBytesAndPairs) {
    auto h = Start();
    Guest g(h->cpu());
    const u8 data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    struct Case {
        u32 address;
        std::vector<machine::HardwareWrite> expected;
    } cases[] = {
        {0x25E00001, {{0x25E00001, 0x11, 1}, {0x25E00002, 0x2233, 2}, {0x25E00004, 0x4455, 2}}},
        {0x25E00010, {{0x25E00010, 0x1122, 2}, {0x25E00012, 0x3344, 2}, {0x25E00014, 0x55, 1}}},
    };
    for (const Case& k : cases) {
        std::vector<machine::HardwareWrite> wrote;
        machine::g_hardwareWrites = &wrote;
        g.CopyIn(k.address, data, 5);
        machine::g_hardwareWrites = nullptr;
        ASSERT_EQ(wrote.size(), k.expected.size()) << std::hex << k.address;
        for (size_t i = 0; i < wrote.size(); ++i) {
            EXPECT_EQ(wrote[i].address, k.expected[i].address) << i;
            EXPECT_EQ(wrote[i].value, k.expected[i].value) << i;
            EXPECT_EQ(wrote[i].size, k.expected[i].size) << i;
        }
    }
    std::vector<machine::HardwareWrite> wrote;
    machine::g_hardwareWrites = &wrote;
    g.CopyIn(0x25E00020, data, 0);
    machine::g_hardwareWrites = nullptr;
    EXPECT_TRUE(wrote.empty());
}

TEST_F(LiftsTest, CopyInIntoWorkRamMovesTheEpoch) {
    auto h = Start();
    Guest g(h->cpu());
    const u8 data[] = {1, 2, 3};
    struct Case {
        u32 address;
        u8* at;
        bool direct;
    } cases[] = {
        {0x06010001, h->machine->ramHigh.data() + 0x10001, true},
        {0x26010101, h->machine->ramHigh.data() + 0x10101, true},  // cache-through mirror
        {0x00280000, h->machine->ramLow.data() + 0x80000, true},
        {0x060FFFFE, h->machine->ramHigh.data() + 0xFFFFE, false},  // runs past the window's end
    };
    for (const Case& k : cases) {
        const u64 epoch = machine::g_codeEpoch;
        std::vector<machine::HardwareWrite> wrote;
        machine::g_hardwareWrites = &wrote;
        // The last case copies two bytes, so both positions checked, 0xFFFFE and 0xFFFFF, lie
        // inside the buffer.
        g.CopyIn(k.address, data, k.direct ? 3 : 2);
        machine::g_hardwareWrites = nullptr;
        EXPECT_EQ(k.at[0], 1) << std::hex << k.address;
        EXPECT_EQ(k.at[1], 2) << std::hex << k.address;
        if (k.direct) {
            EXPECT_EQ(k.at[2], 3);
            // One step for the whole copy, not one for each byte.
            EXPECT_EQ(machine::g_codeEpoch, epoch + 1) << std::hex << k.address;
        }
        EXPECT_TRUE(wrote.empty());
    }
}

// EXPECT_DEATH runs its statement in a child process, so the refused registrations leave this
// process's registry as it was, and the single accepted name makes its size 1. The limits are
// tried at the edge: 127 bytes pass, 128 do not.
TEST_F(LiftsTest, RegisterRefusesNamesTheFilesCannotHold) {
    const char* names[] = {"", "a\tb", "a\nb", "a\rb", "a,b", "a:b", "a;b", nullptr};
    for (const char* name : names) {
        const Lift lift{name, kPlain, 4, 0, Stuck, false, 0};
        EXPECT_DEATH(RegisterLifts(&lift, 1), "RegisterLifts: the name of the lift at 06004600") << (name ? name : "");
    }
    const std::string longName(128, 'x');
    const Lift tooLong{longName.c_str(), kPlain, 4, 0, Stuck, false, 0};
    EXPECT_DEATH(RegisterLifts(&tooLong, 1), "longer than 127 bytes");
    const std::string longest(127, 'x');
    const Lift fits{longest.c_str(), kPlain, 4, 0, Stuck, false, 0};
    RegisterLifts(&fits, 1);
    EXPECT_EQ(g_lifts.size(), 1u);
    const Lift huge{"huge", kPlain, 65536, 0, Stuck, false, 0};
    EXPECT_DEATH(RegisterLifts(&huge, 1), "lift huge has a code length of 65,536 bytes or more");
}

TEST_F(LiftsTest, DeathOfLiftsThatCannotGoOn) {
    {
        auto h = Start();
        Guest g(h->cpu());
        // Registers run from 0 to 15, so 16 is the first number out of range.
        EXPECT_DEATH(g.R(16), "Guest::R\\(16\\)");
    }
    const Lift stuck = Make("stuck", kPlain, 4, Stuck);
    RegisterLifts(&stuck, 1);
    {
        auto h = Start();
        EXPECT_DEATH(Drive(*h, kPlain), "lift stuck: did the work but left PC and cycles as they were");
    }
    // The stuck lift has the same address; it has to go so that the spinning one is the one met
    // there.
    g_lifts.clear();
    const Lift spins = Make("spins", kPlain, 4, CallsSpin);
    RegisterLifts(&spins, 1);
    auto h = Start();
    EXPECT_DEATH(Drive(*h, kPlain),
                 "Guest::Call\\(06004700\\): the routine did not come back \\(does it wait for "
                 "something\\?\\)");
}

}  // namespace
}  // namespace morvane::test
