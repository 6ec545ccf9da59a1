// The player's disc image: a CUE sheet with the BIN (or ISO) files it names,
// one raw image of 2,352-byte sectors, or an ISO file of 2,048-byte sectors,
// laid out on frame addresses (FAD = LBA + 150; 75 sectors a second).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "machine/types.h"

namespace port {

using morvane::i32;
using morvane::i64;
using morvane::u32;
using morvane::u64;
using morvane::u8;

// A CUE sheet as written, before any file is opened. Kept apart from the
// image so that the text alone can be checked (and fuzzed).
struct CueSheet {
    struct File {
        std::string name;       // as written: between the quotes, or the second word
        std::string type;       // the word after the name ("BINARY"); empty when none
        u32 sectorSize = 2352;  // of the last TRACK line before the next FILE line
    };
    struct Track {
        i32 number = 0;
        bool audio = false;
        u32 sectorSize = 2352;
        u32 dataOffset = 16;
        i32 file = -1;    // index into files
        u64 index01 = 0;  // INDEX 01 in sectors from the start of its file
    };
    std::vector<File> files;
    std::vector<Track> tracks;
};

// Reads the sheet's text. False, with a sentence in `error`, for a TRACK line
// before any FILE line, a FILE of a type other than BINARY, an INDEX that does
// not fit on a disc, or a sheet without any TRACK line.
bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error);

class DiscImage {
  public:
    struct Track {
        i32 number = 0;
        bool audio = false;
        u32 start = 0;          // FAD of the first sector (INDEX 01)
        u32 end = 0;            // FAD of the last sector, inclusive
        u32 sectorSize = 2352;  // 2352, 2336 or 2048
        u32 dataOffset = 16;    // user data in a stored sector: 16, 24, 8 or 0
        i32 file = -1;          // index into files; -1: none
        u64 offset = 0;         // byte position of the first sector in that file
    };

    std::vector<Track> tracks;
    std::vector<std::FILE*> files;
    u32 leadOut = 0;
    std::string error;  // why the last Open failed, as a sentence

    DiscImage() = default;
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    bool Open(const std::string& path);

    // 2,352 bytes of sector n of `track` (n = 0 is its start). Sectors stored
    // shorter than 2,352 bytes are placed from byte 16 on, the rest zero.
    bool ReadRaw(const Track& track, u32 n, u8* out) const;

    // The 2,048 user-data bytes of the data sector at `fad`.
    bool ReadUserData(u32 fad, u8* out) const;

    // Lays the sheet's tracks on the disc, given the byte size of each of its
    // files; fills tracks and leadOut. Used by Open once the files are open.
    bool LayOut(const CueSheet& sheet, const std::vector<u64>& fileSizes);

  private:
    bool OpenCue(const std::string& path);
    bool OpenSingle(const std::string& path, bool iso);
};

}  // namespace port
