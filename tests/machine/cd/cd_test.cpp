// The CD block through the machine's window (CdRead/CdWrite), its periodic
// event and its raw record. Synthetic sectors name themselves: word q of the
// data sector at FAD f is (f << 10 | q) & 0xFFFF; audio pair k of FAD f is
// (f, k).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/music.h"
#include "runtime/host_hooks.h"

namespace morvane::machine {
namespace {

// These are byte addresses as the host puts them on CdRead and CdWrite. A write to the flag
// register keeps the flags whose bits are one and clears those whose bits are zero, so writing a
// one never sets a flag.
constexpr u32 kHirq = 0x90008;
constexpr u32 kMask = 0x9000C;
// CR1 to CR4 carry a command's request when written and its answer when read. The write to CR4
// starts the command, so the other three have to be in place before it.
constexpr u32 kCr[4] = {0x90018, 0x9001C, 0x90020, 0x90024};
// Each read of the port hands over one 16-bit word of the current transfer and moves transferPos
// on, until the transfer has no words left.
constexpr u32 kDataPort = 0x18000;

using Words = std::array<u16, 4>;

// The cast keeps 16 bits, so only the low six bits of the FAD survive: FAD 200 gives 0x2000 and
// FAD 201 gives 0x2400. Sectors 64 apart therefore look alike, and a test that must tell sectors
// apart has to stay within 64 of them. q must be below 1024, or it runs into the FAD bits.
u16 DataWord(u32 fad, u32 q) {
    return u16(fad << 10 | q);
}

// Writes one sector of 2,048 bytes with the high byte of each word first, which is the order the
// data port puts them together again.
void FillData(u32 fad, u8* out) {
    for (u32 q = 0; q < 1024; ++q) {
        out[2 * q] = u8(DataWord(fad, q) >> 8);
        out[2 * q + 1] = u8(DataWord(fad, q));
    }
}

// Writes one CD-audio sector of 588 stereo pairs, 2,352 bytes. Samples are low byte first, unlike
// the data sectors. Left is the FAD and right the pair number, so a single pair tells exactly
// where the player stands.
void FillAudio(u32 fad, u8* out) {
    for (u32 k = 0; k < 588; ++k) {
        out[4 * k + 0] = u8(fad);
        out[4 * k + 1] = u8(fad >> 8);
        out[4 * k + 2] = u8(k);
        out[4 * k + 3] = u8(k >> 8);
    }
}

// Track 1 data at 150-1149, tracks 2 to 5 audio, 1,000 sectors each.
const std::vector<DiscTrack> kDisc = {
    {1, 4, 150, 1149}, {2, 0, 1150, 2149}, {3, 0, 2150, 3149}, {4, 0, 3150, 4149}, {5, 0, 4150, 5149}};
// One past the last sector of track 5. Play ends are exclusive, so this is also the highest end a
// play on this disc can have.
constexpr u32 kLeadOut = 5150;

// Gives each test a machine on the synthetic disc, just reset. The two sector readers are global
// hooks, not part of the machine, so they must be installed before use and taken out again
// afterwards. Tests drive time by calling CdPeriodic themselves and audio by calling music::Next,
// so nothing moves unless a test asks for it.
class Cd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook captures the fixture, so it must not outlive it; TearDown replaces it with an
        // empty function. It counts failed reads as well as good ones.
        SetDiscSectorReader([this](u32 fad, u8* out) {
            ++dataReads;
            // A failure is used up by each attempt, so with failuresLeft at 1 the first read of
            // failFad fails and the second succeeds.
            if (fad == failFad && failuresLeft > 0) {
                --failuresLeft;
                std::memset(out, 0x5A, 100);  // a partial read leaves junk behind
                return false;
            }
            FillData(fad, out);
            return true;
        });
        music::SetSectorReader([](u32 fad, u8* out) {
            FillAudio(fad, out);
            return true;
        });
        // The machine is built after the readers are set, since building one leaves them in place.
        // Tracks and lead-out are assigned by hand, so no disc image has to be opened.
        m = std::make_unique<Machine>();
        m->tracks = kDisc;
        m->leadOut = kLeadOut;
        m->CdReset();
    }
    void TearDown() override {
        // The machine goes first, while its hooks still exist. The player keeps state outside the
        // machine, so it is reset separately or a play could leak into the next test.
        m.reset();
        music::Reset();
        music::SetSectorReader({});
        SetDiscSectorReader({});
    }

    // Runs one command from the host's side and reads its whole answer. Because that includes CR4,
    // the registers are free again afterwards and the next period may put its report there. Tests
    // that need an unread answer must write the registers themselves.
    Words Command(u16 cr1, u16 cr2, u16 cr3, u16 cr4) {
        m->CdWrite(kCr[0], cr1);
        m->CdWrite(kCr[1], cr2);
        m->CdWrite(kCr[2], cr3);
        m->CdWrite(kCr[3], cr4);
        return Answer();
    }
    // Reads CR1 to CR4 as the host does, which frees them for the report.
    Words Answer() { return {m->CdRead(kCr[0]), m->CdRead(kCr[1]), m->CdRead(kCr[2]), m->CdRead(kCr[3])}; }
    void ClearHirq() { m->CdWrite(kHirq, 0); }
    // A play of `length` sectors from FAD `fad`, with play mode `mode`.
    Words PlayFad(u32 fad, u32 length, u8 mode = 0) {
        // The 0x80 bits say that start and length are given as a FAD and a sector count rather
        // than as tracks. The upper bits of each 24-bit value share a register with them: FAD 200
        // for 10 sectors becomes 1080 00C8 0080 000A.
        return Command(u16(0x1080 | (fad >> 16)), u16(fad), u16(mode << 8 | 0x80 | (length >> 16)), u16(length));
    }
    // Reading past the end is allowed and adds 0xFFFF words, which lets a test ask for one word
    // too many on purpose.
    std::vector<u16> ReadPort(u32 words) {
        std::vector<u16> out;
        for (u32 i = 0; i < words; ++i) out.push_back(m->CdRead(kDataPort));
        return out;
    }
    // Calls the event directly and leaves the cycle count alone. During a data read each period
    // stores at most one sector, so n periods give up to n sectors.
    void Periods(int n) {
        for (int i = 0; i < n; ++i) m->CdPeriodic();
    }

    std::unique_ptr<Machine> m;
    // Counts calls of the data reader, which shows when the block really goes to the disc and when
    // it uses what it already holds.
    u32 dataReads = 0;
    // With failuresLeft at 0 no read fails, whatever this holds; a test sets both.
    u32 failFad = 0;
    int failuresLeft = 0;
};

// ---------------------------------------------------------------------------

TEST_F(Cd, ResetAnswerAndFirstPeriod) {
    // A non-zero cycle count shows that the first period is set relative to now and not to zero.
    m->cycles = 1000;
    m->CdReset();
    // These four words are what a host finds after a reset, before any command. They stay until
    // CR4 is read, and the corrupt-record test at the end uses them to find the CD record in a
    // saved state.
    EXPECT_EQ(Answer(), (Words{0x0043, 0x4442, 0x4C4F, 0x434B}));
    EXPECT_EQ(m->CdRead(kHirq), 0x0BE1);
    EXPECT_EQ(m->cd.nextPeriodic, 1000u + kClockHz / 75);
    EXPECT_EQ(m->cd.status, 1);
    EXPECT_EQ(m->cd.fad, 150u);

    Machine fresh;
    EXPECT_EQ(fresh.cd.nextPeriodic, 0u);  // no period before the first reset
    EXPECT_EQ(fresh.cd.hirq, 0x0BE1);

    // Without this the flags left by the reset would hide which one the period itself sets.
    ClearHirq();
    m->CdPeriodic();
    EXPECT_EQ(m->cd.hirq, 0x0400);
    // The cycle count is still 1000, so the second deadline comes from adding a period to the
    // first deadline. A late call therefore does not push later periods back.
    EXPECT_EQ(m->cd.nextPeriodic, 1000u + kClockHz / 75 + kClockHz / 150);
}

// The periodic report shares CR1 to CR4 with command answers. It must hold off while an answer is
// unread, or a host reading slowly would get half an answer and half a report.
TEST_F(Cd, AnswerSurvivesUntilCr4IsRead) {
    Command(0x0300, 0, 0, 0);
    // A command's answer not yet read in full.
    m->CdWrite(kCr[0], 0x0300);
    // The command runs here, and its answer is left unread on purpose.
    m->CdWrite(kCr[3], 0);
    Periods(3);
    // Three periods have passed and the answer is still the command's. Reading CR4 as the last
    // word releases the registers, so the next period can report.
    EXPECT_EQ(Answer(), (Words{0x0100, 0, 0x0100, 0}));
    m->CdPeriodic();
    EXPECT_EQ(Answer(), (Words{0x2180, 0x4101, 0x0100, 150}));  // paused, with 0x20

    Command(0x1100, 0, 0, 0);  // stop: standing by
    m->CdPeriodic();
    // The bit 0x20 marks a periodic report, here over status 2. With the drive stopped there is no
    // position to give, so the rest of the report is all ones.
    EXPECT_EQ(Answer(), (Words{0x22FF, 0xFFFF, 0xFFFF, 0xFFFF}));
}

// ---------------------------------------------------------------------------
// Every command code from one prepared state.

struct CommandRow {
    // One command, sent from the state that the test body prepares. Rows run on separate fixtures,
    // so none depends on another or on their order.
    const char* name;
    Words request;
    Words answer;
    u16 hirq;                                             // after the command, from `hirqBefore`
    // Receives the state after the answer has been read. Rows that leave it null are checked on
    // answer, flags and command count alone.
    std::function<void(const CdState&)> check = nullptr;  // the state it leaves, or nothing
    // Lets a row begin with a flag set to show that the command clears it: the rows that remove
    // sectors start with 0x0008 and expect it gone. It comes last so that other rows can leave it
    // out.
    u16 hirqBefore = 0;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const CommandRow& row, std::ostream* os) {
    *os << row.name;
}

class CdCommands : public Cd, public ::testing::WithParamInterface<CommandRow> {};

// Writes a busy state straight into the block, sends the row's command and compares everything the
// host can see. The prepared numbers differ from one another where a mix-up would matter, so a
// command that uses the wrong field gives a visibly wrong answer.
TEST_P(CdCommands, AnswerHirqAndState) {
    const CommandRow& row = GetParam();
    CdState& cd = m->cd;
    // Five buffered sectors at FADs 300 to 304, so an offset into the buffer can be read off the
    // FAD it yields.
    cd.bufferCount = 5;
    for (u32 i = 0; i < 5; ++i) cd.bufferFad[i] = 300 + i;
    // Filter 2 alone has values, which lets the query rows tell it from a filter that was never
    // set.
    cd.filterStart[2] = 0x123456;
    cd.filterRange[2] = 0x00ABCD;
    cd.filterMode[2] = 0x5A;
    // A transfer in progress: 100 sectors are 102,400 words, of which 0x12345, that is 74,565,
    // have been read. The position needs more than 16 bits, so answers must split it over two
    // registers.
    cd.transferSectors = 100;
    cd.transferWords = 100 * 1024;
    cd.transferPos = 0x12345;
    cd.actualSize = 0x12345;
    cd.hirq = row.hirqBefore;
    // The command code is the high byte of CR1; the low byte already belongs to its parameters.
    u8 code = u8(row.request[0] >> 8);
    // The count is compared with its earlier value, so the test does not rely on it starting at
    // zero.
    u64 countBefore = m->cdCommandCounts[code];

    EXPECT_EQ(Command(row.request[0], row.request[1], row.request[2], row.request[3]), row.answer);
    EXPECT_EQ(cd.hirq, row.hirq);
    EXPECT_EQ(m->cdCommandCounts[code], countBefore + 1);
    if (row.check) row.check(cd);
}

// Status 1 at FAD 150 on track 1 (data): the report is 0180 4101 0100 0096.
constexpr Words kReport{0x0180, 0x4101, 0x0100, 0x0096};

// Each row gives name, request, answer and flags, then optionally the state check and the flags
// beforehand. The row's name becomes part of the test name, so it must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CdCommands,
                         ::testing::Values(CommandRow{"c00_status", {0x0000, 0, 0, 0}, kReport, 0x0001},
                                           CommandRow{"c02_toc",
                                                      {0x0200, 0, 0, 0},
                                                      {0x0100, 0x00CC, 0, 0},
                                                      0x0003,
                                                      [](const CdState& cd) {
                                                          // Zero sectors with a non-zero word count is how the
                                                          // state marks a table-of-contents transfer. It has
                                                          // 102 entries of two words, 204 or 0xCC, which is
                                                          // also the count in the answer.
                                                          EXPECT_EQ(cd.transferSectors, 0u);
                                                          EXPECT_EQ(cd.transferWords, 204u);
                                                          EXPECT_EQ(cd.transferPos, 0u);
                                                      }},
                                           CommandRow{"c03_session", {0x0300, 0, 0, 0}, {0x0100, 0, 0x0100, 0}, 0x0001},
                                           CommandRow{"c04_init", {0x0401, 0, 0, 0}, kReport, 0x0041},
                                           // 0x06 answers with the words read before it ends the transfer.
                                           CommandRow{"c06_end_transfer",
                                                      {0x0600, 0, 0, 0},
                                                      {0x0101, 0x2345, 0, 0},
                                                      0x0081,
                                                      [](const CdState& cd) {
                                                          // The answer holds the old position: 0x12345 puts
                                                          // its upper part, 0x01, in the low byte of CR1 and
                                                          // 0x2345 in CR2. It must be taken before these
                                                          // fields are cleared.
                                                          EXPECT_EQ(cd.transferSectors, 0u);
                                                          EXPECT_EQ(cd.transferWords, 0u);
                                                          EXPECT_EQ(cd.transferPos, 0u);
                                                      }},
                                           CommandRow{"c10_play_data",
                                                      {0x1080, 200, 0x0080, 10},
                                                      {0x0480, 0x4101, 0x0100, 200},
                                                      0x0001,
                                                      [](const CdState& cd) {
                                                          // The answer says 0x04 in its status byte while the
                                                          // state already holds 3. The command's reply and the
                                                          // stored status differ here, so neither can be used
                                                          // to check the other.
                                                          EXPECT_EQ(cd.status, 3);
                                                          EXPECT_EQ(cd.reading, 1);
                                                          EXPECT_EQ(cd.playStart, 200u);
                                                          // The end is exclusive: start 200 plus 10 sectors
                                                          // gives 210, and 209 is the last sector read.
                                                          EXPECT_EQ(cd.playEnd, 210u);
                                                          EXPECT_EQ(cd.playMode, 0);
                                                      }},
                                           CommandRow{"c11_seek_fad",
                                                      {0x1180, 500, 0, 0},
                                                      {0x0180, 0x4101, 0x0100, 500},
                                                      0x0001,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.fad, 500u); }},
                                           CommandRow{"c11_seek_track",
                                                      {0x1100, 0x0300, 0, 0},
                                                      {0x0180, 0x0103, 0x0100, 2150},
                                                      0x0001},
                                           CommandRow{"c11_pause",
                                                      {0x11FF, 0xFFFF, 0, 0},
                                                      kReport,
                                                      0x0001,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.status, 1); }},
                                           CommandRow{"c11_stop",
                                                      {0x1100, 0, 0, 0},
                                                      {0x02FF, 0xFFFF, 0xFFFF, 0xFFFF},
                                                      0x0001,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.status, 2); }},
                                           CommandRow{"c30", {0x3000, 0, 0, 0}, kReport, 0x0041},
                                           CommandRow{"c40_filter_range",
                                                      {0x4012, 0x3456, 0x0301, 0x2345},
                                                      kReport,
                                                      0x0041,
                                                      [](const CdState& cd) {
                                                          // Start and range are 24 bits each. The low byte of
                                                          // CR1 with CR2 gives 0x123456; the low byte of CR3
                                                          // with CR4 gives 0x012345. The high byte of CR3 is
                                                          // the filter number.
                                                          EXPECT_EQ(cd.filterStart[3], 0x123456u);
                                                          EXPECT_EQ(cd.filterRange[3], 0x012345u);
                                                      }},
                                           CommandRow{"c40_filter_24_ignored",
                                                      {0x4012, 0x3456, 0x1801, 0x2345},
                                                      kReport,
                                                      0x0041,
                                                      [](const CdState& cd) {
                                                          // Filters run from 0 to 23, so number 0x18, which is
                                                          // 24, is one past the array and must write nothing.
                                                          // Filter 2 is skipped because the test body filled
                                                          // it.
                                                          for (u32 f = 0; f < 24; ++f)
                                                              if (f != 2) {
                                                                  EXPECT_EQ(cd.filterStart[f], 0u);
                                                              }
                                                      }},
                                           CommandRow{"c41_filter_range",
                                                      {0x4100, 0, 0x0200, 0},
                                                      {0x0112, 0x3456, 0x0200, 0xABCD},
                                                      0x0001},
                                           CommandRow{
                                               "c41_filter_30", {0x4100, 0, 0x1E00, 0}, {0x0100, 0, 0x1E00, 0}, 0x0001},
                                           CommandRow{"c42", {0x4200, 0, 0, 0}, kReport, 0x0041},
                                           CommandRow{"c43_filter_mode",
                                                      {0x4300, 0, 0x0200, 0},
                                                      {0x0100, 0x005A, 0x0200, 0},
                                                      0x0001},
                                           CommandRow{"c44_set_mode",
                                                      {0x4433, 0, 0x0400, 0},
                                                      kReport,
                                                      0x0041,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.filterMode[4], 0x33); }},
                                           CommandRow{
                                               "c45_filter_24", {0x4500, 0, 0x1800, 0}, {0x0100, 0, 0x1800, 0}, 0x0001},
                                           CommandRow{"c46", {0x4600, 0, 0, 0}, kReport, 0x0041},
                                           CommandRow{"c47", {0x4700, 0, 0, 0}, {0x0100, 0, 0, 0}, 0x0001},
                                           CommandRow{"c48_empty_buffer",
                                                      {0x4800, 0, 0, 0},
                                                      kReport,
                                                      0x0041,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.bufferCount, 0u); },
                                                      0x0008},
                                           CommandRow{
                                               "c50_free", {0x5000, 0, 0, 0}, {0x0100, 195, 0x1800, 200}, 0x0001},
                                           CommandRow{"c51_count", {0x5100, 0, 0, 0}, {0x0100, 0, 0, 5}, 0x0001},
                                           CommandRow{"c52_size",
                                                      {0x5200, 1, 0, 2},
                                                      kReport,
                                                      0x0041,
                                                      [](const CdState& cd) { EXPECT_EQ(cd.actualSize, 2048u); }},
                                           CommandRow{"c53_size", {0x5300, 0, 0, 0}, {0x0101, 0x2345, 0, 0}, 0x0001},
                                           CommandRow{"c54_fad", {0x5400, 2, 0, 1}, {0x0100, 302, 0, 0}, 0x0041},
                                           CommandRow{
                                               "c54_newest", {0x5400, 0xFFFF, 0, 0xFFFF}, {0x0100, 304, 0, 0}, 0x0041},
                                           CommandRow{"c54_past_end", {0x5400, 9, 0, 1}, {0x0100, 0, 0, 0}, 0x0041},
                                           CommandRow{"c60", {0x6000, 0, 0, 0}, kReport, 0x0041},
                                           CommandRow{"c61_get",
                                                      {0x6100, 1, 0, 2},
                                                      kReport,
                                                      0x0003,
                                                      [](const CdState& cd) {
                                                          // Offset 1 and count 2 pick the second and third
                                                          // buffered sectors. The transfer keeps their FADs,
                                                          // not their bytes, and this command leaves the
                                                          // buffer as it was.
                                                          EXPECT_EQ(cd.transferFad[0], 301u);
                                                          EXPECT_EQ(cd.transferFad[1], 302u);
                                                          EXPECT_EQ(cd.transferSectors, 2u);
                                                          EXPECT_EQ(cd.transferWords, 2048u);
                                                          EXPECT_EQ(cd.transferPos, 0u);
                                                          EXPECT_EQ(cd.bufferCount, 5u);
                                                      }},
                                           CommandRow{"c61_nothing",
                                                      {0x6100, 7, 0, 0xFFFF},
                                                      kReport,
                                                      0x0003,
                                                      [](const CdState& cd) {
                                                          // Offset 7 lies past the five buffered sectors, so
                                                          // the open-ended count 0xFFFF comes to nothing. The
                                                          // command still sets the same flags as a successful
                                                          // get, with an empty transfer behind them.
                                                          EXPECT_EQ(cd.transferSectors, 0u);
                                                          EXPECT_EQ(cd.transferWords, 0u);
                                                      }},
                                           CommandRow{"c62_delete",
                                                      {0x6200, 1, 0, 2},
                                                      kReport,
                                                      0x0081,
                                                      [](const CdState& cd) {
                                                          // Sectors 301 and 302 go and the later ones move
                                                          // down to close the gap, so offsets stay continuous.
                                                          // The count is asserted because the entries checked
                                                          // next mean nothing if it is wrong.
                                                          ASSERT_EQ(cd.bufferCount, 3u);
                                                          EXPECT_EQ(cd.bufferFad[0], 300u);
                                                          EXPECT_EQ(cd.bufferFad[1], 303u);
                                                          EXPECT_EQ(cd.bufferFad[2], 304u);
                                                          EXPECT_EQ(cd.transferWords,
                                                                    100u * 1024);  // the transfer is untouched
                                                      },
                                                      0x0008},
                                           CommandRow{"c63_get_delete_newest",
                                                      {0x6300, 0xFFFF, 0, 0xFFFF},
                                                      kReport,
                                                      0x0003,
                                                      [](const CdState& cd) {
                                                          // As an offset 0xFFFF means the newest sector, and
                                                          // as a count it means all from there on, so exactly
                                                          // one sector, 304, is taken. It is in the transfer
                                                          // list and no longer in the buffer, so the transfer
                                                          // must not depend on the buffer entry.
                                                          EXPECT_EQ(cd.bufferCount, 4u);
                                                          EXPECT_EQ(cd.bufferFad[3], 303u);
                                                          EXPECT_EQ(cd.transferFad[0], 304u);
                                                          EXPECT_EQ(cd.transferSectors, 1u);
                                                          EXPECT_EQ(cd.transferWords, 1024u);
                                                      },
                                                      0x0008},
                                           CommandRow{"c75", {0x7500, 0, 0, 0}, kReport, 0x0201},
                                           CommandRow{"c01_unknown", {0x0100, 1, 2, 3}, kReport, 0x0001},
                                           CommandRow{"cE0_unknown", {0xE000, 0, 0, 0}, kReport, 0x0001}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host may repeat an unknown command many times, so the message appears for the first one only.
// The whole captured text is compared, which also catches a second line.
TEST_F(Cd, UnknownCommandIsReportedOncePerCode) {
    ::testing::internal::CaptureStderr();
    Command(0x2000, 0x1111, 0x2222, 0x3333);
    Command(0x2000, 0, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "CD drive: command 20 is not one this machine knows (2000 1111 2222 3333)\n");
}

TEST_F(Cd, EndTransferWithNothingToEnd) {
    // With no transfer open the word count is reported as 0xFFFFFF, which sets it apart from a
    // transfer of which no words were read.
    EXPECT_EQ(Command(0x0600, 0, 0, 0), (Words{0x01FF, 0xFFFF, 0, 0}));
}

// ---------------------------------------------------------------------------
// Interrupt

// A masked HIRQ flag raises the SCU's A-bus external interrupt 0: level 7,
// vector 0x50 at the master.
TEST_F(Cd, InterruptReachesTheScu) {
    // The bit of the SCU's status register that holds this interrupt while it waits for delivery.
    constexpr u32 kCdBit = 1u << 16;
    ClearHirq();
    Command(0x0000, 0, 0, 0);  // nothing masked
    EXPECT_EQ(m->scu.ist & kCdBit, 0u);
    EXPECT_EQ(m->master.externalLevel, 0);

    // Masking a flag that is already set raises at once.
    m->CdWrite(kMask, 0x0001);
    // It went straight to the master, so the SCU counts level 7 as in service rather than leaving
    // it waiting in the status.
    EXPECT_EQ(m->scu.inService, 7);
    EXPECT_EQ(m->master.externalLevel, 7);
    EXPECT_EQ(m->master.externalVector, 0x50);
    // Acknowledging takes the request away but does not touch the CD flags, which is why the next
    // write can raise it again.
    m->AcknowledgeExternalInterrupt(m->master);
    EXPECT_EQ(m->master.externalLevel, 0);

    // A HIRQ write that clears other flags but leaves the masked one set
    // raises the interrupt again.
    m->CdWrite(kHirq, 0xFFFF & ~0x0400);
    // The value written has a zero only at 0x0400, so the command-done flag stays set and, being
    // masked in, counts as a new request.
    EXPECT_EQ(m->cd.hirq & 0x0001, 0x0001);
    EXPECT_EQ(m->master.externalLevel, 7);
    m->AcknowledgeExternalInterrupt(m->master);

    // With A-bus interrupts held back in IMS, the end of a data read waits in
    // the SCU's status until IMS lets it through.
    m->ScuWrite(0xA0, 0x3FFF);
    // The flags are cleared before the mask changes, since masking in a flag that is already set
    // would raise the interrupt too early.
    ClearHirq();
    m->CdWrite(kMask, 0x0010);
    PlayFad(200, 1);
    EXPECT_EQ(m->scu.ist & kCdBit, 0u);  // command done is not masked
    // The play is one sector long, so this single period both stores the sector and ends the read,
    // which sets 0x0010.
    m->CdPeriodic();
    EXPECT_EQ(m->cd.hirq & 0x0010, 0x0010);
    EXPECT_EQ(m->scu.ist & kCdBit, kCdBit);
    EXPECT_EQ(m->master.externalLevel, 0);
    m->ScuWrite(0xA0, 0xBFFF);
    // The write to IMS alone delivers the waiting interrupt, with no new event from the CD block.
    // Its status bit drops as it is handed to the master.
    EXPECT_EQ(m->scu.ist & kCdBit, 0u);
    EXPECT_EQ(m->master.externalLevel, 7);
    EXPECT_EQ(m->master.externalVector, 0x50);
}

// ---------------------------------------------------------------------------
// Diagnostics: each switch is read once per process, so each case runs in a
// child of its own that sets it before the CD block is first used.

TEST(CdDiagnostics, LogText) {
    // In this style the child starts the test program afresh. A plain fork would inherit a process
    // in which an earlier test may already have read the switch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The matcher compares all the child's error output, so the machine's reset must print nothing
    // and the logged line must match exactly.
    EXPECT_EXIT(
        {
            setenv("MORVANE_CD_LOG", "1", 1);
            auto m = std::make_unique<Machine>();
            m->Reset(true);
            m->master.pc = 0x06004000;
            m->cd.hirq = 0x0400;
            m->CdWrite(kMask, 0x0000);
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq(std::string("cd HIRQMASK = 0000 (HIRQ 0400), caller PC 06004000\n")));
}

TEST(CdDiagnostics, TraceText) {
    // A fresh process is needed here for the same reason as in the log test: the switch has to be
    // set before its first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MORVANE_CD_TRACE", "1", 1);
            auto m = std::make_unique<Machine>();
            m->Reset(true);
            m->cd.hirq = 0x0400;
            for (u32 i = 0; i < 4; ++i) m->CdWrite(kCr[i], 0);  // get status
            std::fprintf(stderr, "answer %04X %04X %04X %04X (HIRQ %04X)\n", m->cd.answer[0], m->cd.answer[1],
                         m->cd.answer[2], m->cd.answer[3], m->cd.hirq);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        // The child prints the answer it holds after the report, so the two
        // must agree word for word.
        testing::Truly([](const std::string& text) {
            // The request is four zero words, so the start of the trace line is fixed; only what
            // follows the arrow is compared with the state.
            const std::string report = "cd cmd 0000 0000 0000 0000 -> ";
            const size_t eol = text.find('\n');
            if (!text.starts_with(report) || eol == std::string::npos) return false;
            // Takes the rest of the line with its newline, so it can be compared directly with the
            // end of the child's own line.
            const std::string answer = text.substr(report.size(), eol + 1 - report.size());
            // The size is four words of four digits, three spaces, another space, eleven
            // characters of flags and the newline: 16 + 3 + 1 + 11 + 1 = 32. Comparing everything
            // after the first newline also shows that nothing else was printed.
            return answer.size() == 32 && text.substr(eol + 1) == "answer " + answer;
        }));
}

// ---------------------------------------------------------------------------
// Table of contents

TEST_F(Cd, TableOfContents) {
    Command(0x0200, 0, 0, 0);
    // One word more than the table holds, to see what the port gives at the end.
    std::vector<u16> toc = ReadPort(205);
    // Entries of tracks that the disc lacks are all ones, so the expected table starts that way
    // and only the used entries are filled in.
    std::vector<u16> want(204, 0xFFFF);
    // Each row is an entry number and its two words. Track n sits in entry n - 1; entries 99, 100
    // and 101 give the first track, the last track and the lead-out. For a track, the top digit is
    // its control value and the low byte of the first word with the second word is its FAD.
    const u16 entries[][3] = {{0, 0x4100, 150},  {1, 0x0100, 1150}, {2, 0x0100, 2150}, {3, 0x0100, 3150},
                              {4, 0x0100, 4150}, {99, 0x4101, 0},   {100, 0x0105, 0},  {101, 0x0100, 5150}};
    for (const auto& e : entries) {
        want[e[0] * 2] = e[1];
        want[e[0] * 2 + 1] = e[2];
    }
    want.push_back(0xFFFF);  // past the end
    EXPECT_EQ(toc, want);
    // The 205th read gave 0xFFFF without moving the position.
    EXPECT_EQ(m->cd.transferPos, 204u);

    // The table is built when the command runs, so after a change of tracks it has to be requested
    // again. With no tracks, first and last both read as track 1 with control 4, and the lead-out
    // still comes from leadOut.
    m->tracks.clear();
    Command(0x0200, 0, 0, 0);
    toc = ReadPort(204);
    EXPECT_EQ(toc[0], 0xFFFF);
    EXPECT_EQ((std::vector<u16>(toc.begin() + 198, toc.end())), (std::vector<u16>{0x4101, 0, 0x4101, 0, 0x4100, 5150}));
}

// ---------------------------------------------------------------------------
// Data reads

TEST_F(Cd, TenSectorReadThroughTheDataPort) {
    ClearHirq();
    PlayFad(200, 10);
    // The command only starts the read. The first sector arrives with the next period, not with
    // the answer.
    EXPECT_EQ(m->cd.hirq, 0x0001);
    for (int i = 1; i <= 10; ++i) {
        ClearHirq();
        m->CdPeriodic();
        EXPECT_EQ(m->cd.bufferCount, u32(i));
        // 0x0400 comes with the period and 0x0004 with the stored sector. The tenth period also
        // adds 0x0010 for the end of the play and brings the status back to 1.
        EXPECT_EQ(m->cd.hirq, i < 10 ? 0x0404 : 0x0414) << "period " << i;
        EXPECT_EQ(m->cd.status, i < 10 ? 3 : 1);
    }
    EXPECT_EQ(m->cd.reading, 0);
    ClearHirq();
    m->CdPeriodic();
    // A finished play must not go on to sector 210 when further periods come.
    EXPECT_EQ(m->cd.bufferCount, 10u);  // nothing more
    EXPECT_EQ(m->cd.hirq, 0x0400);

    ClearHirq();
    Command(0x6100, 0, 0, 10);
    EXPECT_EQ(m->cd.hirq, 0x0003);
    std::vector<u16> words = ReadPort(10 * 1024);
    // Word i belongs to sector i / 1024 of the transfer, so word 1,024 must be the first one of
    // FAD 201. Stopping at the first mismatch avoids thousands of messages.
    for (u32 i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], DataWord(200 + i / 1024, i % 1024)) << i;
    // Ten periods and 10,240 port reads cost ten disc reads. Buffering notes just the FAD; the
    // disc is read when the port reaches a sector, and that sector is then kept while its words
    // are handed out.
    EXPECT_EQ(dataReads, 10u);  // one read per sector
    EXPECT_EQ(m->CdRead(kDataPort), 0xFFFF);
    EXPECT_EQ(m->cd.transferPos, 10u * 1024);
    // The count is 10 * 1024 = 10,240 words, 0x2800, although the port was read once more after
    // the end.
    EXPECT_EQ(Command(0x0600, 0, 0, 0), (Words{0x0100, 0x2800, 0, 0}));
}

TEST_F(Cd, FullBufferStopsReading) {
    // The play is longer than the 200 sectors that the buffer holds, so the buffer fills before
    // the play is over.
    PlayFad(200, 300);
    for (int i = 0; i < 199; ++i) m->CdPeriodic();
    // Clearing after 199 periods leaves just the flags of the one that stores the last sector that
    // fits: 0x0400, 0x0004 and 0x0008 for the full buffer.
    ClearHirq();
    m->CdPeriodic();
    EXPECT_EQ(m->cd.bufferCount, 200u);
    EXPECT_EQ(m->cd.hirq, 0x040C);
    EXPECT_EQ(m->cd.reading, 0);
    // The play has not reached its end, so the status stays 3 and 0x0010 is not set, even though
    // reading has stopped.
    EXPECT_EQ(m->cd.status, 3);
    EXPECT_EQ(m->cd.bufferFad[199], 399u);
}

// A play issued with 200 sectors buffered must store nothing: the sector
// would land past the buffer, over the flags and the table of contents.
TEST_F(Cd, PlayWithFullBufferStoresNothing) {
    // The count is set by hand; no sectors have to be read first, since only the count decides
    // whether there is room.
    m->cd.bufferCount = 200;
    Command(0x0200, 0, 0, 0);  // fill the table of contents
    // Copied after the table is built, so that a sector stored one place too far would show as a
    // difference in it.
    CdState before = m->cd;
    PlayFad(600, 20);
    ClearHirq();
    m->CdPeriodic();
    EXPECT_EQ(m->cd.bufferCount, 200u);
    // The full flag is set but 0x0004 is not, as no sector was stored. The position therefore also
    // stays at 600.
    EXPECT_EQ(m->cd.hirq, 0x0408);
    EXPECT_EQ(m->cd.reading, 0);
    EXPECT_EQ(m->cd.status, 3);
    EXPECT_EQ(m->cd.fad, 600u);
    EXPECT_EQ(0, std::memcmp(m->cd.toc, before.toc, sizeof before.toc));
}

TEST_F(Cd, UnreadableSectorGivesZerosAndIsReadAgainLater) {
    failFad = 201;
    failuresLeft = 1;
    PlayFad(200, 3);
    // Buffering succeeds for all three sectors, since the disc is not read until the port asks for
    // their data.
    Periods(3);
    Command(0x6100, 0, 0, 2);
    std::vector<u16> words = ReadPort(2 * 1024);
    EXPECT_EQ(words[0], DataWord(200, 0));
    // The reader left 0x5A in the first 100 bytes before it failed. Zeros here show that the whole
    // sector is cleared after a failure and not merely left as the reader returned it.
    for (u32 q = 0; q < 1024; ++q) ASSERT_EQ(words[1024 + q], 0) << q;
    EXPECT_EQ(dataReads, 2u);  // the failed sector was not asked for 1,024 times

    // The next transfer of the same sector reads it again.
    Command(0x6100, 1, 0, 1);
    // The zeros must not be kept as if they were the sector's data; a new transfer asks the disc
    // once more and this time gets it.
    EXPECT_EQ(ReadPort(2), (std::vector<u16>{DataWord(201, 0), DataWord(201, 1)}));
    EXPECT_EQ(dataReads, 3u);
}

// The data-port cache and the CD-audio player start clean with a new machine.
TEST_F(Cd, NewMachineStartsClean) {
    PlayFad(200, 1);
    Periods(1);
    Command(0x6100, 0, 0, 1);
    // Reading a word fills the data-port cache with FAD 200, the sector that the new machine will
    // ask for again.
    EXPECT_EQ(m->CdRead(kDataPort), DataWord(200, 0));
    PlayFad(1150, 10);
    i16 l, r;
    music::Next(l, r);
    EXPECT_EQ(music::CurrentFAD(), 1150u);

    // The new reader answers with the data of the following sector. A cache left over from the old
    // machine would give 0x2000 for FAD 200, a real read gives 0x2400.
    SetDiscSectorReader([](u32 fad, u8* out) {
        FillData(fad + 1, out);
        return true;
    });
    // The new machine is built before the assignment destroys the old one, so both exist for a
    // moment. The player is checked before CdReset to show that building a machine is enough to
    // stop it.
    m = std::make_unique<Machine>();
    m->tracks = kDisc;
    m->leadOut = kLeadOut;
    EXPECT_EQ(music::GetState(), music::kStopped);
    EXPECT_FALSE(music::SectorPlayback());
    EXPECT_EQ(music::CurrentFAD(), 0u);
    m->CdReset();
    PlayFad(200, 1);
    Periods(1);
    Command(0x6100, 0, 0, 1);
    EXPECT_EQ(m->CdRead(kDataPort), DataWord(201, 0));  // read from the new reader
}

TEST_F(Cd, DataPortPastTheEnd) {
    // No transfer has been opened yet; this must act like one that has run out, with the position
    // left at zero.
    EXPECT_EQ(m->CdRead(kDataPort), 0xFFFF);
    EXPECT_EQ(m->cd.transferPos, 0u);
    PlayFad(200, 1);
    Periods(1);
    Command(0x6100, 0, 0, 1);
    ReadPort(1024);
    EXPECT_EQ(m->CdRead(kDataPort), 0xFFFF);
    // The port answers at this address too, and the end of the transfer looks the same there.
    EXPECT_EQ(m->CdRead(kDataPort + 2), 0xFFFF);
    EXPECT_EQ(m->cd.transferPos, 1024u);
}

// ---------------------------------------------------------------------------
// Play positions

struct PlayRow {
    const char* name;
    std::vector<DiscTrack> disc;
    Words request;
    // What the play must resolve to: its first sector and its exclusive end, after track numbers,
    // gaps and the lead-out are taken into account.
    u32 fad, playEnd;
    bool audio;
};
void PrintTo(const PlayRow& row, std::ostream* os) {
    *os << row.name;
}

class CdPlay : public Cd, public ::testing::WithParamInterface<PlayRow> {};

// Checks where a play starts, where it ends and whether the data path or the audio player gets it.
TEST_P(CdPlay, StartEndAndKind) {
    const PlayRow& row = GetParam();
    // Only the tracks are replaced. The lead-out stays at 5150 for all discs in the table, even
    // those whose last track ends earlier.
    m->tracks = row.disc;
    Command(row.request[0], row.request[1], row.request[2], row.request[3]);
    EXPECT_EQ(m->cd.fad, row.fad);
    EXPECT_EQ(m->cd.playEnd, row.playEnd);
    EXPECT_EQ(m->cd.status, 3);
    EXPECT_EQ(music::SectorPlayback(), row.audio);
    // One path or the other takes the play, not both; otherwise audio sectors would also land in
    // the data buffer.
    EXPECT_EQ(m->cd.reading, row.audio ? 0 : 1);
    if (row.audio) {
        i16 l, r;
        ASSERT_TRUE(music::Next(l, r));
        EXPECT_EQ(u16(l), u16(row.fad));  // the first pair is the start's
    }
}

// Track 1 ends where track 2's pregap begins.
const std::vector<DiscTrack> kGapDisc = {{1, 4, 150, 999}, {2, 0, 1150, 2149}, {3, 0, 2150, 3149}};
// Track 2's end lies below its start.
const std::vector<DiscTrack> kOddDisc = {{1, 4, 150, 1149}, {2, 0, 1150, 1000}, {3, 0, 2150, 3149}};

// Track plays end where the next track starts, or at the lead-out after the last one. Track 2 from
// index 0 thus runs from 1150 - 150 = 1000 to 2150. A sector count is cut at the lead-out: 5000 +
// 500 becomes 5150, not 5500. Where track 2's own end, 1000, lies below its start, the next
// track's start is used all the same.
INSTANTIATE_TEST_SUITE_P(
    Table, CdPlay,
    ::testing::Values(
        // Index 0 of track 2 starts 150 sectors early and, though the image
        // counts those sectors into track 1, belongs to track 2: audio.
        PlayRow{"track2_index0", kDisc, {0x1000, 0x0200, 0x0000, 0x0201}, 1000, 2150, true},
        PlayRow{"track2_index1", kDisc, {0x1000, 0x0201, 0x0000, 0x0201}, 1150, 2150, true},
        PlayRow{"track_past_last_plays_last", kDisc, {0x1000, 0x0901, 0x0000, 0x0901}, 4150, 5150, true},
        PlayRow{"end_track_0_is_lead_out", kDisc, {0x1000, 0x0301, 0x0000, 0x0000}, 2150, 5150, true},
        PlayRow{"inverted_track_ends_at_next", kOddDisc, {0x1000, 0x0201, 0x0000, 0x0201}, 1150, 2150, true},
        PlayRow{"fad_length_clamped_to_lead_out", kDisc, {0x1080, 5000, 0x0080, 500}, 5000, 5150, true},
        PlayRow{"data_fad", kDisc, {0x1080, 1000, 0x0080, 20}, 1000, 1020, false},
        // A FAD in the gap after track 1's end belongs to track 2's pregap.
        PlayRow{"gap_after_data_end", kGapDisc, {0x1080, 1100, 0x0080, 20}, 1100, 1120, true},
        PlayRow{"no_tracks_is_data", {}, {0x1000, 0x0201, 0x0000, 0x0000}, 150, 5150, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cd, PlayModeKeepsPositionInsideTheRange) {
    Command(0x1180, 0x0500, 0, 0);  // seek to FAD 1280
    // Mode 0x80: the position stays while it is inside the new range.
    Command(0x1000, 0x0201, 0x8000, 0x0201);
    // The range is 1150 to 2150 and 1280 lies inside it, so the seek position is kept instead of
    // going back to 1150.
    EXPECT_EQ(m->cd.fad, 1280u);
    EXPECT_EQ(m->cd.playMode, 0x80);
    // Mode 0xFF: outside the range the play starts at its start.
    Command(0x1000, 0x0301, 0xFF00, 0x0301);
    // 1280 lies outside track 3's range of 2150 to 3150, so the position cannot be kept.
    EXPECT_EQ(m->cd.fad, 2150u);
    // Mode 0xFF leaves the stored mode as it was; it must not be stored as a mode itself.
    EXPECT_EQ(m->cd.playMode, 0x80);
}

// ---------------------------------------------------------------------------
// CD audio

TEST_F(Cd, AudioEndRaisesPlayEnded) {
    // Two sectors, 1150 and 1151, which is 1,176 pairs.
    PlayFad(1150, 2);
    EXPECT_EQ(music::GetState(), music::kPlaying);
    m->CdPeriodic();
    EXPECT_EQ(Answer(), (Words{0x2380, 0x0102, 0x0100, 1150}));
    i16 l, r;
    for (int i = 0; i < 2 * 588; ++i) {
        ASSERT_TRUE(music::Next(l, r));
        ASSERT_EQ(l, i16(1150 + i / 588));
        ASSERT_EQ(r, i16(i % 588));
    }
    ClearHirq();
    m->CdPeriodic();
    // All pairs have been taken, but the player learns of the end when it is asked for one more
    // and has none. The block follows the player, so its end comes with the first period after
    // that failed call.
    EXPECT_EQ(m->cd.status, 3);  // the player has not noticed the end yet
    EXPECT_FALSE(music::Next(l, r));
    m->CdPeriodic();
    EXPECT_EQ(m->cd.status, 1);
    EXPECT_EQ(m->cd.hirq, 0x0410);
    // The position rests at the exclusive end, one past the last sector played.
    EXPECT_EQ(Answer(), (Words{0x2180, 0x0102, 0x0100, 1152}));
}

// A play that the player refuses still reports its end: status 1 and 0x0010
// at the next period, so a host waiting for it goes on.
struct RefusedRow {
    const char* name;
    Words request;
    // Takes the audio reader away before the command is sent, so that the player has nothing to
    // play from.
    bool removeReader;
};
void PrintTo(const RefusedRow& row, std::ostream* os) {
    *os << row.name;
}

class CdRefusedPlay : public Cd, public ::testing::WithParamInterface<RefusedRow> {};

// The host gets the normal reply and a playing status even though the player never starts. The end
// must then come by itself, as there is no later call to music::Next that could bring it about.
TEST_P(CdRefusedPlay, EndsAtTheNextPeriod) {
    const RefusedRow& row = GetParam();
    if (row.removeReader) music::SetSectorReader({});
    EXPECT_EQ(Command(row.request[0], row.request[1], row.request[2], row.request[3])[0], 0x0480);
    EXPECT_EQ(m->cd.status, 3);
    EXPECT_EQ(music::GetState(), music::kStopped);
    ClearHirq();
    m->CdPeriodic();
    EXPECT_EQ(m->cd.status, 1);
    EXPECT_EQ(m->cd.hirq, 0x0410);
    // A refused audio play must not turn into a data read.
    EXPECT_EQ(m->cd.bufferCount, 0u);
    m->CdPeriodic();
    EXPECT_EQ(Answer()[0], 0x2180);
}

// The player refuses for different reasons: a start of 5200 beyond the lead-out at 5150, an empty
// range, an end that refers to an earlier range that does not exist, and no reader to take samples
// from.
INSTANTIATE_TEST_SUITE_P(Table, CdRefusedPlay,
                         ::testing::Values(RefusedRow{"start_past_end", {0x1080, 5200, 0x0080, 10}, false},
                                           RefusedRow{"zero_length", {0x1080, 1150, 0x0080, 0}, false},
                                           // End 0xFFFFFF with no range played since the reset.
                                           RefusedRow{"end_unset_after_reset", {0x1080, 1150, 0x00FF, 0xFFFF}, false},
                                           RefusedRow{"no_sector_reader", {0x1080, 1150, 0x0080, 10}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cd, PauseAndResumeAudio) {
    PlayFad(1150, 10);
    i16 l, r;
    // 700 pairs are all 588 of FAD 1150 and 112 of FAD 1151, so the pause falls inside a sector.
    for (int i = 0; i < 700; ++i) music::Next(l, r);
    Command(0x11FF, 0xFFFF, 0, 0);  // pause
    EXPECT_EQ(m->cd.status, 1);
    // The position comes from where the player is, not from where the play began.
    EXPECT_EQ(m->cd.fad, 1151u);
    EXPECT_EQ(music::GetState(), music::kPaused);
    // A paused player also returns false, just as at the end. The block has to tell the two apart,
    // or the next period would report the play as ended.
    EXPECT_FALSE(music::Next(l, r));
    m->CdPeriodic();
    EXPECT_EQ(m->cd.status, 1);  // a pause is not an end
    ClearHirq();
    // All ones for both start and end mean to carry on with the interrupted play. The reply
    // already says 3, where a new play answers 4.
    EXPECT_EQ(Command(0x10FF, 0xFFFF, 0xFFFF, 0xFFFF), (Words{0x0380, 0x0102, 0x0100, 1151}));
    EXPECT_EQ(m->cd.status, 3);
    ASSERT_TRUE(music::Next(l, r));
    EXPECT_EQ(l, 1151);
    EXPECT_EQ(r, 700 - 588);  // the pair after the last one taken
    m->CdPeriodic();
    EXPECT_EQ(m->cd.bufferCount, 0u);  // audio, not a data read
    EXPECT_EQ(m->cd.hirq & 0x0010, 0);
}

// ---------------------------------------------------------------------------
// Auxiliary window

TEST_F(Cd, AuxiliaryWindow) {
    // The window is an array of bytes. A word written to an even address stores its low byte, and
    // reading there gives that byte twice: 0x34 comes back as 0x3434.
    m->CdWrite(0x95010, 0x1234);
    EXPECT_EQ(m->CdRead(0x95010), 0x3434);
    m->CdWrite(0x95021, 0x1234);
    // The write to the odd address stored both bytes, 0x12 at 0x20 and 0x34 at 0x21. An even read
    // still doubles its one byte, while the odd read gives the pair.
    EXPECT_EQ(m->CdRead(0x95020), 0x1212);
    EXPECT_EQ(m->CdRead(0x95021), 0x1234);
    EXPECT_EQ(m->cd.aux[0x20], 0x12);
    EXPECT_EQ(m->cd.aux[0x21], 0x34);

    // MORVANE_NO_MODEM is read when the machine is made.
    setenv("MORVANE_NO_MODEM", "1", 1);
    // Built while the variable is set, then the variable is removed at once so that later machines
    // are not affected.
    Machine quiet;
    unsetenv("MORVANE_NO_MODEM");
    quiet.CdWrite(0x95FFE, 0xABCD);
    // The switch silences reads only; writes are still stored.
    EXPECT_EQ(quiet.cd.aux[0xFFE], 0xCD);
    EXPECT_EQ(quiet.CdRead(0x95FFE), 0);
    EXPECT_EQ(m->CdRead(0x95010), 0x3434);  // the machine made before still reads
}

// ---------------------------------------------------------------------------
// Save states

std::vector<u8> SaveMachine(Machine& m) {
    // The same Serialize call saves or loads, depending on the third value given to the archive.
    std::vector<u8> bytes;
    Archive ar{&bytes, 0, true, true};
    m.Serialize(ar);
    return bytes;
}

// Returns false if the machine refused some part of the stream. The bytes are taken by plain
// reference because the archive holds a pointer to them.
bool LoadMachine(Machine& m, std::vector<u8>& bytes) {
    Archive ar{&bytes, 0, false, true};
    m.Serialize(ar);
    return ar.ok;
}

// Saves in the middle of a sector and of a play, continues, loads, and does the same again. Both
// runs must give the same words and end in the same state.
TEST_F(Cd, StateMidTransferContinuesIdentically) {
    PlayFad(200, 20);
    Periods(5);
    // Takes three of the five buffered sectors out, so the saved state has a transfer whose
    // sectors are no longer in the buffer.
    Command(0x6300, 0, 0, 3);
    // Word 1,500 is word 476 of the second sector, so after loading the port must fetch that
    // sector again and go on from its middle.
    ReadPort(1500);
    std::vector<u8> state = SaveMachine(*m);
    // Only 3,072 - 1,500 = 1,572 words are left, so the comparison also covers the 0xFFFF words
    // past the end.
    std::vector<u16> rest = ReadPort(2000);
    Periods(4);
    CdState after = m->cd;

    ASSERT_TRUE(LoadMachine(*m, state));
    EXPECT_EQ(m->cd.transferPos, 1500u);
    EXPECT_EQ(ReadPort(2000), rest);
    Periods(4);
    // Comparing the raw bytes also catches a field that was added to the state but is not
    // restored.
    EXPECT_EQ(0, std::memcmp(&m->cd, &after, sizeof after));
}

struct CheckRow {
    const char* name;
    // Changes a copy of a valid state, so each row differs from an accepted record in just what it
    // names.
    std::function<void(CdState&)> corrupt;
    bool accepted;
};
void PrintTo(const CheckRow& row, std::ostream* os) {
    *os << row.name;
}

class CdStateCheck : public Cd, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(CdStateCheck, RefusesWhatWouldIndexOutOfBounds) {
    // The starting point has three sectors buffered and a transfer of two sectors, 2,048 words,
    // with 10 of them read.
    const CheckRow& row = GetParam();
    PlayFad(200, 20);
    Periods(3);
    Command(0x6100, 0, 0, 2);
    ReadPort(10);
    CdState bad = m->cd;
    row.corrupt(bad);
    // The check needs no machine and may change the record it is given: some values are repaired,
    // others make it refuse the record.
    bool accepted = Machine::CdCheck(bad);
    EXPECT_EQ(accepted, row.accepted);
    if (accepted) {
        // In an accepted record the position may equal the word count, which means finished, but
        // not pass it, and the flags must be 0 or 1.
        EXPECT_LE(bad.transferPos, bad.transferWords);
        EXPECT_LE(bad.reading, 1);
        EXPECT_LE(bad.reportReady, 1);
    }
}

// Counts that would lead past an array are refused: more than 200 sectors, more than 1,024 words
// for each sector, or more than 204 words for a table of contents. A position or flag that can be
// brought into range is corrected and the record accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CdStateCheck,
    ::testing::Values(CheckRow{"as_saved", [](CdState&) {}, true},
                      CheckRow{"buffer_201", [](CdState& s) { s.bufferCount = 201; }, false},
                      CheckRow{"transfer_sectors_201", [](CdState& s) { s.transferSectors = 201; }, false},
                      CheckRow{"words_past_sectors", [](CdState& s) { s.transferWords = 2 * 1024 + 1; }, false},
                      CheckRow{"toc_words_205",
                               [](CdState& s) {
                                   // With no sectors the words are counted against the table of
                                   // contents, and 205 is one more than it has.
                                   s.transferSectors = 0;
                                   s.transferWords = 205;
                               },
                               false},
                      CheckRow{"pos_past_words_clamped", [](CdState& s) { s.transferPos = 0xFFFFFFFF; }, true},
                      CheckRow{"flags_normalised",
                               [](CdState& s) {
                                   s.reading = 0x80;
                                   s.reportReady = 7;
                               },
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused record must leave the block exactly as it was, not partly overwritten.
TEST_F(Cd, LoadOfACorruptRecordKeepsTheRunningBlock) {
    std::vector<u8> state = SaveMachine(*m);
    // Find the raw record in the stream by its reset answer words and make
    // bufferCount impossible.
    const u8 answer[8] = {0x43, 0x00, 0x42, 0x44, 0x4F, 0x4C, 0x4B, 0x43};
    // The state is saved right after the reset, while the answer words are still in place and can
    // be searched for.
    auto at = std::search(state.begin(), state.end(), std::begin(answer), std::end(answer));
    ASSERT_NE(at, state.end());
    // The answer starts 4 bytes into the record, so stepping back by that much gives its
    // beginning.
    u64 record = u64(at - state.begin()) - 4;
    u32 count = 5000;
    // 0x28 is the offset of bufferCount in the record. Moving or adding fields before it means
    // changing this number, or the test corrupts something else.
    std::memcpy(state.data() + record + 0x28, &count, 4);

    // Moves the live block away from the saved state, so that any field taken from the refused
    // record would show in the comparison.
    PlayFad(200, 20);
    Periods(2);
    CdState running = m->cd;
    EXPECT_FALSE(LoadMachine(*m, state));
    EXPECT_EQ(0, std::memcmp(&m->cd, &running, sizeof running));
}

}  // namespace
}  // namespace morvane::machine
