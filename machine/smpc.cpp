// SMPC: commands, status and peripheral reports.
#include "machine/machine.h"

namespace morvane::machine {

void Machine::SmpcWrite(u32, u8) {}
void Machine::SmpcCommand() {}
void Machine::SmpcStatusReport() {}
void Machine::SmpcPeripheralReport() {}
bool Machine::SmpcCheck(SmpcState&) { return true; }

}  // namespace morvane::machine
