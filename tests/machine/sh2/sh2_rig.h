// A machine with its master processor ready to run code placed in high work
// RAM, for the processor tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "machine/machine.h"

namespace morvane::machine::test {

inline constexpr u32 kLoad = 0x06004000;  // where the fixtures are assembled to run
inline constexpr u32 kData = 0x06008000;  // scratch data
inline constexpr u32 kStack = 0x0600F000;

struct Rig {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    SH2& cpu = machine->master;
    u64 now = 0;

    Rig() {
        machine->Reset(true);
        cpu.r[15] = kStack;
        cpu.sr = 0xF0;
    }

    void Load(std::span<const u8> bytes, u32 at = kLoad) {
        std::copy(bytes.begin(), bytes.end(), machine->ramHigh.begin() + (at & 0xFFFFF));
    }
    void Code(std::initializer_list<u16> words, u32 at = kLoad) {
        for (u16 w : words) {
            Put16(at, w);
            at += 2;
        }
    }
    void Put16(u32 a, u16 v) {
        machine->ramHigh[a & 0xFFFFF] = u8(v >> 8);
        machine->ramHigh[(a + 1) & 0xFFFFF] = u8(v);
    }
    void Put32(u32 a, u32 v) {
        Put16(a, u16(v >> 16));
        Put16(a + 2, u16(v));
    }
    u32 Get32(u32 a) const {
        const auto& m = machine->ramHigh;
        return u32(m[a & 0xFFFFF]) << 24 | u32(m[(a + 1) & 0xFFFFF]) << 16 | u32(m[(a + 2) & 0xFFFFF]) << 8 |
               m[(a + 3) & 0xFFFFF];
    }
    // Vector table at VBR = 0x06000000.
    void Vector(u32 number, u32 handler) {
        cpu.vbr = 0x06000000;
        Put32(0x06000000 + 4 * number, handler);
    }
    // Runs from pc for at most `budget` cycles or until a SLEEP with nothing pending.
    void Run(u32 pc, u64 budget = 100000) {
        cpu.pc = pc;
        Continue(budget);
    }
    void Continue(u64 budget = 100000) {
        u64 end = now + budget;
        while (now < end) {
            now = cpu.Advance(end, now);
            if (cpu.sleeping) break;
        }
    }
};

}  // namespace morvane::machine::test
