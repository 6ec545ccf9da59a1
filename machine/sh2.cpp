/*
 * Defines the code-tracking globals that the header's inline writes use, and a processor whose
 * accesses outside high work RAM go elsewhere while its clock moves straight to the deadline.
 */
#include "machine/sh2.h"

#include "machine/machine.h"

namespace morvane::machine {

u64 g_activity = 0;
u64 g_hardware = 0;
std::vector<HardwareWrite>* g_hardwareWrites = nullptr;
u8* g_codeBase = nullptr;
// Zero makes TrackCodeWrite's unsigned range test fail for every address, so the null map is not
// read.
u64 g_codeSize = 0;
u8* g_codeMap = nullptr;
// Starts at 1 because ChainLink uses epoch 0 for never compared.
u64 g_codeEpoch = 1;

SH2::SH2(Machine& m, bool master) : machine(&m), isMaster(master) {
    frt.tier = 0x01;
    frt.tocr = 0xE0;
    frt.ocra = frt.ocrb = 0xFFFF;
}

void SH2::Reset(bool) {}
// The later time wins, so time never runs backwards: deadline 100 with start 120 gives 120.
u64 SH2::Advance(u64 deadline, u64 start) { return start > deadline ? start : deadline; }
u32 SH2::RecompInterpretNext() { return 1; }
void SH2::Execute(u16) {}
void SH2::Serialize(Archive& ar) { ar.Tag(kTagSh2); }
u8 SH2::Read8(u32) { return 0; }
u16 SH2::Read16(u32) { return 0; }
u32 SH2::Read32(u32) { return 0; }
void SH2::Write8(u32, u8) {}
void SH2::Write16(u32, u16) {}
void SH2::Write32(u32, u32) {}
void SH2::EnterException(u8, u32) {}
void SH2::TakeInterrupt() {}
void SH2::RecalcInterrupts() {}
void SH2::SetExternalInterrupt(u8 level, u8 vector) {
    externalLevel = level;
    externalVector = vector;
}
// A flag, not a count: a second call while it is set adds nothing.
void SH2::SetNMI() { nmiRequest = 1; }
u32 SH2::ReadRegister(u32, u32) { return 0; }
void SH2::WriteRegister(u32, u32, u32) {}
void SH2::SyncTimer() {}
void SH2::SyncWdt() {}
void SH2::TriggerInputCapture() {}
void SH2::Divide32() {}
void SH2::Divide64() {}
void SH2::RunDma(u32) {}
void NoteBlockPC(bool, u32) {}

}  // namespace morvane::machine
