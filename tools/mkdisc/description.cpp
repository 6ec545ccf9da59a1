// The description text of the mkdisc command. One directive a line; words are
// separated by spaces, "double quotes" keep spaces; '#' starts a comment.
//
//   header FIELD TEXT       maker, product, version, date, device, areas,
//                           peripherals or title of the Saturn header
//   header FIELD NUMBER     load (0xF0), size (0xF4), ipsize, master-stack, slave-stack
//   header code HOSTFILE    the initial program, placed at 0xE00 of the system area
//   plain                   no Saturn system area (sectors 0-15 zero)
//   volume ID               the volume identifier
//   file NAME size N        a file of N self-identifying bytes (";1" added to NAME when it has no ';')
//   file NAME from HOSTFILE a file holding the bytes of HOSTFILE
//   dir NAME ... end        a directory and its records
//   track FORMAT [pregap N] [sectors N]
//                           FORMAT: MODE1/2352, MODE1/2048, MODE2/2352, MODE2/2336 or AUDIO;
//                           the first track line describes track 1, the data track of the volume
#include "common/file_read.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::mkdisc {
namespace {

bool Words(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t close = line.find('"', pos + 1);
            if (close == std::string::npos) return false;
            words.push_back(line.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            size_t end = line.find_first_of(" \t\r", pos);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(pos, end - pos));
            pos = end;
        }
    }
    return true;
}

bool Number(const std::string& text, u32& value) {
    if (text.empty() || text[0] == '-') return false;
    size_t used = 0;
    unsigned long long parsed = 0;
    try {
        parsed = std::stoull(text, &used, 0);
    } catch (...) {
        return false;
    }
    if (used != text.size() || parsed > 0xFFFFFFFFull) return false;
    value = u32(parsed);
    return true;
}

bool ReadHostFile(const std::filesystem::path& path, std::vector<u8>& bytes, std::string& why) {
    return recomp::ReadRegularFile(path, bytes, why, 0xFFFFFFFFu);
}

}  // namespace

bool ParseDescription(const std::string& text, const std::filesystem::path& base, Disc& disc, std::string& error) {
    disc = Disc{};
    disc.tracks.clear();
    std::vector<std::vector<Entry>*> open = {&disc.root};
    std::vector<std::string> w;
    std::string why;
    size_t lineStart = 0;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (!Words(line, w)) return fail("a quote is not closed.");
        if (w.empty()) continue;
        const std::string& what = w[0];
        if (what == "header" && w.size() == 3) {
            Header& h = disc.header;
            std::string* textField = w[1] == "maker"         ? &h.maker
                                     : w[1] == "product"     ? &h.product
                                     : w[1] == "version"     ? &h.version
                                     : w[1] == "date"        ? &h.date
                                     : w[1] == "device"      ? &h.device
                                     : w[1] == "areas"       ? &h.areas
                                     : w[1] == "peripherals" ? &h.peripherals
                                     : w[1] == "title"       ? &h.title
                                                             : nullptr;
            u32 value = 0;
            if (textField) {
                *textField = w[2];
            } else if (w[1] == "code") {
                if (!ReadHostFile(base / w[2], h.code, why))
                    return fail("cannot read '" + (base / w[2]).string() + "': " + why + ".");
            } else if (!Number(w[2], value)) {
                return fail("unknown header field '" + w[1] + "' or a bad number.");
            } else if (w[1] == "load") {
                h.loadAddress = value;
            } else if (w[1] == "size") {
                h.loadSize = value;
            } else if (w[1] == "ipsize") {
                h.ipSize = value;
            } else if (w[1] == "master-stack") {
                h.masterStack = value;
            } else if (w[1] == "slave-stack") {
                h.slaveStack = value;
            } else {
                return fail("unknown header field '" + w[1] + "'.");
            }
        } else if (what == "plain" && w.size() == 1) {
            disc.saturn = false;
        } else if (what == "volume" && w.size() == 2) {
            disc.volumeId = w[1];
        } else if (what == "file" && w.size() == 4 && (w[2] == "size" || w[2] == "from")) {
            u32 size = 0;
            if (w[2] == "size") {
                if (!Number(w[3], size)) return fail("bad size '" + w[3] + "'.");
                open.back()->push_back(Entry::Generated(w[1], size));
            } else {
                std::vector<u8> bytes;
                if (!ReadHostFile(base / w[3], bytes, why))
                    return fail("cannot read '" + (base / w[3]).string() + "': " + why + ".");
                open.back()->push_back(Entry::File(w[1], std::move(bytes)));
            }
        } else if (what == "dir" && w.size() == 2) {
            open.back()->push_back(Entry::Directory(w[1], {}));
            open.push_back(&open.back()->back().entries);
        } else if (what == "end" && w.size() == 1) {
            if (open.size() == 1) return fail("'end' without 'dir'.");
            open.pop_back();
        } else if (what == "track" && w.size() >= 2 && w.size() % 2 == 0) {
            Track track;
            const std::string& f = w[1];
            if (f == "MODE1/2352") {
                track.format = SectorFormat::Mode1_2352;
            } else if (f == "MODE1/2048") {
                track.format = SectorFormat::Mode1_2048;
            } else if (f == "MODE2/2352") {
                track.format = SectorFormat::Mode2_2352;
            } else if (f == "MODE2/2336") {
                track.format = SectorFormat::Mode2_2336;
            } else if (f == "AUDIO") {
                track.format = SectorFormat::Audio;
            } else {
                return fail("unknown track format '" + f + "'.");
            }
            for (size_t i = 2; i < w.size(); i += 2) {
                u32 value = 0;
                if (!Number(w[i + 1], value)) return fail("bad number '" + w[i + 1] + "'.");
                if (w[i] == "pregap") {
                    track.pregap = value;
                } else if (w[i] == "sectors") {
                    track.sectors = value;
                } else {
                    return fail("unknown track field '" + w[i] + "'.");
                }
            }
            disc.tracks.push_back(track);
        } else {
            return fail("cannot read '" + line + "'.");
        }
    }
    if (open.size() != 1) {
        error = "a 'dir' has no 'end'.";
        return false;
    }
    if (disc.tracks.empty()) disc.tracks.push_back(Track{});
    return true;
}

}  // namespace morvane::mkdisc
