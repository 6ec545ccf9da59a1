// bench_sh2's three loops as generated translations (blockgen over their
// recorded blocks, mode 2) beside the bare interpreter, in one program. Items
// are guest instructions; "guest_MHz" is guest cycles per second of host time.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "paired_run.h"
#include "runtime/recomp.h"
#include "runtime/runtime.h"
#include "translated_loops.h"

namespace {

using morvane::u64;

// Upper bound on the guest cycles asked of one Advance call, equal to the slice in
// LoopRunner::Passes, so Run and Paired step the processor alike.
constexpr u64 kSlice = 2000;

void Run(benchmark::State& state, int k, bool translated) {
    // k picks both code and address: 0 is AluBranch at 0x06004000, 1 LoadStore at 0x06005000, 2
    // Division at 0x06006000.
    const morvane::bench::Loop loop = morvane::bench::TranslatedLoop(k);
    auto machine = morvane::bench::PrepareTranslatedLoop(k);
    if (translated) morvane::Attach(*machine, morvane::Options{2, "", false, {}});
    auto& cpu = machine->master;
    constexpr u64 kPasses = 200000;
    u64 now = 0;
    u64 guestCycles = 0;
    for (auto _ : state) {
        // A whole number of passes, so every iteration should begin and end at the loop's first
        // instruction. AluBranch takes 13 cycles a pass, which makes 2,600,000 per iteration.
        const u64 end = now + kPasses * loop.cycles;
        while (now < end) now = cpu.Advance(std::min(now + kSlice, end), now);
        guestCycles += kPasses * loop.cycles;
        // Items and guest cycles are computed from the loop's table, not counted, so they hold
        // only if the processor lands exactly on the end time and back at the start address.
        if (now != end || cpu.pc != morvane::bench::TranslatedAddress(k)) state.SkipWithError("the loop left its path");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPasses * loop.instructions));
    state.counters["guest_MHz"] = benchmark::Counter(double(guestCycles) / 1e6, benchmark::Counter::kIsRate);
    if (translated) {
        u64 native = 0, all = 0;
        for (const auto& e : morvane::g_rt->entries) {
            all += e.runs;
            if (e.native) native += e.runs;
        }
        // The zero test is needed because with no runs at all both sums are 0 and would compare
        // equal.
        if (native == 0 || native != all) state.SkipWithError("not every run was a translation");
        state.counters["dispatches"] = double(all);
        // Pairs with the Attach above, after the entries have been read. The library calls this
        // function several times, so each call must close what it opened.
        morvane::Finish();
    }
}

// The interpreter and the translations in turns, same loop: the translated
// speed as a multiple of the interpreter's ("speed_ratio").
void Paired(benchmark::State& state, int k) {
    const morvane::bench::Loop loop = morvane::bench::TranslatedLoop(k);
    const morvane::u32 start = morvane::bench::TranslatedAddress(k);
    morvane::bench::LoopRunner interpreted{morvane::bench::PrepareTranslatedLoop(k), loop, start};
    // Order matters: PairedRun divides the first runner's time by the second's, so 3 s interpreted
    // against 1 s translated gives 3.0.
    morvane::bench::LoopRunner translated{morvane::bench::PrepareTranslatedLoop(k), loop, start};
    morvane::Attach(*translated.machine, morvane::Options{2, "", false, {}});
    morvane::bench::PairedRun(state, interpreted, translated, 20000);
    for (const auto& e : morvane::g_rt->entries) {
        // Entries that never ran are passed over, since they took no part in the timing.
        if (e.runs != 0 && !e.native) state.SkipWithError("not every run was a translation");
    }
    morvane::Finish();
}

void BM_AluBranch_Interpreter(benchmark::State& s) {
    Run(s, 0, false);
}
void BM_AluBranch_Translated(benchmark::State& s) {
    Run(s, 0, true);
}
void BM_LoadStore_Interpreter(benchmark::State& s) {
    Run(s, 1, false);
}
void BM_LoadStore_Translated(benchmark::State& s) {
    Run(s, 1, true);
}
// A Division pass is 70 instructions in 71 cycles, so compare loops by rate, not by time per
// iteration.
void BM_Division_Interpreter(benchmark::State& s) {
    Run(s, 2, false);
}
void BM_Division_Translated(benchmark::State& s) {
    Run(s, 2, true);
}

void BM_AluBranch_Paired(benchmark::State& s) {
    Paired(s, 0);
}
void BM_LoadStore_Paired(benchmark::State& s) {
    Paired(s, 1);
}
void BM_Division_Paired(benchmark::State& s) {
    Paired(s, 2);
}

// Each repetition calls the function afresh with a new machine; the console shows only the
// aggregates of the five.
#define MORVANE_BENCH_CASE(fn) BENCHMARK(fn)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond)
MORVANE_BENCH_CASE(BM_AluBranch_Interpreter);
MORVANE_BENCH_CASE(BM_AluBranch_Translated);
MORVANE_BENCH_CASE(BM_LoadStore_Interpreter);
MORVANE_BENCH_CASE(BM_LoadStore_Translated);
MORVANE_BENCH_CASE(BM_Division_Interpreter);
MORVANE_BENCH_CASE(BM_Division_Translated);
MORVANE_BENCH_CASE(BM_AluBranch_Paired);
MORVANE_BENCH_CASE(BM_LoadStore_Paired);
MORVANE_BENCH_CASE(BM_Division_Paired);

}  // namespace
