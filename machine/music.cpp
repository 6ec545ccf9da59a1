// CD-audio player.
#include "machine/music.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace morvane::music {
namespace {

// Streams CD audio through a one-sector buffer. Next hands out one pair per call and, once the
// buffer is used up, has LoadSector fetch the following sector, chosen by frame address or by
// track. LoadSector also steps through tracks and repeats, and pauses the player at the end or
// stops it on a failure. The functions share the single record `g` without a lock, and the
// callbacks must be installed before a play call, which otherwise leaves the player stopped.
constexpr u32 kPairs = 588;  // stereo pairs in one raw sector
constexpr u32 kSectorBytes = 2352;

// Everything a save state carries, in its stream order.
struct Playback {
    i32 state = kStopped;
    i32 firstTrack = 0;
    i32 lastTrack = 0;
    i32 repeats = 0;  // 0 none, 1-14 counted down, 15 and above without end
    i32 track = 0;    // track mode: track sounding, 0 when stopped
    u32 trackSector = 0;
    u32 trackSectors = 0;
    u32 samplePos = kPairs;  // next pair in `buffer`; kPairs: no sector loaded
    u8 buffer[kSectorBytes] = {};
    bool sectorMode = false;
    u32 startFad = 0;
    u32 endFad = 0;  // exclusive
    u32 nextFad = 0;
};

Disc g_disc;
SectorReader g_sectorReader;
Playback g;

bool MusicLog() {
    static const bool on = std::getenv("MORVANE_MUSIC_LOG") != nullptr;
    return on;
}

inline i16 Sample(const u8* p) {
    // Samples are little-endian whatever the host: bytes 34 12 give 0x1234, FF FF gives -1.
    return static_cast<i16>(u16(p[0] | p[1] << 8));
}

// Loads the next sector into the buffer; false (player stopped or ended) when
// there is none.
bool LoadSector() {
    if (g.sectorMode) {
        // The end is tested before a read, so the last sector has sounded in full by then. With
        // FADs 100 to 102 and repeats 2, sectors 100 and 101 play three times: the count drops to
        // 1, then 0, and the next visit pauses.
        if (g.nextFad >= g.endFad) {
            if (g.repeats == 0) {
                g.state = kPaused;
                return false;
            }
            if (g.repeats > 0 && g.repeats < 15) --g.repeats;
            g.nextFad = g.startFad;
        }
        if (!g_sectorReader || !g_sectorReader(g.nextFad, g.buffer)) {
            std::fprintf(stderr, "CDDA: cannot read the audio sector at FAD %u\n", g.nextFad);
            g.state = kStopped;
            return false;
        }
        ++g.nextFad;
        return true;
    }
    // The body runs at most once per call: it either returns or leaves trackSector at 0 below a
    // non-zero length. A data track inside the range has length 0 and so stops playback instead of
    // being skipped.
    while (g.trackSector >= g.trackSectors) {
        if (g.track < g.lastTrack) {
            ++g.track;
        } else {
            if (g.repeats <= 0) {
                g.state = kPaused;
                return false;
            }
            if (g.repeats < 15) --g.repeats;
            g.track = g.firstTrack;
        }
        g.trackSector = 0;
        g.trackSectors = g_disc.sectors ? g_disc.sectors(g.track) : 0;
        if (g.trackSectors == 0) {
            g.state = kStopped;
            return false;
        }
    }
    if (!g_disc.read || !g_disc.read(g.track, g.trackSector, g.buffer)) {
        g.state = kStopped;
        return false;
    }
    ++g.trackSector;
    return true;
}

}  // namespace

void SetDisc(Disc d) {
    g_disc = std::move(d);
}
void SetSectorReader(SectorReader r) {
    g_sectorReader = std::move(r);
}

void Reset() {
    g = Playback{};
}

void Stop() {
    g.sectorMode = false;
    g.state = kStopped;
    g.track = 0;
    g.samplePos = kPairs;
}

void PlaySectors(u32 start, u32 end, int repeats) {
    // Stopping first covers the refusals below and also drops the rest of the old sector, so no
    // stale pairs sound.
    Stop();
    if (start >= end || !g_sectorReader) return;
    g.sectorMode = true;
    g.nextFad = g.startFad = start;
    g.endFad = end;
    g.repeats = repeats;
    g.state = kPlaying;
    if (MusicLog())
        std::fprintf(stderr, "music: PlaySectors FAD %u..%u (exclusive), repeats=%d\n", start, end, repeats);
}

void Play(int first, int last, int repeats) {
    g.sectorMode = false;
    u32 count = g_disc.sectors ? g_disc.sectors(first) : 0;
    if (count == 0) {
        Stop();
        return;
    }
    g.firstTrack = first;
    g.lastTrack = last > first ? last : first;
    g.repeats = repeats;
    g.track = first;
    g.trackSector = 0;
    g.trackSectors = count;
    // Forces a load on the next pair; without it the rest of an earlier sector would sound first.
    g.samplePos = kPairs;
    g.state = kPlaying;
}

void Pause() {
    // samplePos and the buffer stay, so Resume goes on with the very next pair.
    if (g.state == kPlaying) g.state = kPaused;
}

void Resume() {
    // A range that has played out is also paused; resuming it with no repeats left only makes the
    // next load pause it again.
    if (g.state == kPaused && (g.track != 0 || g.sectorMode)) g.state = kPlaying;
}

int GetState() {
    return g.state;
}
bool SectorPlayback() {
    return g.sectorMode;
}
int CurrentTrack() {
    return g.track;
}
u32 CurrentSector() {
    return g.trackSector;
}
bool IsAudioTrack(int track) {
    return g_disc.sectors && g_disc.sectors(track) != 0;
}

u32 CurrentFAD() {
    // nextFad is already one past the loaded sector: while 150 sounds it is 151, and 150 is
    // returned. With no sector loaded, the one about to be read is reported. The comparison below
    // keeps 0 - 1 from wrapping when no range was ever set.
    if (g.samplePos >= kPairs) return g.nextFad;
    return g.nextFad > g.startFad ? g.nextFad - 1 : g.nextFad;
}

bool Next(i16& left, i16& right) {
    if (MusicLog()) [[unlikely]] {
        static u64 calls = 0;
        if (calls++ % 44100 == 0)
            std::fprintf(stderr, "music: Next call %llu state=%d sectorPlayback=%d FAD %u..%u next %u sample %u\n",
                         static_cast<unsigned long long>(calls), g.state, g.sectorMode ? 1 : 0, g.startFad, g.endFad,
                         g.nextFad, g.samplePos);
    }
    // Cleared first, so each early return below yields silence.
    left = right = 0;
    if (g.state != kPlaying) return false;
    if (g.samplePos >= kPairs) {
        if (!LoadSector()) return false;
        g.samplePos = 0;
    }
    // A pair takes 4 bytes, left before right; the last index, 587, starts at byte 2348 of 2352.
    const u8* p = g.buffer + g.samplePos * 4;
    left = Sample(p);
    right = Sample(p + 2);
    ++g.samplePos;
    return true;
}

void Serialize(Archive& ar) {
    // A load fills this copy, so a section that is cut short or refused leaves the running player
    // as it was.
    Playback loaded = g;
    Playback& p = ar.saving ? g : loaded;
    bool wasOk = ar.ok;
    // Lets this section be judged on its own reads; an earlier failure is merged back in below.
    ar.ok = true;
    ar.Tag(kTagMusic);
    ar.Value(p.state);
    ar.Value(p.firstTrack);
    ar.Value(p.lastTrack);
    ar.Value(p.repeats);
    ar.Value(p.track);
    ar.Value(p.trackSector);
    ar.Value(p.trackSectors);
    ar.Value(p.samplePos);
    ar.Bytes(p.buffer, sizeof p.buffer);
    // Goes through a byte, because a file may hold values other than 0 and 1, which a bool must
    // not take on.
    u8 mode = p.sectorMode;
    ar.Value(mode);
    ar.Value(p.startFad);
    ar.Value(p.endFad);
    ar.Value(p.nextFad);
    bool readOk = ar.ok;
    ar.ok = wasOk && readOk;
    if (ar.saving || !readOk) return;
    // A position past the sector or an unknown state would read outside the
    // buffer or leave the player in no state at all: refuse the section.
    if (loaded.samplePos > kPairs || loaded.state < kStopped || loaded.state > kPlaying) {
        ar.ok = false;
        return;
    }
    loaded.sectorMode = mode != 0;
    g = loaded;
}

}  // namespace morvane::music
