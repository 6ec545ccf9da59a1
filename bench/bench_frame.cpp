// Whole emulated frames (Machine::RunFrame) on the interpreter: both SH-2s busy
// in tight loops over high work RAM, and the master alone with the slave
// stopped. Items are emulated frames; 60 per second is real time.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine.h"

namespace {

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

BENCHMARK(BM_FrameBothBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSlaveStopped)->Unit(benchmark::kMillisecond);

}  // namespace
