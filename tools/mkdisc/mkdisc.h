// mkdisc: writes Saturn disc images of our own from a description: an ISO file
// (2,048-byte sectors), one raw BIN (2,352-byte Mode 1 sectors), or a CUE sheet
// with its BIN files, with data and audio tracks, stored pregaps (INDEX 00/01),
// the Saturn system area in sectors 0-15 and an ISO 9660 volume.
//
// Self-identifying content. Every byte that is not part of a structure (the
// system area, volume descriptors, path tables, directories, or a file given
// as bytes) encodes where it lies on the disc:
//   data: user-data byte p (0-2047) of the data sector at FAD f, k = p mod 8:
//     k = 0-3: f as a big-endian 32-bit word
//     k = 4-5: p - k as a big-endian 16-bit word
//     k = 6-7: the low 16 bits of f inverted, big-endian
//   audio: stereo pair i (0-587) of the audio sector at FAD f (little-endian):
//     left  = f & 0xFFFF
//     right = i | ((f >> 16) << 10)
// A generated file of n bytes at logical block L therefore holds, at byte j,
// DataByte(150 + L + j / 2048, j % 2048).
//
// Raw data sectors carry sync, a BCD header of their FAD, and EDC and ECC as
// ECMA-130 lays them out (Mode 2 sectors are Form 1, subheader 00 00 08 00).
//
// The same description also writes the damaged images that readers must
// survive: see the overrides of Entry and Directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane::mkdisc {

// ---- self-identifying content ----
u8 DataByte(u32 fad, u32 pos);
void DataSector(u32 fad, u8* out);  // 2,048 bytes
void AudioPair(u32 fad, u32 pair, i16& left, i16& right);
void AudioSector(u32 fad, u8* out);  // 2,352 bytes

// ---- raw sectors ----
// A full 2,352-byte Mode 1 or Mode 2 Form 1 sector at `fad` around 2,048 bytes of user data.
void RawMode1Sector(u32 fad, const u8* data, u8* out);
void RawMode2Sector(u32 fad, const u8* data, u8* out);
// The CD-ROM error detection code over `size` bytes (CRC-32, polynomial 0xD8018001 reflected).
u32 Edc(const u8* data, size_t size);

// ---- description ----

// The Saturn header of sector 0 (text fields are padded with spaces).
struct Header {
    std::string maker = "SEGA TP MORVANE";   // 0x10, 16 bytes
    std::string product = "MKDISC-01";       // 0x20, 10
    std::string version = "V1.000";          // 0x2A, 6
    std::string date = "19960101";           // 0x30, 8
    std::string device = "CD-1/1";           // 0x38, 8
    std::string areas = "JTUBKAEL";          // 0x40, 16
    std::string peripherals = "J";           // 0x50, 16
    std::string title = "MKDISC TEST DISC";  // 0x60, 112
    std::optional<u32> ipSize;               // 0xE0; default 0xE00 + code size
    u32 masterStack = 0;                     // 0xE8 (0: the default)
    u32 slaveStack = 0;                      // 0xEC
    u32 loadAddress = 0x06004000;            // 0xF0, where the start-up program goes
    u32 loadSize = 0;                        // 0xF4
    std::vector<u8> code;                    // placed at 0xE00 (run at 0x06002E00)
};

// One record of a directory: a file or a directory.
struct Entry {
    std::string name;  // the identifier exactly as recorded ("A.BIN;1")
    bool directory = false;
    // A file holds `bytes`, or, when `generated` is set, that many bytes of
    // self-identifying content.
    std::vector<u8> bytes;
    std::optional<u32> generated;
    std::vector<Entry> entries;  // a directory's records, in this order
    bool crossSectors = false;   // a directory whose records run across sector ends

    // Damage (all unset for a sound volume):
    std::optional<u8> recordLength;     // written length byte; the next record follows after it (0: natural)
    std::optional<u32> dataLength;      // written data length
    std::optional<u32> extent;          // written extent block
    std::optional<std::string> linkTo;  // a directory record pointing at the directory of this path ("" root)

    static Entry File(const std::string& name, std::vector<u8> bytes);  // ";1" added when name has no ';'
    static Entry Generated(const std::string& name, u32 size);
    static Entry Directory(const std::string& name, std::vector<Entry> entries);
};

enum class SectorFormat { Mode1_2352, Mode1_2048, Mode2_2352, Mode2_2336, Audio };

struct Track {
    SectorFormat format = SectorFormat::Mode1_2352;
    u32 pregap = 0;   // sectors stored before INDEX 01 (INDEX 00 written); not on track 1
    u32 sectors = 0;  // sectors from INDEX 01 on; a data track 1 has at least its volume's
};

struct Disc {
    bool saturn = true;  // false: sectors 0-15 are zero (a plain ISO 9660 disc)
    Header header;
    std::string volumeId = "MKDISC";
    std::vector<Entry> root;  // the root directory's records, in this order
    bool rootCrossSectors = false;
    std::vector<Track> tracks = {Track{}};  // track 1 must be data: it carries the volume
};

// ---- output ----

struct Extent {
    u32 lba = 0;
    u32 size = 0;
};

struct TrackPlace {
    int number = 0;
    bool audio = false;
    u32 pregapStart = 0;  // FAD of INDEX 00 (= start when there is no pregap)
    u32 start = 0;        // FAD of INDEX 01
    u32 end = 0;          // FAD of the last sector before the next track's pregap
};

struct Layout {
    std::map<std::string, Extent> paths;  // "SUB/A.BIN;1" (identifiers joined by '/'); "" is the root
    std::vector<TrackPlace> tracks;
    u32 volumeSectors = 0;  // sectors of track 1 (the volume's space)
    u32 leadOut = 0;
};

struct OutFile {
    std::string name;  // file name, no folder
    std::vector<u8> bytes;
};

enum class Form {
    Iso,          // "<stem>.iso": track 1's user data
    RawBin,       // "<stem>.bin": track 1 as raw Mode 1 sectors
    Cue,          // "<stem>.cue" and one "<stem> (Track NN).bin" per track
    CueSingleBin  // "<stem>.cue" and "<stem>.bin" holding every track
};

struct Output {
    std::vector<OutFile> files;  // files[0] is the one to open
    Layout layout;
};

// Builds the image in memory. ISO and raw BIN hold track 1 only.
bool Build(const Disc& disc, Form form, const std::string& stem, Output& out, std::string& error);
bool Write(const Output& out, const std::filesystem::path& folder, std::string& error);

// Reads the description text of the mkdisc command (its form is told in
// description.cpp);
// host files named in it are found relative to `base`.
bool ParseDescription(const std::string& text, const std::filesystem::path& base, Disc& disc, std::string& error);

}  // namespace morvane::mkdisc
