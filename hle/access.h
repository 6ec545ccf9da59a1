// Guest memory access on behalf of one processor, through its own bus
// accessors: the memory view that native replacements of guest routines use.
#pragma once

#include "machine/sh2.h"

namespace morvane {

struct Access {
    static u8 Read8(machine::SH2& cpu, u32 address) { return cpu.Read8(address); }
    static u16 Read16(machine::SH2& cpu, u32 address) { return cpu.Read16(address); }
    static u32 Read32(machine::SH2& cpu, u32 address) { return cpu.Read32(address); }
    static void Write8(machine::SH2& cpu, u32 address, u8 value) { cpu.Write8(address, value); }
    static void Write16(machine::SH2& cpu, u32 address, u16 value) { cpu.Write16(address, value); }
    static void Write32(machine::SH2& cpu, u32 address, u32 value) { cpu.Write32(address, value); }
};

}  // namespace morvane
