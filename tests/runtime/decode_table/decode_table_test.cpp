// The decode table file: its layout and fixed probes, the same bytes on every
// dump, whole-or-nothing writing, and agreement with an independent
// disassembler over all 65,536 opcodes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "machine/sh2.h"
#include "runtime/recomp.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

// Checks the file written by DumpDecodeTable, dumped into a temporary folder and read back as
// bytes. The file has three parts indexed by opcode: 16-bit kinds from byte 0, 16-bit kinds for
// delay slots from 131072, and one-byte cycle costs from 262144, 327680 bytes in all. Kind and
// SlotKind read the first two parts without a bounds check, so a test checks the size before using
// them. The Folder must live as long as its files are needed, since its destructor deletes them.
struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/morvane-decode-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable array and not a
        // string literal.
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

// A file that cannot be opened gives an empty vector, which the size checks then catch.
std::vector<u8> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian: bytes 8E 00 at opcode 0000 give 142.
u32 Kind(const std::vector<u8>& t, u32 op) {
    return t[2 * op] | t[2 * op + 1] << 8;
}
// The slot part follows 65536 two-byte kinds, hence 131072. For RTS the bytes 1C 01 give 0x011C,
// 284.
u32 SlotKind(const std::vector<u8>& t, u32 op) {
    return t[131072 + 2 * op] | t[131072 + 2 * op + 1] << 8;
}

std::vector<u8> Dump(const fs::path& path) {
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function returning void.
    EXPECT_TRUE(DumpDecodeTable(path.string()));
    return ReadFile(path);
}

TEST(DecodeTable, SizeAndProbes) {
    Folder folder;
    const std::vector<u8> t = Dump(folder.path / "decode.bin");
    ASSERT_EQ(t.size(), 327680u);
    EXPECT_EQ(t[0], 0x8E) << "opcode 0000 is undefined (142)";
    EXPECT_EQ(t[1], 0x00);
    EXPECT_EQ(Kind(t, 0x0009), 0u) << "NOP";
    EXPECT_EQ(SlotKind(t, 0x0009), 143u) << "NOP in a slot";
    EXPECT_EQ(t[131072 + 2 * 0x0009], 0x8F);
    EXPECT_EQ(SlotKind(t, 0x000B), 284u) << "RTS";
    EXPECT_EQ(t[131072 + 2 * 0x000B], 0x1C);
    EXPECT_EQ(t[131072 + 2 * 0x000B + 1], 0x01);
    EXPECT_EQ(t[262144 + 0x0009], 1) << "NOP costs 1";
    EXPECT_EQ(t[262144 + 0x000B], 2) << "RTS costs 2";
    EXPECT_EQ(t[262144 + 0x002B], 4) << "RTE costs 4";
    for (u32 op = 0; op < 65536; ++op) {
        const u32 kind = Kind(t, op);
        ASSERT_LE(kind, 142u) << std::hex << op;
        // Kinds 0 to 128 move up by 143, so NOP goes from 0 to 143 and the highest becomes 271.
        // Kinds from 129 on, which include undefined opcodes at 142, share 284: they may not stand
        // in a slot.
        ASSERT_EQ(SlotKind(t, op), kind >= 129 ? 284 : kind + 143) << std::hex << op;
        ASSERT_GE(t[262144 + op], 1) << std::hex << op;
        ASSERT_LE(t[262144 + op], 4) << std::hex << op;
    }
}

TEST(DecodeTable, SameBytesOnEveryDumpAndAnOldFileIsReplacedWhole) {
    Folder folder;
    const fs::path path = folder.path / "decode.bin";
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the dump starts.
    std::ofstream(path) << "an older, shorter file";
    const std::vector<u8> first = Dump(path);
    const std::vector<u8> second = Dump(path);
    EXPECT_EQ(first.size(), 327680u);
    EXPECT_TRUE(first == second);
}

TEST(DecodeTable, AWriteThatFailsGivesFalseAndKeepsTheOldFile) {
    Folder folder;
    const fs::path path = folder.path / "decode.bin";
    std::ofstream(path) << "old";
    bool written;
    {
        // 200000 is less than the 327680 bytes of a full table, so the write breaks off inside the
        // slot kinds. The limit applies only within this scope.
        morvane::test::FileSizeLimit limit(200000);  // a full disk part of the way through
        ASSERT_TRUE(limit.ok());
        written = DumpDecodeTable(path.string());
    }
    EXPECT_FALSE(written);
    const std::vector<u8> old = ReadFile(path);
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
    // Just the old file is left, so the failed write leaves no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

    // A folder that cannot be made: a plain file stands where it should be.
    std::ofstream(folder.path / "file") << "x";
    EXPECT_FALSE(DumpDecodeTable((folder.path / "file" / "decode.bin").string()));
}

// binutils' own SH-2 disassembly of every opcode: undefined words are shown as
// ".word", and every branch, jump or trap may not stand in a delay slot.
TEST(DecodeTable, AgreesWithTheBinutilsDisassembler) {
    Folder folder;
    const std::vector<u8> t = Dump(folder.path / "decode.bin");
    ASSERT_EQ(t.size(), 327680u);

    const fs::path words = folder.path / "words.bin";
    {
        std::ofstream out(words, std::ios::binary);
        // High byte first, to match -EB below. Opcode op lies at address 2 * op, which the loop
        // relies on.
        for (u32 op = 0; op < 65536; ++op) out.put(char(op >> 8)).put(char(op));
    }
    const std::string command = std::string(SH_ELF_OBJDUMP) + " -b binary -m sh2 -EB -D '" + words.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const std::set<std::string> transfers = {"bf",   "bt",  "bf.s", "bt.s",  "bra", "braf", "bsr",
                                             "bsrf", "jmp", "jsr",  "trapa", "rte", "rts"};
    std::vector<bool> seen(65536);
    u32 lines = 0, undefined = 0, branches = 0;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        unsigned address = 0, hi = 0, lo = 0;
        char mnemonic[32] = {};
        // Headings and blank lines don't give all four fields and are skipped. A line with address
        // 12 and bytes 00 09 is opcode 0009, as hex 12 is 2 * 9.
        if (std::sscanf(buffer, " %x: %x %x %31s", &address, &hi, &lo, mnemonic) != 4) continue;
        const u32 op = hi << 8 | lo;
        ASSERT_EQ(address, 2 * op) << buffer;
        seen[op] = true;
        ++lines;
        const std::string m = mnemonic;
        if (m == ".word") {
            ++undefined;
            EXPECT_EQ(Kind(t, op), 142u) << std::hex << op << ": binutils knows no instruction here";
        } else {
            EXPECT_NE(Kind(t, op), 142u) << std::hex << op << ": binutils reads " << m;
        }
        if (transfers.count(m)) {
            ++branches;
            EXPECT_EQ(SlotKind(t, op), 284u) << std::hex << op << ": " << m << " may not stand in a slot";
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
    // 65536 lines with no opcode unseen mean that each one appeared exactly once.
    EXPECT_EQ(lines, 65536u);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), false) == seen.end());
    // Without these two, a change in how the tool prints names could leave the checks above with
    // nothing to compare.
    EXPECT_GT(undefined, 0u);
    EXPECT_GT(branches, 0u);
}

}  // namespace
}  // namespace morvane::test
