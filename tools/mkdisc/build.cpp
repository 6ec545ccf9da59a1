// Lays out the system area and the ISO 9660 volume of track 1, then writes the
// tracks in the chosen form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "common/file_write.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::mkdisc {
namespace {

// Builds a disc image in memory and writes it out. Build checks the track list, lets VolumeBuilder
// produce track 1's user data, gives each output track its FAD range and turns the sectors into
// the files of the chosen form; Write then stores them. VolumeBuilder works in two passes: it
// sizes and places directories and files first, recording extents in the shared Layout, and only
// then allocates the volume and writes the records that need those extents. Sector s of the volume
// lies at FAD 150 + s throughout.
constexpr u32 kSector = 2048;
constexpr u64 kLastFad = 450000;  // 100 minutes of 75 sectors a second

u64 SectorsOf(u64 bytes) {
    return (bytes + kSector - 1) / kSector;
}

void PutLe16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void PutBe16(u8* p, u32 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
void PutLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}
void PutBe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (24 - 8 * i));
}
void PutBoth16(u8* p, u32 v) {
    PutLe16(p, v);
    PutBe16(p + 2, v);
}
// Stores the value twice, little-endian and then big-endian, as ISO 9660 asks of its
// both-byte-order fields: 0x12 becomes 12 00 00 00 00 00 00 12.
void PutBoth32(u8* p, u32 v) {
    PutLe32(p, v);
    PutBe32(p + 4, v);
}
// Text padded with spaces to `size` bytes (cut when longer).
void PutText(u8* p, const std::string& text, size_t size) {
    std::memset(p, ' ', size);
    std::memcpy(p, text.data(), std::min(size, text.size()));
}

bool IsData(SectorFormat format) {
    return format != SectorFormat::Audio;
}

const char* ModeWord(SectorFormat format) {
    switch (format) {
        case SectorFormat::Mode1_2352: return "MODE1/2352";
        case SectorFormat::Mode1_2048: return "MODE1/2048";
        case SectorFormat::Mode2_2352: return "MODE2/2352";
        case SectorFormat::Mode2_2336: return "MODE2/2336";
        case SectorFormat::Audio: return "AUDIO";
    }
    return "";
}

u32 StoredSize(SectorFormat format) {
    switch (format) {
        case SectorFormat::Mode1_2048: return 2048;
        case SectorFormat::Mode2_2336: return 2336;
        default: return 2352;
    }
}

// The stored form of one sector at `fad`; `data` is its user data (data formats).
void StoreSector(SectorFormat format, u32 fad, const u8* data, std::vector<u8>& out) {
    u8 raw[2352];
    switch (format) {
        case SectorFormat::Mode1_2048: out.insert(out.end(), data, data + 2048); return;
        case SectorFormat::Mode1_2352: RawMode1Sector(fad, data, raw); break;
        case SectorFormat::Mode2_2352: RawMode2Sector(fad, data, raw); break;
        case SectorFormat::Mode2_2336:
            RawMode2Sector(fad, data, raw);
            // A 2336-byte sector is the raw one without its first 16 bytes, the sync pattern and
            // header.
            out.insert(out.end(), raw + 16, raw + 2352);
            return;
        case SectorFormat::Audio: AudioSector(fad, raw); break;
    }
    out.insert(out.end(), raw, raw + 2352);
}

// Splits a sector count into minutes, seconds and frames at 75 frames a second, so 4500 to the
// minute. 4725 gives 01:03:00: one minute, 63 % 60 = 3 seconds and no frames.
std::string Msf(u32 sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return text;
}

// ---- the volume ----

struct Dir {
    std::string path;  // identifiers joined by '/'; "" for the root
    std::string id;    // the identifier ("\0" for the root)
    // Points into the Disc, which must stay unchanged while the builder runs.
    const std::vector<Entry>* entries;
    bool cross = false;
    int parent = 0;  // index into the directory list
    u32 lba = 0, size = 0;
};

// A directory record has 33 fixed bytes, the identifier and, after an identifier of even length,
// one pad byte that keeps the record length even. "A.BIN;1" has 7 bytes and needs 40; a 4-byte
// name needs 38.
u32 NaturalLength(const std::string& id) {
    return 33 + u32(id.size()) + (id.size() % 2 == 0 ? 1 : 0);
}

// Holds references to the caller's disc, layout and error text and gathers directories in dirs_
// without clearing them, so one object serves one Build call.
class VolumeBuilder {
  public:
    VolumeBuilder(const Disc& disc, Layout& layout, std::string& error) : disc_(disc), layout_(layout), error_(error) {}

    // Fills `data` with the user data of track 1's volume (system area included).
    bool Build(std::vector<u8>& data) {
        dirs_.push_back(Dir{"", std::string(1, '\0'), &disc_.root, disc_.rootCrossSectors, 0});
        // The vector grows while it is walked, hence the index. The inner loop runs over entries
        // owned by the Disc, so a reallocation of dirs_ does not disturb it.
        for (size_t i = 0; i < dirs_.size(); ++i) {  // breadth first: the path table's order
            for (const Entry& entry : *dirs_[i].entries) {
                // A link gets no Dir of its own; its record later points at the extent of the
                // directory it names.
                if (!entry.directory || entry.linkTo) continue;
                if (dirs_.size() >= 65535) return Fail("The volume has too many directories.");
                std::string path = Join(dirs_[i].path, entry.name);
                if (FindDir(path)) return Fail("'" + path + "' is recorded twice in its directory.");
                dirs_.push_back(Dir{path, entry.name, &entry.entries, entry.crossSectors, int(i)});
            }
        }

        // Place: descriptors at 16 and 17, the path tables, directories, files.
        u64 lba = 18;
        u32 tableSize = 0;
        // Each path table record has 8 fixed bytes, the identifier and a pad byte after an odd
        // length; PathTables must advance by the same sum. The root's 1-byte identifier gives 10.
        for (const Dir& dir : dirs_) tableSize += 8 + u32(dir.id.size()) + u32(dir.id.size() % 2);
        u64 tableSectors = SectorsOf(tableSize);
        u32 lTable = u32(lba);
        u32 mTable = u32(lba + tableSectors);
        lba += 2 * tableSectors;
        for (Dir& dir : dirs_) {
            u64 bytes = 0;
            // Record lengths do not depend on extents, so the size found now still holds when the
            // records are written below.
            if (!Records(dir, nullptr, bytes)) return false;
            dir.lba = u32(lba);
            dir.size = u32(SectorsOf(std::max<u64>(bytes, 1)) * kSector);
            lba += dir.size / kSector;
            layout_.paths[dir.path] = Extent{dir.lba, dir.size};
        }
        if (!PlaceFiles(disc_.root, "", lba)) return false;
        if (lba > 0xFFFFFF) return Fail("The volume is too large.");

        const Track& track = disc_.tracks.front();
        u64 sectors = std::max<u64>(lba, track.sectors);
        // Checked before the allocation, so an overlong volume fails without claiming its memory.
        if (150 + sectors > kLastFad) return Fail("The disc is longer than 100 minutes.");
        layout_.volumeSectors = u32(sectors);
        // Zero filling matters: the writers below skip reserved fields, pad bytes and the tails of
        // sectors.
        data.assign(sectors * kSector, 0);
        if (disc_.saturn && !SystemArea(data.data())) return false;
        Descriptors(data.data() + 16 * kSector, tableSize, lTable, mTable, u32(sectors));
        PathTables(data.data() + lTable * kSector, data.data() + mTable * kSector);
        for (const Dir& dir : dirs_) {
            u64 bytes = 0;
            if (!Records(dir, data.data() + u64(dir.lba) * kSector, bytes)) return false;
        }
        FileContents(disc_.root, "", data);
        // Sectors the track has beyond the volume's contents get generated data, made from their
        // FAD.
        for (u64 s = lba; s < sectors; ++s) DataSector(u32(150 + s), data.data() + s * kSector);
        return true;
    }

  private:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    static std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

    // Gives files their extents depth first, after the directories, moving `lba` on for the
    // caller. Linked directories are skipped, so files reached through a link are not placed a
    // second time.
    bool PlaceFiles(const std::vector<Entry>& entries, const std::string& path, u64& lba) {
        for (const Entry& entry : entries) {
            if (entry.name.empty() || entry.name.size() > 222) return Fail("An identifier must have 1 to 222 bytes.");
            std::string full = Join(path, entry.name);
            if (entry.directory) {
                if (!entry.linkTo && !PlaceFiles(entry.entries, full, lba)) return false;
                continue;
            }
            // Build has already entered the directories in the same map, so a file with a
            // directory's path is refused too.
            if (layout_.paths.count(full)) return Fail("'" + full + "' is recorded twice in its directory.");
            u64 size = entry.generated ? *entry.generated : entry.bytes.size();
            if (size > 0xFFFFFFFFu) return Fail("The file '" + full + "' is too large.");
            layout_.paths[full] = Extent{u32(lba), u32(size)};
            // An empty file takes no sectors and shares its start with whatever follows.
            lba += SectorsOf(size);
        }
        return true;
    }

    // Repeats the walk of PlaceFiles, which must have entered each file's path: at() throws on a
    // missing one.
    void FileContents(const std::vector<Entry>& entries, const std::string& path, std::vector<u8>& data) {
        for (const Entry& entry : entries) {
            std::string full = Join(path, entry.name);
            if (entry.directory) {
                if (!entry.linkTo) FileContents(entry.entries, full, data);
                continue;
            }
            const Extent& extent = layout_.paths.at(full);
            u8* at = data.data() + u64(extent.lba) * kSector;
            if (entry.generated) {
                for (u64 s = 0; s < SectorsOf(extent.size); ++s)
                    DataSector(u32(150 + extent.lba + s), at + s * kSector);
            } else if (!entry.bytes.empty()) {
                std::memcpy(at, entry.bytes.data(), entry.bytes.size());
            }
        }
    }

    const Dir* FindDir(const std::string& path) const {
        for (const Dir& dir : dirs_) {
            if (dir.path == path) return &dir;
        }
        return nullptr;
    }

    // Writes one directory record at `p` (when not null); returns its natural length.
    static u32 Record(u8* p, const std::string& id, u32 lba, u32 size, bool directory) {
        u32 length = NaturalLength(id);
        if (!p) return length;
        std::memset(p, 0, length);
        p[0] = u8(length);
        PutBoth32(p + 2, lba);
        PutBoth32(p + 10, size);
        // Years count from 1900, so this is midnight on 1 January 1996; being fixed, it keeps the
        // records the same from run to run.
        static constexpr u8 kDate[7] = {96, 1, 1, 0, 0, 0, 0};
        std::memcpy(p + 18, kDate, 7);
        p[25] = directory ? 0x02 : 0x00;
        PutBoth16(p + 28, 1);
        p[32] = u8(id.size());
        std::memcpy(p + 33, id.data(), id.size());
        return length;
    }

    // Lays out (and with `out` writes) the records of `dir`; `bytes` is their extent.
    bool Records(const Dir& dir, u8* out, u64& bytes) {
        u64 pos = 0;
        auto put = [&](const std::string& id, u32 lba, u32 size, bool directory, std::optional<u8> length) {
            u32 natural = Record(nullptr, id, 0, 0, false);
            // A given recordLength sets the step to the next record; 0 keeps the natural step yet
            // is still stored as the length byte below. A shorter one, say 34 for a natural 40,
            // lets the next record overwrite the last 6 bytes.
            u32 advance = length && *length ? *length : natural;
            // Unless the directory allows crossing, a record that would pass the sector's end
            // starts in the next sector: at 2020, a 40-byte record would reach 2060, so pos
            // becomes 2048. The skipped bytes stay zero, which marks the end of a sector's
            // records.
            if (!dir.cross && pos % kSector + std::max(natural, advance) > kSector) pos = SectorsOf(pos) * kSector;
            if (out) {
                Record(out + pos, id, lba, size, directory);
                if (length) out[pos] = *length;
            }
            pos += advance;
        };
        const Dir& parent = dirs_[size_t(dir.parent)];
        put(std::string(1, '\0'), dir.lba, dir.size, true, std::nullopt);
        put(std::string(1, '\1'), parent.lba, parent.size, true, std::nullopt);
        for (const Entry& entry : *dir.entries) {
            u32 lba = 0, size = 0;
            if (!out) {
                // Sizing pass: extents are not known yet.
            } else if (entry.directory) {
                // A link names its target by the full path from the root. A wrong one is noticed
                // only in the writing pass, when targets are looked up.
                const Dir* target = FindDir(entry.linkTo ? *entry.linkTo : Join(dir.path, entry.name));
                if (!target) return Fail("No directory '" + entry.linkTo.value_or(entry.name) + "' to link to.");
                lba = target->lba;
                size = target->size;
            } else {
                const Extent& extent = layout_.paths.at(Join(dir.path, entry.name));
                lba = extent.lba;
                size = extent.size;
            }
            // These overrides alter the record alone; the contents stay where Layout says they
            // are.
            if (entry.extent) lba = *entry.extent;
            if (entry.dataLength) size = *entry.dataLength;
            put(entry.name, lba, size, entry.directory, entry.recordLength);
        }
        // A crossing record may run past the last sector: keep room for its bytes.
        bytes = pos + (dir.cross ? 256 : 0);
        return true;
    }

    void PathTables(u8* l, u8* m) {
        for (size_t i = 0; i < dirs_.size(); ++i) {
            const Dir& dir = dirs_[i];
            for (u8* p : {l, m}) {
                p[0] = u8(dir.id.size());
                p[1] = 0;
                if (p == l) {
                    PutLe32(p + 2, dir.lba);
                    // Directories are numbered from 1, so the root is 1 and names 1 as its parent.
                    PutLe16(p + 6, u32(dir.parent + 1));
                } else {
                    PutBe32(p + 2, dir.lba);
                    PutBe16(p + 6, u32(dir.parent + 1));
                }
                std::memcpy(p + 8, dir.id.data(), dir.id.size());
            }
            u32 length = 8 + u32(dir.id.size()) + u32(dir.id.size() % 2);
            l += length;
            m += length;
        }
    }

    // Writes two sectors: the primary volume descriptor at `p` and the set terminator after it,
    // sectors 16 and 17 of the volume. It needs the root's extent, so it runs after placement.
    void Descriptors(u8* p, u32 tableSize, u32 lTable, u32 mTable, u32 sectors) {
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        PutText(p + 8, "SEGA SEGASATURN", 32);
        PutText(p + 40, disc_.volumeId, 32);
        PutBoth32(p + 80, sectors);
        PutBoth16(p + 120, 1);
        PutBoth16(p + 124, 1);
        PutBoth16(p + 128, kSector);
        PutBoth32(p + 132, tableSize);
        PutLe32(p + 140, lTable);
        PutBe32(p + 148, mTable);
        Record(p + 156, std::string(1, '\0'), dirs_[0].lba, dirs_[0].size, true);
        PutText(p + 190, "", 128);
        PutText(p + 318, "", 128);
        PutText(p + 446, "", 128);
        PutText(p + 574, "MKDISC", 128);
        PutText(p + 702, "", 37 * 3);
        for (u8* date : {p + 813, p + 830}) std::memcpy(date, "1996010100000000", 16);
        for (u8* date : {p + 847, p + 864}) std::memcpy(date, "0000000000000000", 16);
        p[881] = 1;
        u8* end = p + kSector;
        end[0] = 255;
        std::memcpy(end + 1, "CD001", 5);
        end[6] = 1;
    }

    bool SystemArea(u8* p) {
        const Header& h = disc_.header;
        // The code starts at 0xE00, so 32768 - 3584 = 29184 bytes are left before the descriptors.
        if (h.code.size() > 16 * kSector - 0xE00) return Fail("The initial program does not fit in the system area.");
        std::memcpy(p, "SEGA SEGASATURN ", 16);
        PutText(p + 0x10, h.maker, 16);
        PutText(p + 0x20, h.product, 10);
        PutText(p + 0x2A, h.version, 6);
        PutText(p + 0x30, h.date, 8);
        PutText(p + 0x38, h.device, 8);
        PutText(p + 0x40, h.areas, 16);
        PutText(p + 0x50, h.peripherals, 16);
        PutText(p + 0x60, h.title, 112);
        // Without ipSize the field counts the header too: 0x200 bytes of code give 0x1000.
        PutBe32(p + 0xE0, h.ipSize ? *h.ipSize : u32(0xE00 + h.code.size()));
        PutBe32(p + 0xE8, h.masterStack);
        PutBe32(p + 0xEC, h.slaveStack);
        PutBe32(p + 0xF0, h.loadAddress);
        PutBe32(p + 0xF4, h.loadSize);
        if (!h.code.empty()) std::memcpy(p + 0xE00, h.code.data(), h.code.size());
        return true;
    }

    const Disc& disc_;
    Layout& layout_;
    std::string& error_;
    // Position i is directory number i + 1 in the path tables, and `parent` is an index here, so
    // the order must not change once filled.
    std::vector<Dir> dirs_;
};

}  // namespace

Entry Entry::File(const std::string& name, std::vector<u8> bytes) {
    Entry entry;
    // A name without a version gets ";1", so "A.BIN" is recorded and looked up as "A.BIN;1".
    entry.name = name.find(';') == std::string::npos ? name + ";1" : name;
    entry.bytes = std::move(bytes);
    return entry;
}

Entry Entry::Generated(const std::string& name, u32 size) {
    Entry entry = File(name, {});
    entry.generated = size;
    return entry;
}

Entry Entry::Directory(const std::string& name, std::vector<Entry> entries) {
    Entry entry;
    entry.name = name;
    entry.directory = true;
    entry.entries = std::move(entries);
    return entry;
}

// `out` is emptied first and may be partly filled when the result is false.
bool Build(const Disc& disc, Form form, const std::string& stem, Output& out, std::string& error) {
    out = {};
    error.clear();
    if (disc.tracks.empty() || !IsData(disc.tracks.front().format)) {
        error = "Track 1 must be a data track: it carries the volume.";
        return false;
    }
    // The volume's sectors are numbered from FAD 150, which holds only if nothing precedes them in
    // track 1.
    if (disc.tracks.front().pregap != 0) {
        error = "Track 1 cannot have a stored pregap.";
        return false;
    }
    // The inclusive end computed below needs at least one sector. Track 1 is exempt, since the
    // volume sets its length.
    for (size_t i = 1; i < disc.tracks.size(); ++i) {
        if (disc.tracks[i].sectors == 0) {
            error = "Track " + std::to_string(i + 1) + " has no sectors.";
            return false;
        }
    }
    if (form == Form::CueSingleBin) {
        for (const Track& track : disc.tracks) {
            if (StoredSize(track.format) != StoredSize(disc.tracks.front().format)) {
                error = "Tracks of one BIN file must store sectors of one size.";
                return false;
            }
        }
    }
    if (disc.tracks.size() > 99) {
        error = "A disc holds at most 99 tracks.";
        return false;
    }

    // The length without the volume first: a track can ask for more sectors
    // than memory holds, and the volume is built in memory.
    u64 length = 150;
    for (const Track& track : disc.tracks) length += u64(track.pregap) + track.sectors;
    if (length > kLastFad) {
        error = "The disc is longer than 100 minutes.";
        return false;
    }

    Layout& layout = out.layout;
    std::vector<u8> volume;
    if (!VolumeBuilder(disc, layout, error).Build(volume)) return false;

    // Tracks lie back to back from FAD 150.
    size_t trackCount = form == Form::Iso || form == Form::RawBin ? 1 : disc.tracks.size();
    u64 fad = 150;
    for (size_t i = 0; i < trackCount; ++i) {
        const Track& track = disc.tracks[i];
        TrackPlace place;
        place.number = int(i + 1);
        place.audio = !IsData(track.format);
        u64 start = fad + track.pregap;
        // The volume may have outgrown the sectors asked for, so its real count is used and the
        // disc limit is tested again.
        u64 sectors = i == 0 ? layout.volumeSectors : track.sectors;
        if (start + sectors > kLastFad) {
            error = "The disc is longer than 100 minutes.";
            return false;
        }
        // With 300 volume sectors, track 1 covers FAD 150 to 449. A second track with a pregap of
        // 150 and 1000 sectors then has its pregap at 450, starts at 600 and ends at 1599, which
        // puts the lead-out at 1600.
        place.pregapStart = u32(fad);
        place.start = u32(start);
        place.end = u32(start + sectors - 1);
        fad = start + sectors;
        layout.tracks.push_back(place);
    }
    layout.leadOut = u32(fad);

    // The stored sectors of track i, from its pregap on.
    auto trackBytes = [&](size_t i, SectorFormat format, std::vector<u8>& bytes) {
        const TrackPlace& place = layout.tracks[i];
        u8 data[kSector];
        for (u32 f = place.pregapStart; f <= place.end; ++f) {
            const u8* user = data;
            // Track 1 comes from the built volume; other data tracks are generated sector by
            // sector, pregap included. For audio, `data` stays unset, as StoreSector does not read
            // it then.
            if (i == 0) {
                user = volume.data() + u64(f - 150) * kSector;
            } else if (format != SectorFormat::Audio) {
                DataSector(f, data);
            }
            StoreSector(format, f, user, bytes);
        }
    };

    // `fileStart` is the FAD of the first sector in the BIN. A pregap at 450 before a start of 600
    // gives 00:00:00 and 00:02:00 in a file of its own, but 00:04:00 and 00:06:00 when the file
    // starts at 150.
    auto cueTrack = [&](std::string& cue, size_t i, u32 fileStart) {
        const TrackPlace& place = layout.tracks[i];
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", i + 1, ModeWord(disc.tracks[i].format));
        cue += line;
        if (place.pregapStart != place.start) cue += "    INDEX 00 " + Msf(place.pregapStart - fileStart) + "\n";
        cue += "    INDEX 01 " + Msf(place.start - fileStart) + "\n";
    };

    switch (form) {
        // Moves the volume away, so trackBytes cannot supply track 1 afterwards.
        case Form::Iso: out.files.push_back(OutFile{stem + ".iso", std::move(volume)}); break;
        case Form::RawBin: {
            OutFile file{stem + ".bin", {}};
            // Track 1 is stored as MODE1/2352 here, whatever data format it declares.
            trackBytes(0, SectorFormat::Mode1_2352, file.bytes);
            out.files.push_back(std::move(file));
            break;
        }
        case Form::Cue: {
            OutFile cue{stem + ".cue", {}};
            std::string text;
            for (size_t i = 0; i < trackCount; ++i) {
                char name[48];
                std::snprintf(name, sizeof name, " (Track %02zu).bin", i + 1);
                OutFile bin{stem + name, {}};
                trackBytes(i, disc.tracks[i].format, bin.bytes);
                text += "FILE \"" + bin.name + "\" BINARY\n";
                cueTrack(text, i, layout.tracks[i].pregapStart);
                out.files.push_back(std::move(bin));
            }
            cue.bytes.assign(text.begin(), text.end());
            out.files.insert(out.files.begin(), std::move(cue));
            break;
        }
        case Form::CueSingleBin: {
            OutFile bin{stem + ".bin", {}};
            std::string text = "FILE \"" + bin.name + "\" BINARY\n";
            for (size_t i = 0; i < trackCount; ++i) {
                trackBytes(i, disc.tracks[i].format, bin.bytes);
                cueTrack(text, i, 150);
            }
            out.files.push_back(OutFile{stem + ".cue", std::vector<u8>(text.begin(), text.end())});
            out.files.push_back(std::move(bin));
            break;
        }
    }
    return true;
}

bool Write(const Output& out, const std::filesystem::path& folder, std::string& error) {
    // Each file whole or not at all, the sheet last: a run stopped half-way
    // never leaves a sheet that names a cut or missing BIN.
    std::vector<const OutFile*> order;
    for (const OutFile& file : out.files)
        if (!file.name.ends_with(".cue")) order.push_back(&file);
    for (const OutFile& file : out.files)
        if (file.name.ends_with(".cue")) order.push_back(&file);
    // The first failure ends the run and leaves the files written before it in place.
    for (const OutFile* file : order) {
        recomp::WriteResult result =
            recomp::WriteWholeFile(folder / file->name, file->bytes, recomp::LinkRule::Replace);
        if (!result) {
            error = result.error;
            return false;
        }
    }
    return true;
}

}  // namespace morvane::mkdisc
