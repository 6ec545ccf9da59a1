// The native BIOS: the console's start-up code and services done natively in
// place of a BIOS image. The runtime's dispatcher hands every ROM-area PC to
// `Run` first.
#pragma once

#include "machine/types.h"

namespace morvane::machine {
class SH2;
}

namespace morvane::hle {

// True once a machine has been given to the native BIOS.
bool Active();

// Performs the service at `address` (a ROM-area address, bits 27-31 clear);
// true when handled (PC and cycles updated), false when the native BIOS is not
// installed or the address is no service entry.
bool Run(machine::SH2& cpu, u32 address);

}  // namespace morvane::hle
