// Interpreter speed on one processor with no hook: representative guest loops
// in high work RAM (sh2_loops.h). Items are guest instructions.
#include <benchmark/benchmark.h>

#include "sh2_loops.h"

namespace {

using morvane::u64;
using morvane::bench::kCodeAddress;
using morvane::bench::Loop;

void Run(benchmark::State& state, const Loop& loop) {
    auto machine = morvane::bench::PrepareLoop(loop);
    auto& cpu = machine->master;
    constexpr u64 kPasses = 200000;
    u64 now = 0;
    for (auto _ : state) {
        // A whole number of passes per iteration. The processor and its clock carry over, so each
        // iteration resumes at the loop's first instruction.
        u64 end = now + kPasses * loop.cycles;
        now = cpu.Advance(end, now);
        // A wrong cycle count in the loop's description, or an overshoot, leaves the clock off end
        // or pc inside the loop; the item count below would then be false.
        if (now != end || cpu.pc != kCodeAddress) state.SkipWithError("the loop left its path");
    }
    // Instructions are computed, not counted: 200000 passes times the loop's length, per
    // iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPasses * loop.instructions));
}

void BM_AluBranch(benchmark::State& state) {
    Run(state, morvane::bench::AluBranch());
}
void BM_LoadStore(benchmark::State& state) {
    Run(state, morvane::bench::LoadStore());
}
void BM_Division(benchmark::State& state) {
    Run(state, morvane::bench::Division());
}

// Five repetitions, of which the display shows just the aggregates, such as mean and deviation.
BENCHMARK(BM_AluBranch)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStore)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Division)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
