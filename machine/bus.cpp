// SH-2 memory map.
#include "machine/machine.h"

namespace morvane::machine {

u8 Machine::BusRead8(u32) { return 0xFF; }
u16 Machine::BusRead16(u32) { return 0xFFFF; }
u32 Machine::BusRead32(u32) { return 0xFFFFFFFF; }
void Machine::BusWrite8(u32, u8) {}
void Machine::BusWrite16(u32, u16) {}
void Machine::BusWrite32(u32, u32) {}

u8 Machine::SmpcRead(u32) { return 0xFF; }

}  // namespace morvane::machine
