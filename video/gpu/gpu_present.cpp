// The GPU picture for the eye: the HUD layer over the composed picture, the
// overlay picture, fitting into a window and presenting through the
// swapchain.
#include <cstdio>
#include <cstring>

#include "video/gpu/gpu.h"
#include "video/gpu_plan.h"

namespace morvane::video {
namespace {

// Uploads a picture (rows top to bottom, 4 bytes a pixel) into a texture of
// its size; false when no transfer buffer could be made or mapped.
bool UploadPicture(GpuObjects& objects, SDL_GPUTexture* texture, const u32* pixels, u32 width, u32 height) {
    // The product is taken in 64 bits and held against the limit before it is narrowed to u32 for
    // SDL; 640 x 480 gives 1,228,800 bytes.
    const u64 bytes = u64(width) * height * 4;
    if (!pixels || bytes > kStagingLimit) return false;
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size = u32(bytes);
    SDL_GPUTransferBuffer* buffer = objects.MakeTransferBuffer(info);
    if (!buffer) return false;
    void* mapped = objects.Map(buffer, false);
    if (!mapped) {
        objects.Release(buffer);
        return false;
    }
    std::memcpy(mapped, pixels, bytes);
    SDL_UnmapGPUTransferBuffer(objects.device, buffer);
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(objects.device);
    if (!commands) {
        objects.Release(buffer);
        return false;
    }
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureTransferInfo from{};
    from.transfer_buffer = buffer;
    // SDL counts these in pixels and rows, not bytes; they say that the rows lie packed with no
    // padding, as the memcpy left them.
    from.pixels_per_row = width;
    from.rows_per_layer = height;
    SDL_GPUTextureRegion to{};
    to.texture = texture;
    to.w = width;
    to.h = height;
    to.d = 1;
    SDL_UploadToGPUTexture(pass, &from, &to, false);
    SDL_EndGPUCopyPass(pass);
    SDL_SubmitGPUCommandBuffer(commands);
    // Released now, freed by SDL once the upload has run.
    objects.Release(buffer);
    return true;
}

// Records a copy of the top left width x height texels and leaves submitting to the caller. No
// other pass may be open on `commands`, since SDL passes cannot nest.
void CopyTexture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* from, SDL_GPUTexture* to, u32 width, u32 height) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureLocation source{};
    source.texture = from;
    SDL_GPUTextureLocation destination{};
    destination.texture = to;
    SDL_CopyGPUTextureToTexture(pass, &source, &destination, width, height, 1, false);
    SDL_EndGPUCopyPass(pass);
}

}  // namespace

// Fit and SizeFor both read their input from here, so the rectangle shown and the size asked for
// follow the same settings.
FitSettings Gpu::Settings() const {
    FitSettings s;
    s.rowWidth = rowWidth;
    s.rows = rows;
    s.aspect = aspect;
    s.scaling = scaling;
    s.shape = shape;
    s.offscreen = offscreen;
    s.internalScale = internalScale;
    return s;
}

PictureRect Gpu::Fit(i32 windowWidth, i32 windowHeight) const {
    return video::Fit(Settings(), windowWidth, windowHeight);
}

// Changes only the requested size. The present output texture and outputWidth x outputHeight stay
// as they are.
void Gpu::SizeFor(i32 windowWidth, i32 windowHeight) {
    const OutputSize size = video::SizeFor(Settings(), windowWidth, windowHeight);
    requestedWidth = size.width;
    requestedHeight = size.height;
}

void Gpu::HudPass(SDL_GPUCommandBuffer* commands) {
    if (!hudShown || !hudTexture) return;
    SDL_GPUColorTargetInfo target{};
    target.texture = output;
    // Loading keeps the composed picture under the HUD; a clear would leave the HUD alone.
    target.load_op = SDL_GPU_LOADOP_LOAD;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
    if (!pass) return;
    SDL_BindGPUGraphicsPipeline(pass, hudPipeline);
    const SDL_GPUTextureSamplerBinding binding{hudTexture, hudSampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    // One triangle with no vertex buffer bound: the positions come from the vertex shader.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
}

// Brings the output in step with the HUD layer. While hudApplied is false the output is taken to
// be free of any HUD, so it is saved to cleanCopy before the HUD goes on. Later changes start from
// that copy, because drawing over the output again would leave the old HUD showing under the new
// one.
void Gpu::ApplyHud() {
    if (!output || !hudPipeline) {
        hudChanged = false;
        return;
    }
    if (!hudApplied) {
        if (!hudShown) {
            hudChanged = false;
            return;
        }
        // Set before the copy is tried, so a failed texture creation is not repeated at each call;
        // the picture then stays without a HUD.
        hudApplied = true;
        hudChanged = false;
        if (!cleanCopy || cleanWidth != outputWidth || cleanHeight != outputHeight) {
            objects.Release(cleanCopy);
            cleanWidth = cleanHeight = 0;
            cleanCopy = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, outputWidth, outputHeight, true);
            if (!cleanCopy) return;
            cleanWidth = outputWidth;
            cleanHeight = outputHeight;
        }
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
        if (!commands) return;
        // The copy has to be recorded before the HUD pass, or cleanCopy would hold the HUD as
        // well.
        CopyTexture(commands, output, cleanCopy, outputWidth, outputHeight);
        HudPass(commands);
        SDL_SubmitGPUCommandBuffer(commands);
        return;
    }
    if (!hudChanged) return;
    hudChanged = false;
    // Without a clean copy of exactly this size there is nothing to restore from, so the output is
    // left alone.
    if (!cleanCopy || cleanWidth != outputWidth || cleanHeight != outputHeight) return;
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return;
    // HudPass draws nothing when the HUD is hidden, so after ClearHudLayer this copy alone takes
    // the HUD out of the picture.
    CopyTexture(commands, cleanCopy, output, outputWidth, outputHeight);
    HudPass(commands);
    SDL_SubmitGPUCommandBuffer(commands);
}

// Stores the layer without drawing it: hudChanged makes the next ApplyHud, called from ReadShown
// or from Present without an overlay, put it on the output. The texture is kept while the size
// stays the same.
void Gpu::SetHudLayer(const u32* pixels, u32 width, u32 height) {
    if (!device || !hudPipeline || width == 0 || height == 0) return;
    if (!hudTexture || hudWidth != width || hudHeight != height) {
        objects.Release(hudTexture);
        hudWidth = width;
        hudHeight = height;
        hudTexture = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, width, height, false);
        if (!hudTexture) {
            // A HUD already drawn into the picture must come out again.
            if (hudShown) hudChanged = true;
            hudShown = false;
            return;
        }
    }
    if (!UploadPicture(objects, hudTexture, pixels, width, height)) return;
    hudShown = true;
    hudChanged = true;
}

void Gpu::ClearHudLayer() {
    // Raised only when a HUD was showing, so clearing twice does not ask for a second restore.
    if (hudShown) hudChanged = true;
    hudShown = false;
}

bool Gpu::ReadShown(std::vector<u32>& pixels) {
    if (!output) {
        hudChanged = false;
        return false;
    }
    // ApplyHud submits its own commands, so it must run before the download for the HUD to be in
    // the pixels read.
    ApplyHud();
    pixels.resize(size_t(outputWidth) * outputHeight);
    return Download(output, outputWidth, outputHeight, 4, pixels.data());
}

// An overlay is shown in place of the output, not blended with it, and may have another size, as
// the blit in Present scales it into the same rectangle.
void Gpu::SetOverlay(const u32* pixels, u32 width, u32 height) {
    if (!device || width == 0 || height == 0) return;
    if (!overlay || overlayWidth != width || overlayHeight != height) {
        objects.Release(overlay);
        overlayWidth = width;
        overlayHeight = height;
        overlay = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, width, height, false);
        if (!overlay) return;
    }
    if (!UploadPicture(objects, overlay, pixels, width, height)) return;
    overlayShown = true;
}

bool Gpu::Present(SDL_Window* windowToShow) {
    if (!device) return false;
    const bool showOverlay = overlayShown && overlay;
    // ApplyHud submits its own command buffer, so it comes before the one acquired below and the
    // blit sees the HUD. With an overlay showing, the HUD work waits: hudChanged stays set for a
    // later call.
    if (!showOverlay) ApplyHud();
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return false;
    SDL_GPUTexture* swapchain = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
    // No texture: the window has no area (minimised). Nothing is shown, and
    // the output keeps the size it had rather than one fitted to nothing.
    if (!objects.AcquireSwapchain(commands, windowToShow, &swapchain, &width, &height) || !swapchain)
        return SDL_SubmitGPUCommandBuffer(commands);

    const PictureRect rect = Fit(i32(width), i32(height));
    // Only later output is affected; the blit below still reads the current output at the size it
    // has.
    SizeFor(i32(width), i32(height));

    SDL_GPUColorTargetInfo target{};
    target.texture = swapchain;
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    target.clear_color = SDL_FColor{0, 0, 0, 1};
    // A pass with no draws still performs its clear, which paints the window black around the
    // picture. The blit then loads the target so as to keep those borders.
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr)) SDL_EndGPURenderPass(pass);

    // The blit takes unsigned coordinates, and a negative one would wrap: -8 would become
    // 4294967288.
    const u32 x = rect.x > 0 ? u32(rect.x) : 0;
    const u32 y = rect.y > 0 ? u32(rect.y) : 0;
    const u32 w = rect.w > 0 ? u32(rect.w) : 0;
    const u32 h = rect.h > 0 ? u32(rect.h) : 0;
    // An overlay too needs a composed output; before there is one the window is just black.
    if (output && w > 0 && h > 0) {
        SDL_GPUBlitInfo blit{};
        blit.source.texture = showOverlay ? overlay : output;
        blit.source.w = showOverlay ? overlayWidth : outputWidth;
        blit.source.h = showOverlay ? overlayHeight : outputHeight;
        blit.destination.texture = swapchain;
        blit.destination.x = x;
        blit.destination.y = y;
        blit.destination.w = w;
        blit.destination.h = h;
        blit.load_op = SDL_GPU_LOADOP_LOAD;
        blit.flip_mode = SDL_FLIP_NONE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        blit.cycle = false;
        SDL_BlitGPUTexture(commands, &blit);
    }
    return SDL_SubmitGPUCommandBuffer(commands);
}

}  // namespace morvane::video
