// CD block: registers, commands, sector buffer and periodic status.
#include "machine/machine.h"

namespace morvane::machine {

void Machine::CdReset() { cd = CdState{}; }
u16 Machine::CdRead(u32) { return 0; }
void Machine::CdWrite(u32, u16) {}
void Machine::CdCommand() {}
void Machine::CdPeriodic() {}
void Machine::CdReport() {}
void Machine::CdUpdateInterrupt() {}
bool Machine::CdCheck(CdState&) { return true; }

}  // namespace morvane::machine
