// Representative guest loops in high work RAM, shared by the interpreter's and
// the dispatcher's benchmarks so that both measure the same code.
#pragma once

#include <memory>
#include <vector>

#include "machine/machine.h"

namespace morvane::bench {

inline constexpr u32 kCodeAddress = 0x06004000;

struct Loop {
    std::vector<u16> code;  // an endless loop: every pass runs the same instructions
    u32 instructions;       // per pass
    u32 cycles;             // per pass
    u32 registers[16];
};

// ALU work and a conditional branch whose target is the next instruction, so
// that taken or not each pass runs the same path.
inline Loop AluBranch() {
    return {{
                0x321C,  // add r1,r2
                0x232A,  // xor r2,r3
                0x4300,  // shll r3
                0x3436,  // cmp/hi r3,r4
                0x89FF,  // bt next
                0x3658,  // next: sub r5,r6
                0x387E,  // addc r7,r8
                0x4910,  // dt r9
                0x2A1B,  // or r1,r10
                0xAFF5,  // bra loop
                0x6B2C,  // extu.b r2,r11 (slot)
            },
            11,
            13,
            {0, 0x12345, 7, 9, 0x80000000, 3, 100, 0xFFFF, 1, 1000, 0, 0, 0, 0, 0, 0x0600F000}};
}

// Loads and stores of every width in high work RAM, addresses kept in place.
inline Loop LoadStore() {
    return {{
                0x6216,  // mov.l @r1+,r2
                0x2322,  // mov.l r2,@r3
                0x041D,  // mov.w @(r0,r1),r4
                0x2544,  // mov.b r4,@-r5
                0x5611,  // mov.l @(4,r1),r6
                0x1362,  // mov.l r6,@(8,r3)
                0x71FC,  // add #-4,r1
                0x7501,  // add #1,r5
                0xAFF6,  // bra loop
                0x6732,  // mov.l @r3,r7 (slot)
            },
            10,
            11,
            {8, 0x06010000, 0, 0x06020000, 0, 0x06030000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0600F000}};
}

// One unsigned 64/32 division per pass: DIV0U, 32 ROTCL/DIV1 steps, ROTCL.
inline Loop Division() {
    Loop l{
        {0x6183, 0x6293, 0x0019}, 70, 71, {0x1234, 0, 0, 0, 0, 0, 0, 0, 0xDEADBEEF, 0x1000, 0, 0, 0, 0, 0, 0x0600F000}};
    for (int i = 0; i < 32; ++i) {
        l.code.push_back(0x4124);  // rotcl r1
        l.code.push_back(0x3204);  // div1 r0,r2
    }
    l.code.push_back(0x4124);  // rotcl r1
    l.code.push_back(0xAFBA);  // bra loop
    l.code.push_back(0x0009);  // nop (slot)
    return l;
}

// A machine after a hard reset with the loop at kCodeAddress and the master
// processor at its start with its registers set and interrupts masked.
inline std::unique_ptr<machine::Machine> PrepareLoop(const Loop& loop) {
    auto machine = std::make_unique<machine::Machine>();
    machine->Reset(true);
    for (size_t i = 0; i < loop.code.size(); ++i) {
        machine->ramHigh[(kCodeAddress & 0xFFFFF) + 2 * i] = u8(loop.code[i] >> 8);
        machine->ramHigh[(kCodeAddress & 0xFFFFF) + 2 * i + 1] = u8(loop.code[i]);
    }
    auto& cpu = machine->master;
    for (int i = 0; i < 16; ++i) cpu.r[i] = loop.registers[i];
    cpu.pc = kCodeAddress;
    cpu.sr = 0xF0;
    return machine;
}

}  // namespace morvane::bench
