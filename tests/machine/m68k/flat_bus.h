// A plain 68000 bus for tests: 16 MiB of RAM and nothing else. It notes every
// access outside the 24-bit space or at an odd word address, and which bytes
// were written, so that a user can clear just those.
#pragma once

#include <vector>

#include "machine/m68k.h"

namespace morvane::test {

class FlatBus final : public sound::M68KBus {
  public:
    FlatBus() : ram(1 << 24, 0) {}

    u8 Read8(u32 address) override { return ram[Check(address, false)]; }
    u16 Read16(u32 address) override {
        u32 at = Check(address, true);
        return u16(ram[at] << 8 | ram[at + 1]);
    }
    void Write8(u32 address, u8 value) override { Poke(Check(address, false), value); }
    void Write16(u32 address, u16 value) override {
        u32 at = Check(address, true);
        Poke(at, u8(value >> 8));
        Poke(at + 1, u8(value));
    }

    void Poke(u32 address, u8 value) {
        touched.push_back(address);
        ram[address] = value;
    }
    void Poke16(u32 address, u16 value) {
        Poke(address, u8(value >> 8));
        Poke(address + 1, u8(value));
    }
    void Poke32(u32 address, u32 value) {
        Poke16(address, u16(value >> 16));
        Poke16(address + 2, u16(value));
    }
    u16 Peek16(u32 address) const { return u16(ram[address] << 8 | ram[address + 1]); }
    u32 Peek32(u32 address) const { return u32(Peek16(address)) << 16 | Peek16(address + 2); }

    // Back to all zeros.
    void Clear() {
        for (u32 address : touched) ram[address] = 0;
        touched.clear();
        badAccess = false;
    }

    std::vector<u8> ram;
    std::vector<u32> touched;
    bool badAccess = false;  // an address above 24 bits or an odd word address

  private:
    u32 Check(u32 address, bool word) {
        if (address >= (1u << 24) || (word && (address & 1))) {
            badAccess = true;
            return 0;
        }
        return address;
    }
};

}  // namespace morvane::test
