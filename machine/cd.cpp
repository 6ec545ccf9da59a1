// CD block: registers, commands, sector buffer, data port and periodic status.
//
// A model of the command level: every command answers at once, data sectors
// are read from the disc image when the host takes them from the data port,
// and audio tracks go to the CD-audio player.
//
// Window offsets (address & 0xFFFFF):
//   0x95000-0x95FFF  auxiliary window, 4 KiB of byte storage
//   0x90008-0x97FFF  registers, decoded by offset & 0x3C:
//                      0x08 HIRQ (write: AND), 0x0C HIRQ mask,
//                      0x18-0x24 CR1-CR4 (read: answer; write: request,
//                      CR4 starts the command; reading CR4 frees the
//                      answer for the periodic status report)
//   elsewhere        data port: the table of contents or the transferred
//                    sectors, one big-endian word per read
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "machine/music.h"
#include "runtime/host_hooks.h"

namespace morvane::machine {
namespace {

constexpr u32 kBufferSectors = 200;
constexpr u32 kTocWords = 204;
constexpr u32 kSectorWords = 1024;
constexpr u32 kNoSector = 0xFFFFFFFF;
constexpr u32 kPregap = 150;

// HIRQ bits.
constexpr u16 kCommandDone = 0x0001;
constexpr u16 kDataReady = 0x0002;
constexpr u16 kSectorStored = 0x0004;
constexpr u16 kBufferFull = 0x0008;
constexpr u16 kPlayEnded = 0x0010;
constexpr u16 kBufferBusy = 0x0040;  // buffer and filter commands
constexpr u16 kTransferEnded = 0x0080;
constexpr u16 kMpegDone = 0x0200;
constexpr u16 kPeriodic = 0x0400;

struct Diagnostics {
    bool log = std::getenv("MORVANE_CD_LOG") != nullptr;
    bool trace = std::getenv("MORVANE_CD_TRACE") != nullptr;
};
const Diagnostics& Diag() {
    static const Diagnostics d;
    return d;
}

// Message caps, for the whole run.
u32 g_auxReadLogs = 0;
u32 g_auxWriteLogs = 0;
u32 g_interruptLogs = 0;
bool g_unknownReported[256] = {};

bool InAux(u32 offset) {
    return offset >= 0x95000 && offset <= 0x95FFF;
}
u32 Value24(u16 high, u16 low) {
    return u32(high & 0xFF) << 16 | low;
}
u8 CtrlAdr(const DiscTrack& t) {
    return u8(t.control << 4 | 1);
}

void SetAnswer(CdState& cd, u16 cr1, u16 cr2, u16 cr3, u16 cr4) {
    cd.answer[0] = cr1;
    cd.answer[1] = cr2;
    cd.answer[2] = cr3;
    cd.answer[3] = cr4;
}

void SetTocEntry(CdState& cd, u32 entry, u32 value) {
    cd.toc[entry * 2] = u16(value >> 16);
    cd.toc[entry * 2 + 1] = u16(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and reset

void Machine::CdInit() {
    cdNoModem = std::getenv("MORVANE_NO_MODEM") != nullptr;
    cdSectorFad = kNoSector;
    cdSectorFailed = false;
    music::Reset();
    CdReset();
    cd.nextPeriodic = 0;
}

void Machine::CdReset() {
    music::Stop();
    cd = CdState{};
    cd.reportReady = 1;
    cd.hirq = 0x0BE1;
    cd.hirqMask = 0;
    SetAnswer(cd, 0x0043, 0x4442, 0x4C4F, 0x434B);  // "CDBLOCK"
    cd.status = 1;
    cd.fad = 150;
    cd.playStart = 150;
    cd.nextPeriodic = cycles + clockHz / 75;
}

// ---------------------------------------------------------------------------
// Registers and data port

u16 Machine::CdRead(u32 offset) {
    if (InAux(offset)) {
        u16 result = 0;
        if (!cdNoModem) {
            u32 o = offset - 0x95000;
            result = u16(cd.aux[o & 0xFFE] << 8 | cd.aux[o & 0xFFF]);
        }
        if (Diag().log && g_auxReadLogs < 32) {
            ++g_auxReadLogs;
            std::fprintf(stderr, "cd aux read %05X -> %04X (PC %08X PR %08X)\n", offset, result, master.pc, master.pr);
        }
        return result;
    }
    if (offset >= 0x90000 && offset <= 0x97FFF && (offset & 0xFFF8) != 0) {
        switch (offset & 0x3C) {
            case 0x08: return cd.hirq;
            case 0x0C: return cd.hirqMask;
            case 0x18: return cd.answer[0];
            case 0x1C: return cd.answer[1];
            case 0x20: return cd.answer[2];
            case 0x24: cd.reportReady = 1; return cd.answer[3];
            default: return 0;
        }
    }

    // Data port.
    if (cd.transferPos >= cd.transferWords) return 0xFFFF;
    u32 p = cd.transferPos++;
    if (cd.transferSectors == 0) return p < kTocWords ? cd.toc[p] : 0xFFFF;
    u32 slot = p / kSectorWords;
    if (slot >= kBufferSectors) return 0xFFFF;
    u32 fad = cd.transferFad[slot];
    // A sector that could not be read serves zeros for the rest of its own
    // transfer slot only; the next time it is asked for, it is read again.
    if (fad != cdSectorFad || (cdSectorFailed && slot != cdSectorSlot)) {
        cdSectorFad = fad;
        cdSectorSlot = slot;
        cdSectorFailed = !ReadDiscSector(fad, cdSector);
        if (cdSectorFailed) std::memset(cdSector, 0, sizeof cdSector);
    }
    u32 q = p % kSectorWords;
    return LoadBe16(&cdSector[2 * q]);
}

void Machine::CdWrite(u32 offset, u16 value) {
    if (InAux(offset)) {
        u32 o = offset - 0x95000;
        cd.aux[o & 0xFFE] = u8(value >> 8);
        cd.aux[o & 0xFFF] = u8(value);
        if (Diag().log && g_auxWriteLogs < 32) {
            ++g_auxWriteLogs;
            std::fprintf(stderr, "cd aux write %05X = %04X (PC %08X)\n", offset, value, master.pc);
        }
        return;
    }
    switch (offset & 0x3C) {
        case 0x08:
            cd.hirq &= value;
            if (cd.hirq & cd.hirqMask) CdUpdateInterrupt();
            break;
        case 0x0C:
            if (Diag().log)
                std::fprintf(stderr, "cd HIRQMASK = %04X (HIRQ %04X), caller PC %08X\n", value, cd.hirq, master.pc);
            cd.hirqMask = value;
            if (cd.hirq & value) CdUpdateInterrupt();
            break;
        case 0x18: cd.request[0] = value; break;
        case 0x1C: cd.request[1] = value; break;
        case 0x20: cd.request[2] = value; break;
        case 0x24:
            cd.request[3] = value;
            CdCommand();
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Status report and interrupt

void Machine::CdReport(u8 s) {
    if (cd.status == 2) {
        SetAnswer(cd, u16(s << 8 | 0xFF), 0xFFFF, 0xFFFF, 0xFFFF);
        return;
    }
    u8 number = 1;
    u8 ctrlAdr = 0x41;
    for (const DiscTrack& t : tracks) {
        if (t.start <= cd.fad) {
            number = t.number;
            ctrlAdr = CtrlAdr(t);
        }
    }
    SetAnswer(cd, u16(s << 8 | 0x80), u16(ctrlAdr << 8 | number), u16(0x0100 | ((cd.fad >> 16) & 0xFF)),
              u16(cd.fad & 0xFFFF));
}

void Machine::CdUpdateInterrupt() {
    if (!(cd.hirq & cd.hirqMask)) return;
    if (Diag().log && g_interruptLogs < 8) {
        ++g_interruptLogs;
        std::fprintf(stderr, "cd interrupt: HIRQ %04X & mask %04X -> A-Bus external 0\n", cd.hirq, cd.hirqMask);
    }
    ScuRaise(16);  // A-bus external interrupt 0
}

// ---------------------------------------------------------------------------
// Commands

void Machine::CdSectorRange(u32& offset, u32& count) {
    u32 n = std::min(cd.bufferCount, kBufferSectors);
    u16 first = cd.request[1];
    u16 wanted = cd.request[3];
    offset = first == 0xFFFF ? (n ? n - 1 : 0) : std::min<u32>(first, n);
    count = wanted == 0xFFFF ? n - offset : std::min<u32>(wanted, n - offset);
}

void Machine::CdBuildToc() {
    std::fill(std::begin(cd.toc), std::end(cd.toc), u16(0xFFFF));
    for (const DiscTrack& t : tracks)
        if (t.number >= 1 && t.number <= 99)
            SetTocEntry(cd, t.number - 1u, u32(CtrlAdr(t)) << 24 | (t.start & 0xFFFFFF));
    if (tracks.empty()) {
        SetTocEntry(cd, 99, 0x41010000);
        SetTocEntry(cd, 100, 0x41010000);
        SetTocEntry(cd, 101, 0x41000000 | (leadOut & 0xFFFFFF));
        return;
    }
    const DiscTrack& first = tracks.front();
    const DiscTrack& last = tracks.back();
    SetTocEntry(cd, 99, u32(CtrlAdr(first)) << 24 | u32(first.number) << 16);
    SetTocEntry(cd, 100, u32(CtrlAdr(last)) << 24 | u32(last.number) << 16);
    SetTocEntry(cd, 101, u32(CtrlAdr(last)) << 24 | (leadOut & 0xFFFFFF));
}

// Whether the pickup at `fad` is on an audio track. The 150 sectors before a
// track's start are its pregap (index 0) and belong to it, not to the track
// before: always when the track before ends earlier, and when the play named
// that track's index 0 (`pregapOf`, an index into `tracks`, or -1) even if
// the image counts the pregap into the track before.
bool Machine::CdAudioAt(u32 fad, int pregapOf) const {
    const DiscTrack* owner = nullptr;
    for (const DiscTrack& t : tracks)
        if (t.start <= fad) owner = &t;
    auto inPregap = [fad](const DiscTrack& t) { return t.start > fad && t.start - fad <= kPregap; };
    if (pregapOf >= 0 && u32(pregapOf) < tracks.size() && inPregap(tracks[pregapOf])) {
        owner = &tracks[pregapOf];
    } else if (!owner || fad > owner->end) {
        for (const DiscTrack& t : tracks) {
            if (inPregap(t)) {
                owner = &t;
                break;
            }
        }
    }
    return owner && !(owner->control & 4);
}

// Command 0x10: play (or resume) a range of FADs or tracks.
void Machine::CdPlay() {
    const u16* rq = cd.request;
    u32 start = Value24(rq[0], rq[1]);
    u32 end = Value24(rq[2], rq[3]);
    u8 mode = u8(rq[2] >> 8);
    if (music::SectorPlayback()) cd.fad = music::CurrentFAD();

    if (start == 0xFFFFFF && end == 0xFFFFFF && mode == 0xFF) {
        if (Diag().log) std::fprintf(stderr, "cd 10 resume at FAD %u\n", cd.fad);
        music::Resume();
        cd.status = 3;
        cd.reading = 1;
        CdReport(3);
        return;
    }

    // Track numbers are clamped to those of the first and the last record.
    auto clampTrack = [this](u32 t) {
        t = std::max<u32>(t, tracks.front().number);
        return std::min<u32>(t, tracks.back().number);
    };
    auto findTrack = [this](u32 number) -> int {
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].number == number) return int(i);
        return -1;
    };

    u32 s;
    int pregapOf = -1;
    if (start == 0xFFFFFF) {
        s = cd.playStart;
    } else if (start & 0x800000) {
        s = start & 0x7FFFFF;
    } else if (tracks.empty()) {
        s = 150;
    } else {
        int i = findTrack(clampTrack((start >> 8) & 0xFF));
        if (i < 0) {
            s = leadOut;
        } else {
            s = tracks[i].start;
            if ((start & 0xFF) == 0 && s > 149) {
                s -= kPregap;
                pregapOf = i;
            }
        }
    }

    u64 e;
    if (end == 0xFFFFFF) {
        e = std::min(cd.playEnd, leadOut);
    } else if (end & 0x800000) {
        e = std::min<u64>(leadOut, u64(s) + (end & 0x7FFFFF));
    } else if (end == 0 || tracks.empty()) {
        e = leadOut;
    } else {
        u32 number = clampTrack((end >> 8) & 0xFF);
        int i = findTrack(number);
        e = leadOut;
        if (i >= 0 && tracks[i].end >= tracks[i].start) {
            e = std::min<u64>(leadOut, u64(tracks[i].end) + 1);
        } else if (i >= 0) {
            for (const DiscTrack& t : tracks) {
                if (t.number > number) {
                    e = std::min(leadOut, t.start);
                    break;
                }
            }
        }
    }

    if (mode != 0xFF) cd.playMode = mode;
    if (mode == 0xFF || (mode & 0x80)) {
        if (cd.fad >= e || cd.fad < s) cd.fad = s;
    } else {
        cd.fad = s;
    }
    cd.playStart = s;
    cd.playEnd = u32(e);
    music::Stop();

    bool audio = CdAudioAt(cd.fad, pregapOf);
    if (Diag().log)
        std::fprintf(
            stderr, "cd 10 play start=%06X end=%06X mode=%02X -> FAD %u..%u (%s), caller PC %08X PR %08X, cycle %llu\n",
            start, end, mode, s, u32(e), audio ? "CDDA" : "data", master.pc, master.pr,
            static_cast<unsigned long long>(cycles));
    if (audio) {
        music::PlaySectors(cd.fad, u32(e), cd.playMode & 0x0F);
        cd.reading = 0;
        if (music::GetState() != music::kPlaying) {
            // Nothing can sound (an empty range or no sector reader): the play
            // ends at the next period like a data read whose range is done.
            cd.fad = std::max(cd.fad, u32(e));
            cd.reading = 1;
        }
    } else {
        cd.reading = 1;
    }
    cd.status = 3;
    CdReport(4);
}

// Command 0x11: pause (0xFFFFFF), stop (0) or seek.
void Machine::CdSeek() {
    u32 target = Value24(cd.request[0], cd.request[1]);
    if (music::SectorPlayback()) cd.fad = music::CurrentFAD();
    if (Diag().log)
        std::fprintf(stderr, "cd 11 seek target=%06X (%s) at FAD %u\n", target,
                     target == 0xFFFFFF ? "pause"
                     : target == 0      ? "stop"
                                        : "seek",
                     cd.fad);
    cd.reading = 0;
    if (target == 0xFFFFFF) {
        music::Pause();
        cd.status = 1;
        CdReport(1);
        return;
    }
    music::Stop();
    if (target == 0) {
        cd.status = 2;
        CdReport(2);
        return;
    }
    cd.status = 1;
    if (target & 0x800000) {
        cd.fad = target & 0x7FFFFF;
    } else {
        u32 number = (target >> 8) & 0xFF;
        for (const DiscTrack& t : tracks) {
            if (t.number == number) {
                cd.fad = t.start;
                break;
            }
        }
    }
    CdReport(1);
}

void Machine::CdCommand() {
    const u16* rq = cd.request;
    u8 code = u8(rq[0] >> 8);
    ++cdCommandCounts[code];
    ++g_activity;
    u16 st = u16(cd.status << 8);
    u16 h = kCommandDone;
    u32 f = rq[2] >> 8;  // filter number of the filter commands
    u32 offset = 0, count = 0;
    // A failed sector read is not kept into a new transfer.
    auto startTransfer = [this](u32 sectors, u32 words) {
        cd.transferSectors = sectors;
        cd.transferWords = words;
        cd.transferPos = 0;
        if (cdSectorFailed) cdSectorFad = kNoSector;
    };
    auto takeFromBuffer = [this](u32 first, u32 n) {
        std::copy(cd.bufferFad + first + n, cd.bufferFad + cd.bufferCount, cd.bufferFad + first);
        cd.bufferCount -= n;
        cd.hirq &= u16(~kBufferFull);
    };

    switch (code) {
        case 0x00: CdReport(cd.status); break;
        case 0x02:  // table of contents onto the data port
            CdBuildToc();
            startTransfer(0, kTocWords);
            SetAnswer(cd, st, kTocWords, 0, 0);
            h |= kDataReady;
            break;
        case 0x03: SetAnswer(cd, st, 0, 0x0100, 0); break;
        case 0x04:
        case 0x30:
        case 0x42:
        case 0x46:
        case 0x60:
            CdReport(cd.status);
            h |= kBufferBusy;
            break;
        case 0x06: {  // end the transfer; the answer quotes the words read
            u32 words = cd.transferWords;
            u32 pos = cd.transferPos;
            startTransfer(0, 0);
            if (words == 0)
                SetAnswer(cd, st | 0xFF, 0xFFFF, 0, 0);
            else
                SetAnswer(cd, u16(st | ((pos >> 16) & 0xFF)), u16(pos), 0, 0);
            h |= kTransferEnded;
            break;
        }
        case 0x10: CdPlay(); break;
        case 0x11: CdSeek(); break;
        case 0x40:
            if (f <= 23) {
                cd.filterStart[f] = Value24(rq[0], rq[1]);
                cd.filterRange[f] = Value24(rq[2], rq[3]);
            }
            CdReport(cd.status);
            h |= kBufferBusy;
            break;
        case 0x41:
            if (f <= 23)
                SetAnswer(cd, u16(st | ((cd.filterStart[f] >> 16) & 0xFF)), u16(cd.filterStart[f]),
                          u16(f << 8 | ((cd.filterRange[f] >> 16) & 0xFF)), u16(cd.filterRange[f]));
            else
                SetAnswer(cd, st, 0, u16(f << 8), 0);
            break;
        case 0x43:
        case 0x45: SetAnswer(cd, st, f <= 23 ? cd.filterMode[f] : 0, u16(f << 8), 0); break;
        case 0x44:
            if (f <= 23) cd.filterMode[f] = u8(rq[0]);
            CdReport(cd.status);
            h |= kBufferBusy;
            break;
        case 0x47: SetAnswer(cd, st, 0, 0, 0); break;
        case 0x48:
            cd.bufferCount = 0;
            cd.hirq &= u16(~kBufferFull);
            CdReport(cd.status);
            h |= kBufferBusy;
            break;
        case 0x50: SetAnswer(cd, st, u16(kBufferSectors - cd.bufferCount), 0x1800, kBufferSectors); break;
        case 0x51: SetAnswer(cd, st, 0, 0, u16(cd.bufferCount)); break;
        case 0x52:
            CdSectorRange(offset, count);
            cd.actualSize = count * kSectorWords;
            CdReport(cd.status);
            h |= kBufferBusy;
            break;
        case 0x53: SetAnswer(cd, u16(st | ((cd.actualSize >> 16) & 0xFF)), u16(cd.actualSize), 0, 0); break;
        case 0x54:
            CdSectorRange(offset, count);
            if (count == 0) {
                SetAnswer(cd, st, 0, 0, 0);
            } else {
                u32 fad = cd.bufferFad[offset];
                SetAnswer(cd, u16(st | ((fad >> 16) & 0xFF)), u16(fad), 0, 0);
            }
            h |= kBufferBusy;
            break;
        case 0x61:
        case 0x62:
        case 0x63:
            CdSectorRange(offset, count);
            if (code != 0x62) {
                std::copy(cd.bufferFad + offset, cd.bufferFad + offset + count, cd.transferFad);
                startTransfer(count, count * kSectorWords);
                h |= kDataReady;
            }
            if (code != 0x61) takeFromBuffer(offset, count);
            if (code == 0x62) h |= kTransferEnded;
            CdReport(cd.status);
            break;
        case 0x75:
            CdReport(cd.status);
            h |= kMpegDone;
            break;
        default:
            if (!g_unknownReported[code]) {
                g_unknownReported[code] = true;
                std::fprintf(stderr, "CD drive: command %02X is not one this machine knows (%04X %04X %04X %04X)\n",
                             code, rq[0], rq[1], rq[2], rq[3]);
            }
            CdReport(cd.status);
            break;
    }

    cd.reportReady = 0;
    cd.hirq |= h;
    if (cd.hirq & cd.hirqMask) CdUpdateInterrupt();
    if (Diag().trace)
        std::fprintf(stderr, "cd cmd %04X %04X %04X %04X -> %04X %04X %04X %04X (HIRQ %04X)\n", rq[0], rq[1], rq[2],
                     rq[3], cd.answer[0], cd.answer[1], cd.answer[2], cd.answer[3], cd.hirq);
}

// ---------------------------------------------------------------------------
// Periodic event: 150 times per emulated second

void Machine::CdPeriodic() {
    u64 period = std::max<u32>(clockHz / 150, 1);
    cd.hirq |= kPeriodic;
    cd.nextPeriodic += period;
    // A loaded state whose event lies far behind the clock catches up at once
    // instead of running one period per scheduler step.
    if (cd.nextPeriodic <= cycles) cd.nextPeriodic = cycles + period;

    if (music::SectorPlayback()) {
        cd.fad = music::CurrentFAD();
        if (music::GetState() != music::kPlaying && cd.status == 3) {
            cd.status = 1;
            cd.hirq |= kPlayEnded;
            ++g_activity;
            if (cd.reportReady) CdReport(0x21);
        } else if (cd.reportReady) {
            CdReport(cd.status | 0x20);
        }
        if (cd.hirq & cd.hirqMask) CdUpdateInterrupt();
        return;
    }

    if (cd.reportReady) CdReport(cd.status | 0x20);
    if (cd.reading) {
        ++g_activity;
        auto endRead = [this] {
            cd.hirq |= kPlayEnded;
            cd.reading = 0;
            cd.status = 1;
        };
        if (cd.fad >= cd.playEnd) {
            endRead();
        } else if (cd.bufferCount >= kBufferSectors) {
            // Full before this period's sector: store nothing.
            cd.hirq |= kBufferFull;
            cd.reading = 0;
        } else {
            cd.bufferFad[cd.bufferCount++] = cd.fad++;
            cd.hirq |= kSectorStored;
            if (cd.fad >= cd.playEnd) {
                endRead();
            } else if (cd.bufferCount >= kBufferSectors) {
                cd.hirq |= kBufferFull;
                cd.reading = 0;
            }
        }
    }
    if (cd.hirq & cd.hirqMask) CdUpdateInterrupt();
}

// ---------------------------------------------------------------------------
// State load

bool Machine::CdCheck(CdState& s) {
    // Counts that index the buffer, the transfer list or the table of
    // contents: a file that holds more than those can is refused.
    if (s.bufferCount > kBufferSectors || s.transferSectors > kBufferSectors) return false;
    u32 limit = s.transferSectors ? s.transferSectors * kSectorWords : kTocWords;
    if (s.transferWords > limit) return false;
    s.transferPos = std::min(s.transferPos, s.transferWords);
    s.reading = s.reading != 0;
    s.reportReady = s.reportReady != 0;
    return true;
}

}  // namespace morvane::machine
