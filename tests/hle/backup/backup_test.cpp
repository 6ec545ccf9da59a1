// The backup memory image: the block format, damaged images, the file it is
// kept in, and a long random run against a plain model of the saves.
#include "hle/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "common/temp_dir.h"
#include "machine/endian.h"

namespace morvane::bup {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Sixteen bytes long, so four copies fill the 64-byte block 0 exactly; the tests build and compare
// headers with it.
const std::string kSig = "BackUpRam Format";

// The bytes are a function of seed and index, wrapping at 256: seed 1 gives 1, 8, 15 and so on. A
// test can therefore rebuild the expected data by calling this again with the same size and seed,
// and a different seed gives data that cannot be mistaken for the old save's.
BackupFile Save(const std::string& name, size_t size, u8 seed = 1) {
    BackupFile f{name, "note", 3, 12345, std::vector<u8>(size)};
    for (size_t i = 0; i < size; ++i) f.data[i] = u8(seed + i * 7);
    return f;
}

// As a string the image compares directly with what ReadFile returns.
std::string Image(const BackupMemory& b) {
    return std::string(b.image.begin(), b.image.end());
}

// A fresh image in memory only.
BackupMemory Fresh() {
    BackupMemory b;
    // With an empty path there is no file behind the image, so tests that use this need no
    // TempDir. The 32768 bytes make 512 blocks of 64.
    b.Open("", 32768);
    return b;
}

TEST(BackupImage, OpenAbsentFileFormatsAndWritesIt) {
    TempDir dir;
    BackupMemory b;
    b.Open((dir / "bup.bin").string(), 32768);
    std::string file = ReadFile(dir / "bup.bin");
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file.substr(0, 64), kSig + kSig + kSig + kSig);
    // Past block 0 a formatted image is zero to its end, block 1 included.
    EXPECT_EQ(file.find_first_not_of('\0', 64), std::string::npos);
    EXPECT_EQ(file, Image(b));
}

TEST(BackupImage, EmptyFileIsFormatted) {
    TempDir dir;
    WriteFile(dir / "bup.bin", "");
    BackupMemory b;
    b.Open((dir / "bup.bin").string(), 32768);
    EXPECT_EQ(ReadFile(dir / "bup.bin").size(), 32768u);
    // An empty file counts as absent, not as a foreign file: the path is kept, so later changes
    // still reach it.
    EXPECT_EQ(b.path, (dir / "bup.bin").string());
}

TEST(BackupImage, HeaderWithDamagedCopiesIsAcceptedUnchanged) {
    TempDir dir;
    // Only the first of the four signature copies is intact, and at 164 bytes the file is far
    // shorter than the image. Both must be tolerated, or a player's slightly damaged saves would
    // be formatted away.
    std::string bytes = kSig + std::string(48, 'x') + std::string(100, '\x07');
    WriteFile(dir / "bup.bin", bytes);
    BackupMemory b;
    b.Open((dir / "bup.bin").string(), 32768);
    EXPECT_TRUE(b.IsHeaderValid());
    EXPECT_EQ(Image(b).substr(0, bytes.size()), bytes);
    EXPECT_EQ(ReadFile(dir / "bup.bin"), bytes);  // not rewritten until a change
}

// A mistyped path must not destroy the file it names.
TEST(BackupImage, UnrecognisedFileIsLeftByteForByte) {
    TempDir dir;
    std::string bytes = "a player's document, not a backup image";
    WriteFile(dir / "doc.txt", bytes);
    BackupMemory b;
    testing::internal::CaptureStderr();
    b.Open((dir / "doc.txt").string(), 32768);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((dir / "doc.txt").string()), std::string::npos) << err;
    // Clearing the path is what protects the file: the Import and Delete below still work on the
    // image but have nowhere to write.
    EXPECT_TRUE(b.path.empty());
    EXPECT_TRUE(b.IsHeaderValid());
    EXPECT_EQ(b.Import(Save("GAME", 40), false), BackupMemory::kWritten);
    EXPECT_TRUE(b.Delete("GAME"));
    EXPECT_EQ(ReadFile(dir / "doc.txt"), bytes);
}

TEST(BackupImage, EmptyPathChangesTheImageAndWritesNothing) {
    TempDir dir;
    // Run from inside the empty folder, a stray write to a relative name would land there and be
    // caught by the last check.
    fs::current_path(dir.path());
    BackupMemory b = Fresh();
    EXPECT_EQ(b.Import(Save("A", 10), false), BackupMemory::kWritten);
    EXPECT_TRUE(b.Delete("A"));
    b.Format();
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// As root a read-only folder is still writable: a path below a plain file is not.
TEST(BackupImage, UnwritableFolderKeepsTheImageInMemoryAndSaysSoOnce) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    BackupMemory b;
    testing::internal::CaptureStderr();
    // "plain" is a file, so no path below it can be created, whoever runs the test. The image must
    // still open and take saves, since a player should be able to go on without a working file.
    b.Open((dir / "plain" / "bup.bin").string(), 32768);
    EXPECT_FALSE(b.Save());
    EXPECT_EQ(b.Import(Save("A", 10), false), BackupMemory::kWritten);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("morvane: cannot write the backup memory to " + (dir / "plain" / "bup.bin").string()),
              std::string::npos)
        << err;
    // The first and last match are the same place, so the message appeared once although several
    // writes failed while stderr was captured.
    EXPECT_EQ(err.find("cannot write"), err.rfind("cannot write")) << "printed once: " << err;
    EXPECT_TRUE(b.Export("A").has_value());

    // Once the path works again, the next save writes everything kept so far.
    b.path = (dir / "ok.bin").string();
    EXPECT_TRUE(b.Save());
    EXPECT_EQ(ReadFile(dir / "ok.bin"), Image(b));
}

TEST(BackupImage, LinkAtThePathIsReplacedNotFollowed) {
    TempDir dir;
    WriteFile(dir / "victim", "keep me");
    fs::create_symlink(dir / "victim", dir / "bup.bin");
    BackupMemory b;
    testing::internal::CaptureStderr();
    b.Open((dir / "bup.bin").string(), 32768);  // the link's target is not an image: left alone
    testing::internal::GetCapturedStderr();
    // Open refused the link's target and cleared the path, so it is set again by hand to make Save
    // meet the link itself.
    b.path = (dir / "bup.bin").string();
    EXPECT_TRUE(b.Save());
    // symlink_status looks at the link and not at its target; plain status would follow it and
    // could not tell the two apart.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "bup.bin")));
    EXPECT_EQ(ReadFile(dir / "victim"), "keep me");
    EXPECT_EQ(ReadFile(dir / "bup.bin"), Image(b));
}

// Each block carries 60 stream bytes after its 4-byte head. A save of n blocks spends 30 of them
// on its fields, 2 on each of the n - 1 listed blocks and 2 on the list's terminator, which leaves
// 58n - 30 for data: 28 for one block, 86 for two, 144 for three. The rows sit on both sides of
// these edges.
TEST(BackupImage, BlocksPerSave) {
    const struct {
        size_t size;
        u32 blocks;
    } rows[] = {{0, 1}, {28, 1}, {29, 2}, {86, 2}, {87, 3}, {145, 4}, {29550, 510}};
    for (const auto& r : rows) {
        BackupMemory b = Fresh();
        ASSERT_EQ(b.Import(Save("S", r.size), false), BackupMemory::kWritten) << r.size;
        auto list = b.List();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].blockCount, r.blocks) << r.size;
        // Blocks 0 and 1 count as used even in an empty image, which leaves 510 for saves.
        EXPECT_EQ(b.GetUsedBlocks(), 2 + r.blocks);
        EXPECT_EQ(b.Export("S")->data, Save("S", r.size).data);
    }
    // All 510 free blocks hold 58 * 510 - 30 = 29550 bytes, so one byte more must be refused even
    // by an empty image.
    BackupMemory b = Fresh();
    EXPECT_EQ(b.Import(Save("S", 29551), false), BackupMemory::kNoRoom);
    EXPECT_EQ(b.MaxDataSize(), 29550u);
}

TEST(BackupImage, OneBlockSaveLayout) {
    BackupMemory b = Fresh();
    ASSERT_EQ(b.Import({"NAME", "COMMENT", 7, 0x01020304, {0xAA, 0xBB}}, false), BackupMemory::kWritten);
    const u8* blk = &b.image[2 * 64];  // an empty image puts the first block at 2
    // In order: the start flag and three zero bytes, the name in 11 bytes, the language (7), the
    // comment in 10, the date and the data size as big-endian 32-bit values, the empty block
    // list's 16-bit zero, then the data. That is 38 bytes.
    const u8 expect[] = {0x80, 0,   0,   0,   'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 7, 'C', 'O',  'M',
                         'M',  'E', 'N', 'T', 0,   0,   0,   1,   2, 3, 4, 0, 0, 0, 2, 0, 0,   0xAA, 0xBB};
    EXPECT_EQ(std::vector<u8>(blk, blk + sizeof expect), std::vector<u8>(expect, expect + sizeof expect));
    EXPECT_EQ(std::count(blk + sizeof expect, blk + 64, 0), long(64 - sizeof expect));
}

// The name field holds 11 bytes and the comment field 10, so longer text is cut on import. Names
// that differ only in case are different saves.
TEST(BackupImage, NamesAndCommentsAreCutAndCompareExactly) {
    BackupMemory b = Fresh();
    ASSERT_EQ(b.Import({"ABCDEFGHIJKLMN", "0123456789XYZ", 0, 0, {1}}, false), BackupMemory::kWritten);
    ASSERT_EQ(b.Import({"abc", "", 0, 0, {2}}, false), BackupMemory::kWritten);
    ASSERT_EQ(b.Import({"ABC", "", 0, 0, {3}}, false), BackupMemory::kWritten);
    auto list = b.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "ABCDEFGHIJK");
    EXPECT_EQ(list[0].comment, "0123456789");
    EXPECT_EQ(b.Export("abc")->data, std::vector<u8>{2});
    EXPECT_EQ(b.Export("ABC")->data, std::vector<u8>{3});
}

TEST(BackupImage, ExistingNameOverwriteRules) {
    TempDir dir;
    BackupMemory b;
    b.Open((dir / "b.bin").string(), 32768);
    ASSERT_EQ(b.Import(Save("X", 100, 1), false), BackupMemory::kWritten);
    std::string before = ReadFile(dir / "b.bin");
    EXPECT_EQ(b.Import(Save("X", 50, 9), false), BackupMemory::kExists);
    EXPECT_EQ(ReadFile(dir / "b.bin"), before);
    EXPECT_EQ(Image(b), before);
    // 100 bytes took three blocks and 50 take two, so a correct replace ends at 2 + 2 = 4 used
    // blocks.
    EXPECT_EQ(b.Import(Save("X", 50, 9), true), BackupMemory::kReplaced);
    EXPECT_EQ(b.Export("X")->data, Save("X", 50, 9).data);
    EXPECT_EQ(b.List()[0].blockCount, 2u);
    EXPECT_EQ(b.List()[0].name, "X");
    EXPECT_EQ(b.GetUsedBlocks(), 4u);  // the old blocks were reused, not leaked
    EXPECT_EQ(ReadFile(dir / "b.bin"), Image(b));
}

TEST(BackupImage, NoRoomChangesNothing) {
    BackupMemory b = Fresh();
    ASSERT_EQ(b.Import(Save("BIG", 20000), false), BackupMemory::kWritten);
    ASSERT_EQ(b.Import(Save("OLD", 100), false), BackupMemory::kWritten);
    std::string before = Image(b);
    // BIG takes 346 blocks and OLD 3, leaving 161 free. The new OLD needs 208, too many even with
    // its own 3 given back. The refusal has to come before the old save is touched, or the player
    // would lose it and gain nothing.
    EXPECT_EQ(b.Import(Save("OLD", 12000), true), BackupMemory::kNoRoom);
    EXPECT_EQ(Image(b), before);
    EXPECT_EQ(b.Export("OLD")->data, Save("OLD", 100).data);
}

TEST(BackupImage, DeleteOfAnAbsentNameWritesNothing) {
    TempDir dir;
    BackupMemory b;
    b.Open((dir / "b.bin").string(), 32768);
    // With the file gone, any write by Delete would bring it back and show.
    fs::remove(dir / "b.bin");
    EXPECT_FALSE(b.Delete("NONE"));
    EXPECT_FALSE(fs::exists(dir / "b.bin"));
}

// Damaged images: saves whose lists cannot be followed are invisible; a
// delete never zeroes blocks another save still lists, nor blocks 0 and 1.
class DamagedImage : public ::testing::Test {
  protected:
    void SetUp() override { b = Fresh(); }
    // Puts a save start at block `first` whose list is `list` (terminator added).
    void Start(u32 first, const std::string& name, const std::vector<u16>& list) {
        // Only the flag, name and list are written; the size field stays zero unless the test sets
        // it. The name must fit its 11 bytes, as nothing here cuts it.
        u8* blk = &b.image[first * 64];
        blk[0] = 0x80;
        std::memcpy(blk + 4, name.data(), name.size());
        // `s` is a position in the save's stream, not in the image: the list begins at 30, after
        // the fixed fields. Position 30 is byte 34 of the first block, and position 60 is byte 4
        // of the first listed block, so a long list runs on into the blocks it names.
        u32 s = 30;
        std::vector<u32> blocks{first};
        for (u16 v : list) blocks.push_back(v);
        auto put = [&](u8 byte) {
            // A byte whose block is not listed or lies past the image is dropped, but `s` still
            // advances, so a deliberately bad list cannot write out of bounds here.
            if (s / 60 < blocks.size() && blocks[s / 60] < 512) b.image[blocks[s / 60] * 64 + 4 + s % 60] = byte;
            ++s;
        };
        for (u16 v : list) {
            put(u8(v >> 8));
            put(u8(v));
        }
        put(0);
        put(0);
    }
    BackupMemory b;
};

TEST_F(DamagedImage, UnfollowableListsAreDropped) {
    Start(10, "OUT", {3, 600});  // a block number past the image
    // A list that loops: block 30 names 31, and 31 names itself for ever.
    b.image[30 * 64] = 0x80;
    std::memcpy(&b.image[30 * 64 + 4], "LOOP", 4);
    // List entries are big-endian 16-bit numbers, so setting the low byte alone makes each one 31.
    // With no zero entry in either block, a reader finds no terminator and must stop by its own
    // limit.
    for (u32 s = 30; s < 60; s += 2) b.image[30 * 64 + 4 + s + 1] = 31;
    for (u32 s = 0; s < 60; s += 2) b.image[31 * 64 + 4 + s + 1] = 31;
    ASSERT_EQ(b.Import(Save("GOOD", 10), false), BackupMemory::kWritten);
    auto list = b.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "GOOD");
    EXPECT_FALSE(b.Export("OUT").has_value());
    EXPECT_FALSE(b.Export("LOOP").has_value());
    EXPECT_FALSE(b.Delete("LOOP"));
    EXPECT_EQ(b.image[31 * 64 + 5], 31);  // a dropped save is left as it is
    // Blocks 0 and 1 plus GOOD's one: blocks of dropped saves count as free.
    EXPECT_EQ(b.GetUsedBlocks(), 3u);
}

// A size field larger than the save's blocks: the data stops where its blocks end.
TEST_F(DamagedImage, DataRunningPastItsBlocksIsCut) {
    Start(6, "BIG", {7});
    // The size field is at stream position 26, after name, language, comment and date.
    StoreBe32(&b.image[6 * 64 + 4 + 26], 0xFFFFFFFF);
    b.image[7 * 64 + 63] = 0x42;
    auto save = b.Export("BIG");
    ASSERT_TRUE(save);
    // Two blocks give 120 stream bytes, less 30 for the fields, 2 for the one list entry and 2 for
    // the terminator: 86. The last byte of block 7 is the last byte of data.
    EXPECT_EQ(save->data.size(), 120u - 34u);
    EXPECT_EQ(save->data.back(), 0x42);
}

TEST_F(DamagedImage, DeleteSparesBlocksAnotherSaveLists) {
    // A lists 40, 41; B lists 41, 42: block 41 is shared.
    Start(3, "A", {40, 41});
    Start(4, "B", {41, 42});
    // Block 41's stream bytes now belong to whichever wrote last; both lists end in block 3/4.
    std::vector<u8> b41(&b.image[41 * 64], &b.image[41 * 64 + 64]);
    // The mark goes into both the image and the expected copy; in a block of zeros, a wrong
    // clearing would go unseen.
    b.image[41 * 64 + 10] = 0x5A;
    b41[10] = 0x5A;
    b.image[42 * 64 + 10] = 0x77;
    ASSERT_EQ(b.List().size(), 2u);
    ASSERT_TRUE(b.Delete("B"));
    EXPECT_EQ(std::vector<u8>(&b.image[41 * 64], &b.image[41 * 64 + 64]), b41);  // still A's
    EXPECT_EQ(b.image[42 * 64 + 10], 0);                                         // B's alone: zeroed
    // Clearing the first byte removes the 0x80 flag, so block 4 no longer starts a save.
    EXPECT_EQ(b.image[4 * 64], 0);
    auto list = b.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "A");
}

TEST_F(DamagedImage, DeleteNeverTouchesTheHeaderBlocks) {
    Start(5, "H", {0, 1});
    std::string header = Image(b).substr(0, 128);
    ASSERT_TRUE(b.Delete("H"));
    EXPECT_EQ(Image(b).substr(0, 128), header);
    EXPECT_TRUE(b.IsHeaderValid());
}

TEST_F(DamagedImage, ReplaceSparesAnOverlappingSave) {
    Start(3, "A", {40});
    Start(4, "B", {40});
    b.image[40 * 64 + 50] = 0x33;
    // The new B needs four blocks. Block 40 must not be among them although the old B listed it,
    // because A still does.
    ASSERT_EQ(b.Import(Save("B", 200), true), BackupMemory::kReplaced);
    EXPECT_EQ(b.image[40 * 64 + 50], 0x33);
    EXPECT_EQ(b.Export("B")->data, Save("B", 200).data);
    EXPECT_TRUE(b.Export("A").has_value());
}

// Random writes, replaces and deletes against a map of name to data; the file
// always equals the image.
TEST(BackupModel, RandomRunMatchesTheModel) {
    TempDir dir;
    const std::string path = (dir / "b.bin").string();
    BackupMemory b;
    b.Open(path, 32768);
    std::map<std::string, BackupFile> model;
    // The fixed seed makes a failing step repeat on the next run.
    std::mt19937 rng(20261217);
    const std::vector<std::string> names = {"A", "B", "SAVE01", "SAVE02", "LONGNAME_XY", "Z", "q", "MID"};
    auto blocksUsed = [&] {
        // Starts at 2 for the header blocks, matching what GetUsedBlocks counts.
        u32 n = 2;
        for (const auto& [_, f] : model) n += u32(BackupMemory::BlocksFor(f.data.size()));
        return n;
    };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const std::string& name = names[rng() % names.size()];
        const u32 op = rng() % 10;
        if (op < 3) {
            ASSERT_EQ(b.Delete(name), model.erase(name) == 1);
        } else {
            // Most saves stay within 8 blocks, but one operation in ten may ask for up to 156, so
            // the image can fill up and the no-room path gets its turn.
            std::uniform_int_distribution<u32> size(0, op == 9 ? 9000 : 400);
            BackupFile f = Save(name, size(rng), u8(rng()));
            f.date = rng();
            f.language = u8(rng());
            const bool overwrite = rng() & 1;
            const bool exists = model.count(name) != 0;
            u32 needed = u32(BackupMemory::BlocksFor(f.data.size()));
            u32 freed = exists ? u32(BackupMemory::BlocksFor(model[name].data.size())) : 0;
            // The order matters: an existing name without overwrite is refused before room is
            // considered, and a replace counts the old save's blocks as free. With 500 used, 10 of
            // them by the old save, a new one of 22 just fits: 500 - 10 + 22 = 512.
            int expect = exists && !overwrite                  ? BackupMemory::kExists
                         : blocksUsed() - freed + needed > 512 ? BackupMemory::kNoRoom
                         : exists                              ? BackupMemory::kReplaced
                                                               : BackupMemory::kWritten;
            ASSERT_EQ(b.Import(f, overwrite), expect);
            // A refused import leaves the model alone, so the checks below also prove that the
            // image kept its old contents.
            if (expect == BackupMemory::kWritten || expect == BackupMemory::kReplaced) model[name] = f;
        }
        auto list = b.List();
        ASSERT_EQ(list.size(), model.size());
        for (const auto& e : list) {
            ASSERT_TRUE(model.count(e.name)) << e.name;
            const BackupFile& m = model[e.name];
            EXPECT_EQ(e.size, m.data.size());
            EXPECT_EQ(e.date, m.date);
            EXPECT_EQ(e.blockCount, BackupMemory::BlocksFor(m.data.size()));
            auto got = b.Export(e.name);
            ASSERT_TRUE(got);
            ASSERT_EQ(got->data, m.data);
            EXPECT_EQ(got->language, m.language);
            EXPECT_EQ(got->comment, m.comment);
        }
        ASSERT_EQ(b.GetUsedBlocks(), blocksUsed());
        // Reading the file back on each step would be slow, so it is sampled; the check after the
        // loop covers the last steps.
        if (step % 16 == 0) ASSERT_EQ(ReadFile(path), Image(b));
    }
    EXPECT_EQ(ReadFile(path), Image(b));
    // A second object that knows only the file must arrive at the same image, so no save depends
    // on state held by the first.
    BackupMemory again;
    again.Open(path, 32768);
    EXPECT_EQ(Image(again), Image(b));
}

}  // namespace
}  // namespace morvane::bup
