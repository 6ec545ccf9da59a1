// The GPU backend: draws each frame record on the graphics card through the
// SDL3 GPU API. VDP1 erase, swap and draw events are replayed into two sprite
// textures at a whole multiple of the VDP1 resolution; the VDP2 rows, colours
// and floor lines are uploaded and composed into the output texture, which
// stays on the GPU until it is read back or presented. The device is the
// caller's: the Gpu never destroys it, and it must outlive the Gpu.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstddef>
#include <vector>

#include "machine/types.h"
#include "video/fit.h"
#include "video/frame.h"
#include "video/gpu/gpu_objects.h"

namespace morvane::video {

class Gpu {
  public:
    Gpu() = default;
    ~Gpu();  // Shutdown
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    // Creates shaders, pipelines, samplers and the fixed textures. On false
    // everything made so far is released again and no device is held.
    bool Init(SDL_GPUDevice* device);
    // Releases every GPU object; nothing when no device is held.
    void Shutdown();
    void SetOutputSize(u32 width, u32 height);
    bool Prepare(const Frame& frame);
    void Draw(const Frame& frame);
    bool Read(std::vector<u32>& pixels);
    bool Download(SDL_GPUTexture* texture, u32 width, u32 height, u32 bytesPerPixel, void* destination);
    void KeepSprites();
    void PutSpritesBack();
    bool CopySprites(SDL_GPUTexture* const from[2], SDL_GPUTexture* const to[2]);

    // Picture fitting, HUD layer, overlay and presenting (gpu_present.cpp).
    PictureRect Fit(i32 windowWidth, i32 windowHeight) const;
    void SizeFor(i32 windowWidth, i32 windowHeight);
    bool Present(SDL_Window* window);
    void SetHudLayer(const u32* pixels, u32 width, u32 height);
    void ClearHudLayer();
    void ApplyHud();
    bool ReadShown(std::vector<u32>& pixels);
    void SetOverlay(const u32* pixels, u32 width, u32 height);

    // Building blocks.
    SDL_GPUShader* Shader(SDL_GPUShaderStage stage, const u32* spirvCode, size_t spirvSize, const char* mslText,
                          u32 samplerCount, u32 uniformBufferCount);
    SDL_GPUTexture* Texture(SDL_GPUTextureFormat format, u32 width, u32 height, bool colourTarget);
    void Release(SDL_GPUTexture*& texture);

    // Set from outside.
    u32 internalScale = 0;
    float aspect = kDefaultAspect;
    i32 scaling = kScalingSharp;
    i32 shape = kShapeAspect;
    bool offscreen = false;
    bool overlayShown = false;
    u32 requestedWidth = 640;
    u32 requestedHeight = 480;

    // HUD state.
    SDL_GPUGraphicsPipeline* hudPipeline = nullptr;
    SDL_GPUSampler* hudSampler = nullptr;
    SDL_GPUTexture* hudTexture = nullptr;
    u32 hudWidth = 0;
    u32 hudHeight = 0;
    bool hudShown = false;
    bool hudApplied = false;
    SDL_GPUTexture* cleanCopy = nullptr;
    u32 cleanWidth = 0;
    u32 cleanHeight = 0;
    bool hudChanged = false;

    SDL_GPUDevice* device = nullptr;
    SDL_GPUGraphicsPipeline* quadPipeline = nullptr;
    SDL_GPUGraphicsPipeline* composePipeline = nullptr;
    SDL_GPUSampler* sampler = nullptr;
    // sprites[0]: the VDP1 framebuffer being displayed; sprites[1]: the one
    // being drawn. R16_UINT, one framebuffer word per texel.
    SDL_GPUTexture* sprites[2] = {};
    SDL_GPUTexture* keptSprites[2] = {};
    u32 keptWidth = 0;
    u32 keptHeight = 0;
    u32 keptScale = 0;
    SDL_GPUTexture* vdp1Vram = nullptr;
    SDL_GPUTexture* colours = nullptr;
    SDL_GPUTexture* back = nullptr;
    SDL_GPUTexture* vdp2Vram = nullptr;
    SDL_GPUTexture* floorLines = nullptr;
    SDL_GPUTexture* layers[5] = {};  // RBG0, NBG0-NBG3
    SDL_GPUTexture* window = nullptr;
    SDL_GPUTexture* output = nullptr;
    SDL_GPUBuffer* vertexBuffer = nullptr;
    u64 vertexCapacity = 0;
    SDL_GPUTransferBuffer* upload = nullptr;
    u64 uploadCapacity = 0;
    SDL_GPUTransferBuffer* download = nullptr;
    u64 downloadCapacity = 0;
    u32 spriteWidth = 0;
    u32 spriteHeight = 0;
    u32 scale = 0;
    u32 rowWidth = 0;
    u32 rows = 0;
    u32 outputWidth = 0;
    u32 outputHeight = 0;
    SDL_GPUTexture* overlay = nullptr;
    u32 overlayWidth = 0;
    u32 overlayHeight = 0;

    // Which VDP1 framebuffer (0 or 1) sprites[0] holds, and the same for the
    // kept copies: a frame the Gpu did not draw lost its swaps, and the
    // frame record's displayed index puts the two back in step.
    u8 spritesShow = 1;
    u8 keptShow = 1;
    // Frames not drawn because their uploads pass the 32-bit transfer limit.
    u64 framesTooLarge = 0;

    // Every object made and released, with its live count and test hooks.
    GpuObjects objects;

  private:
    void ReleaseAll();
    bool ClearSprites(SDL_GPUCommandBuffer* commands);
    bool UploadLayer(SDL_GPUTexture*& texture, const u32* pixels, u32 width, u32 height, u32& haveWidth,
                     u32& haveHeight);
    void HudPass(SDL_GPUCommandBuffer* commands);
    FitSettings Settings() const;
};

}  // namespace morvane::video
