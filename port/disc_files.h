// The disc image as a Saturn game disc: its system area (logical blocks 0-15),
// the files of its ISO 9660 volume by bare upper-case name, and the start-up
// program (the first file of the root directory).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/disc_image.h"

namespace port {

class DiscFiles {
  public:
    struct File {
        u32 lba = 0;  // FAD = lba + 150
        u32 size = 0;
    };

    DiscImage image;
    std::vector<u8> systemArea;         // 32,768 bytes once open
    std::map<std::string, File> names;  // "FLD_KNL.BIN" → extent
    File first;                         // lba 0: none
    std::string error;                  // why the last Open failed, as a sentence

    bool Open(const std::string& path);

    // A file by name, matched after raising a-z to A-Z.
    bool Read(const std::string& name, std::vector<u8>& out) const;
    bool ReadFirstFile(std::vector<u8>& out) const;
    bool ReadExtent(const File& file, std::vector<u8>& out) const;
    // The 2,048 user-data bytes of logical block `lba` (FAD lba + 150).
    bool ReadSector(u32 lba, u8* out) const;

    // Sector count of the first track numbered `track` when it is a non-empty
    // audio track; 0 otherwise.
    u32 AudioSectors(int track) const;
    // Raw sector n of the first audio track numbered `track`.
    bool ReadAudioSector(int track, u32 n, u8* out) const;

  private:
    struct Walk {
        std::set<u32> visited;  // directory extents already read
        u64 budget = 0;         // directory sectors that may still be read
    };
    void ReadDirectory(u32 lba, u32 size, bool root, int depth, Walk& walk);
    u64 ImageSectors() const;
};

}  // namespace port
