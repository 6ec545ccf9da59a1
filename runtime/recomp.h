// The recompilation runtime: attaches to both SH-2 processors as their
// instruction hook, indexes the translations, verifies them against guest
// memory, groups untranslated code into interpreted blocks and makes guest
// calls as host calls. The public side: what the shell and the native BIOS call.
#pragma once

#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane {

namespace machine {
class Machine;
class SH2;
}  // namespace machine

// How entries are run:
//   0 cycle-exact blocks (an exact handler, else interpreted by blocks)
//   1 interpreter by blocks
//   2 native translations, guest calls as host calls (the game program)
//   3 as 2, with every block interpreted
struct Options {
    i32 mode = 2;
    std::string blockDatabasePath;  // empty: no block database
    bool stats = false;
    std::vector<u32> syncPoints;  // guest addresses where blocks must begin
};

// The machine's high work RAM, low work RAM and ROM buffers (guest byte
// order), set when the runtime attaches to a machine; null before. Views,
// never copies.
extern u8* g_ramHigh;
extern u8* g_ramLow;
extern u8* g_rom;

// Where a game module fills the game registry (features, line splits, hooks,
// training aids). This build has no game module and an empty one.
void RegisterGame();

// Builds a new runtime for the machine (replacing any earlier one) and
// installs the dispatcher as both processors' hook. Does not fail.
void Attach(machine::Machine& machine, const Options& options);

// Prints the reports asked for, closes the trace and destroys the runtime.
// Nothing when no runtime is attached.
void Finish();

// Around save states and run-ahead; each does nothing without a runtime.
void StateLoaded();
void KeepDispatcher();
void PutDispatcherBack();
void ResetRunCounts();

// A guest call made as a host call, after the call instruction and its slot
// ran (PR = return address, PC = callee). True: the callee returned to
// `returnAddress`, the caller's code still matches and it goes on at block
// `callerBlock`; false: the caller returns to its own caller at once.
bool Call(machine::SH2& cpu, u64 deadline, i32 callerBlock, u32 returnAddress);

}  // namespace morvane
