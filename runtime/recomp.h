// The recompilation runtime's views of guest memory and the game module's
// registration hook.
#pragma once

#include "machine/types.h"

namespace morvane {

// The machine's high work RAM, low work RAM and ROM buffers (guest byte
// order), set when the runtime attaches to a machine; null before. Views,
// never copies.
extern u8* g_ramHigh;
extern u8* g_ramLow;
extern u8* g_rom;

// Where a game module fills the game registry (features, line splits, hooks,
// training aids). This build has no game module and an empty one.
void RegisterGame();

}  // namespace morvane
