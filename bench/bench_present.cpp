// One software-path presentation of the window loop without the machine
// frame: copy the 352 x 224 picture under the picture mutex, draw the HUD
// (with a note) over the copy, upload it into the streaming texture and
// present it in a 3x window, on SDL's dummy video driver. A frame has 16.7 ms;
// the target is under 1 ms.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "port/frontend_sdl_view.h"
#include "port/hud.h"

namespace {

void BM_PresentSoftwarePass(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 960, 720, 0);
    port::RenderedView view;
    if (!window || !view.Create(window)) {
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    constexpr int kWidth = 352, kHeight = 224;
    std::mutex pictureMutex;
    std::vector<uint32_t> picture(kWidth * kHeight);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> copy;
    port::SetHudNote("SPEED 50%");
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(pictureMutex);
            copy = picture;
            port::DrawHud(copy.data(), kWidth, kHeight);
            view.Upload(copy.data(), kWidth, kHeight);
        }
        view.Present(0, 0);
        benchmark::DoNotOptimize(copy.data());
    }
    port::SetHudNote("");
    view.Destroy();
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_PresentSoftwarePass)->Unit(benchmark::kMicrosecond);

}  // namespace
