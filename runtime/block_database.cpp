/*
 * Reads the old database into a sorted set of lines, adds this run's blocks in the same text form,
 * and writes the whole set back. Because both sources meet as identical text, a block already
 * known adds nothing, and the file comes out ordered by address.
 */
#include "runtime/block_database.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/file_write.h"

namespace morvane {

std::string HexBytes(const u8* data, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 15];
    }
    return text;
}

DatabaseRead ReadBlockDatabase(const std::string& path, std::set<std::string>& lines) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    // A missing file is a normal first run, and SaveBlocks goes on with an empty set; any other
    // failure makes it stop.
    if (!f) return errno == ENOENT || errno == ENOTDIR ? DatabaseRead::Missing : DatabaseRead::Unreadable;
    char* buffer = nullptr;
    size_t capacity = 0;
    // getline allocates and enlarges the buffer itself, so it is freed once, after the loop.
    ssize_t got;
    // Whole lines of any length: a long foreign line stays one line.
    while ((got = getline(&buffer, &capacity, f)) >= 0) {
        std::string line(buffer, size_t(got));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.insert(std::move(line));
    }
    // getline returns -1 both at the end and on an error; only the stream's error flag, read
    // before closing, tells them apart.
    const bool failed = std::ferror(f) != 0;
    std::free(buffer);
    std::fclose(f);
    return failed ? DatabaseRead::Unreadable : DatabaseRead::Read;
}

void SaveBlocks(Runtime& rt) {
    const std::string& path = rt.blockDatabasePath;
    std::set<std::string> lines;
    // A file that exists but cannot be read is kept: rewriting it from this
    // run alone would lose every earlier run.
    if (ReadBlockDatabase(path, lines) == DatabaseRead::Unreadable) {
        std::fprintf(stderr, "morvane: cannot write %s\n", path.c_str());
        return;
    }
    const size_t old = lines.size();

    char address[16];
    for (Region* region : {&rt.highRam, &rt.lowRam, &rt.rom}) {
        for (size_t s = 0; s < region->slots.size(); ++s) {
            for (const Entry* e = region->slots[s]; e; e = e->next) {
                // Keeps entries for whole blocks that ran; inner entries, single ones, routines
                // and lifts are not recorded.
                if (e->index || e->single || e->routine || e->lift || !e->runs) continue;
                std::snprintf(address, sizeof address, "%08X ", region->base + u32(2 * s));
                lines.insert(address + HexBytes(e->code, e->length));
            }
        }
    }

    size_t added = 0;
    for (const std::string& key : rt.discovered) {
        // A key is nine characters of address text, the space included, then raw code bytes.
        // "06010000 " with bytes 4F 22 becomes "06010000 4F22".
        const u8* raw = reinterpret_cast<const u8*>(key.data()) + 9;
        // Counts only lines that were not there yet, so discovered blocks that also ran or stood
        // in the file are left out.
        added += lines.insert(key.substr(0, 9) + HexBytes(raw, key.size() - 9)).second;
    }
    if (added) std::fprintf(stderr, "morvane: static discovery added %zu blocks that did not run\n", added);

    std::string text = "# morvane block database: address, code bytes\n";
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    if (!recomp::WriteWholeFile(path, text)) {
        std::fprintf(stderr, "morvane: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(stderr, "morvane: block database %s: %zu blocks (%zu new)\n", path.c_str(), lines.size(),
                 lines.size() - old);
}

}  // namespace morvane
