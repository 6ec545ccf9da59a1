// Rewrites of routines that many games link from common libraries (file
// system, CD, peripheral commands, a pad and file library), offered to game
// modules: a module registers a descriptor at the address of its copy of the
// routine, and from then on it is an ordinary lift.
#pragma once

#include <vector>

#include "machine/state.h"
#include "runtime/lifts.h"

namespace morvane::shared {

struct Routine {
    const char* name;
    u32 length;  // code bytes the hash covers
    u64 hash;    // LiftHash of the library's code
    bool (*fn)(Guest&);
};

bool GfsOpen(Guest& g);
bool GfsStart(Guest& g);
bool GfsPoll(Guest& g);
bool GfsClose(Guest& g);
bool GfsFread(Guest& g);
bool CdPlay(Guest& g);
bool CdSeek(Guest& g);
bool CdGetCurStat(Guest& g);
bool PerSendCommand(Guest& g);
bool Am2LoadFile(Guest& g);
bool Am2ReadPads(Guest& g);

// The hashes are 0 here: the libraries' code, and so its hashes, come with
// the game module that registers a descriptor, which supplies its own values.
inline constexpr Routine kGfsOpen{"GFS Open", 64, 0, GfsOpen};
inline constexpr Routine kGfsStart{"GFS Start", 64, 0, GfsStart};
inline constexpr Routine kGfsPoll{"GFS Poll", 64, 0, GfsPoll};
inline constexpr Routine kGfsClose{"GFS Close", 64, 0, GfsClose};
inline constexpr Routine kGfsFread{"GFS Fread", 110, 0, GfsFread};
inline constexpr Routine kCdPlay{"CdPlay", 68, 0, CdPlay};
inline constexpr Routine kCdSeek{"CdSeek", 38, 0, CdSeek};
inline constexpr Routine kCdGetCurStat{"GetCurStat", 68, 0, CdGetCurStat};
inline constexpr Routine kPerSendCommand{"SendCommand", 60, 0, PerSendCommand};
inline constexpr Routine kAm2LoadFile{"LoadFile", 122, 0, Am2LoadFile};
inline constexpr Routine kAm2ReadPads{"ReadPads", 68, 0, Am2ReadPads};

// One open file of the file-system rewrites; the guest's handle is
// 0x7F100000 + its index.
struct OpenFile {
    std::vector<u8> data;
    u32 status = 257;  // 256 transfer done, 257 idle or free, 259 open and waiting
    bool used = false;
};
extern std::vector<OpenFile> g_files;

struct SmpcState {
    u8 resetDisabled = 0;
    u8 soundOff = 0;
    u64 requests = 0;  // drives the clock
    // Check mode (MORVANE_PER_CHECK): the last prediction and the counters.
    u8 checkArmed = 0;
    u8 checkStatus = 0;
    u8 status[20] = {};
    u8 peripherals[32] = {};
    u8 sr = 0;
    u64 compared = 0;
    u64 statusDiffers = 0;
    u64 layoutDiffers = 0;
    u64 buttonsDiffer = 0;
};
extern SmpcState g_smpc;

// Registers the routine as a lift at `address`, under `name` (the routine's
// own when null).
void Register(const Routine& routine, u32 address, const char* name = nullptr);

// Saves or loads the open files and the peripheral-command state.
void State(Archive& ar);

// The check-mode summary, written at exit once anything was compared.
void ReportPer();

}  // namespace morvane::shared
