// A console at work for the save-state tests and the fuzz target: the SH-2
// program console_sh2.s (both processors, SCU DMA, timers, interrupts) with
// the 68000 program console_sound.s, which the master copies into sound RAM by
// DMA before it starts the 68000 through the SMPC. The including target
// assembles both with morvane_guest_program.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "guest/console_sh2.h"
#include "guest/console_sound.h"
#include "machine/machine.h"

namespace morvane::machine::statetest {

inline constexpr u32 kProgram = 0x4000;        // the SH-2 program in high work RAM
inline constexpr u32 kSoundProgram = 0x20000;  // the 68000 program, until the DMA moves it
inline constexpr u32 kSlaveEntry = 0x06004400;
inline constexpr u32 kSlaveStack = 0x06003000;
inline constexpr u32 kMasterStack = 0x06002000;

// Counters the programs keep: high work RAM offsets (master and slave) and
// sound RAM offsets (68000).
inline constexpr u32 kVblanks = 0x800, kTimer0 = 0x804, kTimer1 = 0x808;
inline constexpr u32 kDma0 = 0x80C, kDma1 = 0x810, kDma2 = 0x814;
inline constexpr u32 kSlaveHblanks = 0x820, kSlaveCaptures = 0x82C;
inline constexpr u32 kSoundTimer = 0x7000, kSoundLoops = 0x7004;

inline constexpr u64 kFnvBasis = 0xCBF29CE484222325ull;
inline u64 Fnv(u64 h, const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

inline u32 Word(const std::vector<u8>& memory, u32 offset) {
    const u8* p = &memory[offset];
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

inline std::vector<u8*> Memories(Machine& m) {
    return {m.ramHigh.data(),        m.ramLow.data(),         m.soundRam.data(), m.vdp1Ram.data(),
            m.framebuffer[0].data(), m.framebuffer[1].data(), m.vdp2Ram.data(),  m.colorRam.data()};
}

struct Console {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    u64 audioHash = kFnvBasis;
    u64 samples = 0;

    // A machine as the shell wires it: its ROM (the reset vectors lead the
    // slave to its part of the program) and a sample sink that hashes.
    Console() {
        const u8 vectors[8] = {u8(kSlaveEntry >> 24), u8(kSlaveEntry >> 16), u8(kSlaveEntry >> 8), u8(kSlaveEntry),
                               u8(kSlaveStack >> 24), u8(kSlaveStack >> 16), u8(kSlaveStack >> 8), u8(kSlaveStack)};
        m->LoadRom(vectors, sizeof vectors);
        m->chip->sampleSink = [this](i16 l, i16 r) {
            const i16 pair[2] = {l, r};
            audioHash = Fnv(audioHash, reinterpret_cast<const u8*>(pair), sizeof pair);
            ++samples;
        };
    }

    // Resets the machine, places both programs and starts the master.
    void Start() {
        m->Reset(true);
        std::copy(guest::console_sh2.begin(), guest::console_sh2.end(), m->ramHigh.begin() + kProgram);
        std::copy(guest::console_sound.begin(), guest::console_sound.end(), m->ramHigh.begin() + kSoundProgram);
        m->master.pc = 0x06000000 + kProgram;
        m->master.r[15] = kMasterStack;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) m->RunFrame();
    }

    std::vector<u8> Save() {
        std::vector<u8> data;
        Archive ar{&data, 0, true, true};
        m->Serialize(ar);
        return data;
    }
    bool Load(std::vector<u8>& data) {
        Archive ar{&data, 0, false, true};
        m->Serialize(ar);
        return ar.ok;
    }

    // Every memory of the machine.
    u64 RamHash() const {
        Machine& c = *m;
        u64 h = kFnvBasis;
        for (const std::vector<u8>* v : {&c.ramHigh, &c.ramLow, &c.soundRam, &c.vdp1Ram, &c.framebuffer[0],
                                         &c.framebuffer[1], &c.vdp2Ram, &c.colorRam})
            h = Fnv(h, v->data(), v->size());
        return h;
    }
};

}  // namespace morvane::machine::statetest
