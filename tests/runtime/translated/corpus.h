// The programs whose recorded blocks are translated for the tests: each at an
// address of its own, set up the same way for recording and for the runs
// that compare the translations with the interpreter.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "guest/frames.h"
#include "guest/mixed.h"
#include "guest/poll.h"
#include "guest/poll_slow.h"
#include "guest/routines.h"
#include "guest/selfloop.h"
#include "guest/slow_irq.h"
#include "machine/machine.h"

namespace morvane::test {

struct Program {
    const char* name;
    std::span<const u8> bytes;
    u32 address;
    u64 runFor;  // 0: until the processor sleeps; else this many cycles
    u32 frames;  // else this many whole frames of the machine
};

inline const std::vector<Program>& Corpus() {
    static const std::vector<Program> programs = {
        {"mixed", guest::mixed, 0x06010000, 0, 0},
        {"selfloop", guest::selfloop, 0x06020000, 0, 0},
        {"routines", guest::routines, 0x06030000, 0, 0},
        {"poll", guest::poll, 0x06040000, 40'000, 0},
        {"poll_slow", guest::poll_slow, 0x06050000, 3'001, 0},
        {"frames", guest::frames, 0x06060000, 0, 3},
        {"slow_irq", guest::slow_irq, 0x06070000, 0, 0},
    };
    return programs;
}

// The program in high work RAM, the code that mixed.s reaches outside it (in
// VDP2 RAM and the ROM area), and the master at its start.
inline void Prepare(machine::Machine& m, const Program& p) {
    std::copy(p.bytes.begin(), p.bytes.end(), m.ramHigh.begin() + (p.address & 0xFFFFF));
    const u8 vram[] = {0x7C, 0x04, 0x6D, 0xC3, 0x00, 0x0B, 0x00, 0x09};
    std::copy(std::begin(vram), std::end(vram), m.vdp2Ram.begin());
    const u8 rom[] = {0x7E, 0x06, 0x00, 0x0B, 0x00, 0x09};
    std::copy(std::begin(rom), std::end(rom), m.rom.begin() + 0x1000);
    m.master.pc = p.address;
    m.master.sr = 0xF0;
    m.master.r[15] = 0x0600F000;
}

// Runs the master in slices of `slice` cycles to the program's end (or the
// machine for its frames); the cycle count reached.
inline u64 RunProgram(machine::Machine& m, const Program& p, u64 slice) {
    machine::SH2& c = m.master;
    if (p.frames) {
        for (u32 f = 0; f < p.frames; ++f) m.RunFrame();
        return c.cycles;
    }
    u64 now = 0;
    const u64 limit = p.runFor ? p.runFor : 50'000'000;
    for (u64 d = slice; !c.sleeping && now < limit; d += slice)
        if (now < d) now = c.Advance(std::min(d, limit), now);
    return now;
}

}  // namespace morvane::test
