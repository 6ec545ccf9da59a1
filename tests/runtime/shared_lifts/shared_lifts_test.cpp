// The shared rewrites against fake disc and pad hooks and stand-in library
// code: handles, transfers and their limits, the clock and the peripheral
// records, the check mode and the state section.
#include "runtime/shared_lifts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "guest/library.h"
#include "machine/music.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane {
BlockTable g_blockTables[1] = {};
extern const u64 g_blockTableCount = 1;
}  // namespace morvane

namespace morvane::test {
namespace {

using machine::SH2;
using namespace shared;

constexpr u32 kBase = 0x06004000;
constexpr u32 kReadPads = kBase + 0x100, kLoadFile = kBase + 0x200, kSend = kBase + 0x1000;
constexpr u32 kWork = 0x06032100, kBuffer = 0x06033000, kRequest = 0x06034000;
constexpr u32 kReturn = 0x06004004;

std::map<std::string, std::vector<u8>> g_disc;
std::vector<std::string> g_asked;
u16 g_pads[2] = {};
int g_sectorReads = 0;

HarnessHooks Hooks() {
    HarnessHooks h;
    h.files = [](const std::string& name, std::vector<u8>& data) {
        g_asked.push_back(name);
        const auto f = g_disc.find(name);
        if (f == g_disc.end()) return false;
        data = f->second;
        return true;
    };
    // Sectors below 1000 read as 2,048 copies of the low byte of their address, so one byte of
    // guest memory tells which sector arrived there; from 1000 on the read fails. Failed reads are
    // counted as well.
    h.sectors = [](u32 fad, u8* out) {
        ++g_sectorReads;
        if (fad >= 1000) return false;
        std::memset(out, int(fad & 0xFF), 2048);
        return true;
    };
    h.pads = [](int port) { return g_pads[port & 1]; };
    return h;
}

struct SharedTest : ::testing::Test {
    std::unique_ptr<Harness> h;
    void SetUp() override {
        g_lifts.clear();
        g_files.clear();
        g_smpc = SmpcState{};
        g_disc = {{"A.BIN", {1, 2, 3, 4, 5}}, {"B.BIN", std::vector<u8>(300, 0xB0)}};
        g_asked.clear();
        g_pads[0] = g_pads[1] = 0;
        g_sectorReads = 0;
        h = std::make_unique<Harness>(Options{2, "", false, {}}, Hooks());
        h->Load(guest::library, kBase);
    }
    void TearDown() override {
        h.reset();
        g_lifts.clear();
        g_files.clear();
    }
    SH2& cpu() { return h->cpu(); }
    // Points straight into the 1 MiB of high work RAM, keeping the low 20 bits: 0x06020000 becomes
    // offset 0x20000. An address outside that RAM would silently alias into it.
    u8* Ram(u32 address) { return h->machine->ramHigh.data() + (address & 0xFFFFF); }
    void PutString(u32 address, const char* s) { std::memcpy(Ram(address), s, std::strlen(s) + 1); }
    // Calls a rewrite as the dispatcher would at `address`; R0 is marked to see what it leaves.
    bool Call(bool (*fn)(Guest&), u32 address = 0x06007000) {
        // Only the pc, PR and R0 are set; R4 to R7 keep what the test or an earlier call left, and
        // some tests call twice on the same arguments. A rewrite that declines must leave the mark
        // in R0.
        cpu().pc = address;
        cpu().pr = kReturn;
        cpu().r[0] = 0xEEEEEEEE;
        Guest g(cpu());
        return fn(g);
    }
};

TEST_F(SharedTest, OpenStripsPathsAndReusesFreedHandles) {
    // A handle is 0x7F100000 plus the slot number. Both kinds of slash end a directory, and
    // opening A.BIN twice takes two slots.
    struct Case {
        const char* name;
        const char* asked;
        u32 handle;
    } cases[] = {
        {"A.BIN", "A.BIN", 0x7F100000}, {"DIR\\B.BIN", "B.BIN", 0x7F100001}, {"X/Y\\A.BIN", "A.BIN", 0x7F100002}};
    for (const Case& k : cases) {
        PutString(0x06020000, k.name);
        cpu().r[4] = 0x06020000;
        ASSERT_TRUE(Call(GfsOpen)) << k.name;
        EXPECT_EQ(g_asked.back(), k.asked);
        EXPECT_EQ(cpu().r[0], k.handle);
        EXPECT_EQ(cpu().pc, kReturn);
    }
    cpu().r[4] = 0x7F100000;
    ASSERT_TRUE(Call(GfsClose));
    PutString(0x06020000, "A.BIN");
    cpu().r[4] = 0x06020000;
    ASSERT_TRUE(Call(GfsOpen));
    EXPECT_EQ(cpu().r[0], 0x7F100000u);
    EXPECT_EQ(g_files.size(), 3u);
    // Names that the disc's file tree cannot hold decline and change nothing.
    for (const char* name : {"NONE.BIN", "../A.BIN/", "A.BIN/"}) {
        // The last two names end in a slash, so stripping the path leaves nothing to look up.
        PutString(0x06020000, name);
        EXPECT_FALSE(Call(GfsOpen)) << name;
        EXPECT_EQ(cpu().r[0], 0xEEEEEEEEu);
        EXPECT_EQ(g_files.size(), 3u);
    }
}

TEST_F(SharedTest, StartCopiesAndPollReportsDoneOnce) {
    PutString(0x06020000, "A.BIN");
    cpu().r[4] = 0x06020000;
    ASSERT_TRUE(Call(GfsOpen));
    const u32 handle = cpu().r[0];
    // Four longs: a zero, the destination, and two factors whose product is the number of bytes
    // wanted.
    auto request = [&](u32 zero, u32 to, u32 a, u32 b) {
        for (u32 i = 0; i < 4; ++i) cpu().Write32(0x06021000 + 4 * i, (u32[]){zero, to, a, b}[i]);
        cpu().r[4] = handle;
        cpu().r[5] = 0x06021000;
        ASSERT_TRUE(Call(GfsStart));
        EXPECT_EQ(cpu().r[0], 0u);
    };
    request(0, 0x06022000, 0, 16);  // product 0
    EXPECT_EQ(g_files[0].status, 259u);
    EXPECT_EQ(*Ram(0x06022000), 0);
    // 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits, so the product has to be formed in a wider
    // type to differ from the empty request above. The copy then stops at the file's 5 bytes, and
    // the sixth byte stays 0.
    request(0, 0x06022000, 0x10000, 0x10000);  // far more than the file
    EXPECT_EQ(g_files[0].status, 256u);
    EXPECT_EQ(std::vector<u8>(Ram(0x06022000), Ram(0x06022006)), (std::vector<u8>{1, 2, 3, 4, 5, 0}));
    cpu().r[4] = handle;
    ASSERT_TRUE(Call(GfsPoll));
    EXPECT_EQ(cpu().r[0], 256u);
    ASSERT_TRUE(Call(GfsPoll));
    EXPECT_EQ(cpu().r[0], 257u);
    EXPECT_FALSE(g_files[0].used);
    // The upper 16 bits decide whether a value is a handle at all: outside 0x7F10 the three calls
    // decline. 0x7F10FFFF is in range but names no open slot, which is handled and polls as 257.
    struct Case {
        u32 r4;
        bool handled;
    } cases[] = {{0x06000000, false}, {0x7F0FFFFF, false}, {0x7F110000, false}, {0x7F10FFFF, true}};
    for (const Case& k : cases) {
        cpu().r[4] = k.r4;
        EXPECT_EQ(Call(GfsPoll), k.handled) << std::hex << k.r4;
        EXPECT_EQ(cpu().r[0], k.handled ? 257u : 0xEEEEEEEEu);
        EXPECT_EQ(Call(GfsStart), k.handled);
        EXPECT_EQ(Call(GfsClose), k.handled);
    }
}

TEST_F(SharedTest, FreadLimits) {
    constexpr u32 kRecord = 0x06023000;
    // Offsets in the file record: 16 for the first sector, 28 for the sector size, 32 for the
    // length and 72 for the position, the last two in sectors.
    auto record = [&](u32 first, u32 size, u32 length, u32 position) {
        cpu().Write32(kRecord + 16, first);
        cpu().Write32(kRecord + 28, size);
        cpu().Write32(kRecord + 32, length);
        cpu().Write32(kRecord + 72, position);
    };
    struct Case {
        const char* what;
        // R5 is the number of sectors asked for, R6 the destination and R7 the limit in bytes,
        // counted in whole sectors: 4095 / 2048 gives 1. The case past the window would end at
        // 0x060FF000 + 3 * 2048 = 0x06100800, beyond high work RAM.
        u32 size, length, position, r5, r6, r7;
        bool handled;
        u32 sectors;
    } cases[] = {
        {"not yet read starts at 0", 2048, 10, 0xFFFFFFFF, 2, 0x06040000, 8192, true, 2},
        {"4,095 bytes hold one sector", 2048, 10, 3, 5, 0x06040000, 4095, true, 1},
        {"at the end reads nothing", 2048, 10, 10, 5, 0x06040000, 8192, true, 0},
        {"past the end", 2048, 10, 11, 5, 0x06040000, 8192, false, 0},
        {"another sector size", 2336, 10, 0, 5, 0x06040000, 8192, false, 0},
        {"huge request", 2048, 0xFFFFFFF0, 0, 0xFFFFFFFF, 0x06000000, 0xFFFFFFFF, false, 0},
        {"past the window's end", 2048, 100, 0, 3, 0x060FF000, 8192, false, 0},
        {"a whole window", 2048, 600, 0, 600, 0x06000000, 0xFFFFFFFF, false, 0},
    };
    for (const Case& k : cases) {
        record(100, k.size, k.length, k.position);
        cpu().r[4] = kRecord;
        cpu().r[5] = k.r5;
        cpu().r[6] = k.r6;
        cpu().r[7] = k.r7;
        g_sectorReads = 0;
        std::memset(Ram(0x06040000), 0xEE, 3 * 2048);
        EXPECT_EQ(Call(GfsFread), k.handled) << k.what;
        if (!k.handled) {
            EXPECT_EQ(cpu().r[0], 0xEEEEEEEEu) << k.what;
            EXPECT_EQ(g_sectorReads, 0) << k.what;
            continue;
        }
        const u32 p = k.position == 0xFFFFFFFF ? 0 : k.position;
        EXPECT_EQ(cpu().r[0], k.sectors * 2048) << k.what;
        EXPECT_EQ(cpu().Read32(kRecord + 72), p + k.sectors) << k.what;
        for (u32 i = 0; i < k.sectors; ++i) EXPECT_EQ(*Ram(0x06040000 + 2048 * i), u8(100 + p + i)) << k.what;
        EXPECT_EQ(*Ram(0x06040000 + 2048 * k.sectors), 0xEE) << k.what;
    }
    // A failed sector read leaves guest memory alone.
    record(998, 2048, 10, 0);
    // Sectors 998 and 999 can be read and 1000 can't, so the failure comes after two good reads.
    cpu().r[5] = 3;
    cpu().r[7] = 8192;
    EXPECT_FALSE(Call(GfsFread));
    EXPECT_EQ(*Ram(0x06040000), 0xEE);
}

// The status record, the peripheral record and the marks of a handled request.
struct Request {
    // 0x01000000 asks for the status with the clock, 0x00080000 for the pads; both bits may be
    // set.
    u32 flags;
    u32 fill;
};
void SetRequest(SharedTest& t, const Request& r) {
    // Call this before each request, because serving one changes the fill offset and the marks.
    // The done byte at -5 starts at 0x01, so an inverted bit 6 shows as 0x41, and bits 6 and 7
    // together as 0xC1.
    SH2& c = t.cpu();
    c.Write8(kRequest, 0x10);
    c.Write8(kRequest + 2, 4);
    c.Write32(kWork - 0x1C, r.flags);
    c.Write32(kWork - 0x28, r.fill);
    c.Write8(kWork - 5, 0x01);
    c.Write8(kWork - 6, 0);
    c.Write8(kWork - 0xB, 0x00);
    c.r[4] = kRequest;
}

TEST_F(SharedTest, ClockAtTheFirstAndThe3597thRequest) {
    struct Case {
        // Requests served so far. The clock counts the new one too and shows n * 1001 / 60000
        // seconds: 3597 gives just over 60, 3596 only 59. The later cases round up to the first
        // request at or after a midnight, then subtract 1.
        u64 before;
        // In BCD: two bytes of year, then the weekday (Sunday is 0) and the month sharing a byte,
        // then day, hour, minute and second. 0x61 is a Saturday in January.
        u8 clock[7];
    } cases[] = {
        {0, {0x19, 0x94, 0x61, 0x01, 0x00, 0x00, 0x00}},
        {3596, {0x19, 0x94, 0x61, 0x01, 0x00, 0x01, 0x00}},
        {(86400ull * 60000 + 1000) / 1001 - 1, {0x19, 0x94, 0x01, 0x02, 0x00, 0x00, 0x00}},  // Sunday the 2nd
        {(u64(365 * 6 + 1 + 59) * 86400 * 60000 + 1000) / 1001 - 1,
         {0x20, 0x00, 0x22, 0x29, 0x00, 0x00, 0x00}},  // Tuesday, 2000-02-29
    };
    for (const Case& k : cases) {
        g_smpc.requests = k.before;
        SetRequest(*this, {0x01000000, 0});
        ASSERT_TRUE(Call(PerSendCommand, kSend));
        EXPECT_EQ(*Ram(kSend + 0x30C), 0x80);
        for (u32 i = 0; i < 7; ++i) EXPECT_EQ(*Ram(kSend + 0x310 + i), k.clock[i]) << k.before << " byte " << i + 4;
        EXPECT_EQ(*Ram(kSend + 0x30D), 0x55);  // bytes 1 to 3 and 11 are left
        EXPECT_EQ(*Ram(kSend + 0x317), 0x55);
        EXPECT_EQ(*Ram(kSend + 0x319), 4);
        EXPECT_EQ(*Ram(kSend + 0x31A), 0x7C);
        EXPECT_EQ(*Ram(kWork - 6), 0x40);
        EXPECT_EQ(*Ram(kWork - 5), 0x01);
        EXPECT_EQ(*Ram(kWork - 0xB), 0x80);
    }
}

TEST_F(SharedTest, PeripheralRecordsAndTheFillOffset) {
    g_pads[0] = 0;
    g_pads[1] = 0x8421;
    SetRequest(*this, {0x00080000, 64});
    ASSERT_TRUE(Call(PerSendCommand, kSend));
    // Four bytes per pad, with the buttons inverted, so a pressed one reads as 0. The inverse of
    // 0x8421 is 0x7BDE, but the record holds 7B DF: bit 0 isn't passed on.
    const u8 expected[8] = {0xF1, 0x02, 0xFF, 0xFF, 0xF1, 0x02, 0x7B, 0xDF};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(*Ram(kBuffer + 64 + i), expected[i]) << i;
    // A request appends a block of 32 bytes, padded with FF, which moves the fill offset from 64
    // to 96.
    EXPECT_EQ(*Ram(kBuffer + 64 + 31), 0xFF);
    EXPECT_EQ(cpu().Read32(kWork - 0x28), 96u);
    EXPECT_EQ(*Ram(kWork - 6), 0xC0);
    EXPECT_EQ(*Ram(kWork - 5), 0x41);
    // Status and pads: bit 7 of the done byte inverted too.
    SetRequest(*this, {0x01080000, 0});
    ASSERT_TRUE(Call(PerSendCommand, kSend));
    EXPECT_EQ(*Ram(kWork - 5), 0xC1);
    // A full buffer takes no record, but the request is still done.
    std::memset(Ram(kBuffer + 512), 0, 32);
    SetRequest(*this, {0x00080000, 512});
    ASSERT_TRUE(Call(PerSendCommand, kSend));
    EXPECT_EQ(*Ram(kBuffer + 512), 0);
    EXPECT_EQ(cpu().Read32(kWork - 0x28), 512u);
    EXPECT_EQ(*Ram(kWork - 5), 0x41);
    EXPECT_EQ(*Ram(kWork - 0xB), 0x80);
    // Commands it does not serve decline, some after noting them.
    struct Case {
        // The order matters, as the flags carry over from case to case: 0x1A sets resetDisabled
        // and 0x19 clears it, 0x07 sets soundOff and 0x06 clears it. The last case has the served
        // command but 3 in byte 2, where SetRequest puts 4.
        u8 command, byte2;
        u8 resetDisabled, soundOff;
    } cases[] = {{0x1A, 4, 1, 0}, {0x07, 4, 1, 1}, {0x19, 4, 0, 1}, {0x06, 4, 0, 0}, {0x11, 4, 0, 0}, {0x10, 3, 0, 0}};
    for (const Case& k : cases) {
        cpu().Write8(kRequest, k.command);
        cpu().Write8(kRequest + 2, k.byte2);
        EXPECT_FALSE(Call(PerSendCommand, kSend));
        EXPECT_EQ(g_smpc.resetDisabled, k.resetDisabled);
        EXPECT_EQ(g_smpc.soundOff, k.soundOff);
    }
    SetRequest(*this, {0x02000000, 0});  // neither status nor pads
    EXPECT_FALSE(Call(PerSendCommand, kSend));
}

TEST_F(SharedTest, ReadPadsThroughTheDispatcher) {
    const u8* code = guest::library.data() + 0x100;
    Register(Routine{"ReadPads", 68, LiftHash(code, 68), Am2ReadPads}, kReadPads);
    // The harness from SetUp was built before this rewrite was registered, so a new one is made
    // for the dispatcher to know it. The old one is destroyed first, so the two never exist at
    // once.
    h.reset();
    h = std::make_unique<Harness>(Options{2, "", false, {}}, Hooks());
    h->Load(guest::library, kBase);
    auto drive = [&] {
        SH2& c = cpu();
        c.pc = kBase;
        c.r[14] = kReadPads;
        c.r[15] = 0x0600F000;
        c.sleeping = false;
        for (u64 d = c.cycles + 1000; !c.sleeping && d < 1'000'000; d += 1000) c.Advance(d, c.cycles);
        ASSERT_TRUE(c.sleeping);
    };
    g_pads[0] = 0x0003;
    g_pads[1] = 0x0100;
    drive();
    drive();
    // 0x0006 after 0x0003 leaves only bit 2 new, so the pressed word is 0x0004. The second pad's
    // words lie 0x18 bytes further on.
    g_pads[0] = 0x0006;
    drive();
    EXPECT_EQ(cpu().Read16(0x06030002), 0x0006u);
    EXPECT_EQ(cpu().Read16(0x06030004), 0x0004u);  // pressed since the last call
    EXPECT_EQ(cpu().Read16(0x06030006), 0x0003u);
    EXPECT_EQ(cpu().Read16(0x0603001A), 0x0100u);
    EXPECT_EQ(cpu().Read16(0x0603001C), 0x0000u);  // the same word twice: nothing new
}

TEST_F(SharedTest, LoadFileKeepsTheNameWhole) {
    PutString(0x06020000, "A.BIN");
    cpu().r[4] = 0x06020000;
    cpu().r[5] = 0x06024000;
    cpu().Write8(0x06031004, 9);
    ASSERT_TRUE(Call(Am2LoadFile, kLoadFile));
    EXPECT_EQ(cpu().r[0], 256u);
    EXPECT_EQ(cpu().Read32(0x06031000), 0x06020000u);
    EXPECT_EQ(*Ram(0x06031004), 0);
    EXPECT_EQ(*Ram(0x06024004), 5);
    // Unlike GfsOpen, this passes the path on unstripped, so the fake disc, which holds only A.BIN
    // and B.BIN, doesn't find it and the call declines.
    PutString(0x06020000, "DIR/A.BIN");
    EXPECT_FALSE(Call(Am2LoadFile, kLoadFile));
    EXPECT_EQ(g_asked.back(), "DIR/A.BIN");
}

TEST_F(SharedTest, StateRoundTripAndDamagedSections) {
    // Handles are slot numbers, so unused slots have to come back in place, with status 257.
    // checkArmed is set before both the save and the load because it isn't restored: loading
    // leaves it 0.
    g_files.resize(3);
    g_files[1] = OpenFile{{7, 8, 9}, 259, true};
    g_smpc.resetDisabled = 1;
    g_smpc.requests = 12345;
    g_smpc.checkArmed = 1;
    std::vector<u8> saved;
    Archive save{&saved, 0, true, true};
    State(save);
    g_files.clear();
    g_smpc = SmpcState{};
    g_smpc.checkArmed = 1;
    Archive load{&saved, 0, false, true};
    State(load);
    ASSERT_TRUE(load.ok);
    ASSERT_EQ(g_files.size(), 3u);
    EXPECT_EQ(g_files[1].data, (std::vector<u8>{7, 8, 9}));
    EXPECT_TRUE(g_files[1].used);
    EXPECT_EQ(g_files[0].status, 257u);
    EXPECT_EQ(g_smpc.resetDisabled, 1);
    EXPECT_EQ(g_smpc.requests, 12345u);
    EXPECT_EQ(g_smpc.checkArmed, 0);

    // 70,000 entries: an empty table, the rest still read.
    std::vector<u8> many = {0x70, 0x11, 0x01, 0x00, 1, 1, 5, 0, 0, 0, 0, 0, 0, 0};
    // A table this long is taken as empty, yet loading succeeds: after the count come two flag
    // bytes and an eight-byte request count of 5.
    Archive big{&many, 0, false, true};
    State(big);
    EXPECT_TRUE(big.ok);
    EXPECT_TRUE(g_files.empty());
    EXPECT_EQ(g_smpc.soundOff, 1);
    EXPECT_EQ(g_smpc.requests, 5u);

    // A file length far beyond the bytes left: refused before allocating, nothing changed.
    g_files.resize(2);
    // One file with a length of 0xFFFFFFFFFFFF and only three bytes left. The two slots made just
    // before, and the request count of 5 from the load above, must survive the failed load.
    std::vector<u8> damaged = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 1, 2, 3};
    Archive bad{&damaged, 0, false, true};
    State(bad);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(g_files.size(), 2u);
    EXPECT_EQ(g_smpc.requests, 5u);
}

// The CD rewrites drive the CD-audio player over a disc whose tracks 2 and 3
// are audio.
struct CdTest : SharedTest {
    void SetUp() override {
        SharedTest::SetUp();
        music::Disc disc;
        disc.sectors = [](int track) { return track == 2 || track == 3 ? 100u : 0u; };
        disc.read = [](int, u32, u8* buffer) {
            std::memset(buffer, 0, 2352);
            return true;
        };
        music::SetDisc(disc);
        music::Reset();
    }
    void TearDown() override {
        music::Reset();
        music::SetDisc({});
        SharedTest::TearDown();
    }
    void Play(u32 startKind, u8 startTrack, u32 endKind, u8 endTrack, u8 mode) {
        cpu().Write32(0x06025000, startKind);
        cpu().Write8(0x06025004, startTrack);
        cpu().Write32(0x06025008, endKind);
        cpu().Write8(0x0602500C, endTrack);
        cpu().Write8(0x06025010, mode);
        cpu().r[4] = 0x06025000;
    }
};

TEST_F(CdTest, PlayPauseSeekAndStatus) {
    Play(2, 1, 2, 1, 0xFF);  // a data track
    EXPECT_FALSE(Call(CdPlay));
    EXPECT_EQ(music::GetState(), music::kStopped);
    cpu().r[4] = 0x06026000;
    EXPECT_FALSE(Call(CdSeek));  // stopped
    EXPECT_FALSE(Call(CdGetCurStat));

    Play(2, 2, 2, 3, 0xFF);
    ASSERT_TRUE(Call(CdPlay));
    EXPECT_EQ(cpu().r[0], 0u);
    EXPECT_EQ(music::GetState(), music::kPlaying);
    i16 l = 0, r = 0;
    // A CD audio sector is 2352 bytes, or 588 stereo samples, so this plays three sectors.
    for (int i = 0; i < 588 * 3; ++i) music::Next(l, r);
    std::memset(Ram(0x06026000), 0xAB, 12);
    cpu().r[4] = 0x06026000;
    ASSERT_TRUE(Call(CdGetCurStat));
    // The first byte is 3 while playing and 1 when paused. Bytes 1 to 3 keep the 0xAB fill,
    // because the rewrite must not write them.
    const u8 expected[8] = {3, 0xAB, 0xAB, 0xAB, 0, 1, 2, 1};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(*Ram(0x06026000 + i), expected[i]) << i;
    EXPECT_EQ(cpu().Read32(0x06026008), music::CurrentSector());

    // Kind 3 pauses, and a play record of kind 3 then resumes. Kinds 1 and 0 further down both
    // stop the player, but kind 1 also declines, which leaves the call to the game's own code.
    cpu().Write32(0x06027000, 3);
    cpu().r[4] = 0x06027000;
    ASSERT_TRUE(Call(CdSeek));
    EXPECT_EQ(music::GetState(), music::kPaused);
    cpu().r[4] = 0x06026000;
    ASSERT_TRUE(Call(CdGetCurStat));
    EXPECT_EQ(*Ram(0x06026000), 1);
    Play(3, 0, 0, 0, 0);
    ASSERT_TRUE(Call(CdPlay));
    EXPECT_EQ(music::GetState(), music::kPlaying);

    cpu().Write32(0x06027000, 1);
    cpu().r[4] = 0x06027000;
    EXPECT_FALSE(Call(CdSeek));
    EXPECT_EQ(music::GetState(), music::kStopped);
    Play(2, 2, 0, 0, 0);
    ASSERT_TRUE(Call(CdPlay));
    cpu().Write32(0x06027000, 0);
    cpu().r[4] = 0x06027000;
    ASSERT_TRUE(Call(CdSeek));
    EXPECT_EQ(cpu().r[0], 0u);
    EXPECT_EQ(music::GetState(), music::kStopped);
}

// Check mode and the summary at exit, in a process of their own: ten
// requests, each compared with the prediction before it except the first.
void TenCheckedRequests(SharedTest& t) {
    setenv("MORVANE_PER_CHECK", "1", 1);
    Register(kPerSendCommand, kSend);
    g_pads[0] = 0;
    const u8 chip[8] = {0xF1, 0x02, 0xFF, 0xFE, 0xF1, 0x02, 0xFF, 0xFF};  // one button more than predicted
    for (int i = 0; i < 10; ++i) {
        // Has to come first, since it clears the byte at -6 that is set to 0xC0 below, the value a
        // served pads request leaves there.
        SetRequest(t, {0x00080000, 0});
        // What the chip delivered for the request before.
        std::memcpy(t.Ram(kBuffer), chip, 8);
        std::memset(t.Ram(kBuffer + 8), 0xFF, 24);
        t.cpu().Write8(kWork - 6, 0xC0);
        if (t.Call(PerSendCommand, kSend)) std::abort();  // check mode never serves
    }
    // std::exit runs the exit handlers, so the summary gets printed; the abort above would skip
    // them and fail the test.
    std::exit(0);
}

TEST_F(SharedTest, CheckModeComparesAndReportsAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TenCheckedRequests(*this), testing::ExitedWithCode(0),
                "peripherals: buttons FF FE FF FF chip, FF FF FF FF here\n(.|\n)*peripherals: 9 requests checked "
                "against the chip: status differs in 0, the controller data's layout in 0, buttons in 9\n");
}

}  // namespace
}  // namespace morvane::test
