// CD-audio player: plays the disc's audio tracks for the CD block and hands
// the sound chip one stereo pair per 44,100 Hz output sample.
//
// One player per process. Frame-address mode plays a range of FADs (the CD
// block's play command); track mode plays a range of tracks. Sectors come one
// 2,352-byte raw sector at a time through callbacks that the shell installs.
#pragma once

#include <functional>

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::music {

struct Disc {
    // Sectors of an audio track; 0 for a data track or no such track.
    std::function<u32(int track)> sectors;
    // Raw sector `sector` (0 = the track's first) of an audio track into 2,352 bytes.
    std::function<bool(int track, u32 sector, u8* buffer)> read;
};

// Raw 2,352-byte sector at an absolute FAD.
using SectorReader = std::function<bool(u32 fad, u8* buffer)>;

enum State : int { kStopped = 0, kPaused = 1, kPlaying = 2 };

void SetDisc(Disc d);
void SetSectorReader(SectorReader r);

// Back to the start-up state (stopped, no range, no sector loaded); the disc
// callbacks and the sector reader stay. For a new machine and for tests.
void Reset();

// Frame-address mode: FADs start to end - 1, then `repeats` more passes
// (15 and above: without end). A refused range leaves the player stopped.
void PlaySectors(u32 start, u32 end, int repeats);
// Track mode: tracks first to max(first, last).
void Play(int first, int last, int repeats);
void Pause();
void Resume();
void Stop();

int GetState();
bool SectorPlayback();
int CurrentTrack();
u32 CurrentSector();
bool IsAudioTrack(int track);
// FAD of the sector sounding (frame-address mode).
u32 CurrentFAD();

// The next output pair; false (and silence) when nothing is playing.
bool Next(i16& left, i16& right);

void Serialize(Archive& ar);

}  // namespace morvane::music
