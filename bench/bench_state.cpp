// Saving and loading the whole machine through one reused buffer, as run-ahead
// does every frame. One item is one save plus one load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace {

using morvane::Archive;
using morvane::u32;
using morvane::u8;
using morvane::machine::Machine;

// loop: mov.l @r2,r3; add #1,r3; mov.l r3,@r2; dt r1; bra loop; nop
constexpr u8 kLoop[] = {0x63, 0x22, 0x73, 0x01, 0x22, 0x32, 0x41, 0x10, 0xAF, 0xFA, 0x00, 0x09};

void BM_SaveAndLoad(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    for (u32 i = 0; i < sizeof kLoop; ++i) m->ramHigh[0x4000 + i] = kLoop[i];
    m->master.pc = 0x06004000;
    m->master.r[2] = 0x06008000;
    m->slaveRunning = false;
    m->RunFrame();

    std::vector<u8> buffer;
    for (auto _ : state) {
        buffer.clear();
        Archive save{&buffer, 0, true, true};
        m->Serialize(save);
        Archive load{&buffer, 0, false, true};
        m->Serialize(load);
        if (!load.ok) std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()) * 2);
}

BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
