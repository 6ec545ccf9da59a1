// The 68000's bus: sound RAM and the sound chip's registers.
#include "machine/machine.h"

namespace morvane::machine {

u8 Machine::Read8(u32) { return 0; }
u16 Machine::Read16(u32) { return 0; }
void Machine::Write8(u32, u8) {}
void Machine::Write16(u32, u16) {}

}  // namespace morvane::machine
