// Static discovery and the block database: which blocks discovery keeps and
// follows, and the file a run leaves behind, byte for byte, across runs.
#include "runtime/block_database.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "runtime/harness.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using machine::Machine;

// A run of 16-bit guest words for consecutive addresses from at. Programs and discovery cases are
// lists of these runs, and RAM between the runs keeps what the fresh machine has there.
struct Words {
    u32 at;  // guest address
    std::vector<u16> words;
};

// Stores each word high byte first, the guest's byte order. Bits 20 to 26 choose the RAM:
// 0x06004000 gives 0x60 and goes to ramHigh, while 0x00204000 gives 2 and goes to ramLow, as would
// any other address. The offset is taken modulo 1 MiB, so a run past the end wraps to the start of
// the same array.
void Put(Machine& m, const Words& w) {
    u32 at = w.at;
    for (u16 word : w.words) {
        u8* ram = (at >> 20 & 0x7F) == 0x60 ? m.ramHigh.data() : m.ramLow.data();
        ram[at & 0xFFFFF] = u8(word >> 8);
        ram[(at + 1) & 0xFFFFF] = u8(word);
        at += 2;
    }
}

// The discovered set as lines of the file.
std::vector<std::string> Discovered(const Runtime& rt) {
    std::vector<std::string> lines;
    // A key is nine characters of text, the eight address digits and a space, followed by the raw
    // code bytes; only those bytes need turning into hex. Nothing is sorted here, so the
    // comparison with a sorted list also relies on the set being walked in ascending order.
    for (const std::string& key : rt.discovered)
        lines.push_back(key.substr(0, 9) + HexBytes(reinterpret_cast<const u8*>(key.data()) + 9, key.size() - 9));
    return lines;
}

// Leading zeros must stay, as 0x0B gives "0B": two digits for each byte keep the text order of
// database lines equal to the byte order. A length of zero gives an empty string.
TEST(HexBytes, UpperCaseDigitsHighNibbleFirst) {
    const u8 bytes[] = {0x00, 0x0B, 0xA5, 0xFF, 0x10};
    EXPECT_EQ(HexBytes(bytes, 5), "000BA5FF10");
    EXPECT_EQ(HexBytes(bytes, 0), "");
}

// One discovery case: memory contents, a start address and the exact set of blocks that must
// result. An empty expected list means that the walk keeps nothing.
struct ExploreCase {
    const char* name;
    std::vector<Words> code;
    u32 start;  // guest address explored
    // Lines in the form of the database file; their order here is free, because the test sorts a
    // copy.
    std::vector<std::string> expected;
    // Guest addresses that a block may not run across. With 0x06004004 listed, the walk from
    // 0x06004000 stops before the rts there and so has no complete block to keep.
    std::vector<u32> syncPoints = {};
};

// Many cases place a valid rts and slot where discovery must not go, such as right after a bra or
// a sleep, so that a wrong step adds a visible line instead of passing unnoticed. Expected lists
// are complete: a surplus block fails a case just as a lacking one does.
const std::vector<ExploreCase>& ExploreCases() {
    // Branch targets are the branch address plus 4 plus twice the signed displacement. 0xA07E at
    // 0x06004000 gives 0x06004004 + 0xFC = 0x06004100. At 0x06002080, 0x89BC leads to 0x06001FFC,
    // just under the lower bound, and the next word 0xAFBD leads to exactly 0x06002000.
    // PC-relative literals count in longwords: 0xD103 at 0x06004000 loads from 0x06004004 + 12 =
    // 0x06004010, the ninth and tenth words of its run.
    static const std::vector<ExploreCase> cases = {
        {"rts and its slot", {{0x06004000, {0x000B, 0x0009}}}, 0x06004000, {"06004000 000B0009"}},
        {"bra forward: the target, not the fall-through",
         {{0x06004000, {0xA07E, 0x0009, 0x000B, 0x0009}}, {0x06004100, {0x000B, 0x0009}}},
         0x06004000,
         {"06004000 A07E0009", "06004100 000B0009"}},
        {"bsr: the target and the fall-through",
         {{0x06004000, {0xB07E, 0x0009, 0x000B, 0x0009}}, {0x06004100, {0x000B, 0x0009}}},
         0x06004000,
         {"06004000 B07E0009", "06004004 000B0009", "06004100 000B0009"}},
        {"bf in mid block; rts ends the walk",
         {{0x06004000, {0x8B02, 0x000B, 0x0009, 0x0009, 0x000B, 0x0009}}},
         0x06004000,
         {"06004000 8B02000B0009", "06004008 000B0009"}},
        {"a loop onto itself ends", {{0x06004000, {0xAFFE, 0x0009}}}, 0x06004000, {"06004000 AFFE0009"}},
        {"braf goes nowhere known",
         {{0x06004000, {0x0123, 0x0009, 0x000B, 0x0009}}},
         0x06004000,
         {"06004000 01230009"}},
        {"rte goes nowhere known", {{0x06004000, {0x002B, 0x0009, 0x000B, 0x0009}}}, 0x06004000, {"06004000 002B0009"}},
        {"bsrf falls through",
         {{0x06004000, {0x0103, 0x0009, 0x000B, 0x0009}}},
         0x06004000,
         {"06004000 01030009", "06004004 000B0009"}},
        {"targets below 0x06002000 are never explored; 0x06002000 is",
         {{0x06002080, {0x89BC, 0xAFBD, 0x0009}}, {0x06002000, {0x000B, 0x0009}}, {0x06001FFC, {0x000B, 0x0009}}},
         0x06002080,
         {"06002000 000B0009", "06002080 89BCAFBD0009"}},
        {"a target past the region's end", {{0x060FFFF8, {0xA100, 0x0009}}}, 0x060FFFF8, {"060FFFF8 A1000009"}},
        {"an odd start", {{0x06004000, {0x000B, 0x0009}}}, 0x06004001, {}},
        {"low work RAM is not explored", {{0x00204000, {0x000B, 0x0009}}}, 0x00204000, {}},
        {"zero-filled memory", {}, 0x06004000, {}},
        {"48 equal words", {{0x06004000, std::vector<u16>(48, 0x0009)}}, 0x06004000, {}},
        {"48 words without a branch are kept and go on",
         {{0x06004000,
           [] {
               // The last of the 48 words differs from the rest, since 48 equal words are not
               // kept. The block covers 96 bytes, so the walk goes on at 0x06004060, where the rts
               // pushed next begins a second block.
               std::vector<u16> w(47, 0x0009);
               w.push_back(0x7001);
               w.push_back(0x000B);
               w.push_back(0x0009);
               return w;
           }()}},
         0x06004000,
         {[] {
              std::string line = "06004000 ";
              for (int i = 0; i < 47; ++i) line += "0009";
              return line + "7001";
          }(),
          "06004060 000B0009"}},
        {"stops before sleep: not kept, target not followed",
         {{0x06004000, {0x7001, 0x8900, 0x001B, 0x0009, 0x000B, 0x0009}}},
         0x06004000,
         {}},
        {"stops before trapa", {{0x06004000, {0x7001, 0x8900, 0xC320, 0x0009, 0x000B, 0x0009}}}, 0x06004000, {}},
        {"stops before an undefined word",
         {{0x06004000, {0x7001, 0x8900, 0xFFFF, 0x0009, 0x000B, 0x0009}}},
         0x06004000,
         {}},
        {"stops at a sync point", {{0x06004000, {0x7001, 0x7002, 0x000B, 0x0009}}}, 0x06004000, {}, {0x06004004}},
        {"one instruction is no block", {{0x06004000, {0x7001, 0x001B}}}, 0x06004000, {}},
        {"jmp through a literal loaded just before",
         {{0x06004000, {0xD103, 0x0009, 0x412B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0009, 0x0600, 0x4100}},
          {0x06004100, {0x000B, 0x0009}}},
         0x06004000,
         {"06004000 D1030009412B0009", "06004100 000B0009"}},
        {"jsr through a literal in a cache-through mirror falls through too",
         {{0x06004000, {0xD103, 0xD202, 0x410B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0009, 0x2600, 0x4100}},
          {0x06004100, {0x000B, 0x0009}}},
         0x06004000,
         {"06004000 D103D202410B0009", "06004008 000B0009", "06004100 000B0009"}},
        {"another instruction names the register in between",
         {{0x06004000, {0xD103, 0x7101, 0x412B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0009, 0x0600, 0x4100}},
          {0x06004100, {0x000B, 0x0009}}},
         0x06004000,
         {"06004000 D1037101412B0009"}},
        {"a literal in low work RAM",
         {{0x06004000, {0xD103, 0x0009, 0x412B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0009, 0x0020, 0x4100}}},
         0x06004000,
         {"06004000 D1030009412B0009"}},
        {"an odd literal",
         {{0x06004000, {0xD103, 0x0009, 0x412B, 0x0009, 0x000B, 0x0009, 0x0009, 0x0009, 0x0600, 0x4101}}},
         0x06004000,
         {"06004000 D1030009412B0009"}},
    };
    return cases;
}

TEST(Explore, KeepsWellFormedBlocksAndFollowsTheirTargets) {
    for (const ExploreCase& c : ExploreCases()) {
        SCOPED_TRACE(c.name);
        // A new harness for each case: the discovered set is compared whole, and the case with
        // zero-filled memory must not see code from the case before it.
        Harness h(Options{1, "unused", false, c.syncPoints});
        g_rt->blockDatabasePath.clear();  // nothing to write at the end
        for (const Words& w : c.code) Put(*h.machine, w);
        u32 offset = 0;
        Region* region = RegionOf(*g_rt, c.start, offset);
        // Low work RAM and odd addresses must have a region too, so it is Explore that turns them
        // down. A null region ends the whole test here, before it is dereferenced.
        ASSERT_NE(region, nullptr);
        Explore(*g_rt, *region, offset);
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Discovered(*g_rt), expected);
    }
}

// A program that runs blocks in high and low work RAM and leaves one reachable
// routine unrun:
//   06004000 mov #1,r0; cmp/eq #1,r0; bt 0600400C; bsr 06004100; nop
//   0600400A sleep
//   0600400C mov.l @(2,pc),r1; jmp @r1; nop          (r1 = 00204000)
//   06004100 rts; nop                                  (never runs)
//   00204000 add #1,r3; bra 00204006; nop
//   00204006 sleep
const std::vector<Words> kProgram = {
    {0x06004000,
     {0xE001, 0x8801, 0x8902, 0xB07B, 0x0009, 0x001B, 0xD102, 0x412B, 0x0009, 0x0009, 0x0009, 0x0009, 0x0020, 0x4000}},
    {0x06004100, {0x000B, 0x0009}},
    {0x00204000, {0x7301, 0xA000, 0x0009, 0x001B}},
};

const char kHeader[] = "# morvane block database: address, code bytes\n";

// A temporary directory that lasts as long as the object and is removed with everything in it.
// Tests declare it before running a program, so the database file outlives each run.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/morvane-blockdb-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

// Binary mode keeps line ends as they are, which the byte for byte comparisons need. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next run opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the program with a block database at `path` in `mode`, then Finish;
// returns what the runtime printed.
std::string RecordRun(const fs::path& path, const std::vector<Words>& program, i32 mode = 1) {
    Harness h(Options{mode, path.string(), false, {}});
    for (const Words& w : program) Put(*h.machine, w);
    machine::SH2& c = h.cpu();
    c.pc = 0x06004000;
    // Interrupt mask 15, so no maskable interrupt can divert the program.
    c.sr = 0xF0;
    c.r[15] = 0x0600F000;
    u64 now = 0;
    // Deadlines rise by 100, and one that the last call already ran past is skipped: with now at
    // 230, deadline 200 is passed over and 300 is used. The upper bound ends the loop for a
    // program that never sleeps.
    for (u64 d = 100; !c.sleeping && d < 1'000'000; d += 100)
        if (now < d) now = c.Advance(d, now);
    EXPECT_TRUE(c.sleeping);
    EXPECT_EQ(c.r[3], 1u) << "the low work RAM block ran";
    // Capture starts after the run and ends before the harness is destroyed, so the returned text
    // is what Finish printed and nothing else.
    testing::internal::CaptureStderr();
    Finish();
    return testing::internal::GetCapturedStderr();
}

// The bsr at 0x06004006 is passed over by the taken bt, so 0x06004100 is known from discovery
// alone; the other three blocks ran. The sleep instructions at 0x0600400A and 0x00204006 yield no
// record.
const std::string kRecorded = std::string(kHeader) +
                              "00204000 7301A0000009\n"
                              "06004000 E00188018902B07B0009\n"
                              "0600400C D102412B0009\n"
                              "06004100 000B0009\n";

TEST(BlockDatabase, RanAndDiscoveredBlocksSortedOneLineEach) {
    for (i32 mode : {1, 3}) {
        SCOPED_TRACE(mode);
        // Made anew for each mode; with a shared folder the second mode would find the first one's
        // file and report 0 new.
        Folder folder;
        const fs::path path = folder.path / "blocks.txt";
        const std::string said = RecordRun(path, kProgram, mode);
        EXPECT_EQ(ReadFile(path), kRecorded);
        EXPECT_EQ(said,
                  "morvane: static discovery added 1 blocks that did not run\n"
                  "morvane: block database " +
                      path.string() + ": 4 blocks (4 new)\n");
    }
}

// Discovery finds 0x06004100 again and it still does not run, but a block already in the file does
// not count as added, and a count of zero prints no discovery line.
TEST(BlockDatabase, ASecondRunWithNothingNewRewritesTheSameFile) {
    Folder folder;
    const fs::path path = folder.path / "blocks.txt";
    RecordRun(path, kProgram);
    const std::string said = RecordRun(path, kProgram);
    EXPECT_EQ(ReadFile(path), kRecorded);
    EXPECT_EQ(said, "morvane: block database " + path.string() + ": 4 blocks (0 new)\n");
}

TEST(BlockDatabase, ChangedCodeAddsASecondRecordForTheAddress) {
    Folder folder;
    const fs::path path = folder.path / "blocks.txt";
    RecordRun(path, kProgram);
    std::vector<Words> changed = kProgram;
    // Index 1 is the routine at 0x06004100. Only its delay slot changes, so it is still a
    // well-formed block, but the code bytes are part of a record's identity. The old record stays,
    // and 000B0009 sorts before 000B7001.
    changed[1].words = {0x000B, 0x7001};  // rts; add #1,r0
    const std::string said = RecordRun(path, changed);
    EXPECT_EQ(ReadFile(path), std::string(kHeader) +
                                  "00204000 7301A0000009\n"
                                  "06004000 E00188018902B07B0009\n"
                                  "0600400C D102412B0009\n"
                                  "06004100 000B0009\n"
                                  "06004100 000B7001\n");
    EXPECT_EQ(said,
              "morvane: static discovery added 1 blocks that did not run\n"
              "morvane: block database " +
                  path.string() + ": 5 blocks (1 new)\n");
}

TEST(BlockDatabase, ForeignLinesStayWholeAndSortedCommentsAndEmptyLinesGo) {
    Folder folder;
    const fs::path path = folder.path / "blocks.txt";
    // 709 characters in one line, which must come back undivided.
    const std::string longLine = "06008000 " + std::string(700, 'A');
    WriteFile(path,
              "# an old header\n"
              "zz foreign text\r\n"
              "\n"
              "\r\n" +
                  longLine +
                  "\n"
                  "06004100 000B0009\n"
                  "06004100 000B0009\n"
                  "00000001 hand-written");  // no line end at the end of the file
    const std::string said = RecordRun(path, kProgram);
    EXPECT_EQ(ReadFile(path), std::string(kHeader) +
                                  "00000001 hand-written\n"
                                  "00204000 7301A0000009\n"
                                  "06004000 E00188018902B07B0009\n"
                                  "0600400C D102412B0009\n"
                                  "06004100 000B0009\n" +
                                  longLine +
                                  "\n"
                                  "zz foreign text\n");
    // Foreign lines count as blocks: two short ones, the long one and four program blocks make 7.
    // The doubled 06004100 line collapses into one, leaving three blocks that the file did not
    // have.
    EXPECT_EQ(said, "morvane: block database " + path.string() + ": 7 blocks (3 new)\n")
        << "the discovered block was in the file already";
}

TEST(BlockDatabase, WithoutAPathNothingIsDiscovered) {
    Harness h(Options{1, "", false, {}});
    for (const Words& w : kProgram) Put(*h.machine, w);
    machine::SH2& c = h.cpu();
    c.pc = 0x06004000;
    c.sr = 0xF0;
    u64 now = 0;
    for (u64 d = 100; !c.sleeping && d < 1'000'000; d += 100)
        if (now < d) now = c.Advance(d, now);
    // Fatal, because an empty discovered set would mean nothing if the program had not run to its
    // end.
    ASSERT_TRUE(c.sleeping);
    EXPECT_TRUE(g_rt->discovered.empty());
    testing::internal::CaptureStderr();
    Finish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BlockDatabase, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
    Folder folder;
    const fs::path path = folder.path / "blocks.txt";
    const std::string old = std::string(kHeader) + "06004100 000B0009\n";
    WriteFile(path, old);

    // A file size limit below the new content stands in for a full disk.
    std::string said;
    {
        // The old file has 64 bytes and the new content would have 138, so 100 lets the writing
        // begin but not finish. The limit ends with this scope, before the results are examined.
        morvane::test::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        said = RecordRun(path, kProgram);
    }

    EXPECT_EQ(said, "morvane: cannot write " + path.string() + "\n");
    EXPECT_EQ(ReadFile(path), old);
    // One entry means the old file alone; a partly written file left next to it would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(BlockDatabase, AFileThatCannotBeReadIsKept) {
    Folder folder;
    std::set<std::string> lines;
    // A file that does not exist and a parent folder that does not exist both count as Missing. A
    // path that exists but cannot be read as a file is Unreadable, which must not be taken for an
    // empty database.
    EXPECT_EQ(ReadBlockDatabase((folder.path / "none.txt").string(), lines), DatabaseRead::Missing);
    EXPECT_EQ(ReadBlockDatabase((folder.path / "none" / "blocks.txt").string(), lines), DatabaseRead::Missing);
    const fs::path dir = folder.path / "blocks.txt";
    fs::create_directory(dir);
    // This child shows at the end that the directory was neither removed nor replaced by a file.
    fs::create_directory(dir / "inside");
    EXPECT_EQ(ReadBlockDatabase(dir.string(), lines), DatabaseRead::Unreadable);
    // A failed write prints this message alone: no discovery line, although 0x06004100 was found
    // and did not run, and no block count.
    EXPECT_EQ(RecordRun(dir, kProgram), "morvane: cannot write " + dir.string() + "\n");
    EXPECT_TRUE(fs::is_directory(dir / "inside"));
}

}  // namespace
}  // namespace morvane::test
