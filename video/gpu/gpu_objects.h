// Every GPU object the backend makes and releases passes through here, so
// that a count of live objects shows a leak. Also the test hooks that make a
// chosen creation, or the next mappings, fail.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include "machine/types.h"

namespace morvane::video {

class GpuObjects {
  public:
    SDL_GPUDevice* device = nullptr;

    SDL_GPUShader* MakeShader(const SDL_GPUShaderCreateInfo& info);
    SDL_GPUGraphicsPipeline* MakePipeline(const SDL_GPUGraphicsPipelineCreateInfo& info);
    SDL_GPUSampler* MakeSampler(const SDL_GPUSamplerCreateInfo& info);
    SDL_GPUTexture* MakeTexture(const SDL_GPUTextureCreateInfo& info);
    SDL_GPUBuffer* MakeBuffer(const SDL_GPUBufferCreateInfo& info);
    SDL_GPUTransferBuffer* MakeTransferBuffer(const SDL_GPUTransferBufferCreateInfo& info);

    // Each releases an object that is not null and sets the handle to null.
    void Release(SDL_GPUShader*& shader);
    void Release(SDL_GPUGraphicsPipeline*& pipeline);
    void Release(SDL_GPUSampler*& sampler);
    void Release(SDL_GPUTexture*& texture);
    void Release(SDL_GPUBuffer*& buffer);
    void Release(SDL_GPUTransferBuffer*& buffer);

    // Maps a transfer buffer (null on failure, SDL's error set).
    void* Map(SDL_GPUTransferBuffer* buffer, bool cycle);

    // Waits for the window's swapchain texture. A window with no area (a
    // minimised one) gives true and no texture.
    bool AcquireSwapchain(SDL_GPUCommandBuffer* commands, SDL_Window* window, SDL_GPUTexture** texture, u32* width,
                          u32* height);

    u32 Live() const { return live_; }

    // Test hooks. The creation numbered `failAt` (counted from 0 since the
    // hook was set) fails as SDL's own would; -1: none. `refuseMaps` maps
    // fail before any succeeds again.
    void FailCreation(i32 index) {
        failAt_ = index;
        creations_ = 0;
    }
    u32 refuseMaps = 0;
    // The next `areaLessWindows` acquisitions find the window with no area,
    // which the X server under test cannot make: its windows always have one.
    u32 areaLessWindows = 0;

  private:
    bool Refused();
    template <class T>
    T* Counted(T* object) {
        if (object) ++live_;
        return object;
    }

    u32 live_ = 0;
    i32 failAt_ = -1;
    u32 creations_ = 0;
};

}  // namespace morvane::video
