/*
 * Wraps SDL's GPU create, release, map and swapchain calls so that a live count follows them and a
 * test can force failures. Each Make call asks Refused first, then sends SDL's result through
 * Counted, which adds to live_ only for an object that is not null; Release takes one off again.
 * All of them work on `device`, which must be set before the first creation and stay the same
 * until the last release.
 */
#include "video/gpu/gpu_objects.h"

namespace morvane::video {

// The counter moves on for refused creations too, so a hook fires once: after FailCreation(2),
// creations 0 and 1 pass, 2 is refused and 3 passes again.
bool GpuObjects::Refused() {
    const bool refuse = failAt_ >= 0 && creations_ == u32(failAt_);
    ++creations_;
    // creations_ has already moved on, so one is taken off to name the refused index.
    if (refuse) SDL_SetError("creation %u refused by the test hook", creations_ - 1);
    return refuse;
}

SDL_GPUShader* GpuObjects::MakeShader(const SDL_GPUShaderCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUShader(device, &info));
}

SDL_GPUGraphicsPipeline* GpuObjects::MakePipeline(const SDL_GPUGraphicsPipelineCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUGraphicsPipeline(device, &info));
}

SDL_GPUSampler* GpuObjects::MakeSampler(const SDL_GPUSamplerCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUSampler(device, &info));
}

SDL_GPUTexture* GpuObjects::MakeTexture(const SDL_GPUTextureCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUTexture(device, &info));
}

SDL_GPUBuffer* GpuObjects::MakeBuffer(const SDL_GPUBufferCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUBuffer(device, &info));
}

SDL_GPUTransferBuffer* GpuObjects::MakeTransferBuffer(const SDL_GPUTransferBufferCreateInfo& info) {
    return Refused() ? nullptr : Counted(SDL_CreateGPUTransferBuffer(device, &info));
}

void GpuObjects::Release(SDL_GPUShader*& shader) {
    if (!shader) return;
    SDL_ReleaseGPUShader(device, shader);
    shader = nullptr;
    --live_;
}

void GpuObjects::Release(SDL_GPUGraphicsPipeline*& pipeline) {
    if (!pipeline) return;
    SDL_ReleaseGPUGraphicsPipeline(device, pipeline);
    pipeline = nullptr;
    --live_;
}

void GpuObjects::Release(SDL_GPUSampler*& sampler) {
    if (!sampler) return;
    SDL_ReleaseGPUSampler(device, sampler);
    sampler = nullptr;
    --live_;
}

void GpuObjects::Release(SDL_GPUTexture*& texture) {
    if (!texture) return;
    SDL_ReleaseGPUTexture(device, texture);
    texture = nullptr;
    --live_;
}

void GpuObjects::Release(SDL_GPUBuffer*& buffer) {
    if (!buffer) return;
    SDL_ReleaseGPUBuffer(device, buffer);
    buffer = nullptr;
    --live_;
}

void GpuObjects::Release(SDL_GPUTransferBuffer*& buffer) {
    if (!buffer) return;
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    buffer = nullptr;
    --live_;
}

void* GpuObjects::Map(SDL_GPUTransferBuffer* buffer, bool cycle) {
    if (refuseMaps > 0) {
        --refuseMaps;
        SDL_SetError("mapping refused by the test hook");
        return nullptr;
    }
    return SDL_MapGPUTransferBuffer(device, buffer, cycle);
}

bool GpuObjects::AcquireSwapchain(SDL_GPUCommandBuffer* commands, SDL_Window* window, SDL_GPUTexture** texture,
                                  u32* width, u32* height) {
    // Success without a texture is also what SDL reports for a minimised window, so a caller has
    // to test the texture as well as the result.
    if (areaLessWindows > 0) {
        --areaLessWindows;
        *texture = nullptr;
        *width = *height = 0;
        return true;
    }
    return SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, texture, width, height);
}

}  // namespace morvane::video
