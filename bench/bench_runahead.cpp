// One frame of the game program (Port::RunFrame) on the demo disc in
// software, without run-ahead and with run-ahead of 1 and 2 frames. Run-ahead
// n runs n + 1 machine frames, one state save and one load per frame; the
// aim is run-ahead 2 at most 3.5 times a plain frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/game.h"
#include "port/port.h"

namespace {

std::unique_ptr<port::Port> Started(int runAhead) {
    morvane::TheGame() = morvane::Game{};  // each run registers its features again
    auto p = std::make_unique<port::Port>();
    p->options.disc = DEMO_CUE;
    p->options.headless = true;
    p->options.autoSeed = 3;  // the sprite moves
    p->options.features = "run_ahead=" + std::to_string(runAhead);
    if (!p->Init()) return nullptr;
    for (int i = 0; i < 140; ++i) p->RunFrame();  // past the start-up
    return p;
}

void BM_RunFrame(benchmark::State& state) {
    auto p = Started(static_cast<int>(state.range(0)));
    if (!p) {
        state.SkipWithError("the demo disc cannot be started");
        return;
    }
    for (auto _ : state) p->RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    p->Shutdown();
}
BENCHMARK(BM_RunFrame)->ArgName("run_ahead")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
