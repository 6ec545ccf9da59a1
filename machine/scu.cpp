// SCU: interrupt delivery, DMA and timers.
#include "machine/machine.h"

namespace morvane::machine {

void Machine::ScuReset() {
    scu = ScuState{};
    scu.ims = 0xBFFF;
    for (auto& d : scu.dma) {
        d.readAdd = 4;
        d.writeAdd = 2;
        d.factor = 7;
    }
    master.SetExternalInterrupt(0, 0);
    slave.SetExternalInterrupt(0, 0);
}
void Machine::ScuRaise(u32) {}
void Machine::ScuUpdateInterrupt() {}
void Machine::AcknowledgeExternalInterrupt(SH2& cpu) { cpu.SetExternalInterrupt(0, 0); }
u32 Machine::ScuRead(u32) { return 0; }
void Machine::ScuWrite(u32, u32) {}
void Machine::ScuRunDma(u32) {}
void Machine::ScuTriggerDma(u8) {}
void Machine::ScuSoundRequest(bool) {}
void Machine::ScuHblankTimers() {}
void Machine::ScuVblankOutTimers() {}
void Machine::ScuTimer1() {}
bool Machine::ScuCheck(ScuState&) { return true; }

}  // namespace morvane::machine
