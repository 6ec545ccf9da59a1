// A GPU device on lavapipe for each test, and frame records built by hand:
// the row arrays, colours and VRAM copies a frame points into.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "video/frame.h"
#include "video/gpu/gpu.h"

namespace morvane::video::test {

// A picture pixel: red, green, blue, alpha bytes in memory.
constexpr u32 Rgb(u32 r, u32 g, u32 b, u32 a = 0xFF) {
    return r | g << 8 | b << 16 | a << 24;
}

// A device per test. Vulkan's validation layer, when the run enables it,
// watches every call.
class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Video once per process: an X connection per case can be refused
        // when many cases share one process.
        static const bool video = SDL_Init(SDL_INIT_VIDEO);
        ASSERT_TRUE(video) << SDL_GetError();
        device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL, false, nullptr);
        ASSERT_NE(device, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        gpu.Shutdown();
        EXPECT_EQ(gpu.objects.Live(), 0u) << "GPU objects left after Shutdown";
        if (device) SDL_DestroyGPUDevice(device);
    }

    // Init at scale 1 with the output at the row size.
    void Start(u32 width, u32 height) {
        ASSERT_TRUE(gpu.Init(device));
        gpu.internalScale = 1;
        gpu.SetOutputSize(width, height);
    }

    std::vector<u32> Picture() {
        std::vector<u32> pixels;
        EXPECT_TRUE(gpu.Read(pixels));
        return pixels;
    }

    // The words of one sprite texture (scaled size).
    std::vector<u16> SpriteWords(int index) {
        const u32 w = gpu.spriteWidth * gpu.scale, h = gpu.spriteHeight * gpu.scale;
        std::vector<u16> words(size_t(w) * h);
        EXPECT_TRUE(gpu.Download(gpu.sprites[index], w, h, 2, words.data()));
        return words;
    }

    SDL_GPUDevice* device = nullptr;
    Gpu gpu;
};

// One frame record and the arrays it points into. Everything starts empty:
// transparent layers, opaque black back colours, no floor (kind 2: the RBG0
// row shows), sprite type 0 with no priorities.
struct Scene {
    u32 rowWidth, rows;
    std::vector<u32> layers[5];
    std::vector<u8> window;
    std::vector<u32> back = std::vector<u32>(kFrameBackColours, Rgb(0, 0, 0));
    std::vector<u32> colours = std::vector<u32>(kFrameColours, Rgb(0, 0, 0));
    std::vector<float> floor = std::vector<float>(kFrameFloorLines * kFloorLineFloats);
    std::vector<u8> vdp2 = std::vector<u8>(512 << 10);
    Frame frame;

    Scene(u32 width, u32 height) : rowWidth(width), rows(height) {
        for (auto& l : layers) l.assign(size_t(width) * height, 0);
        window.assign(size_t(width) * height, 0);
        for (u32 line = 0; line < kFrameFloorLines; ++line) floor[line * kFloorLineFloats + 4] = 2;
        frame.width = width;
        frame.height = height;
        frame.rowWidth = width;
        frame.rows = height;
        frame.floorRows = height;
        frame.floorWidth = width;
    }

    // Layer k (0 RBG0, 1-4 NBG0-NBG3) pixel with a priority.
    void Layer(int k, u32 x, u32 y, u32 colour, u32 priority) {
        layers[k][size_t(y) * rowWidth + x] = priority << 24 | (colour & 0xFFFFFF);
    }
    void FillLayer(int k, u32 colour, u32 priority) {
        for (u32 y = 0; y < rows; ++y)
            for (u32 x = 0; x < rowWidth; ++x) Layer(k, x, y, colour, priority);
    }

    const Frame& Get() {
        for (int k = 0; k < 5; ++k) frame.layerRows[k] = layers[k].data();
        frame.windowRows = window.data();
        frame.backColours = back.data();
        frame.colours = colours.data();
        frame.floorLines = floor.data();
        frame.vdp2Vram = vdp2.data();
        return frame;
    }

    // The VDP1 work: a draw event over the given quads with one VRAM copy.
    void Draw(const std::vector<Quad>& quads, const std::vector<u8>& vram = std::vector<u8>(kVdp1SnapshotBytes)) {
        frame.events.push_back(
            {FrameEvent::kDraw, u32(frame.quads.size()), u32(quads.size()), u32(frame.vdp1Snapshots.size())});
        frame.quads.insert(frame.quads.end(), quads.begin(), quads.end());
        frame.vdp1Snapshots.push_back(vram);
    }
    void Swap() { frame.events.push_back({FrameEvent::kSwap, 0, 0, 0}); }
    void ClearVdp1Work() {
        frame.events.clear();
        frame.quads.clear();
        frame.vdp1Snapshots.clear();
    }
};

// A quad over whole pixels x0 .. x1, y0 .. y1 (exclusive ends), clipped to
// the given size.
inline Quad Rect(float x0, float y0, float x1, float y1, u32 clipWidth = 4096, u32 clipHeight = 4096) {
    Quad q;
    q.corners[0] = {x0, y0};
    q.corners[1] = {x1, y0};
    q.corners[2] = {x1, y1};
    q.corners[3] = {x0, y1};
    q.clip[2] = float(clipWidth);
    q.clip[3] = float(clipHeight);
    q.lines = u16(y1 - y0);
    return q;
}

// An untextured polygon of one colour word.
inline Quad Polygon(float x0, float y0, float x1, float y1, u16 colour) {
    Quad q = Rect(x0, y0, x1, y1);
    q.flags = kQuadUntextured;
    q.color = colour;
    return q;
}

}  // namespace morvane::video::test
