// The game program's SDL3 window: `port::RunWindowed` (declared in
// port/port.h) starts SDL, makes the window, opens the sound stream and runs
// passes (events and hot keys, input, one frame, sound, presentation,
// pacing) until the player or a script quits. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace port {

class Port;

// Test seam: called at the start of every pass with the pass number (1 on
// the first), before the pass's events are read. Empty: none.
void SetWindowPassHook(std::function<void(uint64_t pass)> hook);

}  // namespace port
