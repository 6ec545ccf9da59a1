// The GPU backend on whatever Vulkan device SDL finds (lavapipe on a machine
// without a graphics card: then a CPU rasterizer, so the figures are for
// information). One frame record of the busy kind: 320x224 with a margin of
// 59 dots a side, five filled layer rows, 300 quads (4- and 8-bit sprites,
// RGB sprites, turned sprites, Gouraud polygons) in two draws with their
// VRAM copies, then the composition. Each iteration is Draw and a wait for
// the device. Needs a display: run it under xvfb-run.
// Items are frames.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "video/gpu/gpu.h"

namespace {

using namespace morvane;
using video::Frame;
using video::FrameEvent;
using video::Quad;

struct BusyFrame {
    static constexpr u32 kMargin = 59, kWidth = 320 + 2 * kMargin, kRows = 224;
    std::vector<u32> layers[5];
    std::vector<u8> window = std::vector<u8>(kWidth * kRows);
    std::vector<u32> back = std::vector<u32>(video::kFrameBackColours, 0xFF402010);
    std::vector<u32> colours = std::vector<u32>(video::kFrameColours);
    std::vector<float> floor = std::vector<float>(video::kFrameFloorLines * video::kFloorLineFloats);
    std::vector<u8> vdp2 = std::vector<u8>(512 << 10, 0x11);
    Frame frame;

    BusyFrame() {
        for (u32 k = 0; k < 5; ++k) {
            layers[k].resize(kWidth * kRows);
            for (u32 i = 0; i < layers[k].size(); ++i)
                layers[k][i] = ((i / 7 + k) % 3 ? (k + 1) << 24 : 0) | (i * 2654435761u >> 8);
        }
        for (u32 i = 0; i < colours.size(); ++i) colours[i] = 0xFF000000 | i * 40503u;
        for (u32 l = 0; l < video::kFrameFloorLines; ++l) floor[l * video::kFloorLineFloats + 4] = 2;
        std::vector<u8> vram(video::kVdp1SnapshotBytes);
        for (u32 i = 0; i < vram.size(); ++i) vram[i] = u8(i * 7 + i / 1024);
        frame.vdp1Snapshots = {vram, vram};
        for (u32 i = 0; i < 300; ++i) {
            Quad q;
            const float x = float((i * 37) % 380), y = float((i * 53) % 200), s = float(8 + i % 32);
            const float turn = i % 4 == 3 ? 0.4f : 0.0f, c = std::cos(turn), n = std::sin(turn);
            const float cx[4] = {0, s, s, 0}, cy[4] = {0, 0, s, s};
            for (int k = 0; k < 4; ++k) q.corners[k] = {x + cx[k] * c - cy[k] * n, y + cx[k] * n + cy[k] * c};
            q.clip[2] = float(kWidth);
            q.clip[3] = float(kRows);
            q.address = (i * 512) & 0x7FFFF;
            q.width = 16;
            q.height = 16;
            q.lines = u16(s);
            q.color = u16(0x4100 + i);
            const u16 modes[4] = {0 << 3, 4 << 3, 5 << 3, 4};
            q.mode = modes[i % 4];
            if (i % 4 == 3) {
                q.flags = video::kQuadUntextured;
                for (u16& g : q.gouraud) g = u16(0x4210 + i);
            }
            frame.quads.push_back(q);
        }
        frame.events = {{FrameEvent::kErase, 0, 0, 0},
                        {FrameEvent::kSwap, 0, 0, 0},
                        {FrameEvent::kDraw, 0, 150, 0},
                        {FrameEvent::kDraw, 150, 150, 1}};
        frame.width = kWidth;
        frame.height = kRows;
        frame.rowWidth = kWidth;
        frame.rows = kRows;
        frame.borderWidth = kMargin;
        for (int k = 0; k < 5; ++k) frame.layerRows[k] = layers[k].data();
        frame.windowRows = window.data();
        frame.backColours = back.data();
        frame.colours = colours.data();
        frame.floorLines = floor.data();
        frame.vdp2Vram = vdp2.data();
        frame.floorRows = kRows;
        frame.floorWidth = kWidth;
        frame.spritePriorities[0] = 3;
    }
};

void Draw(benchmark::State& state, u32 scale, u32 outputWidth, u32 outputHeight) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL, false, nullptr);
    if (!device) {
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    {
        video::Gpu gpu;
        if (!gpu.Init(device)) {
            state.SkipWithError("the GPU backend did not start");
        } else {
            gpu.internalScale = scale;
            gpu.SetOutputSize(outputWidth, outputHeight);
            BusyFrame busy;
            gpu.Draw(busy.frame);
            SDL_WaitForGPUIdle(device);
            for (auto _ : state) {
                gpu.Draw(busy.frame);
                SDL_WaitForGPUIdle(device);
            }
            state.SetItemsProcessed(state.iterations());
        }
        gpu.Shutdown();
    }
    SDL_DestroyGPUDevice(device);
    SDL_Quit();
}

// Scale 1, output at the row size: one sample per pixel.
void BM_GpuDraw320(benchmark::State& state) {
    Draw(state, 1, BusyFrame::kWidth, BusyFrame::kRows);
}

// Scale 4 shown at twice the row size: 2 x 2 samples per output pixel.
void BM_GpuDraw320Scale4(benchmark::State& state) {
    Draw(state, 4, 2 * BusyFrame::kWidth, 2 * BusyFrame::kRows);
}

BENCHMARK(BM_GpuDraw320)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuDraw320Scale4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
