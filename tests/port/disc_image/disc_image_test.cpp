// port::DiscImage: the forms of image, the CUE sheet's layout on frame
// addresses, raw and user-data reads, and the sheets it refuses.
#include "port/disc_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using port::DiscImage;
using port::u32;
using port::u64;
using port::u8;

namespace {

// Byte at `offset` of every test file: changes with each byte and each sector.
u8 Pattern(u64 offset) {
    // The odd factor 7 gives 256 distinct values within a 256-byte block, and the shifted terms
    // move the sequence from block to block. With the first term alone, offsets 0 and 2,048 would
    // both give 0, so a read of the wrong 2,048-byte sector would pass; with the second term,
    // offset 2,048 gives 8 * 3 = 24.
    return u8(offset * 7 + (offset >> 8) * 3 + (offset >> 16));
}

// Gives each test an empty folder of its own and two ways to fill it: Put for images whose bytes
// are checked by position, PutText for sheets and other exact contents. Both return the full path
// as a string, ready for DiscImage::Open.
class DiscImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run at the same time in separate processes
        // out of each other's folders.
        dir = fs::path(::testing::TempDir()) /
              ("disc_image_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        // Process ids are reused, so a run that ended before TearDown may have left a folder of
        // the same name; a stale file in it could make a "missing" image exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of `size` pattern bytes.
    std::string Put(const std::string& name, u64 size) {
        std::string bytes(size, '\0');
        for (u64 i = 0; i < size; ++i) bytes[i] = char(Pattern(i));
        return PutText(name, bytes);
    }
    // Replaces a file of the same name completely, so the tests can write game.cue again and again
    // and a shorter sheet keeps no tail of a longer one.
    std::string PutText(const std::string& name, const std::string& text) {
        fs::path path = dir / name;
        // Binary mode keeps LF and CR LF exactly as given. The stream is a temporary, destroyed at
        // the end of this statement, so the bytes are written out before the path is returned and
        // opened.
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        return path.string();
    }

    fs::path dir;
};

// The expected values of one DiscImage::Track. Both start and end are frame addresses and end is
// inclusive: 1,000 sectors from 150 end at 1149. The file index counts FILE lines from 0,
// including those without a track, and offset is the byte in that file where the track's start
// lies.
struct TrackRow {
    int number;
    bool audio;
    u32 start, end, sectorSize, dataOffset;
    int file;
    u64 offset;
};

void ExpectTracks(const DiscImage& image, const std::vector<TrackRow>& rows) {
    // The rows are indexed together below, so unequal counts must stop here. ASSERT_EQ returns
    // from this helper only; the calling test goes on to its next check.
    ASSERT_EQ(image.tracks.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const DiscImage::Track& t = image.tracks[i];
        EXPECT_EQ(t.number, rows[i].number);
        EXPECT_EQ(t.audio, rows[i].audio);
        EXPECT_EQ(t.start, rows[i].start);
        EXPECT_EQ(t.end, rows[i].end);
        EXPECT_EQ(t.sectorSize, rows[i].sectorSize);
        EXPECT_EQ(t.dataOffset, rows[i].dataOffset);
        EXPECT_EQ(t.file, rows[i].file);
        EXPECT_EQ(t.offset, rows[i].offset);
    }
}

// Five names, each opening to one track of three sectors at 150 to 152. The sector size and data
// offset therefore tell which form was chosen, and the mixed-case names show that the extension is
// compared without regard to case.
TEST_F(DiscImageTest, ExtensionChoosesTheForm) {
    Put("data.bin", 3 * 2048);
    const std::string sheet = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    struct Row {
        std::string name;
        std::string contents;  // empty: 3 × 2,352 pattern bytes
        u32 sectorSize, dataOffset, end;
    } rows[] = {
        {"GAME.CUE", sheet, 2048, 0, 152},  // a sheet: its track says 2,048
        {"game.Cue", sheet, 2048, 0, 152},
        {"game.ISO", "", 2048, 0, 152},  // 7,056 bytes: three whole 2,048-byte sectors
        {"game", "", 2352, 16, 152},     // no extension: raw
        {"game.img", "", 2352, 16, 152},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empty contents stand for a pattern image of 7,056 bytes; otherwise the text is written
        // as a sheet, which refers to the data.bin made above.
        std::string path = row.contents.empty() ? Put(row.name, 3 * 2352) : PutText(row.name, row.contents);
        DiscImage image;
        ASSERT_TRUE(image.Open(path)) << image.error;
        ASSERT_EQ(image.tracks.size(), 1u);
        EXPECT_EQ(image.tracks[0].sectorSize, row.sectorSize);
        EXPECT_EQ(image.tracks[0].dataOffset, row.dataOffset);
        EXPECT_EQ(image.tracks[0].start, 150u);
        EXPECT_EQ(image.tracks[0].end, row.end);
        EXPECT_EQ(image.leadOut, row.end + 1);
        fs::remove(path);
    }
}

// Lays out sheets on frame addresses. A track starts at 150, plus the whole sectors of the files
// before its own, plus its INDEX 01 in frames, 75 to the second: 00:02:00 is frame 150, so that
// track starts at 300 and the one before it ends at 299. Its byte offset is the INDEX 01 frame
// times its own sector size, which is why frame 1 of a 2,336-byte track is at 2336 even after a
// 2,352-byte track.
TEST_F(DiscImageTest, SheetLayout) {
    struct Row {
        std::string name;
        std::string sheet;
        // Name and size in bytes. Two rows create both "my" and "my disc.bin" with 2 and 3
        // sectors, so the lead-out, 152 or 153, reveals which name was read from the sheet.
        std::vector<std::pair<std::string, u64>> files;
        std::vector<TrackRow> tracks;
        u32 leadOut;
    } rows[] = {
        {"one track of 1,000 sectors",
         "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
         {{"a.bin", 2352000}},
         {{1, false, 150, 1149, 2352, 16, 0, 0}},
         1150},
        // The INDEX 00 lines stand after the INDEX 01 lines too, so that reading one would show.
        {"two tracks in one file, INDEX 00 ignored",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nINDEX 00 00:00:10\nTRACK 02 AUDIO\n"
         "INDEX 00 00:01:74\nINDEX 01 00:02:00\nINDEX 00 00:01:70\n",
         {{"a.bin", 300 * 2352}},
         {{1, false, 150, 299, 2352, 16, 0, 0}, {2, true, 300, 449, 2352, 16, 0, 150 * 2352}},
         450},
        {"files back to back; a FILE without TRACK takes its room; partial sectors dropped",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\nFILE c.bin BINARY\n"
         "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {{"a.bin", 10 * 2352 + 1176}, {"b.bin", 5 * 2352}, {"c.bin", 3 * 2352 + 2351}},
         {{1, false, 150, 159, 2352, 16, 0, 0}, {2, true, 165, 167, 2352, 16, 2, 0}},
         168},
        {"a file is counted in the sectors of its last TRACK line",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:00\n",
         {{"a.bin", 4 * 2048}, {"b.bin", 2 * 2352}},
         {{1, false, 150, 153, 2048, 0, 0, 0}, {2, true, 154, 155, 2352, 16, 1, 0}},
         156},
        {"mode words",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE2/2336\nINDEX 01 00:00:01\n"
         "TRACK 03 MODE2/2048\nINDEX 01 00:00:02\n",
         {{"a.bin", 3 * 2352}},
         // The file is counted in 2,048-byte sectors (the last TRACK line): 3 × 2,352 / 2,048 = 3.
         {{1, false, 150, 150, 2352, 24, 0, 0},
          {2, false, 151, 151, 2336, 8, 0, 2336},
          {3, false, 152, 152, 2048, 0, 0, 4096}},
         153},
        {"lower-case keywords are not read",
         "file \"b.bin\" BINARY\nFILE \"a.bin\" BINARY\ntrack 01 MODE1/2048\nTRACK 01 MODE1/2352\n"
         "index 01 00:00:01\nINDEX 01 00:00:00\n",
         {{"a.bin", 2 * 2352}},
         {{1, false, 150, 151, 2352, 16, 0, 0}},
         152},
        {"an unquoted name ends at its first space",
         "FILE my disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {{"my", 2 * 2352}, {"my disc.bin", 3 * 2352}},
         {{1, false, 150, 151, 2352, 16, 0, 0}},
         152},
        {"the type word in any case",
         "FILE \"a.bin\" binary\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {{"a.bin", 2 * 2352}},
         {{1, false, 150, 151, 2352, 16, 0, 0}},
         152},
        {"a UTF-8 byte-order mark before the first line",
         "\xEF\xBB\xBF"
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {{"a.bin", 2 * 2352}},
         {{1, false, 150, 151, 2352, 16, 0, 0}},
         152},
        {"a quoted name keeps its spaces",
         "FILE \"my disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {{"my", 2 * 2352}, {"my disc.bin", 3 * 2352}},
         {{1, false, 150, 152, 2352, 16, 0, 0}},
         153},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the sizes matter for the layout, so the file is made empty and then stretched with
        // zero bytes instead of being filled with the pattern.
        for (const auto& [name, size] : row.files) fs::resize_file(Put(name, 0), size);
        // Each sheet is read with both line endings and must give the same tracks; a CR left on a
        // line would otherwise become part of its last word.
        for (const char* eol : {"\n", "\r\n"}) {
            SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
            std::string text;
            for (char c : row.sheet) text += c == '\n' ? std::string(eol) : std::string(1, c);
            DiscImage image;
            ASSERT_TRUE(image.Open(PutText("game.cue", text))) << image.error;
            ExpectTracks(image, row.tracks);
            EXPECT_EQ(image.leadOut, row.leadOut);
        }
        // Removed so that a later sheet cannot find a file which its own row did not create.
        for (const auto& [name, size] : row.files) fs::remove(dir / name);
    }
}

TEST_F(DiscImageTest, UserDataAndRawReads) {
    // Track 1: 4 sectors of 2,048 bytes in a.iso; track 2: 2 audio sectors in b.bin;
    // track 3: 2 Mode 2 sectors of 2,336 bytes in c.bin; track 4: 2 raw Mode 2 sectors in d.bin.
    Put("a.iso", 4 * 2048);
    Put("b.bin", 2 * 2352);
    Put("c.bin", 2 * 2336);
    Put("d.bin", 2 * 2352);
    DiscImage image;
    ASSERT_TRUE(image.Open(PutText("game.cue",
                                   "FILE a.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                                   "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                   "FILE c.bin BINARY\nTRACK 03 MODE2/2336\nINDEX 01 00:00:00\n"
                                   "FILE d.bin BINARY\nTRACK 04 MODE2/2352\nINDEX 01 00:00:00\n")))
        << image.error;
    // Fixes the addresses that the reads below rely on: two sectors each for tracks 2 to 4, after
    // four for track 1.
    ExpectTracks(image, {{1, false, 150, 153, 2048, 0, 0, 0},
                         {2, true, 154, 155, 2352, 16, 1, 0},
                         {3, false, 156, 157, 2336, 8, 2, 0},
                         {4, false, 158, 159, 2352, 24, 3, 0}});

    u8 out[2352];
    // Compares bytes with the pattern at fileOffset, counted from the start of the file that holds
    // the track, since each file's pattern begins at 0. It stops at the first wrong byte, so a
    // misplaced sector gives one message and not thousands.
    auto expectFrom = [&](const u8* got, u64 fileOffset, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (got[i] != Pattern(fileOffset + i)) {
                ADD_FAILURE() << "byte " << i << " should come from file offset " << fileOffset + i;
                return;
            }
        }
    };
    struct Row {
        u32 fad;
        u64 fileOffset;  // of the user data; ~0: no user data there
    } rows[] = {
        {149, ~0ull},
        {150, 0},
        {153, 3 * 2048},
        {154, ~0ull} /* audio */,
        {155, ~0ull},
        {157, 2336 + 8},  // 2,336-byte sectors: data after the 8-byte subheader
        {158, 24},
        {159, 2352 + 24},
        {160, ~0ull} /* past the end */,
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("FAD " + std::to_string(row.fad));
        bool ok = image.ReadUserData(row.fad, out);
        // Success and refusal are both checked: audio sectors and addresses outside 150 to 159
        // must return false. The buffer is compared only after a successful read.
        ASSERT_EQ(ok, row.fileOffset != ~0ull);
        if (ok) expectFrom(out, row.fileOffset, 2048);
    }

    // Raw reads: short sectors are placed from byte 16, the rest zero.
    std::memset(out, 0xEE, sizeof out);
    // The second argument is the sector within the track, not a frame address. The 0xEE fill makes
    // any byte that the read leaves untouched fail the zero checks: the data takes bytes 16 to
    // 2063, and 2064 to 2351 must be cleared.
    ASSERT_TRUE(image.ReadRaw(image.tracks[0], 1, out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
    expectFrom(out + 16, 2048, 2048);
    for (int i = 16 + 2048; i < 2352; ++i) ASSERT_EQ(out[i], 0) << i;

    ASSERT_TRUE(image.ReadRaw(image.tracks[2], 1, out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
    // 16 + 2,336 is exactly 2,352, so here the sector reaches the end of the buffer and no tail
    // remains to check.
    expectFrom(out + 16, 2336, 2336);

    ASSERT_TRUE(image.ReadRaw(image.tracks[1], 1, out));
    // A full-size sector is copied whole from byte 0. Raw reads also serve audio tracks, which
    // ReadUserData refuses.
    expectFrom(out, 2352, 2352);
    EXPECT_FALSE(image.ReadRaw(image.tracks[1], 2, out));  // past the track's end
    // Added to the track's start in 32 bits, this wraps to 154 - 1 = 153, which is below the end
    // at 155. A range check made on that sum would let it through.
    EXPECT_FALSE(image.ReadRaw(image.tracks[1], 0xFFFFFFFFu, out));
    // Sector 0 lies inside the range 150 to 200, so the refusal has to come from the track having
    // been given no file.
    DiscImage::Track noFile;
    noFile.start = 150;
    noFile.end = 200;
    EXPECT_FALSE(image.ReadRaw(noFile, 0, out));
}

// Each row must fail to open with an error that contains its reason. The rows cover the image
// itself, the sheet as a file, the files a sheet names, and the sheet's lines.
TEST_F(DiscImageTest, RefusedWithAReason) {
    Put("a.bin", 4 * 2352);
    Put("empty.iso", 0);
    // One byte less than a raw sector.
    Put("short", 2351);
    Put("big.cue", (1 << 20) + 1);
    // Names that are not regular files: opening a FIFO for reading would wait
    // for a writer for ever, a device has no end, a folder fails at its first read.
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.bin");
    struct Row {
        std::string name;
        std::string path;  // opened; a sheet when `sheet` is set
        std::string sheet;
        std::string reason;  // part of the error
    } rows[] = {
        {"missing image", "missing.bin", "", "Cannot open"},
        {"missing sheet", "missing.cue", "", "Cannot open"},
        {"empty ISO", "empty.iso", "", "no whole 2,048-byte sector"},
        {"partial raw sector only", "short", "", "no whole 2,352-byte sector"},
        {"missing file", "game.cue", "FILE \"nothere.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "nothere.bin"},
        {"WAVE file", "game.cue", "FILE \"a.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "WAVE"},
        {"MP3 file", "game.cue", "FILE a.bin MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "only BINARY"},
        {"MOTOROLA file", "game.cue", "FILE a.bin MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "MOTOROLA"},
        {"image named as a sheet", "big.cue", "", "too large to be a CUE sheet"},
        {"FIFO as the image", "pipe.bin", "", "pipe.bin': not a regular file"},
        {"FIFO as the sheet", "pipe.cue", "", "pipe.cue': not a regular file"},
        {"folder as the image", "folder.bin", "", "folder.bin': not a regular file"},
        {"device as the image", "/dev/zero", "", "/dev/zero': not a regular file"},
        {"FIFO named by the sheet", "game.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "pipe.bin': not a regular file"},
        {"folder named by the sheet", "game.cue", "FILE folder.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "folder.bin': not a regular file"},
        {"TRACK before FILE", "game.cue", "TRACK 01 MODE1/2352\nFILE a.bin BINARY\nINDEX 01 00:00:00\n",
         "TRACK line before any FILE"},
        {"no TRACK", "game.cue", "FILE a.bin BINARY\n", "no TRACK"},
        {"only lower-case tracks", "game.cue", "FILE a.bin BINARY\ntrack 01 MODE1/2352\nindex 01 00:00:00\n",
         "no TRACK"},
        {"unreadable INDEX", "game.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:xx:00\n", "INDEX"},
        {"INDEX past its file", "game.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:05\n",
         "past the end"},
        {"huge INDEX", "game.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 999999999:59:74\n",
         "past the end"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Joining an absolute path replaces the folder, so "/dev/zero" stays as it is while the
        // other names fall inside the test folder.
        std::string path = (dir / row.path).string();
        // Rows without a sheet use the entries made above or a name that must not exist. Writing
        // text to pipe.cue here would block, so its row leaves the sheet empty.
        if (!row.sheet.empty()) PutText(row.path, row.sheet);
        DiscImage image;
        EXPECT_FALSE(image.Open(path));
        // The huge INDEX comes to 4,499,999,999,999 frames, far beyond 32 bits, and must still be
        // reported as past the end; the small one asks for frame 5 of a file with 4 sectors.
        EXPECT_NE(image.error.find(row.reason), std::string::npos) << image.error;
        u8 out[2352];
        // 150 is where a first track would start, so a failed Open must leave nothing readable
        // there.
        EXPECT_FALSE(image.ReadUserData(150, out));
    }
}

// Parses text alone: neither named file exists, and the parser still succeeds. The REM line is
// passed over, the track number needs no leading zero, and a FILE line may end without a type
// word.
TEST_F(DiscImageTest, SheetParsingAlone) {
    port::CueSheet sheet;
    std::string error;
    ASSERT_TRUE(
        port::ParseCueSheet("REM x\r\nFILE \"a b.bin\" BINARY\r\n  TRACK 7 AUDIO\r\n  PREGAP 00:02:00\r\n"
                            "  INDEX 01 01:02:03\r\nFILE c.bin\n",
                            sheet, error))
        << error;
    ASSERT_EQ(sheet.files.size(), 2u);
    EXPECT_EQ(sheet.files[0].name, "a b.bin");
    EXPECT_EQ(sheet.files[0].type, "BINARY");
    EXPECT_EQ(sheet.files[1].name, "c.bin");
    EXPECT_EQ(sheet.files[1].type, "");
    EXPECT_EQ(sheet.files[1].sectorSize, 2352u);  // counted with the sector size in force
    ASSERT_EQ(sheet.tracks.size(), 1u);
    EXPECT_EQ(sheet.tracks[0].number, 7);
    EXPECT_TRUE(sheet.tracks[0].audio);
    EXPECT_EQ(sheet.tracks[0].file, 0);
    // 4,653 frames, counted from the start of the file: neither the PREGAP's 150 frames nor the
    // 150 that the image adds to its addresses is included.
    EXPECT_EQ(sheet.tracks[0].index01, u64((1 * 60 + 2) * 75 + 3));
}

}  // namespace
