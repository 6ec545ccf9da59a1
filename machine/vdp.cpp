// Scheduler, video timing and the VDP register side.
#include "machine/machine.h"

namespace morvane::machine {

void Machine::RunFrame() {}
void Machine::Run() {}
void Machine::VdpReset() { vdp = VdpState{}; }
void Machine::VdpUpdateResolution() {}
void Machine::VdpPhase() {}
void Machine::VdpLineEnd() {}
u16 Machine::Vdp1ReadRegister(u32) { return 0; }
void Machine::Vdp1WriteRegister(u32, u16) {}
u16 Machine::Vdp2ReadRegister(u32) { return 0; }
void Machine::Vdp2WriteRegister(u32, u16) {}
void Machine::Vdp1Draw() {}
bool Machine::VdpCheck(VdpState&) { return true; }

}  // namespace morvane::machine
