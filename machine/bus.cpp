// SH-2 memory map and the 68000's bus.
#include "machine/machine.h"

namespace morvane::machine {

u8 Machine::BusRead8(u32) { return 0xFF; }
u16 Machine::BusRead16(u32) { return 0xFFFF; }
u32 Machine::BusRead32(u32) { return 0xFFFFFFFF; }
void Machine::BusWrite8(u32, u8) {}
void Machine::BusWrite16(u32, u16) {}
void Machine::BusWrite32(u32, u32) {}

u8 Machine::Read8(u32) { return 0; }
u16 Machine::Read16(u32) { return 0; }
void Machine::Write8(u32, u8) {}
void Machine::Write16(u32, u16) {}

}  // namespace morvane::machine
