// The rewrite check over a guest routine of our own (a sum of longs) and
// rewrites of it that are exact, wrong, declining, or wrong only where no
// caller looks. The messages are compared whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guest/routines.h"
#include "runtime/harness.h"
#include "runtime/lifts.h"
#include "runtime/rewrite_check.h"
#include "runtime/runtime.h"

namespace morvane {
BlockTable g_blockTables[1] = {};
// A const at namespace scope has internal linkage, so extern is what lets the runtime's object
// files link to this count.
extern const u64 g_blockTableCount = 1;
}  // namespace morvane

namespace morvane::test {
namespace {

using machine::Machine;
using machine::SH2;

constexpr u32 kBase = 0x06004000;
constexpr u32 kSum = kBase + 0x200, kScu = kBase + 0x500;
// Fourteen bytes are seven instruction words, hence the seven coverage bits expected further down.
// The RTS sits at offset 10 and its delay slot at 12.
constexpr u32 kSumLength = 14;
constexpr u32 kData = 0x06021000;
constexpr u32 kStack = 0x0600F000;

int g_calls = 0;

// The guest routine's outcome, register for register (T is left set by the
// routine's last DT, and the driver calls with T set).
void Sum(Guest& g) {
    // Needs a count in R5 of at least 1, because the last long is read again at index R5 - 1. With
    // the test data, 0x100 to 0x400, this gives R0 = 0xA00, R1 = 0x400, R4 = kData + 16 and R5 =
    // 0.
    u32 s = 0;
    for (u32 i = 0; i < g.R(5); ++i) s += g.Read32(g.R(4) + 4 * i);
    // Comes before R4 and R5 are advanced, as it uses both as they were on entry.
    g.R(1) = g.Read32(g.R(4) + 4 * (g.R(5) - 1));
    g.R(4) += 4 * g.R(5);
    g.R(5) = 0;
    g.R(0) = s;
}
bool Exact(Guest& g) {
    ++g_calls;
    Sum(g);
    g.Return(10);
    return true;
}
bool WrongR0(Guest& g) {
    ++g_calls;
    Sum(g);
    g.R(0) += 1;
    g.Return(10);
    return true;
}
bool WrongR1(Guest& g) {
    ++g_calls;
    Sum(g);
    g.R(1) = 0xDEAD;
    g.Return(10);
    return true;
}
// Writes a byte before returning false, so a test can see whether a declined call is rolled back.
// The registers and the pc stay as the caller set them, ready for the game's code.
bool Declines(Guest& g) {
    ++g_calls;
    g.Write8(0x06022000, 0x77);
    return false;
}
// Leaves the routine at its RTS, so the check must finish it.
bool StopsAtRts(Guest& g) {
    ++g_calls;
    Sum(g);
    // Returns true without g.Return, leaving two words, the RTS and its delay slot, still to run
    // before the caller is reached.
    g.cpu->pc = kSum + 10;
    return true;
}
// Leaves the processor in a loop that never returns.
bool Wanders(Guest& g) {
    ++g_calls;
    g.cpu->pc = kBase + 0x700;
    return true;
}
// Brackets the edge of the ignored stack area. With the stack pointer at 0x0600F000 the first
// write lands on 0x0600B000, the lowest ignored byte, and the second on 0x0600AFFF; only the
// second may show up in the message.
bool StackBytes(Guest& g) {
    ++g_calls;
    Sum(g);
    g.Write8(kStack - 0x4000, 0xAA);  // in the 16 KiB below the caller's stack pointer
    g.Write8(kStack - 0x4001, 0xBB);
    g.Return(10);
    return true;
}
bool FiveBytes(Guest& g) {
    ++g_calls;
    Sum(g);
    for (u32 i = 0; i < 5; ++i) g.Write8(0x06030000 + i, u8(i + 1));
    g.Return(10);
    return true;
}
bool ScuExact(Guest& g) {
    ++g_calls;
    g.Write32(0x25FE00A0, g.R(4));
    g.Write32(0x25FE0090, g.R(5));
    g.R(1) = 0x25FE0090;
    g.Return(6);
    return true;
}
// Differs in two ways at once: the second write is one too high, and a third follows that the
// game's routine doesn't make. The report must name the earlier one and still give both totals.
bool ScuWrong(Guest& g) {
    ++g_calls;
    g.Write32(0x25FE00A0, g.R(4));
    g.Write32(0x25FE0090, g.R(5) + 1);
    g.Write32(0x25FE0090, 0);
    g.R(1) = 0x25FE0090;
    g.Return(6);
    return true;
}

// Bit n of ignored stands for Rn: 1u << 1 excuses a difference in R1 and in no other register.
Lift Rewrite(const char* name, bool (*fn)(Guest&), u32 ignored = 0, u32 address = kSum, u32 length = kSumLength) {
    const u64 hash = LiftHash(guest::routines.data() + (address - kBase), length);
    return Lift{name, address, length, hash, fn, true, ignored};
}

// Sets environment variables for one scope; the destructor unsets them and does not restore
// earlier values. Tests declare it ahead of the harness, so by reverse destruction order the
// variables are still set while the harness shuts down.
struct Env {
    std::vector<std::string> names;
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [k, v] : vars) {
            setenv(k, v, 1);
            names.emplace_back(k);
        }
    }
    ~Env() {
        for (const auto& k : names) unsetenv(k.c_str());
    }
};

struct RewriteTest : ::testing::Test {
    void SetUp() override {
        g_lifts.clear();
        g_calls = 0;
    }
    void TearDown() override { g_lifts.clear(); }
};

// Register rewrites and set switches before calling this, since the runtime that comes with the
// harness is what the tests then query through g_rt. The four longs stored here add up to the
// 0xA00 expected in R0.
std::unique_ptr<Harness> Start() {
    auto h = std::make_unique<Harness>(Options{2, "", false, {}});
    h->Load(guest::routines, kBase);
    SH2& c = h->cpu();
    for (u32 i = 0; i < 4; ++i) c.Write32(kData + 4 * i, 0x100 * (i + 1));
    return h;
}

// Calls the sum of the four longs through the driver; the processor sleeps after it.
void Drive(Harness& h, u32 address = kSum, u32 r4 = kData, u32 r5 = 4) {
    SH2& c = h.cpu();
    c.pc = kBase;
    c.r[4] = r4;
    c.r[5] = r5;
    c.r[14] = address;
    c.r[15] = kStack;
    c.sr = 0xF1;
    c.sleeping = false;
    const u64 now = c.cycles;
    // Runs in slices of 1,000 cycles until the driver sleeps, giving up after 2,000,000. The limit
    // is relative because some tests call this repeatedly on one harness and the counter keeps
    // rising.
    for (u64 d = now + 1000; !c.sleeping && d < now + 2'000'000; d += 1000) c.Advance(d, c.cycles);
    ASSERT_TRUE(c.sleeping);
}

// Finds a record by the text of its name. A miss fails the test without ending it and returns a
// shared empty record, so the caller's reference is valid and its remaining checks still run.
Runtime::LiftCheck& CheckOf(const char* name) {
    for (auto& [lift, check] : g_rt->liftChecks)
        if (std::string(lift->name) == name) return check;
    static Runtime::LiftCheck none;
    ADD_FAILURE() << "no check record for " << name;
    return none;
}

TEST_F(RewriteTest, SamplingChecksTheFirstAndEveryNthCall) {
    // With 3, calls 1, 4 and 7 of the seven are compared, which makes three. Values that are zero,
    // negative or not a number act like 1 and compare every call. Whatever the sampling, each call
    // has to leave 0xA00 in R0.
    struct Case {
        const char* value;
        u64 compared;
    } cases[] = {{"1", 7}, {"3", 3}, {"0", 7}, {"often", 7}, {"-2", 7}};
    const Lift lift = Rewrite("sum", Exact);
    RegisterLifts(&lift, 1);
    for (const Case& k : cases) {
        Env env{{"MORVANE_LIFT_CHECK", k.value}};
        auto h = Start();
        // Capturing ends before the harness is destroyed at the end of the loop body, which keeps
        // the report printed at shutdown out of the comparison.
        testing::internal::CaptureStderr();
        for (int i = 0; i < 7; ++i) {
            Drive(*h);
            EXPECT_EQ(h->cpu().r[0], 0xA00u);
        }
        const Runtime::LiftCheck& check = CheckOf("sum");
        EXPECT_EQ(check.callCount, 7u) << k.value;
        EXPECT_EQ(check.compared, k.compared) << k.value;
        EXPECT_EQ(check.differ, 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k.value;
    }
    // Without the switch every call runs the rewrite and nothing is counted.
    g_calls = 0;
    // The last Env has gone out of scope, so this harness starts without the switch. The record
    // still exists, or CheckOf would fail, but its count stays at zero.
    auto h = Start();
    for (int i = 0; i < 3; ++i) Drive(*h);
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(CheckOf("sum").callCount, 0u);
}

TEST_F(RewriteTest, NoRewritesRunsTheGameCode) {
    const Lift lift = Rewrite("sum", WrongR0);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_NO_REWRITES", ""}};
    auto h = Start();
    Drive(*h);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(h->cpu().r[0], 0xA00u);
    EXPECT_TRUE(g_rt->liftChecks.empty());
}

TEST_F(RewriteTest, DeclineUnderTheCheckRestoresNothing) {
    const Lift lift = Rewrite("sum", Declines);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}};
    auto h = Start();
    Drive(*h);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(h->machine->ramHigh[0x22000], 0x77);  // the rewrite's write stays
    EXPECT_EQ(h->cpu().r[0], 0xA00u);               // the game's code ran
    const Runtime::LiftCheck& check = CheckOf("sum");
    EXPECT_EQ(check.compared, 0u);
    EXPECT_EQ(check.notCompared, 0u);
    // A declined call must also leave checking mode and put the hardware write pointer back to
    // null, or later writes would still be treated as part of a check.
    EXPECT_FALSE(g_rt->checkingRewrite);
    EXPECT_EQ(machine::g_hardwareWrites, nullptr);
}

// Each variant against the game's routine: the message printed (whole) and the counters.
TEST_F(RewriteTest, DifferencesAreReportedAsTheyAre) {
    struct Case {
        const char* name;
        bool (*fn)(Guest&);
        u32 ignored;
        const char* message;
        // differ counts calls with a reported difference, registersOnly those that differ in
        // ignored registers alone. The ignored and r0 cases share the mask for R1; only the second
        // prints, because the mask doesn't cover R0.
        u64 differ, registersOnly;
    } cases[] = {
        {"exact", Exact, 0, "", 0, 0},
        {"ignored", WrongR1, 1u << 1, "", 0, 1},
        {"r0", WrongR0, 1u << 1,
         "rewrite r0 differs (the game's code/the rewrite): r0 00000A00/00000A01; called with r4-r7 06021000 "
         "00000004 00000000 00000000 from 06004004\n",
         1, 0},
        {"r1", WrongR1, 0,
         "rewrite r1 differs (the game's code/the rewrite): r1 00000400/0000DEAD; called with r4-r7 06021000 "
         "00000004 00000000 00000000 from 06004004\n",
         1, 0},
        {"stack", StackBytes, 0,
         "rewrite stack differs (the game's code/the rewrite): [0600AFFF] 00/BB; called with r4-r7 06021000 "
         "00000004 00000000 00000000 from 06004004\n",
         1, 0},
        {"five", FiveBytes, 0,
         "rewrite five differs (the game's code/the rewrite): [06030000] 00/01 [06030001] 00/02 [06030002] 00/03 "
         "[06030003] 00/04 (and 1 more bytes); called with r4-r7 06021000 00000004 00000000 00000000 from "
         "06004004\n",
         1, 0},
        {"rts", StopsAtRts, 0, "", 0, 0},
    };
    Env env{{"MORVANE_LIFT_CHECK", "1"}};
    for (const Case& k : cases) {
        g_lifts.clear();
        const Lift lift = Rewrite(k.name, k.fn, k.ignored);
        RegisterLifts(&lift, 1);
        auto h = Start();
        // Drive sets only R4 and R5, but the message prints R4 to R7, so the other two need known
        // values for the text to match.
        h->cpu().r[6] = h->cpu().r[7] = 0;
        testing::internal::CaptureStderr();
        Drive(*h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message) << k.name;
        const Runtime::LiftCheck& check = CheckOf(k.name);
        EXPECT_EQ(check.compared, 1u) << k.name;
        EXPECT_EQ(check.differ, k.differ) << k.name;
        EXPECT_EQ(check.registersOnly, k.registersOnly) << k.name;
        EXPECT_EQ(h->cpu().r[0], 0xA00u) << k.name;  // the machine keeps the game's outcome
        EXPECT_EQ(h->machine->ramHigh[0x30000], 0) << k.name;
    }
}

TEST_F(RewriteTest, ARewriteThatNeverComesBackCannotBeCompared) {
    const Lift lift = Rewrite("wanders", Wanders);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}};
    auto h = Start();
    // As in the rts case, the check carries on from the pc the rewrite left, but here the caller
    // is never reached. The call is counted as not compared, and the machine still ends with the
    // game's result.
    testing::internal::CaptureStderr();
    Drive(*h);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rewrite wanders: a call cannot be compared (the game's code did not come back)\n");
    const Runtime::LiftCheck& check = CheckOf("wanders");
    EXPECT_EQ(check.notCompared, 1u);
    EXPECT_EQ(check.compared, 0u);
    EXPECT_EQ(h->cpu().r[0], 0xA00u);  // the game's run completed
}

TEST_F(RewriteTest, TheSeventhDifferenceIsCountedSilently) {
    const Lift lift = Rewrite("sum", WrongR0);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}};
    auto h = Start();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 7; ++i) Drive(*h);
    const std::string out = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = out.find("rewrite sum differs"); at != std::string::npos;
         at = out.find("rewrite sum differs", at + 1))
        ++lines;
    EXPECT_EQ(lines, 6u);
    EXPECT_EQ(CheckOf("sum").differ, 7u);
    EXPECT_EQ(CheckOf("sum").messagesLeft, 0u);
}

TEST_F(RewriteTest, HardwareWritesAreComparedAndListed) {
    const Lift lift = Rewrite("scu", ScuWrong, 0, kScu, 20);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}, {"MORVANE_LIFT_CHECK_WRITES", ""}};
    auto h = Start();
    testing::internal::CaptureStderr();
    // Values are in hex without leading zeros, the game's writes on the left and the rewrite's on
    // the right; row 2 has no left side. Numbering starts at 0, so no. 1 is the second write, 123
    // against 124.
    Drive(*h, kScu, 0xBFFF, 0x123);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "    0   [25FE00A0] = BFFF       [25FE00A0] = BFFF    \n"
              "    1   [25FE0090] = 123        [25FE0090] = 124     \n"
              "    2   [25FE0090] = 0       \n"
              "rewrite scu differs (the game's code/the rewrite): hardware writes 2/3, the first to differ: no. 1 "
              "[25FE0090] = 123 / [25FE0090] = 124; called with r4-r7 0000BFFF 00000123 00000000 00000000 from "
              "06004004\n");
    EXPECT_EQ(CheckOf("scu").hardwareWrites, 2u);
}

// The machine after a check is the machine after the game's routine on the
// interpreter, with the call costing 100 cycles.
TEST_F(RewriteTest, AfterACheckTheMachineIsTheGameRun) {
    const Lift lift = Rewrite("five", FiveBytes);
    RegisterLifts(&lift, 1);
    auto h = Start();
    SH2& c = h->cpu();
    auto set = [](SH2& s) {
        s.pc = kSum;
        s.pr = 0x06004004;
        s.r[4] = kData;
        s.r[5] = 4;
        s.r[15] = kStack;
        s.sr = 0xF1;
    };
    set(c);
    c.cycles = 5000;
    auto bare = std::make_unique<Machine>();
    bare->Reset(true);
    bare->ramHigh = h->machine->ramHigh;
    bare->ramLow = h->machine->ramLow;
    SH2& b = bare->master;
    // The reference machine gets the same memory and registers before either side runs. The set
    // call that follows supplies the pc, PR and SR, which are outside the copied array.
    std::copy(std::begin(c.r), std::end(c.r), std::begin(b.r));
    set(b);
    for (int i = 0; i < 1000 && b.pc != 0x06004004; ++i) b.RecompInterpretNext();
    ASSERT_EQ(b.pc, 0x06004004u);

    Runtime::LiftCheck check;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(CheckRewrite(*g_rt, c, g_rt->lifts[0], check));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.r[i], b.r[i]) << "R" << i;
    EXPECT_EQ(c.pc, b.pc);
    EXPECT_EQ(c.pr, b.pr);
    EXPECT_EQ(c.sr, b.sr);
    EXPECT_EQ(c.gbr, b.gbr);
    EXPECT_TRUE(h->machine->ramHigh == bare->ramHigh);
    EXPECT_TRUE(h->machine->ramLow == bare->ramLow);
    EXPECT_EQ(c.cycles, 5100u);
    ASSERT_EQ(check.coverage.size(), 7u);
    for (bool bit : check.coverage) EXPECT_TRUE(bit);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The routine's last four words are data, never run: their bits come only
// from the file. A line of a rewrite this run did not reach, however long,
// comes back unchanged.
TEST_F(RewriteTest, CoverageMergesOverRunsAndKeepsUnreachedLines) {
    const std::string path = testing::TempDir() + "rewrite_coverage.txt";
    const std::string longBits(40000, '0');
    {
        // Each line is a name, an address and one bit per word, separated by tabs. Only scu is
        // registered here; its 20 bytes make ten bits, the last already 1.
        std::ofstream out(path, std::ios::binary);
        out << "gone\t06001000\t1010\n"
            << "long\t06002000\t" << longBits << "\n"
            << "scu\t06004500\t0000000001\n";
    }
    const Lift lift = Rewrite("scu", ScuExact, 0, kScu, 20);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}, {"MORVANE_LIFT_COVERAGE", path.c_str()}};
    // The second pass reads what the first wrote and has to produce the same text. Words 0 to 5
    // come from the run and word 9 from the file, giving 1111110001, so words 6 to 8 are reported
    // as 0600450C-06004510.
    for (int run = 0; run < 2; ++run) {
        auto h = Start();
        Drive(*h, kScu, 0xBFFF, 0x123);
        testing::internal::CaptureStderr();
        // Destroying the harness prints the summary and writes the file, so it has to happen
        // inside the capture and before the file is read back.
        h.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "rewrite scu: 1 calls, 1 compared with the game's code: 0 differ; 0 could not be compared; in 0 "
                  "only registers no caller reads differ; 2 writes to hardware compared\n"
                  "    not reached in the game's routine in any run so far (3 of 10 words): 0600450C-06004510\n")
            << run;
        EXPECT_EQ(ReadFile(path),
                  "gone\t06001000\t1010\nlong\t06002000\t" + longBits + "\nscu\t06004500\t1111110001\n");
    }
    std::remove(path.c_str());
}

TEST_F(RewriteTest, UnreachedWordsAreListed) {
    const Lift lift = Rewrite("sum", Exact);
    RegisterLifts(&lift, 1);
    Env env{{"MORVANE_LIFT_CHECK", "1"}};
    auto h = Start();
    // Coverage left clear at two runs of words.
    Runtime::LiftCheck& check = g_rt->liftChecks[&g_rt->lifts[0]];
    check.callCount = 2;
    // A bit's address is 0x06004200 plus twice its index. Clear bits 1 and 2 join into
    // 06004202-06004204, and bit 6 gives 0600420C twice, since a run of one word is still printed
    // as a range.
    check.coverage = {true, false, false, true, true, true, false};
    testing::internal::CaptureStderr();
    h.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rewrite sum: 2 calls, 0 compared with the game's code: 0 differ; 0 could not be compared; in 0 only "
              "registers no caller reads differ; 0 writes to hardware compared\n"
              "    not reached in the game's routine (3 of 7 words): 06004202-06004204 0600420C-0600420C\n");
}

// Switches read once per process: each case in a process of its own.
TEST_F(RewriteTest, PokesAndSkipsFollowTheirNames) {
    // The threadsafe style starts the test program again for each death test, so the child reads
    // its switches afresh; fixture setup and the registrations below run again there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Lift lifts[] = {Rewrite("sum", Exact), Rewrite("su", Exact, 0, kScu, 20)};
    RegisterLifts(lifts, 2);
    // Only sum is called, so the entries for su, a prefix of its name, and for other have no
    // effect. Within the sum entry junk is passed over, the rest still applies, and 1233 is cut to
    // its low byte, 33.
    EXPECT_EXIT(
        {
            setenv("MORVANE_LIFT_CHECK", "1", 1);
            setenv("MORVANE_LIFT_POKE", "su:06025000=11;sum:06025001=22,junk,06025002=1233;other:06025003=44", 1);
            auto h = Start();
            Drive(*h);
            const Machine& m = *h->machine;
            std::fprintf(stderr, "poked %02X %02X %02X %02X compared %llu\n", m.ramHigh[0x25000], m.ramHigh[0x25001],
                         m.ramHigh[0x25002], m.ramHigh[0x25003], (unsigned long long)CheckOf("sum").compared);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "poked 00 22 33 00 compared 1");
    // Zero checks as well as zero calls: a skipped rewrite doesn't even get a record.
    EXPECT_EXIT(
        {
            setenv("MORVANE_LIFT_SKIP", "a,sum,b", 1);
            auto h = Start();
            Drive(*h);
            std::fprintf(stderr, "calls %d checks %zu\n", g_calls, g_rt->liftChecks.size());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "calls 0 checks 0");
    EXPECT_EXIT(
        {
            setenv("MORVANE_LIFT_SKIP", "su,summ", 1);
            auto h = Start();
            Drive(*h);
            std::fprintf(stderr, "calls %d\n", g_calls);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "calls 1");
}

}  // namespace
}  // namespace morvane::test
