/*
 * Opens a Saturn disc image, indexes its ISO 9660 files and reads them by name. Open checks the
 * system area and the volume descriptor, then walks the directory tree once into a map from
 * upper-case names to extents; the later file reads use only that map and the remembered first
 * file. File data passes through ReadExtent and ReadSector, which work in sector addresses counted
 * from 0, while the image counts 150 sectors more. Audio is read by track number and does not
 * touch the file index.
 */
#include "port/disc_files.h"

#include <algorithm>
#include <cstring>

namespace port {
namespace {

constexpr u32 kSector = 2048;
constexpr char kSaturnMagic[] = "SEGA SEGASATURN ";

u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void Upper(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
}

}  // namespace

u64 DiscFiles::ImageSectors() const {
    // A lead-out at 1150 leaves 1000 addressable sectors; the test keeps a smaller lead-out from
    // wrapping below zero.
    return image.leadOut > 150 ? image.leadOut - 150 : 0;
}

bool DiscFiles::Open(const std::string& path) {
    systemArea.clear();
    names.clear();
    first = {};
    error.clear();
    if (!image.Open(path)) {
        error = image.error;
        return false;
    }
    if (image.tracks.empty()) {
        error = "'" + path + "' has no track.";
        return false;
    }
    systemArea.assign(16 * kSector, 0);
    for (u32 lba = 0; lba < 16; ++lba) {
        if (!ReadSector(lba, systemArea.data() + lba * kSector)) {
            error = "Cannot read sector " + std::to_string(lba) + " of the system area of '" + path + "'.";
            return false;
        }
    }
    if (std::memcmp(systemArea.data(), kSaturnMagic, 16) != 0) {
        error = "'" + path + "' is not a Saturn disc: its first sector does not begin with \"SEGA SEGASATURN \".";
        return false;
    }
    u8 descriptor[kSector];
    // The identifier follows the one-byte descriptor type.
    if (!ReadSector(16, descriptor) || std::memcmp(descriptor + 1, "CD001", 5) != 0) {
        error = "'" + path + "' has no ISO 9660 volume descriptor in sector 16.";
        return false;
    }
    // Legal directories never overlap, so all of them together fit in the image.
    Walk walk;
    walk.budget = ImageSectors();
    // The root directory's record lies at byte 156 of the descriptor, with its extent at 2 and its
    // size at 10, each stored little-endian first.
    ReadDirectory(Le32(descriptor + 156 + 2), Le32(descriptor + 156 + 10), true, 0, walk);
    if (first.lba == 0) {
        error = "The root directory of '" + path + "' holds no file.";
        return false;
    }
    return true;
}

void DiscFiles::ReadDirectory(u32 lba, u32 size, bool root, int depth, Walk& walk) {
    // The root is depth 0, so at most nine levels are read. A directory refused here or below is
    // left out without failing Open.
    if (depth > 8) return;
    // A directory is read once, however many records list it.
    if (!walk.visited.insert(lba).second) return;
    // Rounds up to whole sectors, 2049 bytes giving 2; 64-bit arithmetic keeps a size near 4 GiB
    // from wrapping.
    u64 sectors = (u64(size) + kSector - 1) / kSector;
    if (u64(lba) + sectors > ImageSectors() || sectors > walk.budget) return;
    walk.budget -= sectors;
    std::vector<u8> data;
    if (!ReadExtent(File{lba, size}, data)) return;

    for (size_t sectorStart = 0; sectorStart < data.size(); sectorStart += kSector) {
        size_t sectorEnd = std::min(data.size(), sectorStart + kSector);
        size_t pos = sectorStart;
        while (pos < sectorEnd) {
            const u8* record = data.data() + pos;
            u32 length = record[0];
            // A record is used only when it ends inside its sector and the data.
            if (length == 0 || pos + length > sectorEnd) break;
            // Advancing before the checks lets every continue below move on to the next record.
            pos += length;
            // The name starts after 33 fixed bytes, so a one-letter name needs a length of at
            // least 34.
            if (length < 33 || 33u + record[32] > length) continue;
            u32 idLength = record[32];
            std::string id(reinterpret_cast<const char*>(record + 33), idLength);
            File extent{Le32(record + 2), Le32(record + 10)};
            if (record[25] & 0x02) {
                // The one-byte names 0 and 1 stand for the directory itself and its parent.
                if (idLength == 1 && (id[0] == '\0' || id[0] == '\1')) continue;
                ReadDirectory(extent.lba, extent.size, false, depth + 1, walk);
                continue;
            }
            // Drops the version suffix, so "A.BIN;1" is stored as "A.BIN".
            if (size_t cut = id.find(';'); cut != std::string::npos) id.resize(cut);
            // Only a file listed directly in the root can become the first file; address 0 means
            // none has been found yet.
            if (root && first.lba == 0) first = extent;
            Upper(id);
            // Directory paths are not kept, so of two files with the same name the one read last
            // wins.
            names[id] = extent;
        }
    }
}

bool DiscFiles::Read(const std::string& name, std::vector<u8>& out) const {
    std::string key = name;
    Upper(key);
    auto found = names.find(key);
    if (found == names.end()) return false;
    return ReadExtent(found->second, out);
}

bool DiscFiles::ReadFirstFile(std::vector<u8>& out) const {
    if (first.lba == 0) return false;
    return ReadExtent(first, out);
}

bool DiscFiles::ReadExtent(const File& file, std::vector<u8>& out) const {
    u64 count = (u64(file.size) + kSector - 1) / kSector;
    // An extent past the image's end cannot be read: refuse it before making room.
    if (count > 0 && u64(file.lba) + count > ImageSectors()) {
        out.clear();
        return false;
    }
    // Sectors are read whole and the tail cut afterwards: 3000 bytes take 4096 first. If a sector
    // fails, out keeps the uncut size and partial data, so its contents count only when the result
    // is true.
    out.resize(count * kSector);
    for (u64 i = 0; i < count; ++i) {
        if (!ReadSector(u32(file.lba + i), out.data() + i * kSector)) return false;
    }
    out.resize(file.size);
    return true;
}

bool DiscFiles::ReadSector(u32 lba, u8* out) const {
    // Keeps the addition below from wrapping round to a low sector.
    if (lba > 0xFFFFFFFFu - 150) return false;
    return image.ReadUserData(lba + 150, out);
}

u32 DiscFiles::AudioSectors(int track) const {
    for (const DiscImage::Track& t : image.tracks) {
        if (t.number != track) continue;
        // The end sector is inclusive, so 1000 to 1999 is 1000 sectors; a data track gives 0.
        return t.audio && t.end >= t.start ? t.end - t.start + 1 : 0;
    }
    return 0;
}

bool DiscFiles::ReadAudioSector(int track, u32 n, u8* out) const {
    for (const DiscImage::Track& t : image.tracks) {
        if (t.audio && t.number == track) return image.ReadRaw(t, n, out);
    }
    return false;
}

}  // namespace port
