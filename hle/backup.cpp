/*
 * Keeps saves in a byte image of 64-byte blocks and writes the whole image out after a change.
 * Scan rebuilds the list of saves from the raw blocks on each call, and listing, export, deletion
 * and import all start from it, so there is no index to keep in step. Import and Delete change the
 * image first and call Save once at the end. An empty `path` turns Save into a no-op, which is how
 * Open protects a file it must not overwrite.
 */
#include "hle/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_write.h"
#include "machine/endian.h"

namespace morvane::bup {
namespace {

constexpr char kSignature[] = "BackUpRam Format";  // 16 bytes, four times in block 0
constexpr u64 kBlock = 64;

}  // namespace

BackupMemory g_backup;

std::string BackupMemory::Text(const u8* bytes, u64 n) {
    u64 len = 0;
    while (len < n && bytes[len]) ++len;
    return std::string(reinterpret_cast<const char*>(bytes), len);
}

// A block carries 60 stream bytes, of which 2 go to its block-list entry or the closing zero,
// leaving 58; the fixed fields take 30 more, and adding 57 rounds up. 28 bytes fit one block (30 +
// 2 + 28 = 60), 29 need two.
u64 BackupMemory::BlocksFor(u64 size) {
    u64 n = (size + 30 + 57) / 58;
    return n ? n : 1;
}

// The inverse of BlocksFor over all blocks but the two reserved ones, whatever is in use now.
// 32768 bytes make 512 blocks, so 510 * 58 - 30 = 29550.
u32 BackupMemory::MaxDataSize() const {
    u64 count = image.size() / kBlock;
    return count > 2 ? u32((count - 2) * 58 - 30) : 0;
}

void BackupMemory::Open(const std::string& p, u64 size) {
    path = p;
    image.assign(size, 0);
    bool keep = false;  // the file holds something we must not overwrite
    u64 read = 0;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) {
            keep = true;
        } else {
            read = size ? std::fread(image.data(), 1, size, f) : 0;
            if (std::ferror(f)) keep = true;
            std::fclose(f);
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        keep = true;  // there may be a file we cannot see
    }
    // A file shorter than `size` is accepted if its signature is there; the rest of the image
    // stays zero.
    if (!keep && IsHeaderValid()) return;
    if (keep || read > 0) {
        std::fprintf(stderr,
                     "morvane: %s is not a backup memory image (or cannot be read); it is left untouched and saves "
                     "are kept in memory only\n",
                     p.c_str());
        // Must come before Format, which ends in Save and would otherwise overwrite the file.
        path.clear();
    }
    Format();
}

void BackupMemory::Format() {
    std::fill(image.begin(), image.end(), 0);
    for (u64 at = 0; at < 64; at += 16) {
        // An image smaller than one block gets as much of the signature as fits.
        if (at >= image.size()) break;
        u64 n = std::min<u64>(16, image.size() - at);
        std::memcpy(image.data() + at, kSignature, n);
    }
    Save();
}

bool BackupMemory::Save() const {
    if (path.empty()) return true;
    recomp::WriteResult r = recomp::WriteWholeFile(path, image, recomp::LinkRule::Replace);
    if (r.ok) {
        writeFailed_ = false;
        return true;
    }
    if (!writeFailed_) {
        // The writer's sentence names the file too; keep only its reason.
        const size_t colon = r.error.rfind(": ");
        // Without a ": " the whole message is used; otherwise the text after the last one.
        const std::string reason = colon == std::string::npos ? r.error : r.error.substr(colon + 2);
        std::fprintf(stderr, "morvane: cannot write the backup memory to %s: %s\n", path.c_str(), reason.c_str());
        writeFailed_ = true;
    }
    return false;
}

bool BackupMemory::IsHeaderValid() const {
    return image.size() >= 64 && std::memcmp(image.data(), kSignature, 16) == 0;
}

std::vector<BackupMemory::Found> BackupMemory::Scan() const {
    std::vector<Found> out;
    const u64 count = image.size() / kBlock;
    if (count <= 2) return out;
    for (u64 i = 2; i < count; ++i) {
        const u8* b = &image[i * kBlock];
        // Only a block with the top bit of its first byte set begins a save; continuation blocks
        // are reached through the list alone.
        if (!(b[0] & 0x80)) continue;
        Found f;
        f.first = u32(i);
        f.name = Text(b + 4, 11);
        f.language = b[15];
        f.comment = Text(b + 16, 10);
        f.date = LoadBe32(b + 26);
        f.size = LoadBe32(b + 30);
        f.blocks.push_back(u32(i));
        u64 s = 30;
        bool complete = false;
        for (;;) {
            // The list may run on into blocks it has itself named, so an entry can be read only
            // once its block is known. The first block has room for 15 entries (stream bytes 30 to
            // 59); the 16th lies in the second block.
            if ((s + 1) / 60 >= f.blocks.size()) break;
            u32 v = u32(StreamByte(f.blocks, s)) << 8 | StreamByte(f.blocks, s + 1);
            s += 2;
            if (v == 0) {
                complete = true;
                break;
            }
            // A number outside the image would make StreamByte read out of bounds, and the length
            // limit ends a list that loops back on itself.
            if (v >= count || f.blocks.size() > count) break;
            f.blocks.push_back(v);
            if (s / 60 >= f.blocks.size()) break;
        }
        if (!complete) continue;
        f.blockCount = u32(f.blocks.size());
        // The closing zero has been consumed, so s is where the data begins: 32 for one block, 34
        // for two.
        f.dataOffset = u32(s);
        out.push_back(std::move(f));
    }
    return out;
}

// Starts at 2 for the reserved blocks. A block listed by two saves is counted twice, so the sum
// can exceed the blocks in the image.
u32 BackupMemory::GetUsedBlocks() const {
    u32 used = 2;
    for (const Found& f : Scan()) used += f.blockCount;
    return used;
}

std::vector<BackupMemory::Entry> BackupMemory::List() const {
    std::vector<Entry> out;
    for (const Found& f : Scan()) out.push_back({f.name, f.comment, f.language, f.date, f.size, f.blockCount});
    return out;
}

std::optional<BackupFile> BackupMemory::Export(const std::string& name) const {
    for (const Found& f : Scan()) {
        if (f.name != name) continue;
        BackupFile file{f.name, f.comment, f.language, f.date, {}};
        // The size field is the save's own word: read only as far as its blocks reach.
        u64 reach = u64(f.blocks.size()) * 60;
        // One block reaches 60 - 32 = 28 data bytes, so a size field of 1000 there still yields
        // 28.
        u64 n = std::min<u64>(f.size, reach > f.dataOffset ? reach - f.dataOffset : 0);
        file.data.resize(n);
        for (u64 i = 0; i < n; ++i) file.data[i] = StreamByte(f.blocks, f.dataOffset + i);
        return file;
    }
    return std::nullopt;
}

void BackupMemory::Erase(const Found& save, const std::vector<Found>& all) {
    const u64 count = image.size() / kBlock;
    std::vector<u8> shared(count, 0);
    for (const Found& other : all) {
        // Compared by address, so `save` must be an element of `all`; a copy would mark its own
        // blocks as shared and keep them.
        if (&other == &save) continue;
        for (u32 b : other.blocks) shared[b] = 1;
    }
    for (u32 b : save.blocks) {
        // Scan accepts block number 1 in a list, so the reserved blocks are guarded here.
        if (b < 2 || shared[b]) continue;
        std::memset(&image[u64(b) * kBlock], 0, kBlock);
    }
    // Done even when another save lists this block, because the start mark alone makes Scan find
    // the save.
    image[u64(save.first) * kBlock] = 0;  // header byte, not part of any stream
}

bool BackupMemory::Delete(const std::string& name) {
    std::vector<Found> all = Scan();
    for (const Found& f : all) {
        if (f.name != name) continue;
        Erase(f, all);
        Save();
        return true;
    }
    return false;
}

int BackupMemory::Import(const BackupFile& file, bool overwrite) {
    const u64 count = image.size() / kBlock;
    std::vector<Found> all = Scan();
    const Found* old = nullptr;
    for (const Found& f : all) {
        if (f.name == file.name) {
            old = &f;
            break;
        }
    }
    if (old && !overwrite) return kExists;
    if (count <= 2) return kNoRoom;
    // Every block another save lists stays used; the replaced save's own
    // blocks are free unless another save lists them too.
    std::vector<u8> used(count, 0);
    used[0] = used[1] = 1;
    for (const Found& f : all) {
        if (&f == old) continue;
        for (u32 b : f.blocks) used[b] = 1;
    }
    const u64 n = BlocksFor(file.data.size());
    std::vector<u32> take;
    for (u64 b = 2; b < count && take.size() < n; ++b)
        if (!used[b]) take.push_back(u32(b));
    // Checked before anything is erased, so a replacement that doesn't fit leaves the old save
    // whole.
    if (take.size() < n) return kNoRoom;

    if (old) Erase(*old, all);  // in memory only: the file is written once, below

    std::vector<u8> stream(n * 60, 0);
    std::memcpy(stream.data(), file.name.data(), std::min<size_t>(11, file.name.size()));
    stream[11] = file.language;
    std::memcpy(stream.data() + 12, file.comment.data(), std::min<size_t>(10, file.comment.size()));
    StoreBe32(stream.data() + 22, file.date);
    StoreBe32(stream.data() + 26, u32(file.data.size()));
    // The list names the second block onward. With n = 3, entries go to 30 and 32, the zero at 34
    // is left from the fill, and the data starts at 36.
    for (u64 j = 1; j < n; ++j) StoreBe16(stream.data() + 30 + 2 * (j - 1), u16(take[j]));
    if (!file.data.empty()) std::memcpy(stream.data() + 30 + 2 * n, file.data.data(), file.data.size());
    for (u64 j = 0; j < n; ++j) {
        u8* b = &image[u64(take[j]) * kBlock];
        b[0] = j == 0 ? 0x80 : 0x00;
        b[1] = b[2] = b[3] = 0;
        std::memcpy(b + 4, stream.data() + j * 60, 60);
    }
    Save();
    return old ? kReplaced : kWritten;
}

}  // namespace morvane::bup
