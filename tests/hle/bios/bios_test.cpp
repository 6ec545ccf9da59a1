// The native BIOS's services called directly, as the dispatcher calls them:
// the address edges, each service's effect on registers, memory, PC and
// cycles, the BIOS area the boot writes, the boot polls, the clock change and
// the save-state section.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "hle/hle_bios.h"
#include "machine/machine.h"

namespace morvane::hle {
namespace {

using machine::Machine;
using machine::SH2;

// The mask keeps the low 20 bits, so a full guest address selects its byte in the 1 MB array:
// 0x06000348 reads offset 0x348. The top bits are not checked, so an address of another region
// would read high work RAM as well.
u32 Word(const Machine& m, u32 address) {
    return LoadBe32(&m.ramHigh[address & 0xFFFFF]);
}

// Each test gets a new Machine, while the BIOS state g is a global outside it. A test that needs a
// boot image calls Fresh again before Boot, which replaces the machine that SetUp made.
class BiosTest : public ::testing::Test {
  protected:
    void SetUp() override { Fresh(BootImage{}); }
    void Fresh(BootImage image) {
        m = std::make_unique<Machine>();
        // Install comes before Reset because it fills the ROM whose first words are the reset
        // vectors; the master then stands at 0x1000, which Boot requires. Every new Machine needs
        // its own Install, since g.machine points at the installed one.
        Install(*m, std::move(image));
        m->Reset(true);
    }
    // Runs the master's reset and boot polls until the program starts; the
    // number of polls it took.
    u32 Boot(u32 maxPolls = 70000) {
        // The first Run performs the reset service and leaves PC at 0x1020; each further Run at
        // 0x1020 is one poll. PC leaves that address only when the program starts, and that last
        // poll is counted too. The default limit of 70,000 lies above the 60,001 polls after which
        // the boot stops waiting for the drive.
        SH2& cpu = m->master;
        EXPECT_EQ(cpu.pc, 0x1000u);
        EXPECT_TRUE(hle::Run(cpu, cpu.pc));
        EXPECT_EQ(cpu.pc, 0x1020u);
        u32 polls = 0;
        while (cpu.pc == 0x1020 && polls < maxPolls) {
            EXPECT_TRUE(hle::Run(cpu, 0x1020));
            ++polls;
        }
        return polls;
    }
    std::unique_ptr<Machine> m;
};

// Before Install nothing is handled; this test runs first in its process.
TEST(BiosBeforeInstall, RunAnswersFalse) {
    Machine m;
    // Once a BIOS is installed, Run handles both 0x1000 and 0x2000, so the false answers here come
    // from the missing Install and not from the addresses.
    EXPECT_FALSE(Active());
    EXPECT_FALSE(hle::Run(m.master, 0x1000));
    EXPECT_FALSE(hle::Run(m.master, 0x2000));
}

TEST_F(BiosTest, StubRomHoldsTheResetVectorsAndNothingElse) {
    // The SH-2 takes PC and stack pointer from the first pair at power-on and from the second at
    // manual reset; both pairs are the same here.
    const u32 words[4] = {0x1000, 0x06002000, 0x1000, 0x06002000};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(LoadBe32(&m->rom[4 * i]), words[i]);
    // All bytes after the 16 vector bytes must be 0xFF. The cast to long gives the expected count
    // a signed type like the one std::count returns.
    EXPECT_EQ(std::count(m->rom.begin() + 16, m->rom.end(), 0xFF), long(m->rom.size() - 16));
    EXPECT_TRUE(Active());
    EXPECT_EQ(m->master.pc, 0x1000u);
}

TEST_F(BiosTest, AddressEdges) {
    // Two ranges are handled. From 0x1000 to 0x10F8 only multiples of four count, so 0x1002 is
    // refused; from 0x2000 to 0x23FF any address counts, even the odd 0x2001. 0x10F8 is the last
    // interrupt entry, 0x107C + 4 * 31.
    const struct {
        u32 address;
        bool handled;
    } rows[] = {{0x0FFC, false}, {0x1002, false}, {0x10FC, false}, {0x1100, false}, {0x1FFF, false},
                {0x2400, false}, {0x10F8, true},  {0x2000, true},  {0x23FF, true},  {0x2001, true}};
    for (const auto& r : rows) {
        SH2& cpu = m->slave;
        // The handled rows need a usable stack and PR: the interrupt entry at 0x10F8 pushes a
        // frame, and the 0x2000 range returns through PR.
        cpu.r[15] = 0x06008000;
        cpu.pr = 0x06004000;
        testing::internal::CaptureStderr();
        EXPECT_EQ(hle::Run(cpu, r.address), r.handled) << std::hex << r.address;
        // The text is dropped, but the call must stay: googletest allows one stderr capture at a
        // time, and the next row starts another.
        testing::internal::GetCapturedStderr();
    }
}

// One service call: the start state, then what must hold afterwards.
struct Row {
    const char* name;
    u32 address;
    // Applied after the loop's defaults, so a PR given here replaces kPr. Registers not listed
    // keep what the previous row left in them.
    std::vector<std::pair<int, u32>> regs;    // register number (16 = PR, 17 = SR, 18 = VBR) and value
    std::vector<std::pair<u32, u32>> memory;  // guest words written before the call
    u32 pc;
    u64 cycles;
    // An empty r0 or sr means that the value is not checked, not that it must be zero.
    std::optional<u32> r0;
    std::optional<u32> sr;
    std::vector<std::pair<u32, u32>> expectWords;  // guest words after the call (32-bit)
};

TEST_F(BiosTest, Services) {
    // The rows rely on what the boot wrote: "get vector" expects the 0x107C that the boot stored
    // for vector 0x40.
    ASSERT_GT(Boot(), 0u);
    constexpr u32 kPr = 0x06004000;
    // Handler n is stored at 0x06000A00 + 4 * (n - 0x40), so 0x41 gives 0x06000A04; vector n is
    // stored at VBR + 4 * n, so 0x20 gives 0x06000080. Default vector 0x50 is 0x107C + 4 * 0x10 =
    // 0x10BC. Semaphores are bytes from 0x06000B00, so number 5 is the second byte of the word at
    // 0x06000B04. Changing the mask ANDs R4, then ORs R5: 0xFFF0 & 0xFFFFFFFE | 2 = 0xFFF2.
    const Row rows[] = {
        {"set handler", 0x1024, {{4, 0x41}, {5, 0x06005000}}, {}, kPr, 8, {}, {}, {{0x06000A04, 0x06005000}}},
        {"set handler 0: the return stub",
         0x1024,
         {{4, 0x42}, {5, 0}},
         {{0x06000A08, 0x1234}},
         kPr,
         8,
         {},
         {},
         {{0x06000A08, 0x1010}}},
        {"get handler", 0x1028, {{4, 0x43}}, {{0x06000A0C, 0xCAFE}}, kPr, 8, 0xCAFE, {}, {}},
        {"set vector",
         0x102C,
         {{4, 0x20}, {5, 0x06006000}, {18, 0x06000000}},
         {},
         kPr,
         8,
         {},
         {},
         {{0x06000080, 0x06006000}}},
        {"set vector 0x50 to its default",
         0x102C,
         {{4, 0x50}, {5, 0}, {18, 0x06000000}},
         {},
         kPr,
         8,
         {},
         {},
         {{0x06000140, 0x000010BC}}},
        {"set vector 0x4E to its default",
         0x102C,
         {{4, 0x4E}, {5, 0}, {18, 0x06000000}},
         {},
         kPr,
         8,
         {},
         {},
         {{0x06000138, 0x00001004}}},
        {"set vector 9 to its default",
         0x102C,
         {{4, 9}, {5, 0}, {18, 0x06000000}},
         {},
         kPr,
         8,
         {},
         {},
         {{0x06000024, 0x00001008}}},
        {"set vector 11 to its default",
         0x102C,
         {{4, 11}, {5, 0}, {18, 0x06000000}},
         {},
         kPr,
         8,
         {},
         {},
         {{0x0600002C, 0x0000100C}}},
        {"get vector", 0x1030, {{4, 0x40}, {18, 0x06000000}}, {}, kPr, 8, 0x107C, {}, {}},
        {"semaphore set on a free byte", 0x103C, {{4, 4}, {17, 0}}, {}, kPr, 8, 1, 1, {{0x06000B04, 0x80000000}}},
        {"semaphore set on a taken byte",
         0x103C,
         {{4, 4}, {17, 1}},
         {{0x06000B04, 0x80000000}},
         kPr,
         8,
         0,
         0,
         {{0x06000B04, 0x80000000}}},
        {"semaphore clear", 0x1040, {{4, 5}}, {{0x06000B04, 0x00800000}}, kPr, 8, {}, {}, {{0x06000B04, 0}}},
        {"priority table",
         0x1038,
         {{4, 0x06007000}},
         {{0x06007000, 0x00F0FFFF}, {0x0600707C, 0x12345678}},
         kPr,
         200,
         {},
         {},
         {{0x06000A80, 0x00F0FFFF}, {0x06000AFC, 0x12345678}}},
        {"set mask", 0x1044, {{4, 0xFFFF7FFE}}, {}, kPr, 8, {}, {}, {{0x06000348, 0xFFFF7FFE}}},
        {"change mask",
         0x1048,
         {{4, 0xFFFF7FFF}, {5, 0}},
         {{0x06000348, 0xFFFFFFFF}},
         kPr,
         8,
         {},
         {},
         {{0x06000348, 0xFFFF7FFF}}},
        {"change mask, bits added",
         0x1048,
         {{4, 0xFFFFFFFE}, {5, 0x2}},
         {{0x06000348, 0x0000FFF0}},
         kPr,
         8,
         {},
         {},
         {{0x06000348, 0x0000FFF2}}},
        {"acknowledge", 0x104C, {{4, 0}}, {}, kPr, 8, 1, {}, {}},
        {"backup init",
         0x1050,
         {{4, 0x06008000}, {5, 0x06007100}, {6, 0x06007200}},
         {},
         kPr,
         2000,
         0,
         {},
         {{0x06000354, 0x06007100},
          {0x06007100, 0x06008000},
          {0x06007104, 0x1054},
          {0x06007128, 0x1078},
          {0x06007200, 0x00010001},
          {0x06007204, 0},
          {0x06007208, 0}}},
        {"return", 0x1010, {}, {}, kPr, 8, {}, {}, {}},
        {"slave idle", 0x1014, {}, {}, 0x1014, 64, {}, {}, {}},
        {"clock idle", 0x101C, {}, {}, 0x101C, 64, {}, {}, {}},
    };
    // All rows run on one machine, in order, so memory written by one row is still there for the
    // next. A row that depends on a word should set it in its memory list.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SH2& cpu = m->master;
        // The idle rows expect PC to stay at their own address, so it must hold that address
        // before the call.
        cpu.pc = r.address;
        cpu.pr = kPr;
        cpu.r[15] = 0x06001F00;
        for (const auto& [n, v] : r.regs) {
            if (n < 16) cpu.r[n] = v;
            if (n == 16) cpu.pr = v;
            if (n == 17) cpu.sr = v;
            if (n == 18) cpu.vbr = v;
        }
        for (const auto& [a, v] : r.memory) StoreBe32(&m->ramHigh[a & 0xFFFFF], v);
        // The counter keeps running from the boot onwards, so only the difference belongs to this
        // service.
        const u64 before = cpu.cycles;
        ASSERT_TRUE(hle::Run(cpu, r.address));
        EXPECT_EQ(cpu.pc, r.pc);
        EXPECT_EQ(cpu.cycles - before, r.cycles);
        if (r.r0) {
            EXPECT_EQ(cpu.r[0], *r.r0);
        }
        if (r.sr) {
            // Only T, bit 0 of SR, is compared: the semaphore service sets it when the byte was
            // free and clears it when it was taken.
            EXPECT_EQ(cpu.sr & 1, *r.sr);
        }
        for (const auto& [a, v] : r.expectWords) EXPECT_EQ(Word(*m, a), v) << std::hex << a;
    }
}

TEST_F(BiosTest, MaskServicesWriteTheScu) {
    Boot();
    SH2& cpu = m->master;
    // With every bit set beforehand, the 0x00007FFF read back below can only come from the
    // service's own write.
    m->scu.ist = 0xFFFFFFFF;
    cpu.pr = 0x06004000;
    cpu.r[4] = 0xFFFF7FFF;
    cpu.r[5] = 0;
    ASSERT_TRUE(hle::Run(cpu, 0x1048));
    // Comparing the register with itself masked checks one thing only, that bit 15 is clear; the
    // other bits may have any value.
    EXPECT_EQ(m->ScuRead(0xA0), 0xFFFF7FFFu & m->ScuRead(0xA0));
    EXPECT_EQ(Word(*m, 0x06000348) & 0x8000, 0u);
    EXPECT_EQ(m->ScuRead(0xA4), 0x00007FFFu);  // IST written with the sign-extended low half
    EXPECT_EQ(m->ScuRead(0xA8), 1u);           // AIACK, bit 15 of V clear
}

TEST_F(BiosTest, ScuInterruptEntryBuildsItsFrameAndTheEndUnwindsIt) {
    Boot();
    SH2& cpu = m->master;
    // The handler table starts at offset 0xA00 with vector 0x40, so vector 0x43 is its fourth
    // word, at 0xA0C.
    StoreBe32(&m->ramHigh[0xA00 + 4 * 3], 0x06005000);  // handler of vector 0x43
    StoreBe32(&m->ramHigh[0x348], 0x0000FFF0);
    // Every register gets a different value, so two swapped slots in the frame would show.
    for (u32 i = 0; i < 8; ++i) cpu.r[i] = 0x100 + i;
    cpu.pr = 0x06004444;
    cpu.gbr = 0x06009999;
    cpu.r[15] = 0x06001F00;
    // The processor's own push of SR and PC.
    cpu.r[15] -= 4;
    // SR is pushed first and PC second, which leaves PC at the lower address, where a return from
    // exception pops it first.
    cpu.Write32(cpu.r[15], 0x000000E1);
    cpu.r[15] -= 4;
    cpu.Write32(cpu.r[15], 0x06004100);
    const u64 before = cpu.cycles;
    ASSERT_TRUE(hle::Run(cpu, 0x107C + 4 * 3));
    EXPECT_EQ(cpu.cycles - before, 40u);
    EXPECT_EQ(cpu.pc, 0x06005000u);
    // The entry does not call the handler itself. It sets PC to the handler and PR to 0x1018, so
    // the handler's ordinary return arrives at the service that unwinds the frame.
    EXPECT_EQ(cpu.pr, 0x1018u);
    EXPECT_EQ(cpu.r[0], 4u * 0x43);
    // The high half of the priority word becomes SR, limited by 0x3F3 to the bits that exist in an
    // SH-2 status register. The low half, 0xFFF8, is sign-extended to 0xFFFFFFF8 and ORed into the
    // interrupt mask.
    EXPECT_EQ(cpu.sr, 0x00C0u & 0x3F3);                          // entry 3: 0x00C0FFF8
    EXPECT_EQ(Word(*m, 0x06000348), 0x0000FFF0u | 0xFFFFFFF8u);  // old | sign-extended low half
    // Listed upwards from R15: GBR, PR, R7 to R4, the old mask, R3 to R0, then the processor's own
    // PC and SR. Eleven words are the entry's and two the processor's, so R15 is 52 bytes below
    // 0x06001F00. The order is a contract with the service at 0x1018 and with handlers that look
    // into the frame.
    const u32 frame[13] = {0x06009999, 0x06004444, 0x107, 0x106, 0x105,      0x104, 0x0000FFF0,
                           0x103,      0x102,      0x101, 0x100, 0x06004100, 0xE1};
    for (u32 i = 0; i < 13; ++i) EXPECT_EQ(Word(*m, cpu.r[15] + 4 * i), frame[i]) << i;
    // Clearing the registers makes sure that the values found afterwards were read back from the
    // frame.
    for (u32 i = 0; i < 8; ++i) cpu.r[i] = 0;
    ASSERT_TRUE(hle::Run(cpu, 0x1018));
    EXPECT_EQ(cpu.pc, 0x06004100u);
    EXPECT_EQ(cpu.sr, 0xE1u);
    EXPECT_EQ(cpu.r[15], 0x06001F00u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(cpu.r[i], 0x100 + i);
    EXPECT_EQ(cpu.pr, 0x06004444u);
    EXPECT_EQ(cpu.gbr, 0x06009999u);
    EXPECT_EQ(Word(*m, 0x06000348), 0x0000FFF0u);
    // The SCU register reads back without bit 14, giving 0xBFF0, while the copy in work RAM keeps
    // the full 0xFFF0.
    EXPECT_EQ(m->ScuRead(0xA0), 0x0000FFF0u & 0xBFFF);
}

TEST_F(BiosTest, UnimplementedEntryPrintsOnceAndReturnsZero) {
    Boot();
    SH2& cpu = m->master;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        // A value other than zero beforehand shows that the service itself clears R0.
        cpu.r[0] = 77;
        cpu.pr = 0x06004010;
        ASSERT_TRUE(hle::Run(cpu, 0x2268));
        EXPECT_EQ(cpu.r[0], 0u);
        EXPECT_EQ(cpu.pc, 0x06004010u);
    }
    // A second entry prints its own line, so the limit of one message counts per entry. The
    // message names the table slot and not the called address: 0x232C - 0x2000 + 0x06000000 =
    // 0x0600032C.
    ASSERT_TRUE(hle::Run(cpu, 0x232C));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "morvane: BIOS service at 0x06000268 is not implemented (called from 06004010)\n"
              "morvane: BIOS service at 0x0600032C is not implemented (called from 06004010)\n");
}

TEST_F(BiosTest, ExceptionStopPrintsOncePerProcessor) {
    testing::internal::CaptureStderr();
    // Each processor stops twice but prints once. PC stays at 0x1008 and SR goes to 0xF0, so the
    // processor keeps running this entry with maskable interrupts shut out.
    for (SH2* cpu : {&m->master, &m->master, &m->slave, &m->slave}) {
        cpu->r[15] = 0x06001234;
        cpu->pc = 0x1008;
        cpu->sr = 0;
        ASSERT_TRUE(hle::Run(*cpu, 0x1008));
        EXPECT_EQ(cpu->pc, 0x1008u);
        EXPECT_EQ(cpu->sr, 0xF0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "morvane: master CPU stopped by an exception (stack 06001234)\n"
              "morvane: slave CPU stopped by an exception (stack 06001234)\n");
}

TEST_F(BiosTest, BiosAreaAfterTheBoot) {
    Boot();
    // The rows sit mostly at the edges of each table. Offset 0x134 is vector 0x4D with entry
    // 0x107C + 4 * 13 = 0x10B0, while 0x4E and 0x4F fall back to 0x1004. The slave's vectors start
    // at 0x400, and there vector 11 holds 0x1004 where the master's holds 0x100C. A slot without a
    // service holds 0x2000 plus its offset, such as 0x2268 at 0x268.
    const std::pair<u32, u32> words[] = {
        {0x06000000, 0x1004},     {0x06000010, 0x1008},     {0x0600002C, 0x100C},     {0x06000030, 0x1004},
        {0x06000100, 0x107C},     {0x06000134, 0x10B0},     {0x06000138, 0x1004},     {0x0600013C, 0x1004},
        {0x06000140, 0x10BC},     {0x0600017C, 0x10F8},     {0x06000180, 0x1004},     {0x060001FC, 0x1004},
        {0x06000200, 0},          {0x06000234, 0x2AC},      {0x06000240, 0x32524459}, {0x06000250, 0x1014},
        {0x06000254, 0x06002100}, {0x06000260, 0x06000D00}, {0x06000268, 0x2268},     {0x0600035C, 0x235C},
        {0x06000280, 0x1038},     {0x06000290, 3},          {0x060002A0, 0x8000},     {0x060002C4, 0x06001120},
        {0x06000300, 0x1024},     {0x06000308, 0x1010},     {0x06000320, 0x1034},     {0x06000324, 0},
        {0x06000328, 0x2328},     {0x06000348, 0xFFFFFFFF}, {0x06000358, 0x1050},     {0x0600037C, 0x1010},
        {0x06000400, 0x1004},     {0x06000410, 0x1008},     {0x0600042C, 0x1004},     {0x06000500, 0x1004},
        {0x06000A00, 0x1010},     {0x06000A7C, 0x1010},     {0x06000A80, 0x00F0FFFF}, {0x06000A9C, 0x0080FF80},
        {0x06000AA0, 0x0080FF80}, {0x06000AA4, 0x0070FE00}, {0x06000AFC, 0x0070FE00}, {0x06000B00, 0},
    };
    for (const auto& [a, v] : words) EXPECT_EQ(Word(*m, a), v) << std::hex << a;
}

TEST_F(BiosTest, BootStartsAtTheFirstTestedPollWithTheStartRegisters) {
    BootImage image;
    image.program = {0x11, 0x22, 0x33, 0x44};
    image.loadAddress = 0x06004000;
    // Longer than the 32,768 bytes that are copied, and reaching across 0x06004000, so both the
    // cut and the order of the copies can be seen: the program must be written after the system
    // area.
    image.systemArea.assign(40000, 0x5A);
    Fresh(std::move(image));
    // Read after Fresh, so the increase checked below must come from the boot itself.
    const u64 epoch = machine::g_codeEpoch;
    EXPECT_EQ(Boot(), 12001u);
    SH2& cpu = m->master;
    // The system area is placed at 0x06002000, and the default start is 0xE00 bytes into it. The
    // stack begins at the same 0x06002000 and grows down, away from it.
    EXPECT_EQ(cpu.pc, 0x06002E00u);
    EXPECT_EQ(cpu.r[15], 0x06002000u);
    EXPECT_EQ(cpu.vbr, 0x06000000u);
    EXPECT_EQ(cpu.sr, 0u);
    EXPECT_GT(machine::g_codeEpoch, epoch);
    EXPECT_EQ(Word(*m, 0x06004000), 0x11223344u);  // the program over the system area's end
    EXPECT_EQ(m->ramHigh[0x2000 + 32767], 0x5A);   // 32,768 bytes of it
    EXPECT_EQ(m->ramHigh[0x2000 + 32768], 0x00);
    EXPECT_EQ(m->ramLow[0], 0);  // no FLD_KNL.BIN
    EXPECT_EQ(Word(*m, 0x060002B0), 0x06004000u);
}

TEST_F(BiosTest, LoadAddressCases) {
    const struct {
        const char* name;
        u32 load;
        u32 entry;
        u32 pc;
        u32 programAt;
        bool warning;
    } rows[] = {
        {"high work RAM", 0x06004000, 0, 0x06002E00, 0x4000, false},
        {"an entry of its own", 0x06004000, 0x06004002, 0x06004002, 0x4000, false},
        {"low work RAM: placed by its low 20 bits", 0x00204000, 0, 0x06002E00, 0x4000, true},
        {"over the BIOS area", 0x06000800, 0, 0x06002E00, 0x800, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        BootImage image;
        image.program.assign(16, 0xA5);
        image.systemArea.assign(256, 0x3C);
        image.loadAddress = r.load;
        image.entry = r.entry;
        Fresh(std::move(image));
        testing::internal::CaptureStderr();
        Boot();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m->master.pc, r.pc);
        EXPECT_EQ(m->ramHigh[r.programAt], 0xA5);
        EXPECT_EQ(m->ramHigh[0x2000], 0x3C);
        // Comparing the two booleans fails both for a missing warning and for one that should not
        // appear.
        EXPECT_EQ(err.find("load address") != std::string::npos, r.warning) << err;
    }
}

TEST_F(BiosTest, LoadAddressZeroKeepsTheBiosAreaOverTheProgram) {
    BootImage image;
    // The 0x3000 bytes cover offsets 0 to 0x2FFF, which includes the BIOS area and the usual place
    // of the system area at 0x2000. With this load address neither the system area nor the extra
    // file is copied.
    image.program.assign(0x3000, 0xA5);
    image.systemArea.assign(256, 0x3C);
    image.fldKnl = {1, 2, 3};
    image.loadAddress = 0x06000000;
    Fresh(std::move(image));
    testing::internal::CaptureStderr();
    Boot();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Word(*m, 0x06000000), 0x1004u);  // the BIOS area wins
    EXPECT_EQ(m->ramHigh[0x600], 0xA5);        // not written by the BIOS area
    EXPECT_EQ(m->ramHigh[0x2000], 0xA5);       // no system area
    EXPECT_EQ(m->ramLow[0], 0);                // no FLD_KNL.BIN
}

TEST_F(BiosTest, ExtraFileGoesToLowWorkRamUpToItsSize) {
    BootImage image;
    image.program.assign(4, 0);
    image.loadAddress = 0x06004000;
    // Ten bytes more than the 1 MB of low work RAM. The copy must end at the last byte of the
    // array, and the message must name the file.
    image.fldKnl.resize((1 << 20) + 10);
    for (size_t i = 0; i < image.fldKnl.size(); ++i) image.fldKnl[i] = u8(i * 3 + 1);
    Fresh(std::move(image));
    testing::internal::CaptureStderr();
    Boot();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Word(*m, 0x06002270), 0x00200000u);
    EXPECT_EQ(m->ramLow[0], 1);
    // The last byte that fits has index 0xFFFFF, and 0xFFFFF * 3 + 1 = 0x2FFFFE, so it is 0xFE.
    EXPECT_EQ(m->ramLow[(1 << 20) - 1], u8(((1 << 20) - 1) * 3 + 1));
    EXPECT_NE(err.find("FLD_KNL.BIN"), std::string::npos) << err;
}

TEST_F(BiosTest, DriveThatNeverGetsReadyStartsAtPoll60001) {
    BootImage image;
    image.loadAddress = 0x06004000;
    Fresh(std::move(image));
    SH2& cpu = m->master;
    ASSERT_TRUE(hle::Run(cpu, 0x1000));
    // The drive is stopped part way through the wait, well before poll 12,001, at which a ready
    // drive lets the program start.
    for (u32 p = 1; p <= 9000; ++p) ASSERT_TRUE(hle::Run(cpu, 0x1020));
    // Stop the drive after the BIOS's seek: command 0x11 to position 0.
    for (u32 reg : {0x25890018u, 0x2589001Cu, 0x25890020u, 0x25890024u})
        cpu.Write16(reg, reg == 0x25890018u ? 0x1100 : 0);
    testing::internal::CaptureStderr();
    // Counting goes on from the 9,000 polls already made, so the result is the number since reset.
    u32 polls = 9000;
    while (cpu.pc == 0x1020 && polls < 70000) {
        ASSERT_TRUE(hle::Run(cpu, 0x1020));
        ++polls;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(polls, 60001u);
    EXPECT_NE(err.find("morvane: the CD drive did not get ready (status 02FF FFFF)"), std::string::npos) << err;
}

TEST_F(BiosTest, SlaveResetReadsItsEntryAndStack) {
    Boot();
    // The reset service takes the slave's start address from 0x06000250 and its stack from
    // 0x060002AC. Both are written after Boot, which fills this area itself.
    StoreBe32(&m->ramHigh[0x250], 0x06007000);
    StoreBe32(&m->ramHigh[0x2AC], 0x06003000);
    SH2& cpu = m->slave;
    cpu.r[3] = 5;
    ASSERT_TRUE(hle::Run(cpu, 0x1000));
    EXPECT_EQ(cpu.pc, 0x06007000u);
    EXPECT_EQ(cpu.r[15], 0x06003000u);
    EXPECT_EQ(cpu.r[3], 0u);
    EXPECT_EQ(cpu.vbr, 0x06000400u);
    EXPECT_EQ(Word(*m, 0x06000244), 0x32524453u);
    // A stack word of zero selects the default, 0x06001000.
    StoreBe32(&m->ramHigh[0x2AC], 0);
    ASSERT_TRUE(hle::Run(cpu, 0x1000));
    EXPECT_EQ(cpu.r[15], 0x06001000u);
}

// The clock change through its NMI (pushed by hand as the processor would),
// including a save state taken in between.
TEST_F(BiosTest, ClockChangeReturnsToItsCallerAfterTheNmi) {
    Boot();
    SH2& cpu = m->master;
    // The change back to 0 runs on the machine as the change to 1 left it, so both directions are
    // covered.
    for (u32 mode : {1u, 0u}) {
        SCOPED_TRACE(mode);
        cpu.r[4] = mode;
        cpu.pr = 0x06004800;
        cpu.sr = 0x00000003;
        cpu.r[15] = 0x06001F00;
        ASSERT_TRUE(hle::Run(cpu, 0x1034));
        // The service does not return to PR. The processor waits at 0x101C with SR at 0xF0, which
        // shuts out every interrupt except the NMI, and the return address and SR are kept in g
        // until then.
        EXPECT_EQ(cpu.pc, 0x101Cu);
        EXPECT_EQ(cpu.sr, 0xF0u);
        EXPECT_EQ(Word(*m, 0x06000324), mode);
        EXPECT_EQ(m->smpc.sf, 1);

        // Save the section, lose the state, load it back.
        std::vector<u8> bytes;
        Archive save{&bytes, 0, true, true};
        Serialize(save);
        // Four tag bytes, one byte for the pending flag and four 32-bit values: 4 + 1 + 16 = 21.
        EXPECT_EQ(bytes.size(), 21u);
        // Both fields are wiped so that the NMI below can only find its way back with the loaded
        // values.
        g.clockChangePending = 0;
        g.clockReturn = 0;
        Archive load{&bytes, 0, false, true};
        Serialize(load);
        EXPECT_TRUE(load.ok);

        // Only room is made and nothing is written there: with a change pending, the NMI takes PC
        // and SR from g and drops these eight bytes, so R15 ends at 0x06001F00 again.
        cpu.r[15] -= 8;  // the NMI's push of SR and PC
        ASSERT_TRUE(hle::Run(cpu, 0x100C));
        EXPECT_EQ(cpu.pc, 0x06004800u);
        EXPECT_EQ(cpu.sr, 0x3u);
        EXPECT_EQ(cpu.r[15], 0x06001F00u);
        EXPECT_EQ(cpu.vbr, 0x06000000u);
        EXPECT_EQ(m->Vdp2ReadRegister(0), mode);
        EXPECT_EQ(g.clockChangePending, 0);
    }
    // Without a pending change the NMI returns like any exception.
    cpu.r[15] = 0x06001F00 - 8;
    // Here the contents do matter, since PC and SR are now popped from the stack: PC from the
    // lower word, SR from the one above.
    StoreBe32(&m->ramHigh[0x1F00 - 8], 0x06004900);
    StoreBe32(&m->ramHigh[0x1F00 - 4], 0x000000F1);
    ASSERT_TRUE(hle::Run(cpu, 0x100C));
    EXPECT_EQ(cpu.pc, 0x06004900u);
    EXPECT_EQ(cpu.sr, 0xF1u);
}

TEST_F(BiosTest, SerializeRoundTripAndShortStreams) {
    g.clockChangePending = 1;
    g.clockMode = 1;
    g.clockReturn = 0x06004800;
    g.clockSr = 0xF3;
    g.bootPolls = 12345;
    std::vector<u8> bytes;
    Archive save{&bytes, 0, true, true};
    Serialize(save);
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 4), (std::vector<u8>{'S', 'O', 'I', 'B'}));
    // The copy is taken before the fields are cleared and serves as the expected state after
    // loading.
    BiosState before = g;
    g.clockChangePending = 0;
    g.clockMode = g.clockReturn = g.clockSr = g.bootPolls = 0;
    Archive load{&bytes, 0, false, true};
    Serialize(load);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(g.clockChangePending, before.clockChangePending);
    EXPECT_EQ(g.clockMode, before.clockMode);
    EXPECT_EQ(g.clockReturn, before.clockReturn);
    EXPECT_EQ(g.clockSr, before.clockSr);
    EXPECT_EQ(g.bootPolls, before.bootPolls);
    // A host pointer has no meaning in a saved state, so loading must leave the one that Install
    // set.
    EXPECT_EQ(g.machine, m.get());  // not part of the section

    // The 13 bytes hold the tag, the flag, clockMode and clockReturn: 4 + 1 + 4 + 4. The stream
    // ends just before clockSr.
    std::vector<u8> shortBytes(bytes.begin(), bytes.begin() + 13);  // up to clockReturn
    // A marker value: a read past the end must clear ok and leave the field as it was, so 7 has to
    // survive.
    g.clockSr = 7;
    Archive cut{&shortBytes, 0, false, true};
    Serialize(cut);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(g.clockSr, 7u);
}

}  // namespace
}  // namespace morvane::hle
