// The 68000's bus (24-bit addresses):
//   0x000000-0x07FFFF  sound RAM, big-endian words
//   0x100000-0x1FFFFF  the sound chip's registers, at address & 0xFFF
//   anything else      reads 0, writes ignored
// Word addresses arrive even.
#include "machine/machine.h"

namespace morvane::machine {

u8 Machine::Read8(u32 address) {
    if (address < kSoundRamSize) return soundRam[address];
    if ((address >> 20) == 1) return u8(chip->Read(address & 0xFFF, false));
    return 0;
}

u16 Machine::Read16(u32 address) {
    if (address < kSoundRamSize) return LoadBe16(soundRam.data() + address);
    if ((address >> 20) == 1) return chip->Read(address & 0xFFF, true);
    return 0;
}

void Machine::Write8(u32 address, u8 value) {
    if (address < kSoundRamSize) {
        soundRam[address] = value;
    } else if ((address >> 20) == 1) {
        chip->Write(address & 0xFFF, value, false);
    }
}

void Machine::Write16(u32 address, u16 value) {
    if (address < kSoundRamSize) {
        soundRam[address] = u8(value >> 8);
        soundRam[address + 1] = u8(value);
    } else if ((address >> 20) == 1) {
        chip->Write(address & 0xFFF, value, true);
    }
}

}  // namespace morvane::machine
