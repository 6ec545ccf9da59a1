// Two loops run in turns inside one benchmark, for speed ratios that hold on
// a shared, noisy host.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "sh2_loops.h"

namespace morvane::bench {

// A prepared loop's machine and its time: Passes runs whole passes of the
// master processor in the slices the scheduler hands out and says whether the
// loop kept to its path.
struct LoopRunner {
    std::unique_ptr<machine::Machine> machine;
    Loop loop;
    u32 start;
    u64 now = 0;

    bool Passes(u64 passes) {
        constexpr u64 kSlice = 2000;
        auto& cpu = machine->master;
        const u64 end = now + passes * loop.cycles;
        while (now < end) now = cpu.Advance(std::min(now + kSlice, end), now);
        return now == end && cpu.pc == start;
    }
};

// Two runners in turns within every iteration (the order swapped each time),
// so that both see the same host: a shared machine's slow and fast spells
// fall on both alike. "speed_ratio" is the median over pairs of iterations of
// the first's time over the second's: the second's speed as a multiple of the
// first's.
inline void PairedRun(benchmark::State& state, LoopRunner& first, LoopRunner& second, u64 passes) {
    std::vector<double> times;  // first's and second's, by iteration
    times.reserve(4096);
    bool swap = false;
    for (auto _ : state) {
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int which = (k == 0) == swap ? 1 : 0;
            LoopRunner& r = which == 0 ? first : second;
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = r.Passes(passes);
            seconds[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!ok) state.SkipWithError("the loop left its path");
        }
        times.push_back(seconds[0]);
        times.push_back(seconds[1]);
        swap = !swap;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) *
                            int64_t(passes * (first.loop.instructions + second.loop.instructions)));
    // One ratio per two iterations, one in each order, so that a host that
    // favours whichever runs first or second favours neither.
    std::vector<double> ratios;
    for (size_t i = 0; i + 3 < times.size(); i += 4) {
        const double second = times[i + 1] + times[i + 3];
        if (second > 0) ratios.push_back((times[i] + times[i + 2]) / second);
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["speed_ratio"] = ratios[ratios.size() / 2];
    }
}

}  // namespace morvane::bench
