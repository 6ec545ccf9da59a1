// The backup library's functions as a game calls them: arguments in R4-R7,
// records in guest memory, the result in R0.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "hle/backup.h"
#include "hle/backup_library.h"
#include "hle/hle_bios.h"
#include "machine/machine.h"

namespace morvane::hle {
namespace {

using machine::Machine;
using machine::SH2;

// All four addresses lie in high work RAM, and the helpers index it with the low 20 bits, so
// 0x06010000 becomes offset 0x10000. The gaps matter: the largest save here, 29550 bytes at kData,
// ends at offset 0x1836D, below kOut at 0x20000.
constexpr u32 kRecord = 0x06010000;
constexpr u32 kData = 0x06011000;
constexpr u32 kOut = 0x06020000;
constexpr u32 kName = 0x06030000;

// Opens the backup before each test and gives it a new Machine, so neither saves nor guest memory
// carry over from the test before.
class BupTest : public ::testing::Test {
  protected:
    void SetUp() override { OpenBackup(""); }
    u32 Call(u32 k, u32 r4, u32 r5 = 0, u32 r6 = 0, u32 r7 = 0) {
        // R0 starts with a marker, so a function that leaves it alone can be told from one that
        // answers; DateFromMinutes relies on this.
        cpu.r[0] = 0xDEAD;
        cpu.r[4] = r4;
        cpu.r[5] = r5;
        cpu.r[6] = r6;
        cpu.r[7] = r7;
        Bup(cpu, k);
        return cpu.r[0];
    }
    void Put(u32 address, const std::string& bytes) {
        // Copies no terminating zero and goes straight to the array, so it does not pass through
        // the guest's memory access. Callers that need a terminated string clear the field first.
        std::memcpy(&m->ramHigh[address & 0xFFFFF], bytes.data(), bytes.size());
    }
    void PutWord(u32 address, u32 v) { StoreBe32(&m->ramHigh[address & 0xFFFFF], v); }
    u32 Word(u32 address) const { return LoadBe32(&m->ramHigh[address & 0xFFFFF]); }
    // A directory record for `name` with `size` data bytes at kData.
    void Record(const std::string& name, u32 size, u8 seed = 1) {
        // Clearing all 36 bytes ends the name and the comment with zeros and removes what a longer
        // name left behind.
        std::memset(&m->ramHigh[kRecord & 0xFFFFF], 0, 36);
        Put(kRecord, name);
        Put(kRecord + 12, "CMT");
        m->ramHigh[(kRecord + 23) & 0xFFFFF] = 2;
        PutWord(kRecord + 24, 0x00ABCDEF);
        PutWord(kRecord + 28, size);
        // The seed tells two writes of the same name apart: seed 9 gives 9, 10, 11 and so on,
        // wrapping at 256.
        for (u32 i = 0; i < size; ++i) m->ramHigh[(kData + i) & 0xFFFFF] = u8(seed + i);
    }
    void PutName(const std::string& name) {
        std::memset(&m->ramHigh[kName & 0xFFFFF], 0, 16);
        Put(kName, name);
    }

    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    // Refers into *m, so it must stay declared after m, because members are initialised in the
    // order of declaration.
    SH2& cpu = m->master;
};

// Builds its own Machine, since the fixture would open the backup. The backup is global, so this
// test has to come before those that open it.
TEST(BupBeforeOpen, EveryDeviceFunctionAnswersOne) {
    Machine m;
    for (u32 k = 0; k < 8; ++k) {
        m.master.r[4] = 0;
        m.master.r[0] = 99;
        Bup(m.master, k);
        EXPECT_EQ(m.master.r[0], 1u) << k;
    }
}

TEST_F(BupTest, OtherDevicesAnswerOneAndTouchNothing) {
    Record("SAVE", 10);
    ASSERT_EQ(Call(3, 0, kRecord, kData, 0), 0u);
    const auto before = bup::g_backup.image;
    // The loop includes function 1, which formats: sent to device 1, it must not erase the save
    // just written to device 0.
    for (u32 k = 0; k < 8; ++k) {
        PutName("SAVE");
        EXPECT_EQ(Call(k, 1, kName, kOut, 0), 1u) << k;
    }
    EXPECT_EQ(bup::g_backup.image, before);
    EXPECT_EQ(Word(kOut), 0u);
}

TEST_F(BupTest, StatusOfAFreshImage) {
    ASSERT_EQ(Call(2, 0, 0, kOut), 0u);
    // In order: 32768 bytes in all, 512 blocks of 64 bytes, then 32640 bytes and 510 blocks free.
    // The fresh image itself takes two blocks: 510 * 64 = 32640.
    const u32 expect[6] = {32768, 512, 64, 32640, 510, 510};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(Word(kOut + 4 * i), expect[i]) << i;
}

// The status counts floor((R5 + 91) / 58) blocks per save, the console
// library's own figure, which differs from what a write takes.
TEST_F(BupTest, StatusSavesThatFitUseTheLibrarysFigure) {
    const struct {
        // For 28 the figure is (28 + 91) / 58 = 2 blocks, and 510 / 2 = 255 saves. For 0xFFFFFFA0
        // the sum is 0xFFFFFFFB, which still fits 32 bits, so the block count is huge and no save
        // fits.
        u32 r5;
        u32 fit;
    } rows[] = {{0, 510}, {28, 255}, {86, 170}, {200, 102}, {0xFFFFFFA0, 0}};
    for (const auto& r : rows) {
        ASSERT_EQ(Call(2, 0, r.r5, kOut), 0u);
        EXPECT_EQ(Word(kOut + 20), r.fit) << r.r5;
    }
    EXPECT_EQ(bup::BackupMemory::BlocksFor(28), 1u);  // a write of 28 bytes takes one block
}

TEST_F(BupTest, WriteReadVerifyDeleteAndReplace) {
    Record("GAME01", 100, 5);
    EXPECT_EQ(Call(3, 0, kRecord, kData, 0), 0u);
    // A nonzero low byte in R7 forbids replacing, so an existing name answers 6 and the old save
    // stays.
    EXPECT_EQ(Call(3, 0, kRecord, kData, 1), 6u);
    Record("GAME01", 40, 9);
    EXPECT_EQ(Call(3, 0, kRecord, kData, 0x100), 0u);  // only the low byte of R7 counts
    PutName("GAME01");
    EXPECT_EQ(Call(4, 0, kName, kOut), 0u);
    for (u32 i = 0; i < 40; ++i) ASSERT_EQ(m->ramHigh[(kOut + i) & 0xFFFFF], u8(9 + i)) << i;
    EXPECT_EQ(Call(7, 0, kName, kData), 0u);
    // Changes the last of the 40 bytes, so a verify that stops early would miss it.
    m->ramHigh[(kData + 39) & 0xFFFFF] ^= 1;
    EXPECT_EQ(Call(7, 0, kName, kData), 7u);
    EXPECT_EQ(Call(5, 0, kName), 0u);
    for (u32 k : {4u, 5u, 7u}) EXPECT_EQ(Call(k, 0, kName, kOut), 5u) << k;
}

TEST_F(BupTest, WriteOfAnImpossibleSizeReadsNoData) {
    Record("HUGE", 0);
    // One byte more than the largest save. The size is patched in afterwards so that Record does
    // not fill guest memory for it.
    PutWord(kRecord + 28, 29551);
    const u64 activity = machine::g_activity;
    // The data pointer lies outside high work RAM, where every read counts.
    EXPECT_EQ(Call(3, 0, kRecord, 0x00200000, 0), 4u);
    EXPECT_EQ(machine::g_activity, activity);
    // Adding anything to this size wraps to a small number, which must not pass for a save that
    // fits.
    PutWord(kRecord + 28, 0xFFFFFFFF);
    EXPECT_EQ(Call(3, 0, kRecord, 0x00200000, 0), 4u);
    EXPECT_TRUE(bup::g_backup.List().empty());
    // The largest save takes all 510 free blocks, which brings the used count to 512.
    Record("FULL", 29550);
    EXPECT_EQ(Call(3, 0, kRecord, kData, 0), 0u);
    EXPECT_EQ(bup::g_backup.GetUsedBlocks(), 512u);
}

TEST_F(BupTest, UnformattedImageAnswersTwo) {
    bup::g_backup.image[0] = 'X';
    // Function 1 is left out because it formats the image, which would repair the header. kOut
    // goes in both R6 and R7, as functions differ in which one holds their output address.
    for (u32 k = 2; k < 8; ++k) EXPECT_EQ(Call(k, 0, kName, kOut, kOut), 2u) << k;
    EXPECT_EQ(Call(1, 0), 0u);
    EXPECT_TRUE(bup::g_backup.IsHeaderValid());
}

TEST_F(BupTest, Directory) {
    for (const char* name : {"ABCD", "ABCDE1", "ABC", "ZZZ"}) {
        Record(name, 30);
        ASSERT_EQ(Call(3, 0, kRecord, kData, 0), 0u);
    }
    PutName("");
    // R6 is the number of entries there is room for. With room for none and four matches, the
    // answer is the negated count and nothing is written.
    EXPECT_EQ(Call(6, 0, kName, 0, kOut), u32(-4));
    EXPECT_EQ(Word(kOut), 0u);
    PutName("ABCD");
    // The filler shows which bytes the call writes: two 36-byte entries, with the third left
    // alone.
    std::memset(&m->ramHigh[kOut & 0xFFFFF], 0xEE, 36 * 3);
    EXPECT_EQ(Call(6, 0, kName, 5, kOut), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->ramHigh[kOut & 0xFFFFF])), "ABCD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->ramHigh[(kOut + 36) & 0xFFFFF])), "ABCDE1");
    const u8* r = &m->ramHigh[kOut & 0xFFFFF];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12)), "CMT");
    EXPECT_EQ(r[11], 0);
    EXPECT_EQ(r[22], 0);
    EXPECT_EQ(r[23], 2);
    EXPECT_EQ(LoadBe32(r + 24), 0x00ABCDEFu);
    EXPECT_EQ(LoadBe32(r + 28), 30u);
    // The size in blocks: 28 data bytes fit in one block, so 30 need two.
    EXPECT_EQ(LoadBe16(r + 32), 2u);
    EXPECT_EQ(r[34], 0xEE);  // not written
    EXPECT_EQ(m->ramHigh[(kOut + 72) & 0xFFFFF], 0xEE);
    EXPECT_EQ(Call(6, 0, kName, 1, kOut), u32(-2));
}

TEST_F(BupTest, NameOfElevenBytesStopsThere) {
    Put(kName, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(GuestString(cpu, kName), "ABCDEFGHIJK");
    // The 12th byte lies outside high work RAM: reading it would count.
    const u32 edge = 0x060FFFF5;
    // Eleven bytes from 0x060FFFF5 end at 0x060FFFFF, the last byte of high work RAM.
    Put(edge, "ABCDEFGHIJK");
    const u64 activity = machine::g_activity;
    EXPECT_EQ(GuestString(cpu, edge), "ABCDEFGHIJK");
    EXPECT_EQ(machine::g_activity, activity);
}

TEST_F(BupTest, DateFromMinutes) {
    const struct {
        u32 minutes;
        // Years since 1980, month, day, hour, minute, weekday. Day 0 has weekday 2; 60 days later
        // is 1 March, as 1980 is a leap year, and (2 + 60) mod 7 gives 6.
        u8 date[6];
    } rows[] = {
        {0, {0, 1, 1, 0, 0, 2}},
        {1440 * 60, {0, 3, 1, 0, 0, 6}},
        {1440 * 59 + 61, {0, 2, 29, 1, 1, 5}},
        {1440 * 366, {1, 1, 1, 0, 0, 4}},
    };
    for (const auto& r : rows) {
        Call(8, r.minutes, kOut);
        EXPECT_EQ(cpu.r[0], 0xDEADu);  // R0 is not set
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(m->ramHigh[(kOut + i) & 0xFFFFF], r.date[i]) << r.minutes << " " << i;
    }
}

TEST_F(BupTest, MinutesFromDate) {
    const struct {
        // Fields out of range are not refused. Day 0 counts as day 1, month 0 as January and month
        // 14 as December, which starts 335 days into 1980. Hours and minutes are simply added: 30
        // * 60 + 70.
        u8 date[5];
        u32 minutes;
    } rows[] = {
        {{0, 1, 1, 0, 0}, 0}, {{0, 3, 1, 0, 0}, 86400},       {{0, 3, 0, 0, 0}, 86400},
        {{0, 0, 1, 0, 0}, 0}, {{0, 14, 1, 0, 0}, 335 * 1440}, {{0, 1, 1, 30, 70}, 30 * 60 + 70},
    };
    for (const auto& r : rows) {
        for (u32 i = 0; i < 5; ++i) m->ramHigh[(kData + i) & 0xFFFFF] = r.date[i];
        EXPECT_EQ(Call(9, kData), r.minutes);
    }
}

// Every day from 1980 to past 2100 converts both ways; 2000 is a leap year and 2100 is not.
TEST_F(BupTest, MinutesDateMinutesRoundTrip) {
    u32 feb29in2000 = 0, feb29in2100 = 0;
    // A step of 1433 minutes is shorter than a day, so no date is skipped, and the time of day
    // moves back seven minutes with each step.
    for (u32 minutes = 0; minutes < 1440u * 366 * 125; minutes += 1440 - 7) {
        Call(8, minutes, kOut);
        const u8* d = &m->ramHigh[kOut & 0xFFFFF];
        if (d[1] == 2 && d[2] == 29) {
            if (d[0] == 20) ++feb29in2000;
            if (d[0] == 120) ++feb29in2100;
        }
        ASSERT_EQ(Call(9, kOut), minutes);
    }
    EXPECT_GT(feb29in2000, 0u);
    EXPECT_EQ(feb29in2100, 0u);
}

}  // namespace
}  // namespace morvane::hle
