// Whole emulated frames (Machine::RunFrame) on the interpreter: both SH-2s busy
// in tight loops over high work RAM, and the master alone with the slave
// stopped; both busy with the sound chip playing all 32 voices; and one
// frame's worth of the sound chip alone, idle and playing, to show its share
// of a frame. Items are emulated frames; 60 per second is real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "machine/machine.h"

namespace {

using morvane::u16;
using morvane::u32;
using morvane::u8;
using morvane::machine::Machine;
using morvane::machine::SH2;

// loop: mov.l @r2,r3; add #1,r3; mov.l r3,@r2; dt r1; bra loop; nop
constexpr u8 kLoop[] = {0x63, 0x22, 0x73, 0x01, 0x22, 0x32, 0x41, 0x10, 0xAF, 0xFA, 0x00, 0x09};

void Place(Machine& m, SH2& cpu, u32 offset, u32 counter) {
    for (u32 i = 0; i < sizeof kLoop; ++i) m.ramHigh[offset + i] = kLoop[i];
    cpu.pc = 0x06000000 + offset;
    cpu.r[2] = 0x06000000 + counter;
    cpu.r[15] = 0x06002000 + offset;
}

std::unique_ptr<Machine> Busy(bool slave) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    Place(*m, m->master, 0x4000, 0x8000);
    Place(*m, m->slave, 0x4100, 0x8100);
    m->slaveRunning = slave;
    m->RunFrame();  // past the shorter first frame
    return m;
}

void Frames(benchmark::State& state, bool slave) {
    auto m = Busy(slave);
    for (auto _ : state) m->RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameBothBusy(benchmark::State& state) {
    Frames(state, true);
}
void BM_FrameSlaveStopped(benchmark::State& state) {
    Frames(state, false);
}

// Keys on all 32 voices: looping 16-bit noise from sound RAM, held at a
// steady level, each at its own pitch.
void Play(morvane::sound::Chip& chip, std::vector<u8>& ram) {
    u32 seed = 12345;
    for (size_t i = 0; i < 0x40000; ++i) ram[i] = u8((seed = seed * 1103515245 + 12345) >> 24);
    auto reg = [&](u32 slot, u32 r, u32 v) { chip.Write(slot * 0x20 + r * 2, u16(v), true); };
    chip.Write(0x400, 15, true);
    for (u32 v = 0; v < 32; ++v) {
        reg(v, 0, 0x0020);                     // forward loop, 16-bit samples
        reg(v, 1, v * 0x1000);                 // start
        reg(v, 3, 0x0800);                     // loop end
        reg(v, 4, 31);                         // attack rate 31
        reg(v, 5, 0x3C00);                     // envelope held, key scaling off
        reg(v, 8, 0x7800 | (v * 37 & 0x7FF));  // pitch
        reg(v, 11, 0xE000);                    // direct level 7, centre
    }
    chip.Write(0, u16(chip.Read(0, true) | 0x1800), true);  // key on all, execute
}

void BM_FrameBothBusySoundPlaying(benchmark::State& state) {
    auto m = Busy(true);
    Play(*m->chip, m->soundRam);
    for (auto _ : state) m->RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The sound chip's share of a frame: 735 samples of 32 slot steps.
void ChipFrame(benchmark::State& state, bool playing) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    if (playing) Play(*m->chip, m->soundRam);
    for (auto _ : state) {
        for (int n = 0; n < 735; ++n) m->chip->RunSample();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_ChipFrameIdle(benchmark::State& state) {
    ChipFrame(state, false);
}
void BM_ChipFramePlaying(benchmark::State& state) {
    ChipFrame(state, true);
}

BENCHMARK(BM_FrameBothBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSlaveStopped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBothBusySoundPlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipFrameIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipFramePlaying)->Unit(benchmark::kMillisecond);

}  // namespace
