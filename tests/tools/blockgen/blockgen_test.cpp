// blockgen: the shipped empty sets are its output for an empty database; its
// block rules, read through the decode table alone, are the runtime's; the
// database reader keeps records and reports the rest; routines leave out
// addresses with several records and reach blocks before their entry.
#include "tools/blockgen/blockgen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "machine/sh2.h"
#include "runtime/runtime.h"

namespace morvane::blockgen {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        static int count = 0;
        path =
            fs::temp_directory_path() / ("blockgen_test_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

const DecodeTable& Table() {
    static const DecodeTable table = [] {
        TempDir dir;
        const std::string path = (dir.path / "decode.bin").string();
        EXPECT_TRUE(DumpDecodeTable(path));
        DecodeTable t;
        std::string error;
        EXPECT_TRUE(ReadDecodeTable(path, t, error)) << error;
        return t;
    }();
    return table;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Block> FromDatabase(const std::string& text, std::vector<std::string>& notes,
                                const std::vector<u32>& sync = {}) {
    TempDir dir;
    const fs::path path = dir.path / "blocks.txt";
    std::ofstream(path) << text;
    Options options;
    options.syncPoints = sync;
    std::vector<Block> blocks;
    std::string error;
    EXPECT_TRUE(ReadDatabase(path.string(), Table(), options, blocks, notes, error)) << error;
    return blocks;
}

TEST(Blockgen, EmptyDatabaseGivesTheShippedSets) {
    std::vector<std::string> notes;
    const std::vector<Block> blocks = FromDatabase("# morvane block database: address, code bytes\n", notes);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(notes.empty());
    std::vector<OutputFile> files;
    std::string error;
    ASSERT_TRUE(Generate(Table(), blocks, Options{}, files, error)) << error;
    ASSERT_EQ(files.size(), 20u);
    size_t shipped = 0;
    for (const auto& entry : fs::directory_iterator(MORVANE_SHIPPED_BLOCKS))
        shipped += entry.path().extension() == ".cpp";
    EXPECT_EQ(shipped, files.size()) << "every shipped source is generator output";
    for (const OutputFile& f : files) EXPECT_EQ(f.text, ReadText(fs::path(MORVANE_SHIPPED_BLOCKS) / f.name)) << f.name;
}

TEST(Blockgen, BlockRulesFromTheTableAreTheRuntimes) {
    // Blocks drawn mostly from branch, slot-illegal and ordinary words, with
    // and without sync points, against the runtime's own scanner.
    std::mt19937 random(1234);
    const u16 special[] = {0x0009, 0x000B, 0x002B, 0xA000, 0x8D02, 0x8F02, 0x8B02, 0x001B, 0xC320,
                           0x0000, 0x0023, 0x402B, 0x400B, 0xB000, 0x0003, 0x7101, 0xFFFF};
    for (int round = 0; round < 20000; ++round) {
        const u32 words = 1 + random() % 60;
        std::vector<u8> code;
        for (u32 i = 0; i < words; ++i) {
            const u16 w = random() % 3 ? special[random() % std::size(special)] : u16(random());
            code.push_back(u8(w >> 8));
            code.push_back(u8(w));
        }
        const u32 address = 0x06004000 + 2 * (random() % 64);
        std::vector<u32> sync;
        if (round % 4 == 0) sync.push_back(address + 2 * (random() % 50));
        u64 mine = 0, theirs = 0;
        const u32 bytes = u32(code.size()) - (round % 5 == 0 ? 1 : 0);
        const u32 n = ScanBlock(Table(), code.data(), bytes, mine, address, sync);
        EXPECT_EQ(n, morvane::ScanBlock(code.data(), bytes, theirs, address, &sync)) << "round " << round;
        EXPECT_EQ(mine, theirs) << "round " << round;
    }
}

TEST(Blockgen, DatabaseReaderKeepsRecordsAndReportsTheRest) {
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"06004000 000B0009", true},          // RTS, NOP
        {"06004010 71017101000B0009", true},  // two ADDs first
        {"0600400 000B0009", false},          // seven address digits
        {"06004000 000b0009", false},         // lower-case code
        {"06004000 000B009", false},          // half a word
        {"06004000 7101", true},              // one instruction ending at the record's end
        {"06004000 71017101000B", false},     // the slot is missing: the rules end before RTS
        {"06004000 000B00090009", false},     // the rules end after the slot
        {"06004000 7101001B", false},         // SLEEP inside
        {"foreign text that is no record", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const std::vector<Block> blocks = FromDatabase(std::string(c.line) + "\n", notes);
        EXPECT_EQ(blocks.size(), c.kept ? 1u : 0u) << c.line;
        EXPECT_EQ(notes.size(), c.kept ? 0u : 1u) << c.line;
    }
}

TEST(Blockgen, SyncPointsEndBlocks) {
    std::vector<std::string> notes;
    EXPECT_EQ(FromDatabase("06004000 71017101000B0009\n", notes, {0x06004002}).size(), 0u);
    EXPECT_EQ(FromDatabase("06004000 71017101000B0009\n", notes, {0x06004000}).size(), 1u);
}

TEST(Blockgen, RoutinesReachBackAndLeaveOutAddressesWithSeveralRecords) {
    // n_body: ADD R4,R8; DT R4 / n_entry: CMP/PL R4; BT n_body; RTS; NOP. A call
    // whose return point starts a block. Two records at 0x06004200 and a BRA there.
    const std::string clean =
        "06004000 384C4410441589FB000B0009\n"
        "06004004 441589FB000B0009\n"
        "06004100 B0000009\n"
        "06004104 000B0009\n"
        "06004200 000B0009\n"
        "06004200 7101000B0009\n"
        "06004202 000B0009\n"
        "06004300 AF7E0009\n";
    std::vector<std::string> notes;
    const std::vector<Block> blocks = FromDatabase(clean, notes);
    for (const std::string& n : notes) ADD_FAILURE() << n;
    const std::vector<Routine> routines = FormRoutines(Table(), blocks);
    bool call = false, twoVersions = false, back = false;
    for (const Routine& r : routines) {
        const u32 head = blocks[r.blocks[0]].address;
        for (size_t j = 0; j < r.blocks.size(); ++j) {
            const u32 a = blocks[r.blocks[j]].address;
            twoVersions |= a == 0x06004200;
            EXPECT_EQ(a, head + u32(r.offsets[j]));
            if (j > 1) {
                EXPECT_GT(r.offsets[j], r.offsets[j - 1]) << "blocks after the first in ascending offset";
            }
        }
        call |= head == 0x06004100 && r.blocks.size() == 2 && r.offsets[1] == 4;
        back |= head == 0x06004004 && r.blocks.size() == 2 && r.offsets[1] == -4;
        EXPECT_NE(head, 0x06004300u) << "a routine through an address with several records";
    }
    EXPECT_TRUE(call) << "the call's return point joins its caller";
    EXPECT_TRUE(back) << "a loop before the entry joins at a negative offset";
    EXPECT_FALSE(twoVersions) << "an address with several records stays out of routines";
}

}  // namespace
}  // namespace morvane::blockgen
