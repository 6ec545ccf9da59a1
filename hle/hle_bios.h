// The native BIOS: the console's start-up code and services done natively in
// place of a BIOS image. A 512 KiB stub ROM holds the reset vectors; its
// service entry points (0x1000 + 4n, n = 0 to 62) and the addresses of the
// entries this BIOS does not perform (0x2000-0x23FF) exist only here. The
// runtime's dispatcher hands every ROM-area PC to `Run` first.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::machine {
class Machine;
class SH2;
}  // namespace morvane::machine

namespace morvane::hle {

// What the shell hands over to boot a disc.
struct BootImage {
    std::vector<u8> systemArea;  // the boot copies at most its first 32,768 bytes
    std::vector<u8> program;     // the start-up program
    std::vector<u8> fldKnl;      // "FLD_KNL.BIN"; empty when the disc has none
    u32 loadAddress = 0;         // only the low 20 bits count: an offset into high work RAM
    u32 entry = 0;               // 0: 0x06002E00
};

// The native BIOS's whole state: one instance, reset by `Install`.
struct BiosState {
    machine::Machine* machine = nullptr;
    BootImage image;
    u8 clockChangePending = 0;  // between the clock-change service and its NMI
    u32 clockMode = 0;          // 1: 352-dot clock, 0: 320-dot clock
    u32 clockReturn = 0;        // PR at the call
    u32 clockSr = 0;            // SR at the call
    u32 bootPolls = 0;          // boot polls since the master's last reset
    std::set<u32> reported;     // messages already printed (entry address, 0x1002 / 0x11002)
};
extern BiosState g;

// Replaces the state, keeps `image` for the boot and loads the stub ROM into
// the machine. Called once, before the machine's first reset.
void Install(machine::Machine& machine, BootImage image);

// True once a machine has been given to the native BIOS.
bool Active();

// Performs the service at `address` (a ROM-area address, bits 27-31 clear);
// true when handled (PC and cycles updated), false when the native BIOS is not
// installed or the address is no service entry.
bool Run(machine::SH2& cpu, u32 address);

// The save-state section: clock change and boot progress (21 bytes).
void Serialize(Archive& archive);

// Opens the backup memory image that the backup-library functions use.
void OpenBackup(const std::string& path);

// The on-chip registers and the SCU as the BIOS leaves them.
void InitOnChip(machine::SH2& cpu, bool externalVectors);
void InitScu(machine::SH2& cpu);

}  // namespace morvane::hle
