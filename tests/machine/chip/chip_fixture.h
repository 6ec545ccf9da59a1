// A sound chip over its own 512 KiB of sound RAM, with the output pairs and
// both interrupt outputs recorded.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/chip.h"

namespace chiptest {

using namespace morvane;
using morvane::sound::Chip;

// Slot register bits used by the tests.
inline constexpr u16 kKeyOn = 0x0800;
inline constexpr u16 kKeyExecute = 0x1000;
inline constexpr u16 kEgBypass = 0x8000;  // reg 5
inline constexpr u16 kDirect = 0x0100;    // reg 6: no attenuation
inline constexpr u16 kInhibit = 0x0200;   // reg 6: not written to the sound stack

struct ChipFixture : ::testing::Test {
    std::vector<u8> ram = std::vector<u8>(512 << 10, 0);
    Chip chip{ram.data()};
    std::vector<std::pair<int, int>> out;  // every output pair, in order
    std::vector<int> levels;               // every 68000 level handed out
    std::vector<bool> lines;               // every SCU line value handed out

    ChipFixture() {
        chip.sampleSink = [this](i16 l, i16 r) { out.emplace_back(l, r); };
        chip.m68kInterrupt = [this](u8 level) { levels.push_back(level); };
        chip.scuInterrupt = [this](bool on) { lines.push_back(on); };
    }

    // One output sample: slot steps 0 to 31.
    void Sample() { chip.RunSample(); }
    void Samples(int n) {
        for (int i = 0; i < n; ++i) Sample();
    }
    void Reg(u32 slot, u32 reg, u16 value) { chip.Write(slot * 0x20 + reg * 2, value, true); }
    void Poke16(u32 address, u16 value) {
        ram[address] = u8(value >> 8);
        ram[address + 1] = u8(value);
    }
    u16 Peek16(u32 address) const { return u16(ram[address] << 8 | ram[address + 1]); }

    // A 16-bit voice at `start` that plays unattenuated at full envelope and
    // goes to both outputs unchanged (direct level 7, centre pan).
    void Voice(u32 slot, u32 start, u16 loopStart, u16 loopEnd, u32 loopMode, u16 pitchReg = 0) {
        Reg(slot, 0, u16(((start >> 16) & 15) | loopMode << 5 | kKeyOn));
        Reg(slot, 1, u16(start));
        Reg(slot, 2, loopStart);
        Reg(slot, 3, loopEnd);
        Reg(slot, 4, 31);  // attack rate 31
        Reg(slot, 5, kEgBypass | 15 << 10);
        Reg(slot, 6, kDirect);
        Reg(slot, 8, pitchReg);
        Reg(slot, 11, 7 << 13);
    }
    void KeyExecute(u32 slot) {
        const u16 r0 = chip.Read(slot * 0x20, true);
        Reg(slot, 0, u16(r0 | kKeyExecute));
    }
};

}  // namespace chiptest
