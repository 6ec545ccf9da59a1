// The dispatcher's interpreted path against the bare interpreter, in one
// program: bench_sh2's three loops (sh2_loops.h) run through the attached
// runtime (mode 2, the shipped index, so every block is made at run time and
// interpreted) and without it. Items are guest instructions; "guest_MHz" is
// guest cycles per second of host time (real time for one SH-2 is 28.6 MHz). A
// dispatch-heavy loop that calls a two-instruction routine reports nanoseconds
// per dispatch.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "paired_run.h"
#include "runtime/recomp.h"
#include "runtime/runtime.h"
#include "sh2_loops.h"

namespace {

using morvane::u64;
using morvane::bench::kCodeAddress;
using morvane::bench::Loop;

// loop: bsr f / nop / bra loop / nop; f (at +0x10): rts / nop. Three
// dispatches a pass: the call, the routine, the jump back.
Loop CallLoop() {
    return {{0xB006, 0x0009, 0xAFFC, 0x0009, 0x0009, 0x0009, 0x0009, 0x0009, 0x000B, 0x0009},
            6,
            9,
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0600F000}};
}

// Slices of one scheduler step's typical length, as the machine hands them out.
constexpr u64 kSlice = 2000;

void Run(benchmark::State& state, const Loop& loop, bool attached) {
    auto machine = morvane::bench::PrepareLoop(loop);
    if (attached) morvane::Attach(*machine, morvane::Options{2, "", false, {}});
    auto& cpu = machine->master;
    constexpr u64 kPasses = 200000;
    u64 now = 0;
    u64 guestCycles = 0;
    for (auto _ : state) {
        const u64 end = now + kPasses * loop.cycles;
        while (now < end) now = cpu.Advance(std::min(now + kSlice, end), now);
        guestCycles += kPasses * loop.cycles;
        if (now != end || cpu.pc != kCodeAddress) state.SkipWithError("the loop left its path");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPasses * loop.instructions));
    state.counters["guest_MHz"] = benchmark::Counter(double(guestCycles) / 1e6, benchmark::Counter::kIsRate);
    if (attached) {
        u64 dispatches = 0;
        for (const auto& e : morvane::g_rt->entries) dispatches += e.runs;
        state.counters["dispatches"] = double(dispatches);
        state.counters["ns_per_dispatch"] =
            benchmark::Counter(double(dispatches), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        morvane::Finish();
    }
}

// The bare interpreter and the dispatched path in turns, same loop: the
// dispatched speed as a multiple of the bare one ("speed_ratio").
void Paired(benchmark::State& state, const Loop& loop) {
    morvane::bench::LoopRunner bare{morvane::bench::PrepareLoop(loop), loop, kCodeAddress};
    morvane::bench::LoopRunner dispatched{morvane::bench::PrepareLoop(loop), loop, kCodeAddress};
    morvane::Attach(*dispatched.machine, morvane::Options{2, "", false, {}});
    morvane::bench::PairedRun(state, bare, dispatched, 20000);
    morvane::Finish();
}

void BM_AluBranch_Bare(benchmark::State& s) {
    Run(s, morvane::bench::AluBranch(), false);
}
void BM_AluBranch_Dispatch(benchmark::State& s) {
    Run(s, morvane::bench::AluBranch(), true);
}
void BM_LoadStore_Bare(benchmark::State& s) {
    Run(s, morvane::bench::LoadStore(), false);
}
void BM_LoadStore_Dispatch(benchmark::State& s) {
    Run(s, morvane::bench::LoadStore(), true);
}
void BM_Division_Bare(benchmark::State& s) {
    Run(s, morvane::bench::Division(), false);
}
void BM_Division_Dispatch(benchmark::State& s) {
    Run(s, morvane::bench::Division(), true);
}
void BM_CallLoop_Bare(benchmark::State& s) {
    Run(s, CallLoop(), false);
}
void BM_CallLoop_Dispatch(benchmark::State& s) {
    Run(s, CallLoop(), true);
}

void BM_AluBranch_Paired(benchmark::State& s) {
    Paired(s, morvane::bench::AluBranch());
}
void BM_LoadStore_Paired(benchmark::State& s) {
    Paired(s, morvane::bench::LoadStore());
}
void BM_Division_Paired(benchmark::State& s) {
    Paired(s, morvane::bench::Division());
}

#define MORVANE_BENCH_CASE(fn) BENCHMARK(fn)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond)
MORVANE_BENCH_CASE(BM_AluBranch_Bare);
MORVANE_BENCH_CASE(BM_AluBranch_Dispatch);
MORVANE_BENCH_CASE(BM_LoadStore_Bare);
MORVANE_BENCH_CASE(BM_LoadStore_Dispatch);
MORVANE_BENCH_CASE(BM_Division_Bare);
MORVANE_BENCH_CASE(BM_Division_Dispatch);
MORVANE_BENCH_CASE(BM_CallLoop_Bare);
MORVANE_BENCH_CASE(BM_CallLoop_Dispatch);
MORVANE_BENCH_CASE(BM_AluBranch_Paired);
MORVANE_BENCH_CASE(BM_LoadStore_Paired);
MORVANE_BENCH_CASE(BM_Division_Paired);

}  // namespace
