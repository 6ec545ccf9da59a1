// mkdisc: the content formulas, raw sectors (checked against the EDC and
// Reed-Solomon definitions), the CUE text, the volume's structures, an
// independent reader (xorriso) and the command.
#include "tools/mkdisc/mkdisc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "port/disc_files.h"

namespace fs = std::filesystem;
namespace mk = morvane::mkdisc;
using morvane::i16;
using morvane::u16;
using morvane::u32;
using morvane::u8;

namespace {

// Gives each test a fresh directory, made before the body and removed after it, for descriptions,
// images, logs and command output.
class MkdiscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name separates tests within one run, and the process id separates runs that go
        // on at the same time.
        dir = fs::path(::testing::TempDir()) / ("mkdisc_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        // A run that died before TearDown may have left a directory with the same name, and its
        // files would upset tests that look at what a command wrote.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // GoogleTest calls this even after a failed ASSERT has ended the test body early.
    void TearDown() override { fs::remove_all(dir); }

    // Reads in binary mode so that no byte is translated. A file that cannot be opened gives an
    // empty string, so it shows up as a failed comparison in the caller.
    static std::string Slurp(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};

TEST(MkdiscContent, Formulas) {
    // FAD 166 = 0xA6: the FAD, the group's offset, the FAD's low half inverted.
    const u8 first[8] = {0x00, 0x00, 0x00, 0xA6, 0x00, 0x00, 0xFF, 0x59};
    for (u32 p = 0; p < 8; ++p) EXPECT_EQ(mk::DataByte(166, p), first[p]) << p;
    // A FAD above 0xFFFF makes the third byte count. 2040 is 0x07F8, the offset of the last 8-byte
    // group, and 0xDCBA is 0x2345 inverted.
    const u8 last[8] = {0x00, 0x01, 0x23, 0x45, 0x07, 0xF8, 0xDC, 0xBA};  // FAD 0x12345, bytes 2040-2047
    for (u32 p = 0; p < 8; ++p) EXPECT_EQ(mk::DataByte(0x12345, 2040 + p), last[p]) << p;

    i16 left, right;
    // 587 is the last of the 588 stereo pairs in 2,352 bytes. The left sample keeps only the low
    // 16 bits of the FAD.
    mk::AudioPair(0x12345, 587, left, right);
    EXPECT_EQ(u16(left), 0x2345);
    // 587 is 0x24B. Bit 10 lies above every pair index, so setting it loses nothing and gives
    // 0x64B, the bytes 0x4B and 0x06 checked below.
    EXPECT_EQ(u16(right), 587 | 1 << 10);
    u8 sector[2352];
    mk::AudioSector(0x12345, sector);
    EXPECT_EQ(sector[4 * 587 + 0], 0x45);  // little-endian left, then right
    EXPECT_EQ(sector[4 * 587 + 1], 0x23);
    EXPECT_EQ(sector[4 * 587 + 2], 0x4B);
    EXPECT_EQ(sector[4 * 587 + 3], 0x06);
}

// ---- references written from the definitions, apart from the writer ----

// CRC over x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, least significant bit first.
u32 EdcByDefinition(const u8* data, size_t size) {
    u32 poly = 0;
    // Exponent e goes to bit 31 - e because the CRC shifts right, which gives 0xD8018001. The x^32
    // term has no bit of its own: it is the bit shifted out.
    for (int exponent : {31, 16, 15, 4, 3, 1, 0}) poly |= 1u << (31 - exponent);  // reflected
    u32 crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The bit about to leave decides whether the polynomial is folded in. With a start value
        // of 0 and no final inversion, leading zero bytes leave the CRC at 0.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
    }
    return crc;
}

// Multiplies by shift and add, where adding is XOR. GfMul(0x80, 2) first doubles a to 0x100, which
// reduces to 0x1D, and then adds it for the remaining bit of b, giving 0x1D.
u8 GfMul(u8 a, u8 b) {  // GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1
    u8 product = 0;
    while (b) {
        if (b & 1) product ^= a;
        // The cast drops the x^8 bit, and 0x1D puts back what x^8 equals modulo the field
        // polynomial.
        a = u8((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return product;
}

// Both syndromes of a Reed-Solomon codeword v[0..n-1] with check rows
// (1, ..., 1) and (a^(n-1), ..., a, 1) must be zero.
bool IsCodeword(const std::vector<u8>& v) {
    // Two parity bytes satisfy two equations, so both sums are needed. For {1, 3, 2}, s0 is 1 ^ 3
    // ^ 2 = 0, and s1 runs 1, 2 ^ 3 = 1, 2 ^ 2 = 0, so it is a codeword.
    u8 s0 = 0, s1 = 0;
    for (u8 x : v) {
        s0 ^= x;
        s1 = u8(GfMul(s1, 2) ^ x);  // Horner: sum of v[k] a^(n-1-k)
    }
    return s0 == 0 && s1 == 0;
}

// P: 86 columns of 24 bytes + 2 parity (the 2,064 bytes from the header on, as a 24 × 86 array).
// Q: 52 diagonals of 43 bytes + 2 parity (the 2,236 bytes with P, each step one row down and one column on).
void ExpectParity(const u8* sector) {
    // Skips the 12 sync bytes, which neither parity covers.
    const u8* m = sector + 12;
    for (u32 column = 0; column < 86; ++column) {
        std::vector<u8> v;
        // Rows 24 and 25 are the P parity itself, bytes 2064 to 2235 of m, so a correct column is
        // a complete codeword of 26 bytes.
        for (u32 row = 0; row < 26; ++row) v.push_back(m[row * 86 + column]);
        // ASSERT needs a function returning void, and it leaves only this helper: the calling test
        // goes on after a failure here.
        ASSERT_TRUE(IsCodeword(v)) << "P column " << column;
    }
    for (u32 diagonal = 0; diagonal < 52; ++diagonal) {
        std::vector<u8> v;
        // Even and odd bytes form separate diagonals, so one step is a row of 86 plus a 2-byte
        // word, 88 in all, wrapping at 2,236. Diagonal 3 starts at 86 + 1 = 87, then takes 175 and
        // 263, and its last byte is 3783 - 2236 = 1547.
        for (u32 k = 0; k < 43; ++k) v.push_back(m[((diagonal >> 1) * 86 + (diagonal & 1) + k * 88) % 2236]);
        // The two Q parity bytes lie 52 apart, in two rows after the P parity. The second row ends
        // at 12 + 2236 + 104 = 2352, the end of the sector.
        v.push_back(m[2236 + diagonal]);
        v.push_back(m[2236 + 52 + diagonal]);
        ASSERT_TRUE(IsCodeword(v)) << "Q diagonal " << diagonal;
    }
}

TEST(MkdiscSectors, Mode1AndMode2) {
    u8 data[2048];
    mk::DataSector(49499, data);
    const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    u8 raw[2352];

    // (10 * 60 + 59) * 75 + 74 = 49499, the last frame before 11:00:00, so seconds and frames both
    // stand at their highest value.
    mk::RawMode1Sector(49499, data, raw);  // 10:59:74
    EXPECT_EQ(std::memcmp(raw, sync, 12), 0);
    // Minute, second and frame are BCD, so 59 is stored as 0x59. The fourth byte is the mode.
    EXPECT_EQ(std::vector<u8>(raw + 12, raw + 16), (std::vector<u8>{0x10, 0x59, 0x74, 0x01}));
    EXPECT_EQ(std::memcmp(raw + 16, data, 2048), 0);
    // In Mode 1 the EDC covers sync, header and data, 12 + 4 + 2048 = 2064 bytes, and is stored
    // right after them, low byte first.
    u32 edc = EdcByDefinition(raw, 2064);
    EXPECT_EQ(std::vector<u8>(raw + 2064, raw + 2068),
              (std::vector<u8>{u8(edc), u8(edc >> 8), u8(edc >> 16), u8(edc >> 24)}));
    EXPECT_EQ(mk::Edc(raw, 2064), edc);
    for (int i = 2068; i < 2076; ++i) EXPECT_EQ(raw[i], 0) << i;
    ExpectParity(raw);

    // data still holds the content made for FAD 49499. The address and the payload are separate
    // arguments, so only the header follows 166 = 2 * 75 + 16.
    mk::RawMode2Sector(166, data, raw);  // 00:02:16
    EXPECT_EQ(std::memcmp(raw, sync, 12), 0);
    // After the header comes the 4-byte subheader, stored twice. Its third byte, 8, marks a data
    // sector, and the clear 0x20 bit makes it Form 1.
    EXPECT_EQ(std::vector<u8>(raw + 12, raw + 24), (std::vector<u8>{0x00, 0x02, 0x16, 0x02, 0, 0, 8, 0, 0, 0, 8, 0}));
    EXPECT_EQ(std::memcmp(raw + 24, data, 2048), 0);
    // Here the EDC covers only the subheader and the data, 8 + 2048 = 2056 bytes from offset 16,
    // which is why it sits at 2072.
    edc = EdcByDefinition(raw + 16, 2056);
    EXPECT_EQ(std::vector<u8>(raw + 2072, raw + 2076),
              (std::vector<u8>{u8(edc), u8(edc >> 8), u8(edc >> 16), u8(edc >> 24)}));
    // This overwrites the header in raw, so it has to come after the header check above.
    std::memset(raw + 12, 0, 4);  // Form 1 parity leaves the header out
    ExpectParity(raw);
}

TEST_F(MkdiscTest, CueSheetsAndTrackFiles) {
    mk::Disc disc;
    disc.root = {mk::Entry::Generated("A.BIN", 1)};
    // The values are format, pregap and sector count. The pregap comes on top of the count: track
    // 2 takes 150 + 450 = 600 sectors of its file, with INDEX 01 two seconds in.
    disc.tracks = {mk::Track{mk::SectorFormat::Mode1_2352, 0, 300}, mk::Track{mk::SectorFormat::Audio, 150, 450},
                   mk::Track{mk::SectorFormat::Audio, 0, 75}};
    mk::Output out;
    std::string error;
    ASSERT_TRUE(mk::Build(disc, mk::Form::Cue, "game", out, error)) << error;
    ASSERT_EQ(out.files.size(), 4u);
    EXPECT_EQ(std::string(out.files[0].bytes.begin(), out.files[0].bytes.end()),
              "FILE \"game (Track 01).bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"game (Track 02).bin\" BINARY\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 00:00:00\n"
              "    INDEX 01 00:02:00\n"
              "FILE \"game (Track 03).bin\" BINARY\n"
              "  TRACK 03 AUDIO\n"
              "    INDEX 01 00:00:00\n");
    EXPECT_EQ(out.files[0].name, "game.cue");
    EXPECT_EQ(out.files[1].bytes.size(), 300u * 2352);
    EXPECT_EQ(out.files[2].bytes.size(), 600u * 2352);
    EXPECT_EQ(out.files[3].bytes.size(), 75u * 2352);
    // Track 2's pregap starts at FAD 450, its INDEX 01 at 600.
    EXPECT_EQ(out.files[2].bytes[0], 450 & 0xFF);
    // Byte 1 is the high byte of the first left sample, 600 >> 8 = 2. Skipping 150 sectors lands
    // on INDEX 01, so the pregap is really stored in the file and FADs run on through it.
    EXPECT_EQ(out.files[2].bytes[150 * 2352 + 1], 600 >> 8);
    const mk::Layout& layout = out.layout;
    ASSERT_EQ(layout.tracks.size(), 3u);
    // Track 1 starts at FAD 150, so its 300 sectors end before 450. Track 2 then starts at 450 +
    // 150 = 600, its end is inclusive at 600 + 450 - 1 = 1049, and the lead-out follows at 1050 +
    // 75 = 1125.
    EXPECT_EQ(layout.tracks[1].pregapStart, 450u);
    EXPECT_EQ(layout.tracks[1].start, 600u);
    EXPECT_EQ(layout.tracks[1].end, 1049u);
    EXPECT_EQ(layout.tracks[2].start, 1050u);
    EXPECT_EQ(layout.leadOut, 1125u);

    // The same out is passed again, so Build has to replace the earlier four files. Times now
    // count from the start of the one BIN: 300 sectors are 00:04:00, 450 are 00:06:00 and 900 are
    // 00:12:00.
    ASSERT_TRUE(mk::Build(disc, mk::Form::CueSingleBin, "one", out, error)) << error;
    ASSERT_EQ(out.files.size(), 2u);
    EXPECT_EQ(std::string(out.files[0].bytes.begin(), out.files[0].bytes.end()),
              "FILE \"one.bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 00:04:00\n"
              "    INDEX 01 00:06:00\n"
              "  TRACK 03 AUDIO\n"
              "    INDEX 01 00:12:00\n");
    EXPECT_EQ(out.files[1].bytes.size(), 975u * 2352);
}

TEST_F(MkdiscTest, VolumeStructures) {
    mk::Disc disc;
    disc.volumeId = "SAMPLE";
    // 2,049 bytes is one more than a sector holds, so A.BIN takes two sectors and pushes B.BIN to
    // 24.
    disc.root = {mk::Entry::Generated("A.BIN", 2049), mk::Entry::Directory("SUB", {mk::Entry::Generated("B.BIN", 3)})};
    // The files end at sector 24 but the track has 40, which leaves filler to check at the end of
    // the test.
    disc.tracks = {mk::Track{mk::SectorFormat::Mode1_2048, 0, 40}};
    mk::Output out;
    std::string error;
    ASSERT_TRUE(mk::Build(disc, mk::Form::Iso, "v", out, error)) << error;
    const std::vector<u8>& iso = out.files[0].bytes;
    // The helpers below index iso without a bounds check, so a wrong size has to end the test
    // here.
    ASSERT_EQ(iso.size(), 40u * 2048);
    auto at = [&](u32 lba, u32 offset, size_t n) {
        return std::vector<u8>(iso.begin() + lba * 2048 + offset, iso.begin() + lba * 2048 + offset + n);
    };
    auto text = [&](u32 lba, u32 offset, size_t n) {
        std::vector<u8> bytes = at(lba, offset, n);
        return std::string(bytes.begin(), bytes.end());
    };
    // Sector 16: the primary descriptor; 17: the terminator; 18 and 19: the path
    // tables (root and SUB: 10 + 12 bytes); 20: root; 21: SUB; 22-23: A.BIN; 24: B.BIN.
    EXPECT_EQ(text(16, 0, 8), std::string("\x01"
                                          "CD001\x01\x00",
                                          8));
    EXPECT_EQ(text(16, 40, 32), "SAMPLE" + std::string(26, ' '));
    // ISO 9660 stores such numbers twice, low byte first and then high byte first. The volume size
    // is the whole track's 40 sectors, filler included.
    EXPECT_EQ(at(16, 80, 8), (std::vector<u8>{40, 0, 0, 0, 0, 0, 0, 40}));
    EXPECT_EQ(at(16, 128, 4), (std::vector<u8>{0, 8, 8, 0}));
    EXPECT_EQ(at(16, 132, 8), (std::vector<u8>{22, 0, 0, 0, 0, 0, 0, 22}));
    // The two path tables each exist in one byte order only: sector 18 is low byte first and its
    // location is written so, sector 19 is the reverse.
    EXPECT_EQ(at(16, 140, 4), (std::vector<u8>{18, 0, 0, 0}));
    EXPECT_EQ(at(16, 148, 4), (std::vector<u8>{0, 0, 0, 19}));
    EXPECT_EQ(at(16, 156, 18), (std::vector<u8>{34, 0, 20, 0, 0, 0, 0, 0, 0, 20, 0, 8, 0, 0, 0, 0, 8, 0}));
    // The literal is split because a hex escape takes in every hex digit that follows, and "CD001"
    // is made of them.
    EXPECT_EQ(text(17, 0, 7), std::string("\xFF"
                                          "CD001\x01",
                                          7));
    // An entry is 8 bytes plus the name, padded to an even length: 8 + 1 + 1 = 10 for the root and
    // 8 + 3 + 1 = 12 for SUB. Both name directory 1, the root, as their parent.
    EXPECT_EQ(at(18, 0, 22), (std::vector<u8>{1, 0, 20, 0, 0, 0, 1, 0, 0,   0,  //
                                              3, 0, 21, 0, 0, 0, 1, 0, 'S', 'U', 'B', 0}));
    EXPECT_EQ(at(19, 0, 22), (std::vector<u8>{1, 0, 0, 0, 0, 20, 0, 1, 0,   0,  //
                                              3, 0, 0, 0, 0, 21, 0, 1, 'S', 'U', 'B', 0}));
    // Root records: "." and ".." (34 bytes each), then A.BIN;1 (33 + 7 = 40 bytes).
    EXPECT_EQ(at(20, 68, 14), (std::vector<u8>{40, 0, 22, 0, 0, 0, 0, 0, 0, 22, 0x01, 0x08, 0, 0}));
    // Byte 25 of a directory record holds the flags, where 2 means a directory.
    EXPECT_EQ(iso[20 * 2048 + 68 + 25], 0);  // a file
    EXPECT_EQ(text(20, 68 + 32, 8),
              "\x07"
              "A.BIN;1");
    // 108 is 68 + 40, the record right after A.BIN;1.
    EXPECT_EQ(iso[20 * 2048 + 108 + 25], 2);  // SUB, a directory
    EXPECT_EQ(iso[20 * 2048 + 108 + 2], 21);
    EXPECT_EQ(out.layout.paths.at("A.BIN;1").lba, 22u);
    EXPECT_EQ(out.layout.paths.at("SUB/B.BIN;1").lba, 24u);
    // Byte 3 of a generated sector is the low byte of its FAD, which is the sector number plus
    // 150; 172 still fits in one byte.
    EXPECT_EQ(iso[22 * 2048 + 3], 150 + 22);  // self-identifying
    EXPECT_EQ(iso[25 * 2048 + 3], 150 + 25);  // and so is the filler after the volume
}

TEST_F(MkdiscTest, DescriptionsThatCannotBeBuilt) {
    struct Row {
        std::string name;
        mk::Disc disc;
        mk::Form form;
        std::string reason;
    };
    mk::Disc audioFirst;
    audioFirst.tracks = {mk::Track{mk::SectorFormat::Audio, 0, 10}};
    mk::Disc pregapFirst;
    pregapFirst.tracks = {mk::Track{mk::SectorFormat::Mode1_2352, 10, 0}};
    mk::Disc twice;
    twice.root = {mk::Entry::Generated("A.BIN", 1), mk::Entry::Generated("A.BIN", 2)};
    mk::Disc mixed;
    mixed.tracks = {mk::Track{mk::SectorFormat::Mode1_2048, 0, 0}, mk::Track{mk::SectorFormat::Audio, 0, 10}};
    mk::Disc empty;
    empty.tracks = {mk::Track{}, mk::Track{mk::SectorFormat::Audio, 0, 0}};
    mk::Disc badLink;
    badLink.root = {mk::Entry::Directory("L", {})};
    // The link is set on an otherwise valid, empty directory, so only its target can be at fault,
    // and the message has to name that target.
    badLink.root[0].linkTo = "NOWHERE";
    // Lengths past 100 minutes: a pregap that wraps 32 bits, a track 1 longer
    // than memory holds (refused before its volume is built), a long track 2.
    mk::Disc hugePregap;
    // Added to FAD 150 in 32 bits, this pregap would wrap to 134 and look like a short disc.
    hugePregap.tracks = {mk::Track{}, mk::Track{mk::SectorFormat::Audio, 0xFFFFFFF0u, 10}};
    mk::Disc hugeTrack1;
    hugeTrack1.tracks = {mk::Track{mk::SectorFormat::Mode1_2352, 0, 0xFFFFFFFFu}};
    mk::Disc longTrack2;
    longTrack2.tracks = {mk::Track{}, mk::Track{mk::SectorFormat::Audio, 0, 1500000}};
    mk::Disc hugeFile;
    // About 2.1 million sectors of 2,048 bytes, against the 450,000 that 100 minutes hold.
    hugeFile.root = {mk::Entry::Generated("BIG.BIN", 0xFFFFFFFFu)};
    Row rows[] = {
        {"pregap past 32 bits", hugePregap, mk::Form::Cue, "longer than 100 minutes"},
        {"track 1 of 2^32 - 1 sectors", hugeTrack1, mk::Form::Iso, "longer than 100 minutes"},
        {"track 2 of 1.5 M sectors", longTrack2, mk::Form::CueSingleBin, "longer than 100 minutes"},
        {"file of 4 GB", hugeFile, mk::Form::Iso, "longer than 100 minutes"},
        {"audio track 1", audioFirst, mk::Form::Cue, "Track 1 must be a data track"},
        {"pregap on track 1", pregapFirst, mk::Form::Cue, "pregap"},
        {"same name twice", twice, mk::Form::Iso, "twice"},
        {"mixed sizes in one BIN", mixed, mk::Form::CueSingleBin, "one size"},
        {"empty track", empty, mk::Form::Cue, "no sectors"},
        {"link to nothing", badLink, mk::Form::Iso, "NOWHERE"},
    };
    for (const Row& row : rows) {
        mk::Output out;
        std::string error;
        EXPECT_FALSE(mk::Build(row.disc, row.form, "x", out, error)) << row.name;
        // A false result alone could come from another rule, so part of the message is checked to
        // show that the intended one refused the disc.
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
}

// xorriso, an ISO 9660 reader of its own, lists and extracts what mkdisc wrote.
TEST_F(MkdiscTest, XorrisoReadsTheIso) {
    if (std::system("xorriso -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed";
    mk::Disc disc;
    // The sizes cover a long file (70,000 bytes fill 35 sectors), files far shorter than a sector,
    // an exact two sectors and a directory two levels down.
    disc.root = {mk::Entry::Generated("0START.BIN", 70000), mk::Entry::File("ABS.TXT", {'a', 'b', 's'}),
                 mk::Entry::Directory("SUB", {mk::Entry::Generated("FLD_KNL.BIN", 4096),
                                              mk::Entry::Directory("DEEP", {mk::Entry::Generated("X.BIN", 1)})})};
    mk::Output out;
    std::string error;
    ASSERT_TRUE(mk::Build(disc, mk::Form::Iso, "x", out, error)) << error;
    ASSERT_TRUE(mk::Write(out, dir, error)) << error;
    fs::path extracted = dir / "out";
    // With -abort_on FAILURE a read problem turns into a nonzero exit status, and -osirrox on
    // allows copying out of the image. The log is kept so that a failure can print it.
    std::string command = "xorriso -abort_on FAILURE -osirrox on -indev '" + (dir / "x.iso").string() +
                          "' -extract / '" + extracted.string() + "' > '" + (dir / "log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(dir / "log");

    // xorriso extracts names without the version, while the layout's paths keep ";1", so each row
    // needs both spellings.
    struct Row {
        const char* file;
        const char* path;
    } rows[] = {{"0START.BIN", "0START.BIN;1"},
                {"ABS.TXT", "ABS.TXT;1"},
                {"SUB/FLD_KNL.BIN", "SUB/FLD_KNL.BIN;1"},
                {"SUB/DEEP/X.BIN", "SUB/DEEP/X.BIN;1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const mk::Extent& extent = out.layout.paths.at(row.path);
        std::string got = Slurp(extracted / row.file);
        ASSERT_EQ(got.size(), extent.size);
        std::string want(out.files[0].bytes.begin() + extent.lba * 2048,
                         out.files[0].bytes.begin() + extent.lba * 2048 + extent.size);
        EXPECT_EQ(got, want);
    }
    // The loop compares the extracted files with the image only; this compares one with the
    // content that was asked for.
    EXPECT_EQ(Slurp(extracted / "ABS.TXT"), "abs");
}

TEST_F(MkdiscTest, CommandWritesWhatTheDescriptionSays) {
    std::ofstream(dir / "code.bin", std::ios::binary) << "IPCODE";
    std::ofstream(dir / "kernel.bin", std::ios::binary) << "KERNEL";
    std::ofstream(dir / "disc.txt") << "# a sample disc\n"
                                       "header title \"COMMAND TEST\"\n"
                                       "header load 0x06010000\n"
                                       "header code code.bin\n"
                                       "volume CMD\n"
                                       "file 0START.BIN size 3000\n"
                                       "dir SUB\n"
                                       "  file FLD_KNL.BIN from kernel.bin\n"
                                       "end\n"
                                       "track MODE1/2352 sectors 30\n"
                                       "track AUDIO pregap 75 sectors 10\n";
    const std::string mkdisc = MKDISC_COMMAND;
    for (const char* output : {"c.cue", "s.cue --single", "i.iso", "r.bin"}) {
        SCOPED_TRACE(output);
        std::string command = mkdisc + " " + (dir / "disc.txt").string() + " " + (dir / output).string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        port::DiscFiles files;
        std::string path = (dir / output).string();
        // Cuts off " --single", which belongs to the command and not to the file name. Without an
        // option, find gives npos and the path stays whole.
        path = path.substr(0, path.find(' '));
        ASSERT_TRUE(files.Open(path)) << files.error;
        EXPECT_EQ(std::string(files.systemArea.begin() + 0x60, files.systemArea.begin() + 0x6C), "COMMAND TEST");
        // The load address from the description, 0x06010000, is stored high byte first.
        EXPECT_EQ(std::vector<u8>(files.systemArea.begin() + 0xF0, files.systemArea.begin() + 0xF4),
                  (std::vector<u8>{0x06, 0x01, 0x00, 0x00}));
        EXPECT_EQ(std::string(files.systemArea.begin() + 0xE00, files.systemArea.begin() + 0xE06), "IPCODE");
        std::vector<u8> data;
        ASSERT_TRUE(files.Read("FLD_KNL.BIN", data));
        EXPECT_EQ(std::string(data.begin(), data.end()), "KERNEL");
        ASSERT_TRUE(files.ReadFirstFile(data));
        ASSERT_EQ(data.size(), 3000u);
        EXPECT_EQ(data[3], u8(150 + files.first.lba));
        bool cue = std::string(output).find(".cue") != std::string::npos;
        // Only the CUE outputs carry the audio track. The 75 pregap sectors are not counted in its
        // 10.
        EXPECT_EQ(files.AudioSectors(2), cue ? 10u : 0u);
    }

    // Exit status 2 stands for a wrong command line, such as an unknown extension or --single with
    // an ISO; 1 stands for a description that cannot be read or parsed.
    struct Row {
        std::string args;
        int code;
    } rows[] = {{"", 2},
                {"disc.txt", 2},
                {"disc.txt out.img", 2},
                {"--single disc.txt out.iso", 2},
                {"missing.txt out.iso", 1},
                {"bad.txt out.iso", 1}};
    std::ofstream(dir / "bad.txt") << "dir SUB\n";
    for (const Row& row : rows) {
        std::string command = "cd '" + dir.string() + "' && " + mkdisc + " " + row.args + " 2>/dev/null";
        int status = std::system(command.c_str());
        // system returns a wait status, so the exit code has to be taken out with the macros, and
        // only after a normal exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.code) << row.args;
    }
}

// Inputs that are not regular files and outputs that cannot be written end
// with a message and exit status 1; a failed run leaves no sheet and no
// temporary file behind.
TEST_F(MkdiscTest, CommandRefusesWhatItCannotReadOrWrite) {
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "from_folder.txt") << "file A from folder\n";
    // The track files would be 470,400 and 235,200 bytes, both past the size limit set in the last
    // row.
    std::ofstream(dir / "disc.txt") << "file A size 100000\ntrack MODE1/2352 sectors 200\ntrack AUDIO sectors 100\n";
    const std::string mkdisc = MKDISC_COMMAND;
    struct Row {
        const char* name;
        std::string command;
        const char* message;
    } rows[] = {
        {"folder as the description", mkdisc + " folder out.cue", "'folder': not a regular file"},
        {"folder as a file's source", mkdisc + " from_folder.txt out.cue", "folder': not a regular file"},
        // Writes past 64 KiB fail the way a full disk does (the signal ignored
        // so that the write returns its error).
        {"a write that fails", "trap '' XFSZ; ulimit -f 64; " + mkdisc + " disc.txt out.cue", "File too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The parentheses put the whole row, trap and ulimit included, under one redirection, so
        // the message lands in err.txt.
        std::string command = "cd '" + dir.string() + "' && (" + row.command + ") 2> err.txt";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(Slurp(dir / "err.txt").find(row.message), std::string::npos) << Slurp(dir / "err.txt");
        // Any name containing "out" counts as a leftover, so the inputs and err.txt must not
        // contain it.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find("out"), std::string::npos) << entry.path();
    }
}

TEST(MkdiscDescription, Errors) {
    struct Row {
        const char* text;
        const char* reason;
    } rows[] = {
        {"dir SUB\nfile A size 1\n", "no 'end'"},
        {"end\n", "line 1: 'end' without 'dir'"},
        {"volume A\nfrobnicate\n", "line 2: cannot read"},
        {"file A size lots\n", "bad size"},
        {"file A size 0x100000000\n", "bad size"},
        {"header colour red\n", "unknown header field"},
        {"track MODE3/2352\n", "unknown track format"},
        {"track AUDIO pregap -1\n", "bad number"},
        {"header title \"open\n", "quote"},
        {"file A from missing.bin\n", "cannot read"},
    };
    // 0x100000000 in the rows is 2^32, one more than a 32-bit size can hold. The "." is the
    // directory in which missing.bin is looked for.
    for (const Row& row : rows) {
        mk::Disc disc;
        std::string error;
        EXPECT_FALSE(mk::ParseDescription(row.text, ".", disc, error)) << row.text;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.text << ": " << error;
    }
    mk::Disc disc;
    std::string error;
    // A name without a version gains ";1" while "B;2" keeps its own, and 0x10 is read as 16. With
    // no track line, the disc still gets one MODE1/2352 track.
    ASSERT_TRUE(mk::ParseDescription("file A size 5\ndir D\nfile B;2 size 0x10\nend\n", ".", disc, error)) << error;
    ASSERT_EQ(disc.root.size(), 2u);
    EXPECT_EQ(disc.root[0].name, "A;1");
    EXPECT_EQ(disc.root[0].generated, 5u);
    ASSERT_EQ(disc.root[1].entries.size(), 1u);
    EXPECT_EQ(disc.root[1].entries[0].name, "B;2");
    EXPECT_EQ(disc.root[1].entries[0].generated, 16u);
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].format, mk::SectorFormat::Mode1_2352);
}

}  // namespace
