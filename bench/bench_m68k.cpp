// The 68000 interpreter running a sound-driver-like loop out of sound RAM
// through the machine's own bus. Items are 68000 instructions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "machine/machine.h"

namespace {

using morvane::u16;
using morvane::u32;
using morvane::u64;
using morvane::u8;

// At 0x1000 (m68k-linux-gnu-as -m68000):
//   outer: lea    0x2000,a0
//          lea    0x4000,a1
//          move.w #255,d5
//   inner: move.w (a0)+,d0
//          add.w  d0,d1
//          move.w d1,d2
//          lsr.w  #3,d2
//          andi.w #31,d2
//          move.b (0,a1,d2.w),d3
//          cmpi.b #64,d3
//          bcs.s  1f
//          addq.w #1,d4
//   1:     move.w d1,(a1)
//          bsr.s  sub
//          dbra   d5,inner
//          bra.s  outer
//   sub:   move.l d1,d6
//          swap   d6
//          rts
constexpr u16 kLoop[] = {0x41F8, 0x2000, 0x43F8, 0x4000, 0x3A3C, 0x00FF, 0x3018, 0xD240, 0x3401,
                         0xE64A, 0x0242, 0x001F, 0x1631, 0x2000, 0x0C03, 0x0040, 0x6502, 0x5244,
                         0x3281, 0x6106, 0x51CD, 0xFFE2, 0x60D2, 0x2C01, 0x4846, 0x4E75};
constexpr u32 kLoad = 0x1000;

// A machine whose 68000 starts at kLoad on `program`, in supervisor mode with
// interrupts masked.
template <size_t N>
std::unique_ptr<morvane::machine::Machine> Loaded(const u16 (&program)[N]) {
    auto machine = std::make_unique<morvane::machine::Machine>();
    for (size_t i = 0; i < N; ++i) {
        machine->soundRam[kLoad + 2 * i] = u8(program[i] >> 8);
        machine->soundRam[kLoad + 2 * i + 1] = u8(program[i]);
    }
    morvane::sound::M68K& cpu = machine->m68k;
    cpu.a[7] = 0x7F000;
    cpu.s = 1;
    cpu.mask = 7;
    cpu.pc = kLoad;
    return machine;
}

// Steps the 68000 in batches; items are instructions.
void StepBatches(benchmark::State& state, morvane::sound::M68K& cpu) {
    constexpr int kBatch = 1000;
    u64 cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) cycles += cpu.Step();
    }
    benchmark::DoNotOptimize(cycles);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["cycles/instr"] = double(cycles) / double(state.iterations() * kBatch);
}

void M68kSoundLoop(benchmark::State& state) {
    auto machine = Loaded(kLoop);
    for (u32 i = 0; i < 0x400; ++i) machine->soundRam[0x2000 + i] = u8(i * 37);  // the table the loop reads
    StepBatches(state, machine->m68k);
}
BENCHMARK(M68kSoundLoop);

// Shifts and rotates of every kind, immediate and register counts:
//   loop:  lsr.w  #3,d0
//          asl.l  #5,d1
//          ror.w  d2,d3
//          roxl.b #1,d4
//          asr.l  #7,d5
//          lsl.w  #8,d6
//          addq.w #1,d2
//          bra.s  loop
constexpr u16 kShifts[] = {0xE648, 0xEB81, 0xE47B, 0xE314, 0xEE85, 0xE14E, 0x5242, 0x60F0};

void M68kShiftLoop(benchmark::State& state) {
    auto machine = Loaded(kShifts);
    for (u32 i = 0; i < 8; ++i) machine->m68k.d[i] = 0x9E3779B9u * (i + 1);
    StepBatches(state, machine->m68k);
}
BENCHMARK(M68kShiftLoop);

}  // namespace
