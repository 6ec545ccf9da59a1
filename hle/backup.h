// The console's 32 KiB backup memory as a byte image in its own block format,
// kept in a file that is rewritten whole after every change.
//
// Layout: 64-byte blocks. Block 0 holds "BackUpRam Format" four times, block 1
// is reserved, blocks 2 and up hold saves. A save is an ordered list of
// blocks; each block starts with a 4-byte header (byte 0 = 0x80 in a save's
// first block, 0x00 in the others) and carries 60 bytes of the save's stream:
//   0 name (11, NUL-padded)  11 language  12 comment (10)  22 date (u32 BE)
//   26 data size (u32 BE)    30 block list b1..b(n-1) (u16 BE each), then 0x0000
//   30 + 2n  the data
// A save of L data bytes takes max(1, ceil((L + 30) / 58)) blocks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane::bup {

// One save as it is read or written.
struct BackupFile {
    std::string name;
    std::string comment;
    u8 language = 0;
    u32 date = 0;
    std::vector<u8> data;
};

class BackupMemory {
  public:
    // One save as the scan finds it.
    struct Found {
        u32 first = 0;
        std::vector<u32> blocks;  // the block list, beginning with `first`
        std::string name;
        std::string comment;
        u8 language = 0;
        u32 date = 0;
        u32 size = 0;  // the data size field
        u32 blockCount = 0;
        u32 dataOffset = 0;  // stream position of the data, 30 + 2n
    };
    // One line of a listing.
    struct Entry {
        std::string name;
        std::string comment;
        u8 language = 0;
        u32 date = 0;
        u32 size = 0;
        u32 blockCount = 0;
    };

    // Import results.
    static constexpr int kWritten = 0;
    static constexpr int kReplaced = 1;
    static constexpr int kExists = 2;
    static constexpr int kNoRoom = 3;

    // Reads the image from `path` (at most `size` bytes; missing bytes are
    // zero). An absent or empty file is formatted and written. A file that
    // holds something else, or cannot be read, is left as it is: the run goes
    // on with a formatted image that is never written (`path` cleared).
    void Open(const std::string& path, u64 size);
    // Zeroes the image, writes the signature into block 0 and saves.
    void Format();
    // Writes the whole image to `path` (a new file renamed over the old one; a
    // link at the path is replaced, never followed). True when the file holds
    // the image, or there is no file to keep. A failure is reported once until
    // a write succeeds again; the image stays the master copy in memory.
    bool Save() const;

    bool IsHeaderValid() const;
    std::vector<Found> Scan() const;
    u32 GetUsedBlocks() const;
    std::vector<Entry> List() const;
    std::optional<BackupFile> Export(const std::string& name) const;
    // Removes the first save of that name and saves; false (nothing written)
    // when there is none.
    bool Delete(const std::string& name);
    // Writes `file` as a save; one of the k results above.
    int Import(const BackupFile& file, bool overwrite);

    // The largest data size a save can have in this image.
    u32 MaxDataSize() const;
    // Blocks needed for a save of `size` data bytes.
    static u64 BlocksFor(u64 size);
    // The n bytes, cut at the first NUL byte.
    static std::string Text(const u8* bytes, u64 n);

    std::vector<u8> image;
    std::string path;

  private:
    // Zeroes the blocks of `save` (from 2 up) that no other scanned save lists;
    // its first block always loses its start mark. Writes nothing.
    void Erase(const Found& save, const std::vector<Found>& all);
    u8 StreamByte(const std::vector<u32>& blocks, u64 s) const { return image[u64(blocks[s / 60]) * 64 + 4 + s % 60]; }

    mutable bool writeFailed_ = false;  // the failure message has been printed
};

extern BackupMemory g_backup;

}  // namespace morvane::bup
