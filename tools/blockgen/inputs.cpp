// The generator's inputs: the decode table file, the block database and the
// block rules, decoded through the table alone.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "machine/sh2.h"
#include "tools/blockgen/blockgen.h"

namespace morvane::blockgen {

using machine::Op;

namespace {

// Loads and checks what the generator works from. ReadDecodeTable must run first, because
// ReadDatabase classifies code words through the filled table. ReadDatabase parses each distinct
// text line into a Block, then has ScanBlock walk the words and keeps the block only if the scan
// stops exactly at its recorded length. An unreadable file is an error, while a bad record merely
// adds a note and is dropped.
constexpr size_t kTableBytes = 327680;

bool Is(u32 kind, Op op) {
    return kind == u32(op);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "AAAAAAAA CODE": eight upper-case digits, one space, 1 to 48 words.
bool ParseRecord(const std::string& line, Block& block) {
    // With 9 characters before the code and 4 per word, the length runs from 13 to 201. For
    // instance "06004000 000B0009" has 17 characters, so (17 - 9) / 4 gives two words. Checking
    // this first keeps the indexing below inside the line.
    if (line.size() < 13 || line[8] != ' ' || (line.size() - 9) % 4 != 0 || line.size() > 9 + 4 * 48) return false;
    u32 address = 0;
    for (int i = 0; i < 8; ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0) return false;
        address = address << 4 | u32(d);
    }
    std::vector<u8> code;
    for (size_t i = 9; i < line.size(); i += 2) {
        const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        code.push_back(u8(hi << 4 | lo));
    }
    block.address = address;
    block.code = std::move(code);
    block.words = u32(block.code.size() / 2);
    return true;
}

}  // namespace

bool ReadDecodeTable(const std::string& path, DecodeTable& table, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the decode table " + path;
        return false;
    }
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != kTableBytes) {
        error = "the decode table " + path + " is not 327680 bytes long";
        return false;
    }
    table.kinds.resize(65536);
    table.slotKinds.resize(65536);
    table.cycles.resize(65536);
    for (u32 op = 0; op < 65536; ++op) {
        // Three arrays lie back to back, one item per 16-bit opcode: little-endian kinds from 0,
        // little-endian slot kinds from 131072 and single-byte cycles from 262144. 262144 + 65536
        // gives the 327680 bytes checked above.
        table.kinds[op] = u16(bytes[2 * op] | bytes[2 * op + 1] << 8);
        table.slotKinds[op] = u16(bytes[131072 + 2 * op] | bytes[131072 + 2 * op + 1] << 8);
        table.cycles[op] = bytes[262144 + op];
        if (table.kinds[op] > u32(Op::Undefined)) {
            error = "the decode table " + path + " holds a kind above 142";
            return false;
        }
    }
    return true;
}

// Walks from `code` until a rule stops the block and returns the instruction count, at most 48; 0
// means that not even the first instruction can be taken. In `slots`, bit i marks word i as the
// delay slot of the closing branch; slots of BfS and BtS stay unmarked.
u32 ScanBlock(const DecodeTable& t, const u8* code, u32 bytes, u64& slots, u32 address,
              const std::vector<u32>& syncPoints) {
    slots = 0;
    if (bytes < 2) return 0;
    auto word = [&](u32 i) { return u16(code[2 * i] << 8 | code[2 * i + 1]); };
    u32 n = 0;
    for (;;) {
        const u32 kind = t.Kind(word(n));
        if (Is(kind, Op::Sleep) || Is(kind, Op::Trapa) || Is(kind, Op::Undefined)) return n;
        const bool ends = Is(kind, Op::Bra) || Is(kind, Op::Braf) || Is(kind, Op::Bsr) || Is(kind, Op::Bsrf) ||
                          Is(kind, Op::Jmp) || Is(kind, Op::Jsr) || Is(kind, Op::Rte) || Is(kind, Op::Rts);
        if (ends || Is(kind, Op::BfS) || Is(kind, Op::BtS)) {
            // A delayed branch and its slot must fit together: at n = 47 the slot would be word
            // 48, past the limit, so the block ends before the branch. At n = 46 the pair just
            // fits.
            if (n == 47) return 47;
            if (bytes < 2 * n + 4) return n;
            const u16 slot = word(n + 1);
            if (!t.AllowedInSlot(slot) || Is(t.Kind(slot), Op::Sleep)) return n;
            if (ends) {
                slots |= u64(1) << (n + 1);
                return n + 2;
            }
            n += 2;
        } else {
            n += 1;
        }
        if (n == 48) return 48;
        if (bytes < 2 * n + 2) return n;
        // The test comes after an instruction has been taken, so a sync point at the block's own
        // start does not stop it, and one on a delay slot is not seen.
        if (std::find(syncPoints.begin(), syncPoints.end(), address + 2 * n) != syncPoints.end()) return n;
    }
}

bool ReadDatabase(const std::string& path, const DecodeTable& table, const Options& options, std::vector<Block>& blocks,
                  std::vector<std::string>& notes, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the block database " + path;
        return false;
    }
    std::set<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.insert(line);
    }
    if (in.bad()) {
        error = "cannot read the block database " + path;
        return false;
    }
    blocks.clear();
    for (const std::string& text : lines) {
        Block b;
        if (!ParseRecord(text, b)) {
            notes.push_back("not a block record: " + text.substr(0, 80));
            continue;
        }
        const u32 n = ScanBlock(table, b.code.data(), u32(b.code.size()), b.slots, b.address, options.syncPoints);
        if (n != b.words) {
            char say[100];
            std::snprintf(say, sizeof say, "block %08X does not keep the block rules (%u instructions, not %u)",
                          b.address, n, b.words);
            notes.push_back(say);
            continue;
        }
        blocks.push_back(std::move(b));
    }
    // FormRoutines takes its heads in this order. Records that share an address but differ in code
    // all stay, ordered by their bytes.
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        if (a.address != b.address) return a.address < b.address;
        return a.code < b.code;
    });
    return true;
}

}  // namespace morvane::blockgen
