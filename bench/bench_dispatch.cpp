// The dispatcher's interpreted path against the bare interpreter, in one
// program: bench_sh2's three loops run through the attached runtime (mode 2,
// the shipped index, so every block is made at run time and interpreted) and
// without it. Items are guest instructions; "guest_MHz" is guest cycles per
// second of host time (real time for one SH-2 is 28.6 MHz). A dispatch-heavy
// loop that calls a two-instruction routine reports nanoseconds per dispatch.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "machine/machine.h"
#include "runtime/recomp.h"
#include "runtime/runtime.h"

namespace {

using morvane::u16;
using morvane::u32;
using morvane::u64;
using morvane::u8;
using morvane::machine::Machine;

constexpr u32 kCodeAddress = 0x06004000;

struct Loop {
    std::vector<u16> code;  // an endless loop: every pass runs the same instructions
    u32 instructions;       // per pass
    u32 cycles;             // per pass
    u32 registers[16];
};

// The loops of bench_sh2, word for word.
Loop AluBranch() {
    return {{0x321C, 0x232A, 0x4300, 0x3436, 0x89FF, 0x3658, 0x387E, 0x4910, 0x2A1B, 0xAFF5, 0x6B2C},
            11,
            13,
            {0, 0x12345, 7, 9, 0x80000000, 3, 100, 0xFFFF, 1, 1000, 0, 0, 0, 0, 0, 0x0600F000}};
}

Loop LoadStore() {
    return {{0x6216, 0x2322, 0x041D, 0x2544, 0x5611, 0x1362, 0x71FC, 0x7501, 0xAFF6, 0x6732},
            10,
            11,
            {8, 0x06010000, 0, 0x06020000, 0, 0x06030000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0600F000}};
}

Loop Division() {
    Loop l{
        {0x6183, 0x6293, 0x0019}, 70, 71, {0x1234, 0, 0, 0, 0, 0, 0, 0, 0xDEADBEEF, 0x1000, 0, 0, 0, 0, 0, 0x0600F000}};
    for (int i = 0; i < 32; ++i) {
        l.code.push_back(0x4124);  // rotcl r1
        l.code.push_back(0x3204);  // div1 r0,r2
    }
    l.code.push_back(0x4124);
    l.code.push_back(0xAFBA);
    l.code.push_back(0x0009);
    return l;
}

// loop: bsr f / nop / bra loop / nop; f (at +0x10): rts / nop. Three
// dispatches a pass: the call, the routine, the jump back.
Loop CallLoop() {
    return {{0xB006, 0x0009, 0xAFFC, 0x0009, 0x0009, 0x0009, 0x0009, 0x0009, 0x000B, 0x0009},
            6,
            9,
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0600F000}};
}

std::unique_ptr<Machine> Prepare(const Loop& loop) {
    auto machine = std::make_unique<Machine>();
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

// Slices of one scheduler step's typical length, as the machine hands them out.
constexpr u64 kSlice = 2000;

void Run(benchmark::State& state, const Loop& loop, bool attached) {
    auto machine = Prepare(loop);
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

void BM_AluBranch_Bare(benchmark::State& s) {
    Run(s, AluBranch(), false);
}
void BM_AluBranch_Dispatch(benchmark::State& s) {
    Run(s, AluBranch(), true);
}
void BM_LoadStore_Bare(benchmark::State& s) {
    Run(s, LoadStore(), false);
}
void BM_LoadStore_Dispatch(benchmark::State& s) {
    Run(s, LoadStore(), true);
}
void BM_Division_Bare(benchmark::State& s) {
    Run(s, Division(), false);
}
void BM_Division_Dispatch(benchmark::State& s) {
    Run(s, Division(), true);
}
void BM_CallLoop_Bare(benchmark::State& s) {
    Run(s, CallLoop(), false);
}
void BM_CallLoop_Dispatch(benchmark::State& s) {
    Run(s, CallLoop(), true);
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

}  // namespace
