/*
 * Turns a CUE sheet with its files, a raw image or an ISO file into tracks on frame addresses, and
 * reads sectors back by track or by address. Open picks the route by extension: a .cue is parsed
 * into a CueSheet, its files are opened in sheet order and their sizes go to LayOut, while any
 * other file becomes one data track from FAD 150. Both routes fill files, tracks and leadOut, and
 * the two read methods work from these. Opening and parsing report a failure as false with a
 * sentence in error; reads just return false.
 */
#include "port/disc_image.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/file_read.h"

namespace port {
namespace {

constexpr u64 kMaxFad = std::numeric_limits<u32>::max();

// '\n' is left out because ParseCueSheet has already split on it; '\r' is in so that CRLF line
// ends leave no stray character on the last word.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next whitespace-separated word of `line` from `pos` on; empty at the end.
std::string_view NextWord(std::string_view line, size_t& pos) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    size_t begin = pos;
    while (pos < line.size() && !IsSpace(line[pos])) ++pos;
    return line.substr(begin, pos - begin);
}

// A decimal number of at most nine digits at `pos` (no sign); false when none.
bool ReadNumber(std::string_view line, size_t& pos, u64& value) {
    size_t digits = 0;
    value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        // Nine digits keep the INDEX arithmetic, minutes times 60 times 75, far inside a u64. A
        // tenth digit fails with pos still standing on it.
        if (++digits > 9) return false;
        value = value * 10 + u64(line[pos] - '0');
        ++pos;
    }
    return digits > 0;
}

void SkipSpace(std::string_view line, size_t& pos) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
}

// Plain fseek takes a long, 32 bits wide on Windows, so large images need the 64-bit call there.
// The check comes first because the cast could turn a larger position negative.
bool Seek(std::FILE* file, u64 position) {
    if (position > u64(std::numeric_limits<i64>::max())) return false;
#ifdef _WIN32
    return _fseeki64(file, i64(position), SEEK_SET) == 0;
#else
    return fseeko(file, off_t(position), SEEK_SET) == 0;
#endif
}

bool FileSize(std::FILE* file, u64& size) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    i64 end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    i64 end = ftello(file);
#endif
    if (end < 0) return false;
    size = u64(end);
    return true;
}

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return ext;
}

bool EqualsUpper(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

std::string OpenFailure(const std::string& path, const std::string& why) {
    return "Cannot open '" + path + "': " + why + ".";
}

}  // namespace

// One pass over the lines, where TRACK and INDEX act on the last file or track added. Keywords are
// case-sensitive and lines with other keywords are skipped. The sheet is emptied first and may be
// partly filled after a failure.
bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error) {
    sheet = {};
    // Editors may save the sheet with a UTF-8 byte-order mark before "FILE".
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Not reset at a FILE line, so a file without a TRACK of its own takes the size in force
    // before it.
    u32 sectorSize = 2352;  // of the last TRACK line read
    size_t lineStart = 0;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "Line " + std::to_string(lineNumber) + " of the CUE sheet " + why;
        return false;
    };
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;

        size_t pos = 0;
        std::string_view keyword = NextWord(line, pos);
        if (keyword == "FILE") {
            // The previous file's size is settled here, once no more TRACK lines can belong to it;
            // the last file's is set after the loop.
            if (!sheet.files.empty()) sheet.files.back().sectorSize = sectorSize;
            CueSheet::File file;
            // Taking the first and the last quote keeps spaces in the name: FILE "My Game.bin"
            // BINARY gives My Game.bin and BINARY. With a lone quote both positions are equal,
            // which leads to the unquoted branch.
            size_t firstQuote = line.find('"');
            size_t lastQuote = line.rfind('"');
            if (firstQuote != std::string_view::npos && lastQuote > firstQuote) {
                file.name = std::string(line.substr(firstQuote + 1, lastQuote - firstQuote - 1));
                size_t after = lastQuote + 1;
                file.type = std::string(NextWord(line, after));
            } else {
                file.name = std::string(NextWord(line, pos));
                // An unquoted name ends at its first space; the type is the last word.
                std::string_view word, last;
                while (!(word = NextWord(line, pos)).empty()) last = word;
                file.type = std::string(last);
            }
            if (file.name.empty() || file.name.find('\0') != std::string::npos) {
                return fail("has a FILE line without a usable name.");
            }
            if (!file.type.empty() && !EqualsUpper(file.type, "BINARY")) {
                return fail("names '" + file.name + "' as a " + file.type +
                            " file; only BINARY files (raw sectors) can be read.");
            }
            sheet.files.push_back(std::move(file));
        } else if (keyword == "TRACK") {
            if (sheet.files.empty()) return fail("has a TRACK line before any FILE line.");
            CueSheet::Track track;
            SkipSpace(line, pos);
            u64 number = 0;
            ReadNumber(line, pos, number);
            track.number = i32(number);
            std::string_view mode = NextWord(line, pos);
            track.audio = mode == "AUDIO";
            if (mode.find("2048") != std::string_view::npos) {
                track.sectorSize = 2048;
                track.dataOffset = 0;
            } else if (mode.find("2336") != std::string_view::npos) {
                // Mode 2 sectors without sync and header: the subheader, then the data.
                track.sectorSize = 2336;
                track.dataOffset = 8;
            } else {
                track.sectorSize = 2352;
                // A raw sector opens with 12 sync and 4 header bytes, so Mode 1 data starts at 16;
                // Mode 2 adds an 8-byte subheader, giving 24. AUDIO also gets 16, but ReadUserData
                // skips audio tracks.
                track.dataOffset = mode.size() >= 5 && mode.substr(0, 4) == "MODE" && mode[4] == '2' ? 24 : 16;
            }
            sectorSize = track.sectorSize;
            track.file = i32(sheet.files.size() - 1);
            sheet.tracks.push_back(track);
        } else if (keyword == "INDEX" && !sheet.tracks.empty()) {
            u64 index = 0, minutes = 0, seconds = 0, frames = 0;
            auto number = [&](u64& value) {
                SkipSpace(line, pos);
                return ReadNumber(line, pos, value);
            };
            auto separator = [&] { return pos < line.size() && ++pos > 0; };
            if (!(number(index) && number(minutes) && separator() && number(seconds) && separator() &&
                  number(frames))) {
                return fail("has an INDEX line that cannot be read.");
            }
            // INDEX 01 00:02:16 gives (0 * 60 + 2) * 75 + 16 = 166 sectors. Other indexes must be
            // readable too, but their values are dropped.
            if (index == 1) sheet.tracks.back().index01 = (minutes * 60 + seconds) * 75 + frames;
        }
    }
    if (!sheet.files.empty()) sheet.files.back().sectorSize = sectorSize;
    if (sheet.tracks.empty()) {
        error = "The CUE sheet has no TRACK line.";
        return false;
    }
    return true;
}

DiscImage::~DiscImage() {
    for (std::FILE* file : files) {
        if (file) std::fclose(file);
    }
}

// Closes and clears what an earlier Open left, so the object can be reused. A failed Open may
// leave streams in files; the next Open or the destructor closes them.
bool DiscImage::Open(const std::string& path) {
    for (std::FILE* file : files) {
        if (file) std::fclose(file);
    }
    files.clear();
    tracks.clear();
    leadOut = 0;
    error.clear();
    std::string ext = LowerExtension(path);
    if (ext == ".cue") return OpenCue(path);
    return OpenSingle(path, ext == ".iso");
}

bool DiscImage::OpenSingle(const std::string& path, bool iso) {
    std::string why;
    std::FILE* file = recomp::OpenRegularFile(path, why);
    if (!file) {
        error = OpenFailure(path, why);
        return false;
    }
    // Stored before the checks below, so that an early return does not leak the stream.
    files.push_back(file);
    u64 size = 0;
    if (!FileSize(file, size)) {
        error = "Cannot find the size of '" + path + "'.";
        return false;
    }
    Track track;
    track.number = 1;
    track.sectorSize = iso ? 2048 : 2352;
    track.dataOffset = iso ? 0 : 16;
    track.file = 0;
    // A partial last sector is dropped: an ISO of 5,000 bytes has 2 sectors, FAD 150 to 151, and
    // leadOut 152.
    u64 count = size / track.sectorSize;
    if (count == 0) {
        error = "'" + path + "' holds no whole " + (iso ? "2,048" : "2,352") + "-byte sector (it has " +
                std::to_string(size) + " bytes).";
        return false;
    }
    if (150 + count > kMaxFad) {
        error = "'" + path + "' is too large for a disc.";
        return false;
    }
    track.start = 150;
    track.end = u32(149 + count);
    tracks.push_back(track);
    leadOut = u32(150 + count);
    return true;
}

bool DiscImage::OpenCue(const std::string& path) {
    std::string why;
    std::FILE* sheetFile = recomp::OpenRegularFile(path, why);
    if (!sheetFile) {
        error = OpenFailure(path, why);
        return false;
    }
    // A sheet is a few lines; a large file named .cue is an image, not a sheet.
    constexpr size_t kMaxSheet = 1 << 20;
    std::string text;
    char chunk[4096];
    size_t got;
    // Exactly 1 MiB still passes the check below; a larger file is noticed after at most one chunk
    // more, so a whole image is never read into memory.
    while (text.size() <= kMaxSheet && (got = std::fread(chunk, 1, sizeof chunk, sheetFile)) > 0) {
        text.append(chunk, got);
    }
    bool readError = std::ferror(sheetFile);
    std::fclose(sheetFile);
    if (readError) {
        error = "Cannot read the CUE sheet '" + path + "'.";
        return false;
    }
    if (text.size() > kMaxSheet) {
        error = "'" + path + "' is too large to be a CUE sheet.";
        return false;
    }

    CueSheet sheet;
    if (!ParseCueSheet(text, sheet, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::vector<u64> sizes;
    for (const CueSheet::File& entry : sheet.files) {
        // The name is taken relative to the sheet's folder; an absolute one replaces the folder,
        // as operator/ does.
        std::string name = (folder / std::filesystem::path(entry.name)).string();
        std::FILE* file = recomp::OpenRegularFile(name, why);
        if (!file) {
            error = "The CUE sheet '" + path + "' names a file that cannot be opened: " + OpenFailure(name, why);
            return false;
        }
        // Pushed in sheet order, so that a track's file index fits both sheet.files and files.
        files.push_back(file);
        u64 size = 0;
        if (!FileSize(file, size)) {
            error = "Cannot find the size of '" + name + "'.";
            return false;
        }
        sizes.push_back(size);
    }
    if (!LayOut(sheet, sizes)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

// Works from sizes alone, in two passes: the files get their places on the disc, then the tracks
// are set inside them. After a failure tracks may be partly filled, while leadOut stays 0.
bool DiscImage::LayOut(const CueSheet& sheet, const std::vector<u64>& fileSizes) {
    tracks.clear();
    leadOut = 0;
    if (fileSizes.size() != sheet.files.size()) {
        error = "The CUE sheet's files are not all open.";
        return false;
    }
    // Files lie back to back from FAD 150, each as many sectors as it holds whole.
    std::vector<u64> first(sheet.files.size()), count(sheet.files.size());
    u64 fad = 150;
    for (size_t i = 0; i < sheet.files.size(); ++i) {
        u32 sectorSize = sheet.files[i].sectorSize;
        if (sectorSize != 2048 && sectorSize != 2336 && sectorSize != 2352) {
            error = "The CUE sheet's file '" + sheet.files[i].name + "' has no known sector size.";
            return false;
        }
        // Files of 1,000 and 500 sectors start at FAD 150 and 1150, and leadOut becomes 1650.
        first[i] = fad;
        count[i] = fileSizes[i] / sheet.files[i].sectorSize;
        fad += count[i];
        if (fad > kMaxFad) {
            error = "The CUE sheet's files are too large for a disc.";
            return false;
        }
    }
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueSheet::Track& sheetTrack = sheet.tracks[i];
        if (sheetTrack.file < 0 || size_t(sheetTrack.file) >= sheet.files.size()) {
            error = "Track " + std::to_string(sheetTrack.number) + " of the CUE sheet has no file.";
            return false;
        }
        size_t f = size_t(sheetTrack.file);
        // A start equal to the count passes and makes an empty track, its end one below its start,
        // in which neither read method finds a sector.
        if (sheetTrack.index01 > count[f]) {
            error = "Track " + std::to_string(sheetTrack.number) + " of the CUE sheet starts past the end of '" +
                    sheet.files[f].name + "'.";
            return false;
        }
        // For a 1,000-sector file at FAD 150 this is 1149. If the next track of the file has
        // index01 600, next is 750 and this track ends at 749, so the sectors before that INDEX 01
        // stay with this track.
        u64 end = first[f] + count[f] - 1;
        if (i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file == sheetTrack.file) {
            // A track ends where the next one of its file begins, never past its file.
            u64 next = first[f] + sheet.tracks[i + 1].index01;
            if (next - 1 < end) end = next - 1;
        }
        Track track;
        track.number = sheetTrack.number;
        track.audio = sheetTrack.audio;
        track.start = u32(first[f] + sheetTrack.index01);
        track.end = u32(end);
        track.sectorSize = sheetTrack.sectorSize;
        track.dataOffset = sheetTrack.dataOffset;
        track.file = sheetTrack.file;
        track.offset = sheetTrack.index01 * sheetTrack.sectorSize;
        tracks.push_back(track);
    }
    leadOut = u32(fad);
    return true;
}

// Although const, this moves the position of a stream shared by all reads of the file, so the seek
// and the read must not be interleaved with another thread's.
bool DiscImage::ReadRaw(const Track& track, u32 n, u8* out) const {
    if (track.file < 0 || size_t(track.file) >= files.size() || !files[size_t(track.file)]) return false;
    // Added as u64, so that a large n cannot wrap round to an address inside the track.
    if (u64(track.start) + n > track.end) return false;
    if (track.sectorSize != 2352 && track.sectorSize != 2336 && track.sectorSize != 2048) return false;
    std::FILE* file = files[size_t(track.file)];
    if (!Seek(file, track.offset + u64(n) * track.sectorSize)) return false;
    if (track.sectorSize == 2352) return std::fread(out, 1, 2352, file) == 2352;
    // Clearing first leaves zeros around short data: 2,048 bytes fill 16 to 2063, 2,336 bytes fill
    // 16 to 2351.
    std::memset(out, 0, 2352);
    return std::fread(out + 16, 1, track.sectorSize, file) == track.sectorSize;
}

bool DiscImage::ReadUserData(u32 fad, u8* out) const {
    for (const Track& track : tracks) {
        if (track.audio || fad < track.start || fad > track.end) continue;
        if (track.file < 0 || size_t(track.file) >= files.size() || !files[size_t(track.file)]) return false;
        // The user data must fit in one stored sector, or the read would run into the next: 24 +
        // 2048 = 2072 fits in 2352.
        if (u64(track.dataOffset) + 2048 > track.sectorSize) return false;
        std::FILE* file = files[size_t(track.file)];
        // For fad 166 in a raw Mode 1 track at FAD 150 with offset 0, this is 16 * 2352 + 16 =
        // 37,648.
        u64 position = track.offset + u64(fad - track.start) * track.sectorSize + track.dataOffset;
        if (!Seek(file, position)) return false;
        return std::fread(out, 1, 2048, file) == 2048;
    }
    return false;
}

}  // namespace port
