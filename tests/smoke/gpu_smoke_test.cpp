// The SDL3 GPU API on Mesa's lavapipe: a Vulkan device comes up, claims a
// window and presents to it, and a render pass's clear reads back exactly.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Collects SDL's log lines of the GPU category (the Vulkan backend names the
// device and driver there).
void CollectLog(void* userdata, int category, SDL_LogPriority, const char* message) {
    // userdata is the fixture's log_, passed in by SetUp. Messages of other categories are
    // dropped.
    if (category == SDL_LOG_CATEGORY_GPU) static_cast<std::string*>(userdata)->append(message).append("\n");
}

// Gives each test its own video session and Vulkan device, and keeps the GPU log for the test to
// search.
class GpuSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook has to be in place before the device is created, since the driver is logged
        // during creation.
        SDL_SetLogOutputFunction(CollectLog, &log_);
        // By default SDL passes on only errors in this category, and the driver's name is logged
        // as information.
        SDL_SetLogPriority(SDL_LOG_CATEGORY_GPU, SDL_LOG_PRIORITY_INFO);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        // Naming the backend rules out a fallback to another one, and SPIR-V is the shader format
        // that Vulkan takes.
        device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
        ASSERT_NE(device_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no device.
        if (device_) SDL_DestroyGPUDevice(device_);
        SDL_Quit();
        // log_ dies with the fixture, so SDL must not keep a pointer to it. Doing this after
        // SDL_Quit still catches messages from the shutdown.
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
    }

    std::string log_;
    SDL_GPUDevice* device_ = nullptr;
};

TEST_F(GpuSmoke, LavapipeDeviceClaimsWindowAndPresents) {
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    EXPECT_STREQ(SDL_GetGPUDeviceDriver(device_), "vulkan");
    // Ties the test to the software driver: on a hardware GPU this check fails.
    EXPECT_NE(log_.find("Vulkan Driver: llvmpipe"), std::string::npos) << log_;

    SDL_Window* window = SDL_CreateWindow("gpu smoke", 320, 240, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // A window has to be claimed by the device before it has a swapchain to acquire from.
    ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device_, window)) << SDL_GetError();

    // Two frames through the swapchain: acquire, clear, present.
    for (int frame = 0; frame < 2; ++frame) {
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device_);
        ASSERT_NE(cmd, nullptr) << SDL_GetError();
        SDL_GPUTexture* swapchain = nullptr;
        Uint32 width = 0, height = 0;
        ASSERT_TRUE(SDL_WaitAndAcquireGPUSwapchainTexture(cmd, window, &swapchain, &width, &height)) << SDL_GetError();
        // The call above can succeed and still give no texture, for example for a minimized
        // window, so this needs its own check.
        ASSERT_NE(swapchain, nullptr);
        EXPECT_EQ(width, 320u);
        EXPECT_EQ(height, 240u);
        SDL_GPUColorTargetInfo target{};
        target.texture = swapchain;
        target.clear_color = {0.0f, 0.5f, 1.0f, 1.0f};
        target.load_op = SDL_GPU_LOADOP_CLEAR;
        target.store_op = SDL_GPU_STOREOP_STORE;
        // The pass draws nothing; beginning it with the clear load operation is what fills the
        // texture.
        SDL_EndGPURenderPass(SDL_BeginGPURenderPass(cmd, &target, 1, nullptr));
        // Submitting also presents the swapchain texture, which belongs to SDL and is not released
        // here.
        ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(cmd)) << SDL_GetError();
    }
    // Frames may still be in flight, so the device has to be idle before the window is given up.
    ASSERT_TRUE(SDL_WaitForGPUIdle(device_)) << SDL_GetError();
    SDL_ReleaseWindowFromGPUDevice(device_, window);
    SDL_DestroyWindow(window);
}

TEST_F(GpuSmoke, ClearedTextureReadsBack) {
    constexpr Uint32 kSize = 16;
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = kSize;
    info.height = kSize;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device_, &info);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    SDL_GPUTransferBufferCreateInfo buffer_info{};
    buffer_info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    // Four bytes per pixel: 16 * 16 * 4 = 1024.
    buffer_info.size = kSize * kSize * 4;
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device_, &buffer_info);
    ASSERT_NE(buffer, nullptr) << SDL_GetError();

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device_);
    ASSERT_NE(cmd, nullptr) << SDL_GetError();
    SDL_GPUColorTargetInfo target{};
    target.texture = texture;
    // Each channel has a different value, so swapped channels would show up in the comparison.
    target.clear_color = {0.25f, 0.5f, 0.75f, 1.0f};
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    // Without the store, the cleared contents would not be guaranteed to reach the copy below.
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_EndGPURenderPass(SDL_BeginGPURenderPass(cmd, &target, 1, nullptr));
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion source{};
    source.texture = texture;
    source.w = kSize;
    source.h = kSize;
    source.d = 1;
    SDL_GPUTextureTransferInfo destination{};
    destination.transfer_buffer = buffer;
    // A row is exactly as wide as the texture, so the pixels lie without gaps and pixel i starts
    // at byte 4 * i.
    destination.pixels_per_row = kSize;
    destination.rows_per_layer = kSize;
    SDL_DownloadFromGPUTexture(copy, &source, &destination);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    ASSERT_NE(fence, nullptr) << SDL_GetError();
    // The download is complete only once the fence has signalled; mapping the buffer earlier could
    // show old contents.
    ASSERT_TRUE(SDL_WaitForGPUFences(device_, true, &fence, 1)) << SDL_GetError();
    SDL_ReleaseGPUFence(device_, fence);

    // 0.25, 0.5 and 0.75 of 255, within one step of rounding.
    const auto* pixels = static_cast<const Uint8*>(SDL_MapGPUTransferBuffer(device_, buffer, false));
    ASSERT_NE(pixels, nullptr) << SDL_GetError();
    int wrong = 0;
    for (Uint32 i = 0; i < kSize * kSize; ++i) {
        const Uint8* p = pixels + i * 4;
        // 0.5 * 255 is 127.5, which may round to 127 or 128. Alpha is 1.0 and has to be exactly
        // 255.
        if (std::abs(p[0] - 64) > 1 || std::abs(p[1] - 128) > 1 || std::abs(p[2] - 191) > 1 || p[3] != 255) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << ","
                        << int(pixels[3]);
    // Comes after the check because its failure message still reads the mapped pixels.
    SDL_UnmapGPUTransferBuffer(device_, buffer);
    SDL_ReleaseGPUTransferBuffer(device_, buffer);
    SDL_ReleaseGPUTexture(device_, texture);
}

}  // namespace
