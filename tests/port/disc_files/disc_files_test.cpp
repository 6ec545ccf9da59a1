// port::DiscFiles over images written by mkdisc: names, the start-up program,
// the walk's limits, CD-audio sectors, every form of image read back byte for
// byte, and damaged volumes that must be refused or read safely.
#include "port/disc_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>

#include "tools/mkdisc/mkdisc.h"

namespace fs = std::filesystem;
namespace mk = morvane::mkdisc;
using port::DiscFiles;
using port::u32;
using port::u8;
using u16 = morvane::u16;

namespace {

// Each test gets its own folder. Make builds a disc into `out` and writes it there, and Lba
// answers from that same `out`. Both therefore speak of the disc built last, and a test that needs
// an earlier image must copy its bytes before calling Make again.
class DiscFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart and the process id keeps parallel runs apart. An id can
        // come round again, so remains of an earlier run are removed before the folder is made.
        dir = fs::path(::testing::TempDir()) /
              ("disc_files_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the disc in `form`; returns the path to open ("" on failure).
    std::string Make(const mk::Disc& disc, mk::Form form = mk::Form::Iso, const std::string& stem = "game") {
        std::string error;
        // Write is attempted only when Build succeeded. The failure is reported with ADD_FAILURE
        // because the ASSERT macros return without a value and so cannot be used in a function
        // that returns a string.
        if (!mk::Build(disc, form, stem, out, error) || !mk::Write(out, dir, error)) {
            ADD_FAILURE() << error;
            return "";
        }
        // Whatever the form, the first output file is the one handed to DiscFiles::Open.
        return (dir / out.files[0].name).string();
    }

    // Keys are full paths with the version, as in "D1/D2/AT2.BIN;1". A path that is not in the
    // layout makes at() throw, which fails the test.
    u32 Lba(const std::string& path) const { return out.layout.paths.at(path).lba; }

    fs::path dir;
    mk::Output out;
};

// The self-identifying bytes of a generated file at `lba`.
std::vector<u8> Generated(u32 lba, u32 size) {
    std::vector<u8> bytes(size);
    // The bytes depend on the sector they lie in, counted from 150 at the start of the disc. Byte
    // 2049 of a file at lba 20 is DataByte(171, 1). The expected data is therefore right only with
    // the lba from the layout of the image being read.
    for (u32 j = 0; j < size; ++j) bytes[j] = mk::DataByte(150 + lba + j / 2048, j % 2048);
    return bytes;
}

mk::Entry Chain(int depth) {  // D<depth>/.../D9, each with AT<n>.BIN
    mk::Entry dir = mk::Entry::Directory("D" + std::to_string(depth), {});
    dir.entries.push_back(mk::Entry::Generated("AT" + std::to_string(depth) + ".BIN", 10));
    // The recursion ends at D9, which holds only its file. Chain(1) thus gives nine nested
    // directories, with AT8.BIN in the eighth and AT9.BIN in the ninth, one on each side of the
    // walk's depth limit.
    if (depth < 9) dir.entries.push_back(Chain(depth + 1));
    return dir;
}

TEST_F(DiscFilesTest, NamesAndTheStartUpProgram) {
    mk::Disc disc;
    std::vector<u8> kernel = {'K', 'E', 'R', 'N'};
    // The order of the root matters. A directory comes first, so the start-up program cannot
    // simply be the first record, and the three SAME.BIN files differ in size so that the
    // surviving one can be told apart.
    disc.root = {
        mk::Entry::Directory("A", {mk::Entry::Generated("SAME.BIN", 100), mk::Entry::Generated("INA.BIN", 1)}),
        mk::Entry::Generated("0START.BIN", 5000),  // the first file of the root, after a directory
        mk::Entry::File("DATA.;1", {1}),
        mk::Entry::File("NOSEMI", {2}),
        mk::Entry::File("lower.bin;2", {3}),
        mk::Entry::Directory("SUB", {mk::Entry::File("Fld_Knl.Bin;1", kernel), mk::Entry::Generated("SAME.BIN", 200)}),
        mk::Entry::Generated("SAME.BIN", 300),  // met after SUB's, so it wins
        Chain(1),
    };
    ASSERT_TRUE(disc.root.back().entries.size() == 2);
    DiscFiles files;
    ASSERT_TRUE(files.Open(Make(disc))) << files.error;

    EXPECT_EQ(files.first.lba, Lba("0START.BIN;1"));
    EXPECT_EQ(files.first.size, 5000u);
    std::vector<u8> data;
    ASSERT_TRUE(files.ReadFirstFile(data));
    EXPECT_EQ(data, Generated(Lba("0START.BIN;1"), 5000));  // three sectors, trimmed to 5,000 bytes

    // The table is flat and keyed by the bare file name. Case is ignored and the volume's version
    // suffix is dropped, but a trailing dot stays: "DATA.;1" is found as "DATA." and not as
    // "DATA". A requested name is not trimmed in turn, so asking with ";1" or with a directory in
    // front finds nothing.
    struct Row {
        std::string name;
        bool found;
    } rows[] = {
        {"FLD_KNL.BIN", true}, {"fld_knl.bin", true}, {"FLD_KNL.BIN;1", false}, {"SUB/FLD_KNL.BIN", false},
        {"DATA.", true},       {"DATA", false},       {"NOSEMI", true},         {"LOWER.BIN", true},
        {"INA.BIN", true},     {"A", false},          {"SUB", false},           {"AT8.BIN", true},
        {"AT9.BIN", false},  // nine levels below the root
        // Names a guest passes to the file-load rewrite: only the volume's own
        // files are found, never a path outside it.
        {"../FLD_KNL.BIN", false}, {"/FLD_KNL.BIN", false}, {"./FLD_KNL.BIN", false},
        {"SUB/../FLD_KNL.BIN", false}, {"../../etc/passwd", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(files.Read(row.name, data), row.found) << row.name;
    }
    ASSERT_TRUE(files.Read("fld_knl.bin", data));
    EXPECT_EQ(data, kernel);
    EXPECT_EQ(files.names.at("SAME.BIN").lba, Lba("SAME.BIN;1"));
    EXPECT_EQ(files.names.at("SAME.BIN").size, 300u);
    ASSERT_TRUE(files.Read("AT8.BIN", data));
    EXPECT_EQ(data, Generated(Lba("D1/D2/D3/D4/D5/D6/D7/D8/AT8.BIN;1"), 10));
}

TEST_F(DiscFilesTest, EveryFormReadsBackTheSameDisc) {
    mk::Disc disc;
    disc.header.title = "ROUND TRIP";
    disc.header.code = {0xE0, 0x01, 0x00, 0x0B, 0x00, 0x09};
    // The sizes cover the edges of sector trimming: 70,000 bytes end inside the 35th sector, 2,048
    // fill one exactly, and the empty file has none.
    disc.root = {
        mk::Entry::Generated("0START.BIN", 70000),
        mk::Entry::Directory("SUB", {mk::Entry::File("FLD_KNL.BIN", {9, 8, 7}), mk::Entry::Generated("EMPTY.BIN", 0)}),
        mk::Entry::Generated("LAST.BIN", 2048)};
    // The numbers are the pregap and the length in sectors. The first track's format is only a
    // starting value, as each row below sets its own.
    disc.tracks = {mk::Track{mk::SectorFormat::Mode1_2352, 0, 120}, mk::Track{mk::SectorFormat::Audio, 150, 40},
                   mk::Track{mk::SectorFormat::Audio, 0, 3}};

    // The volume as an ISO file is the reference for every other form.
    ASSERT_FALSE(Make(disc, mk::Form::Iso, "reference").empty());
    // A copy, because each later Make replaces `out`.
    const std::vector<u8> iso = out.files[0].bytes;
    ASSERT_EQ(iso.size(), 120u * 2048);
    const u8* sys = iso.data();
    EXPECT_EQ(std::memcmp(sys, "SEGA SEGASATURN ", 16), 0);
    EXPECT_EQ(std::memcmp(sys + 0x60, "ROUND TRIP ", 11), 0);
    // A big-endian 0x0E06: the offset 0xE00, where the code begins, plus its six bytes.
    EXPECT_EQ(std::vector<u8>(sys + 0xE0, sys + 0xE4), (std::vector<u8>{0, 0, 0x0E, 0x06}));
    EXPECT_EQ(std::vector<u8>(sys + 0xF0, sys + 0xF4), (std::vector<u8>{0x06, 0x00, 0x40, 0x00}));
    EXPECT_EQ(std::vector<u8>(sys + 0xE00, sys + 0xE06), disc.header.code);

    struct Row {
        const char* name;
        mk::Form form;
        mk::SectorFormat format;
    } rows[] = {
        {"ISO", mk::Form::Iso, mk::SectorFormat::Mode1_2352},
        {"raw BIN", mk::Form::RawBin, mk::SectorFormat::Mode1_2352},
        {"CUE, Mode 1", mk::Form::Cue, mk::SectorFormat::Mode1_2352},
        {"CUE, one BIN", mk::Form::CueSingleBin, mk::SectorFormat::Mode1_2352},
        {"CUE, Mode 1 2048", mk::Form::Cue, mk::SectorFormat::Mode1_2048},
        {"CUE, Mode 2", mk::Form::Cue, mk::SectorFormat::Mode2_2352},
        {"CUE, Mode 2 2336", mk::Form::Cue, mk::SectorFormat::Mode2_2336},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        disc.tracks[0].format = row.format;
        DiscFiles files;
        ASSERT_TRUE(files.Open(Make(disc, row.form, row.name))) << files.error;
        EXPECT_EQ(files.systemArea, std::vector<u8>(iso.begin(), iso.begin() + 32768));
        u8 sector[2048];
        for (u32 lba = 0; lba < 120; ++lba) {
            ASSERT_TRUE(files.ReadSector(lba, sector)) << lba;
            // ASSERT stops at the first sector that differs, so a shifted image gives one message
            // rather than 120.
            ASSERT_EQ(std::memcmp(sector, iso.data() + lba * 2048, 2048), 0) << "sector " << lba;
        }
        std::vector<u8> data;
        ASSERT_TRUE(files.Read("0START.BIN", data));
        EXPECT_EQ(data, Generated(Lba("0START.BIN;1"), 70000));
        ASSERT_TRUE(files.Read("FLD_KNL.BIN", data));
        EXPECT_EQ(data, (std::vector<u8>{9, 8, 7}));
        // An empty file reads successfully and must also clear the three bytes left in `data` by
        // the read before it.
        ASSERT_TRUE(files.Read("EMPTY.BIN", data));
        EXPECT_TRUE(data.empty());
        ASSERT_TRUE(files.Read("LAST.BIN", data));
        EXPECT_EQ(data, Generated(Lba("LAST.BIN;1"), 2048));

        // Track table: track 1 at 150-269; track 2's pregap 270-419, INDEX 01 at 420,
        // 40 sectors to 459; track 3 at 460-462; lead-out 463.
        const port::DiscImage& image = files.image;
        bool single = row.form == mk::Form::CueSingleBin;
        // These two forms hold the data track alone, so the audio checks below do not apply. Track
        // ends are inclusive: 150 + 120 - 1 = 269, with the lead-out one further.
        if (row.form == mk::Form::Iso || row.form == mk::Form::RawBin) {
            ASSERT_EQ(image.tracks.size(), 1u);
            EXPECT_EQ(image.tracks[0].end, 269u);
            EXPECT_EQ(image.leadOut, 270u);
            continue;
        }
        ASSERT_EQ(image.tracks.size(), 3u);
        // One BIN: the stored pregap counts as the end of track 1.
        EXPECT_EQ(image.tracks[0].end, single ? 419u : 269u);
        EXPECT_EQ(image.tracks[1].start, 420u);
        EXPECT_EQ(image.tracks[1].end, 459u);
        EXPECT_EQ(image.tracks[2].start, 460u);
        EXPECT_EQ(image.tracks[2].end, 462u);
        EXPECT_EQ(image.leadOut, 463u);

        // A data track and a track that does not exist both count 0 audio sectors. Track 2 counts
        // 40, without its 150 sectors of pregap.
        EXPECT_EQ(files.AudioSectors(1), 0u);
        EXPECT_EQ(files.AudioSectors(2), 40u);
        EXPECT_EQ(files.AudioSectors(3), 3u);
        EXPECT_EQ(files.AudioSectors(4), 0u);
        u8 raw[2352];
        EXPECT_FALSE(files.ReadAudioSector(1, 0, raw));
        EXPECT_FALSE(files.ReadAudioSector(3, 3, raw));
        // Sector numbers count from INDEX 01, so sector 0 of track 2 is at 420 and not in the
        // pregap at 270. The last sector of each audio track is read too.
        for (auto [track, n, fad] : {std::tuple{2, 0u, 420u}, {2, 39u, 459u}, {3, 2u, 462u}}) {
            ASSERT_TRUE(files.ReadAudioSector(track, n, raw));
            for (u32 pair = 0; pair < 588; ++pair) {
                morvane::i16 left, right;
                mk::AudioPair(fad, pair, left, right);
                // Samples are stored low byte first. The cast through u16 stops sign extension: a
                // sample of -2 is stored as FE FF, which reads as 65534, while widening it
                // directly would give 0xFFFFFFFE.
                ASSERT_EQ(raw[4 * pair] | raw[4 * pair + 1] << 8, u32(u16(left))) << fad << " " << pair;
                ASSERT_EQ(raw[4 * pair + 2] | raw[4 * pair + 3] << 8, u32(u16(right))) << fad << " " << pair;
            }
        }
    }
}

TEST_F(DiscFilesTest, RefusedWithAReason) {
    mk::Disc plain;
    plain.saturn = false;
    plain.root = {mk::Entry::Generated("A.BIN", 10)};
    mk::Disc onlyDirectories;
    onlyDirectories.root = {mk::Entry::Directory("SUB", {mk::Entry::Generated("A.BIN", 10)})};
    mk::Disc noVolume;
    noVolume.root = {mk::Entry::Generated("A.BIN", 10)};

    struct Row {
        std::string name;
        std::string path;
        std::string reason;
        // The disc whose only file lies in SUB is refused for want of a start-up program, yet the
        // walk has already entered A.BIN, hence the 1.
        size_t files;  // entered in the table all the same
    } rows[] = {
        {"missing image", (dir / "missing.iso").string(), "Cannot open", 0},
        {"plain ISO 9660 disc", Make(plain, mk::Form::Iso, "plain"), "SEGA SEGASATURN", 0},
        {"root without a file", Make(onlyDirectories, mk::Form::Iso, "dirs"), "holds no file", 1},
        {"no volume descriptor", Make(noVolume, mk::Form::Iso, "novolume"), "ISO 9660", 0},
        {"system area cut short", Make(noVolume, mk::Form::Iso, "short"), "sector 15", 0},
    };
    // This leaves sectors 0 to 14, so the last of the 16 system area sectors is missing. It must
    // follow the table above, whose Make calls write the images.
    fs::resize_file(dir / "short.iso", 15 * 2048);
    {
        // Only the file on disk was shortened. `out` still holds the whole image of the last Make,
        // which was built from the same disc as "novolume".
        std::vector<u8> bytes = out.files[0].bytes;  // "short": rewrite as "novolume" without sector 16's magic
        std::memset(bytes.data() + 16 * 2048, 0, 2048);
        mk::Output broken{{mk::OutFile{"novolume.iso", bytes}}, {}};
        std::string error;
        ASSERT_TRUE(mk::Write(broken, dir, error)) << error;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiscFiles files;
        EXPECT_FALSE(files.Open(row.path));
        EXPECT_NE(files.error.find(row.reason), std::string::npos) << files.error;
        EXPECT_EQ(files.names.size(), row.files);
        std::vector<u8> data;
        EXPECT_FALSE(files.ReadFirstFile(data));
    }
}

// Eighty files in one directory: two sectors of records (68 bytes of "." and
// "..", then 42-byte records: F00-F46 fill sector 0, F47 begins sector 1).
mk::Entry EightyFiles() {
    mk::Entry sub = mk::Entry::Directory("SUB", {});
    for (int i = 0; i < 80; ++i) {
        // Seven characters and the terminator fill the buffer exactly, so the number must stay at
        // two digits.
        char name[8];
        std::snprintf(name, sizeof name, "F%02d.BIN", i);
        sub.entries.push_back(mk::Entry::Generated(name, 4));
    }
    return sub;
}

TEST_F(DiscFilesTest, DamagedVolumesAreReadSafely) {
    struct Row {
        std::string name;
        std::function<void(mk::Disc&)> damage;
        std::vector<std::string> present, absent;
        size_t count;  // names in the table
    };
    // Returns a reference so that the damage reaches the disc itself. Index 1 is the place of SUB
    // in the root built in the loop below.
    auto sub = [](mk::Disc& d) -> mk::Entry& { return d.root[1]; };
    std::vector<Row> rows = {
        {"zero-length record ends its sector",
         [&](mk::Disc& d) { sub(d).entries[5].recordLength = 0; },
         {"F04.BIN", "F47.BIN", "F79.BIN", "AFTER.BIN"},
         {"F05.BIN", "F46.BIN"},
         2 + 5 + 33},
        {"record crossing its sector is not used",
         [&](mk::Disc& d) { sub(d).crossSectors = true; },
         {"F00.BIN", "F46.BIN", "AFTER.BIN"},
         {"F47.BIN", "F48.BIN"},  // sector 1 begins inside F47, on a zero byte
         2 + 47},
        {"identifier longer than its record",
         [&](mk::Disc& d) {
             sub(d).entries[3].name = "LONGNAME.BIN;1";
             // The record still states its own length, so the walk can step over it to F04. Only
             // this one of the eighty files is lost.
             sub(d).entries[3].recordLength = 40;  // needs 33 + 14
         },
         {"F02.BIN", "F04.BIN", "F79.BIN"},
         {"LONGNAME.BIN"},
         2 + 79},
        {"directory of length 0xFFFFFFFF",
         [&](mk::Disc& d) { sub(d).dataLength = 0xFFFFFFFFu; },
         {"0START.BIN", "AFTER.BIN"},
         {"F00.BIN"},
         2},
        {"directory past the image's end",
         [&](mk::Disc& d) { sub(d).extent = 0xFFFFFFF0u; },
         {"0START.BIN", "AFTER.BIN"},
         {"F00.BIN"},
         2},
        {"directories that list themselves and the root many times",
         [&](mk::Disc& d) {
             // The links alternate between the root (even) and SUB itself (odd). They go in front
             // of the files, so F00 to F79 are reached only if the walk gets past all forty.
             for (int i = 0; i < 40; ++i) {
                 mk::Entry self = mk::Entry::Directory("L" + std::to_string(i), {});
                 self.linkTo = i % 2 ? "SUB" : "";
                 sub(d).entries.insert(sub(d).entries.begin(), self);
             }
         },
         {"0START.BIN", "F00.BIN", "F79.BIN", "AFTER.BIN"},
         {},
         2 + 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mk::Disc disc;
        disc.root = {mk::Entry::Generated("0START.BIN", 10), EightyFiles(), mk::Entry::Generated("AFTER.BIN", 10)};
        // The damage edits the description, so it has to come before Make writes the image.
        row.damage(disc);
        DiscFiles files;
        // The walk is bounded by its visited set and sector budget, not by time.
        ASSERT_TRUE(files.Open(Make(disc, mk::Form::Iso, "damaged"))) << files.error;
        for (const std::string& name : row.present) EXPECT_EQ(files.names.count(name), 1u) << name;
        for (const std::string& name : row.absent) EXPECT_EQ(files.names.count(name), 0u) << name;
        // The exact count also catches names that should not be there. In the first row it is the
        // two root files, F00 to F04, and F47 to F79 from the next sector.
        EXPECT_EQ(files.names.size(), row.count);
        EXPECT_EQ(files.first.lba, Lba("0START.BIN;1"));
    }
}

TEST_F(DiscFilesTest, ExtentsPastTheImageAreNotRead) {
    mk::Disc disc;
    mk::Entry huge = mk::Entry::Generated("HUGE.BIN", 10);
    huge.dataLength = 0xFFFFFFFFu;  // would need 4 GiB
    mk::Entry wraps = mk::Entry::Generated("WRAPS.BIN", 10);
    // Two sectors from here end at 1 in 32-bit arithmetic, so a check of the wrapped end alone
    // would let the read through.
    wraps.extent = 0xFFFFFFFFu;  // lba + count passes 32 bits
    wraps.dataLength = 4096;
    disc.root = {mk::Entry::Generated("0START.BIN", 10), huge, wraps};
    DiscFiles files;
    // Bad extents do not spoil the volume: Open succeeds and the refusal comes when the file is
    // read.
    ASSERT_TRUE(files.Open(Make(disc))) << files.error;
    std::vector<u8> data;
    EXPECT_FALSE(files.Read("HUGE.BIN", data));
    EXPECT_FALSE(files.Read("WRAPS.BIN", data));
    // The buffer must not have grown towards the 4 GiB claimed, so the extent has to be checked
    // before memory is set aside.
    EXPECT_LE(data.capacity(), 4096u);
    u8 sector[2048];
    EXPECT_FALSE(files.ReadSector(0xFFFFFFFFu, sector));
    // The lead-out counts from 150 and ReadSector from 0. With a lead-out of 270, sector 120 is
    // the first one refused and 119 the last one read.
    EXPECT_FALSE(files.ReadSector(files.image.leadOut - 150, sector));
    EXPECT_TRUE(files.ReadSector(files.image.leadOut - 151, sector));
}

}  // namespace
