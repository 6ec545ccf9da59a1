/*
 * Brings up the GPU renderer for a Port and takes it down again. StartGpu creates the device and
 * the Gpu, stores them in the Port, and then connects the Port's renderer so that its frames go to
 * the Gpu. ApplyWidescreen sets the picture's shape on both sides. Without a usable GPU the Port's
 * GPU link is not set up and drawing stays in software.
 */
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/game.h"
#include "common/game_services.h"
#include "port/gpu_backend_link.h"
#include "port/port.h"
#include "video/gpu/gpu.h"
#include "video/renderer.h"

namespace port {

// False only when SDL itself does not start; a missing GPU still returns true. The hint must
// precede SDL_Init, which picks the video driver.
bool StartGpu(Port& port) {
    // A headless run has no window: SDL's offscreen driver gives the device
    // without a display, unless the environment names a driver.
    if (port.options.headless && !std::getenv("SDL_VIDEO_DRIVER")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    const bool debug = std::getenv("MORVANE_GPU_DEBUG") != nullptr;
    port.gpuDevice = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL, debug, nullptr);
    auto* gpu = new morvane::video::Gpu();
    if (!port.gpuDevice || !gpu->Init(port.gpuDevice)) {
        std::fprintf(stderr, "No GPU renderer (%s): drawing in software\n", SDL_GetError());
        // The device, if there is one, stays in the Port for StopGpu to destroy.
        delete gpu;
        return true;
    }
    port.gpuBackend = gpu;
    port.gpuLink = std::make_unique<GpuBackendLink>(*gpu);
    port.gpu = port.gpuLink.get();
    gpu->internalScale = static_cast<morvane::u32>(port.options.internalScale > 0 ? port.options.internalScale : 0);
    // Needs gpuBackend set, or it would only record the choice. The limit lies just above 4:3, so
    // a 4:3 aspect does not count as wide.
    port.ApplyWidescreen(port.options.aspect > 1.34f);
    morvane::video::Renderer& r = *port.renderer;
    r.SetLineSplits(morvane::TheGame().lineSplits);
    r.SetMode(morvane::video::Renderer::Mode::Gpu,
              [&port](morvane::u32* pixels, morvane::u32 width, morvane::u32 height) {
                  std::lock_guard<std::mutex> lock(port.pictureMutex);
                  port.picture.assign(pixels, pixels + static_cast<size_t>(width) * height);
                  port.pictureWidth = width;
                  port.pictureHeight = height;
                  ++port.pictureCount;
              });
    r.interlaceBothFields = std::getenv("MORVANE_INTERLACE") == nullptr;
    const char* floor = std::getenv("MORVANE_FLOOR");
    r.floorOn = !(floor && std::string_view(floor) == "image");
    // Headless runs read every frame back: screenshots, the hash log and the
    // menu script see the GPU's picture.
    const bool readBack = port.options.headless && std::getenv("MORVANE_GPU_NO_READ") == nullptr;
    r.frameSink = [&port, gpu, readBack](const morvane::video::Frame& frame) {
        gpu->Draw(frame);
        if (!readBack) return;
        std::vector<morvane::u32> v;
        // Read before the lock is taken, so the mutex is held only for the swap. A failed read
        // leaves the earlier picture and its count.
        if (!gpu->Read(v)) return;
        std::lock_guard<std::mutex> lock(port.pictureMutex);
        port.picture = std::move(v);
        port.pictureWidth = gpu->outputWidth;
        port.pictureHeight = gpu->outputHeight;
        ++port.pictureCount;
    };
    return true;
}

void Port::ApplyWidescreen(bool on) {
    widescreenOn = on;
    if (!gpuBackend || !renderer) return;
    const float a = options.aspect > 1.34f ? options.aspect : 16.0f / 9.0f;
    // Extra columns on each side of the 352 dots, rounded: 16:9 gives 469.3 dots, so a margin of
    // 59. Then columns is 235, the shape 470 / 352 * 4 / 3 = 1.780 and the default output width
    // 940.
    const morvane::u32 margin = on ? static_cast<morvane::u32>((a * 352.0f * 0.75f - 352.0f) * 0.5f + 0.5f) : 0;
    const morvane::u32 columns = margin + 176;
    const float shape = margin == 0 ? 4.0f / 3.0f : ((2.0f * static_cast<float>(columns)) / 352.0f) * 4.0f / 3.0f;
    morvane::SetPictureAspect(shape);
    gpuBackend->aspect = shape;
    gpuBackend->SetOutputSize(options.outputWidth != 0 ? options.outputWidth : 4 * columns, options.outputHeight);
    renderer->widescreenMargin = margin;
}

void StopGpu(Port& port) {
    // Taken down in reverse order: the link refers to the Gpu, and the Gpu must shut down before
    // its device is destroyed. The null checks let this run after a start that fell back to
    // software.
    port.gpu = nullptr;
    port.gpuLink.reset();
    if (port.gpuBackend) {
        port.gpuBackend->Shutdown();
        delete port.gpuBackend;
        port.gpuBackend = nullptr;
    }
    if (port.gpuDevice) {
        SDL_DestroyGPUDevice(port.gpuDevice);
        port.gpuDevice = nullptr;
    }
    SDL_Quit();
}

}  // namespace port
