// The shared rewrites. Each one serves the call completely and returns like
// the routine, or declines without having touched guest memory or registers
// so that the game's own routine runs.
#include "runtime/shared_lifts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/music.h"
#include "runtime/host_hooks.h"

namespace morvane::shared {

// A guest handle is a position in this table, so closing a file empties its slot and leaves the
// others where they are. GfsOpen fills the first free slot before it grows the table.
std::vector<OpenFile> g_files;
// State saves only the two switches and the request count; the check-mode fields belong to the
// running process.
SmpcState g_smpc;

namespace {

constexpr u32 kHandleBase = 0x7F100000;
// Equal to the 65536 indexes HandleIndex accepts, so a slot that GfsOpen hands out can be found
// again from its handle.
constexpr size_t kMaxFiles = 65536;
constexpr u32 kSector = 2048;
constexpr u32 kMaxSectors = 0x100000 / kSector;  // one work RAM window

// The table index of a handle; false for a value that is no handle.
bool HandleIndex(Guest& g, u32& index) {
    // The subtraction is unsigned: a value below the base wraps to a huge number, so the one
    // comparison refuses values on both sides. An accepted index may still lie past the table's
    // end, and callers check that themselves.
    index = g.R(4) - kHandleBase;
    return index <= 0xFFFF;
}

void Free(OpenFile& f) {
    // A fresh OpenFile drops the file's bytes and brings the status back to 257 with the slot
    // unused.
    f = OpenFile{};
}

// Whether `count` bytes from `address` fit the work RAM window the address
// lies in; an address outside work RAM takes at most one window's worth.
bool FitsDestination(u32 address, u64 count) {
    if (address < 0x40000000) {
        // The mask folds mirrored addresses together, so 0x260FF800 counts as 0x060FF800. From
        // there 2048 bytes fit exactly (0xFF800 + 0x800 = 0x100000) and 2049 do not. The 64-bit
        // count keeps the sum from wrapping.
        const u32 a = address & 0x07FFFFFF;
        if (a > 0x05FFFFFF || (a >> 20) == 2) return (address & 0xFFFFF) + count <= 0x100000;
    }
    return count <= 0x100000;
}

u8 Bcd(u32 v) {
    // Two decimal digits in one byte, for 0 to 99: 59 becomes 0x59.
    return u8((v / 10) << 4 | (v % 10));
}

constexpr u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Leap(u32 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The clock at the current request count: 1994-01-01 00:00:00 plus one frame
// of 60000/1001 Hz per request, into bytes 4 to 10 of a status record.
void ClockInto(u8* status) {
    // Derived from the whole count each time, so rounding does not add up over requests: 60000
    // requests are exactly 1001 seconds.
    const u64 seconds = g_smpc.requests * 1001 / 60000;
    u64 days = seconds / 86400;
    const u32 inDay = u32(seconds % 86400);
    // Day 0 was a Saturday, which is 6 when Sunday is 0.
    const u32 weekday = u32((days + 6) % 7);
    u32 year = 1994;
    while (days >= (Leap(year) ? 366u : 365u)) days -= Leap(year++) ? 366 : 365;
    u32 month = 0;
    // `days` is now the day within the year, so the loop ends by December. Day 59 of a common year
    // loses 31 and 28 and leaves 0 in month index 2: 1 March.
    for (;;) {
        const u32 len = kDays[month] + (month == 1 && Leap(year) ? 1 : 0);
        if (days < len) break;
        days -= len;
        ++month;
    }
    status[4] = Bcd(year / 100);
    status[5] = Bcd(year % 100);
    // Weekday in the high half, month in the low half as a plain number and not BCD: a Saturday in
    // January gives 0x61, and December uses 0xC.
    status[6] = u8(weekday << 4 | (month + 1));
    status[7] = Bcd(u32(days) + 1);
    status[8] = Bcd(inDay / 3600);
    status[9] = Bcd(inDay / 60 % 60);
    status[10] = Bcd(inDay % 60);
}

// Runs at the request after a prediction, when guest memory holds what the game's own routine
// stored for the earlier one. It reads the places that PerSendCommand writes when it serves a
// request itself.
void ComparePrediction(Guest& g, u32 self, u32 work) {
    SmpcState& s = g_smpc;
    ++s.compared;
    u8 status[20], raw[32];
    for (u32 i = 0; i < 20; ++i) status[i] = g.Read8(self + 0x30C + i);
    const u32 buffer = g.Read32(self + 0x2E0);
    for (u32 i = 0; i < 32; ++i) raw[i] = g.Read8(buffer + i);
    const u8 sr = g.Read8(work - 6);
    bool statusOk = true;
    // Compared only if the predicted request asked for status. Bytes 4 to 10 are left out because
    // the clock here follows the request count, not the chip's time.
    if (s.checkStatus) {
        for (u32 i = 0; i < 20; ++i)
            if ((i < 4 || i > 10) && status[i] != s.status[i]) statusOk = false;
    }
    bool layoutOk = sr == s.sr;
    for (u32 i = 0; i < 32; ++i)
        if (i != 2 && i != 3 && i != 6 && i != 7 && raw[i] != s.peripherals[i]) layoutOk = false;
    // Bytes 2, 3, 6 and 7 carry the buttons of the two pads. They are counted apart from the
    // layout because the prediction samples the pads before the game's routine runs, and a press
    // may fall in between.
    bool buttonsOk = true;
    for (u32 i : {2u, 3u, 6u, 7u})
        if (raw[i] != s.peripherals[i]) buttonsOk = false;
    if (!buttonsOk && s.buttonsDiffer < 8)
        std::fprintf(stderr, "peripherals: buttons %02X %02X %02X %02X chip, %02X %02X %02X %02X here\n", raw[2],
                     raw[3], raw[6], raw[7], s.peripherals[2], s.peripherals[3], s.peripherals[6], s.peripherals[7]);
    if (!statusOk) ++s.statusDiffers;
    if (!layoutOk) ++s.layoutDiffers;
    if (!buttonsOk) ++s.buttonsDiffer;
    // The counters already include this request, and one that differs in both status and layout
    // adds two. With both wrong every time the sums are 2, 4, 6, so two lines are printed.
    if ((!statusOk || !layoutOk) && s.statusDiffers + s.layoutDiffers <= 5) {
        std::string line = "peripherals: differs: status";
        char piece[16];
        for (u32 i = 0; i < 20; ++i) {
            std::snprintf(piece, sizeof piece, " %02X/%02X", status[i], s.status[i]);
            line += piece;
        }
        line += " raw";
        for (u32 i = 0; i < 10; ++i) {
            std::snprintf(piece, sizeof piece, " %02X/%02X", raw[i], s.peripherals[i]);
            line += piece;
        }
        std::snprintf(piece, sizeof piece, " sr %02X/%02X", sr, s.sr);
        line += piece;
        std::fprintf(stderr, "%s (chip/here)\n", line.c_str());
    }
}

}  // namespace

void Register(const Routine& routine, u32 address, const char* name) {
    const Lift lift{name ? name : routine.name, address, routine.length, routine.hash, routine.fn, false, 0};
    RegisterLifts(&lift, 1);
    static bool reportSet = false;
    // Tested by function, since the caller may give another name, and guarded so that several
    // registered copies still print one summary at exit.
    if (routine.fn == PerSendCommand && !reportSet) {
        reportSet = true;
        std::atexit(ReportPer);
    }
}

bool GfsOpen(Guest& g) {
    std::string name = g.String(g.R(4), 64);
    // Only the part after the last separator is looked up: "DATA\A.BIN" becomes "A.BIN".
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    std::vector<u8> data;
    if (!ReadDiscFile(name, data)) return false;
    size_t index = 0;
    while (index < g_files.size() && g_files[index].used) ++index;
    if (index == g_files.size()) {
        if (g_files.size() >= kMaxFiles) return false;
        g_files.emplace_back();
    }
    // Taken only now, because emplace_back above may move the table's elements.
    OpenFile& f = g_files[index];
    f.data = std::move(data);
    f.status = 259;
    f.used = true;
    g.R(0) = kHandleBase + u32(index);
    g.Return(500);
    return true;
}

// The whole transfer happens inside this call, and the status 256 left behind lets the next
// GfsPoll report it. A handle without an open file still gets 0, with nothing copied.
bool GfsStart(Guest& g) {
    u32 index = 0;
    if (!HandleIndex(g, index)) return false;
    if (index < g_files.size() && g_files[index].used) {
        OpenFile& f = g_files[index];
        const u32 request = g.R(5);
        const u32 zero = g.Read32(request);
        const u32 to = g.Read32(request + 4);
        // Multiplied in 64 bits: 0x10000 times 0x10000 would be 0 in 32 bits and look like an
        // empty request. The copy is then cut to the file's size.
        const u64 bytes = u64(g.Read32(request + 8)) * g.Read32(request + 12);
        if (zero == 0 && to != 0 && bytes != 0) {
            g.CopyIn(to, f.data.data(), size_t(std::min<u64>(bytes, f.data.size())));
            f.status = 256;
        } else {
            f.status = 259;
        }
    }
    g.R(0) = 0;
    g.Return(500);
    return true;
}

bool GfsPoll(Guest& g) {
    u32 index = 0;
    if (!HandleIndex(g, index)) return false;
    u32 result = 257;
    if (index < g_files.size() && g_files[index].used) {
        // Copied out first, because Free resets the status to 257. A later poll of the same handle
        // therefore answers 257 until GfsOpen reuses the slot.
        result = g_files[index].status;
        if (result == 256) Free(g_files[index]);  // a finished transfer is reported once
    }
    g.R(0) = result;
    g.Return(300);
    return true;
}

bool GfsClose(Guest& g) {
    u32 index = 0;
    if (!HandleIndex(g, index)) return false;
    // A handle whose slot is already free, for instance after its finished poll, closes without
    // error.
    if (index < g_files.size()) Free(g_files[index]);
    g.R(0) = 0;
    g.Return(300);
    return true;
}

bool GfsFread(Guest& g) {
    const u32 record = g.R(4);
    if (record == 0 || g.Read32(record + 28) != kSector) return false;
    const u32 first = g.Read32(record + 16);
    const u32 length = g.Read32(record + 32);
    const u32 at = g.Read32(record + 72);
    // A position of 0xFFFFFFFF counts as the start of the file.
    const u32 p = at == 0xFFFFFFFF ? 0 : at;
    // Past the end, `length - p` below would wrap to a huge sector count.
    if (p > length) return false;
    // Sectors asked for, sectors left, and whole sectors that fit the buffer. Asking for 10 at
    // position 6 of 8 with 5000 bytes of room gives min(10, 2, 2) = 2, so 4096 bytes.
    const u32 n = std::min({g.R(5), length - p, g.R(7) / kSector});
    // The count comes from guest values: refuse what the destination cannot
    // hold before anything is allocated.
    if (n > kMaxSectors || !FitsDestination(g.R(6), u64(n) * kSector)) return false;
    // Sectors are gathered here first, so a failed read can still decline with guest memory
    // untouched.
    std::vector<u8> buffer(size_t(n) * kSector, 0);
    for (u32 i = 0; i < n; ++i)
        if (!ReadDiscSector(first + p + i, buffer.data() + size_t(i) * kSector)) return false;
    g.CopyIn(g.R(6), buffer.data(), buffer.size());
    // The next call goes on from here; this also replaces the 0xFFFFFFFF of a first read.
    g.Write32(record + 72, p + n);
    g.R(0) = n * kSector;
    g.Return(2000);
    return true;
}

bool CdPlay(Guest& g) {
    const u32 request = g.R(4);
    const u32 startKind = g.Read32(request);
    const int startTrack = g.Read8(request + 4);
    if (startKind == 2 && music::IsAudioTrack(startTrack)) {
        const u8 mode = g.Read8(request + 16);
        const int repeat = mode == 0xFF ? 0 : (mode & 15);
        // An end of kind 2 names the last track; with another kind the start track plays alone.
        const int last = g.Read32(request + 8) == 2 ? g.Read8(request + 12) : startTrack;
        music::Play(startTrack, last, repeat);
    } else if (startKind == 3 && music::GetState() == music::kPaused) {
        music::Resume();
    } else {
        // Other play requests are the game's routine's to serve, and the music must not go on
        // playing beside them.
        music::Stop();
        return false;  // the game's routine sends the command to the CD block
    }
    g.R(0) = 0;
    g.Return(300);
    return true;
}

bool CdSeek(Guest& g) {
    // Without music the seek concerns only the game's own routine. Otherwise kind 3 pauses, kind 0
    // stops and is done, and other kinds stop the music and are passed on as well.
    if (music::GetState() == music::kStopped) return false;
    const u32 kind = g.Read32(g.R(4));
    if (kind == 3) {
        music::Pause();
    } else {
        music::Stop();
        if (kind != 0) return false;
    }
    g.R(0) = 0;
    g.Return(300);
    return true;
}

bool CdGetCurStat(Guest& g) {
    const int state = music::GetState();
    if (state == music::kStopped) return false;
    const u32 record = g.R(4);
    g.Write8(record, state == music::kPlaying ? 3 : 1);
    g.Write8(record + 4, 0);
    g.Write8(record + 5, 1);
    g.Write8(record + 6, u8(music::CurrentTrack()));
    g.Write8(record + 7, 1);
    g.Write32(record + 8, music::CurrentSector());
    g.R(0) = 0;
    g.Return(300);
    return true;
}

bool Am2ReadPads(Guest& g) {
    // The pad block's address lies 72 bytes past the PC, beyond the 68 bytes the hash covers, so
    // copies with the same hash may keep their pads in different places.
    const u32 block = g.Read32(g.PC() + 72);
    for (u32 n = 0; n < 2; ++n) {
        const u32 c = block + 2 + 24 * n;
        const u16 old = g.Read16(c);
        const u16 now = ReadPad(int(n));
        g.Write16(c + 4, old);
        g.Write16(c, now);
        // Buttons down now that were up at the last read: old 0x0100 and now 0x0300 give 0x0200.
        g.Write16(c + 2, u16(now & ~old));
    }
    g.Return(40);
    return true;
}

bool Am2LoadFile(Guest& g) {
    const u32 self = g.PC();
    const u32 nameVar = g.Read32(self + 128);
    const u32 flagVar = g.Read32(self + 132);
    std::vector<u8> data;
    if (!ReadDiscFile(g.String(g.R(4), 32), data)) return false;
    // The routine's own variables are updated only once the file has been read, so a missing file
    // declines with nothing changed.
    g.Write32(nameVar, g.R(4));
    g.Write8(flagVar, 0);
    g.CopyIn(g.R(5), data.data(), data.size());
    g.R(0) = 256;
    g.Return(2000);
    return true;
}

bool PerSendCommand(Guest& g) {
    static const bool checkMode = std::getenv("MORVANE_PER_CHECK") != nullptr;
    SmpcState& s = g_smpc;
    const u32 self = g.PC();
    const u32 request = g.R(4);
    const u8 command = g.Read8(request);
    // These four switches are noted and then left to the game's routine; the status bytes 0 and 14
    // built below depend on them. Only command 0x10 can be served here.
    switch (command) {
        case 0x19: s.resetDisabled = 0; return false;
        case 0x1A: s.resetDisabled = 1; return false;
        case 0x06: s.soundOff = 0; return false;
        case 0x07: s.soundOff = 1; return false;
        case 0x10: break;
        default: return false;
    }
    if (g.Read8(request + 2) != 4) return false;
    const u32 work = g.Read32(self + 0x210);
    // Done before this request is answered, while the results of the previous one are still in
    // guest memory.
    if (checkMode && s.checkArmed) ComparePrediction(g, self, work);
    const u32 flags = g.Read32(work - 0x1C);
    // The top byte must be exactly 1 for status, and bit 19 asks for pads, so 0x01080000 wants
    // both.
    const bool wantStatus = (flags >> 24) == 1;
    const bool wantPads = (flags & 0x80000) != 0;
    if (!wantStatus && !wantPads) return false;
    ++s.requests;
    u8 done = g.Read8(work - 5);
    u8 status[20] = {};
    u8 pads[32];
    std::memset(pads, 0xFF, sizeof pads);
    if (wantStatus) {
        status[0] = s.resetDisabled ? 0xC0 : 0x80;
        ClockInto(status);
        status[13] = 4;
        status[14] = u8(0x7C + s.soundOff);
    }
    if (wantPads) {
        for (u32 n = 0; n < 2; ++n) {
            const u16 pad = ReadPad(int(n));
            pads[4 * n] = 0xF1;
            pads[4 * n + 1] = 0x02;
            // Buttons are sent inverted, with 0 for a set bit of the pad word: 0x0800 becomes 0xF7
            // and 0xFF. The low three bits of the second byte stay 1.
            pads[4 * n + 2] = u8(~(pad >> 8));
            pads[4 * n + 3] = u8(~pad | 7);
        }
    }
    const u8 sr = wantPads ? 0xC0 : 0x40;
    // Check mode keeps the prediction and declines before the first guest write, so the routine's
    // own results can be compared cleanly.
    if (checkMode) {
        std::memcpy(s.status, status, sizeof status);
        std::memcpy(s.peripherals, pads, sizeof pads);
        s.sr = sr;
        s.checkStatus = wantStatus;
        s.checkArmed = 1;
        return false;  // the game's routine asks the system manager; the next request compares
    }
    if (wantStatus) {
        g.Write8(self + 0x30C, status[0]);
        // Bytes 1 to 3 and 11 are not written and keep what guest memory held.
        for (u32 i = 4; i <= 10; ++i) g.Write8(self + 0x30C + i, status[i]);
        for (u32 i = 12; i <= 19; ++i) g.Write8(self + 0x30C + i, status[i]);
    }
    if (wantPads) {
        const u32 fill = g.Read32(work - 0x28);
        // Each request appends a 32-byte block, so sixteen fill the 512 bytes; after that the
        // block is dropped until the guest lowers the fill count.
        if (fill < 512) {
            const u32 buffer = g.Read32(self + 0x2E0);
            for (u32 i = 0; i < 32; ++i) g.Write8(buffer + fill + i, pads[i]);
            g.Write32(work - 0x28, fill + 32);
        }
        // Bit 7 flips on each request that wants both parts, while bit 6 is simply set: from 0x00
        // the byte goes to 0xC0, then to 0x40.
        if (wantStatus) done ^= 0x80;
        done |= 0x40;
    }
    g.Write8(work - 6, sr);
    g.Write8(work - 5, done);
    g.Write8(work - 0xB, u8(g.Read8(work - 0xB) | 0x80));
    g.R(0) = 0;
    g.Return(200);
    return true;
}

void ReportPer() {
    const SmpcState& s = g_smpc;
    if (s.compared == 0) return;
    std::fprintf(stderr,
                 "peripherals: %llu requests checked against the chip: status differs in %llu, the controller "
                 "data's layout in %llu, buttons in %llu\n",
                 (unsigned long long)s.compared, (unsigned long long)s.statusDiffers,
                 (unsigned long long)s.layoutDiffers, (unsigned long long)s.buttonsDiffer);
}

void State(Archive& ar) {
    // Loading below must read the same fields in the same order and widths.
    if (ar.saving) {
        u32 n = u32(g_files.size());
        ar.Value(n);
        for (OpenFile& f : g_files) {
            ar.Vec(f.data);
            ar.Value(f.status);
            u8 used = f.used;
            ar.Value(used);
        }
        ar.Value(g_smpc.resetDisabled);
        ar.Value(g_smpc.soundOff);
        ar.Value(g_smpc.requests);
        return;
    }
    // Read into copies; nothing changes unless the whole section reads.
    u32 n = 0;
    ar.Value(n);
    std::vector<OpenFile> files;
    if (ar.ok && n <= kMaxFiles) {
        files.resize(n);
        for (OpenFile& f : files) {
            ar.Vec(f.data);  // checks the length against the bytes left before allocating
            ar.Value(f.status);
            u8 used = 0;
            ar.Value(used);
            f.used = used != 0;
            if (!ar.ok) break;
        }
    }
    u8 resetDisabled = 0, soundOff = 0;
    u64 requests = 0;
    ar.Value(resetDisabled);
    ar.Value(soundOff);
    ar.Value(requests);
    if (!ar.ok) return;
    g_files = std::move(files);
    g_smpc.resetDisabled = resetDisabled;
    g_smpc.soundOff = soundOff;
    g_smpc.requests = requests;
    // The loaded guest memory does not hold the answer to the last prediction, so comparing them
    // would count false differences.
    g_smpc.checkArmed = 0;
}

}  // namespace morvane::shared
