/*
 * Turns one recorded Frame into an RGBA image through SDL's GPU API, and reads images back. Init
 * builds what does not depend on frame size; Prepare, run by Draw, rebuilds the textures that
 * follow the frame, scale and output sizes. Draw packs the frame's data into one upload buffer,
 * replays the frame's events as quads into two 16-bit sprite textures, then composes the displayed
 * one with the layers into output. Read fetches that image and blocks until the GPU is done. Slot
 * 0 of sprites is the displayed framebuffer, slot 1 the one drawn into, and spritesShow records
 * which framebuffer slot 0 holds.
 */
#include "video/gpu/gpu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "video/gpu_plan.h"

// The shader headers declare `const uint32_t` arrays.
using std::uint32_t;
#include "compose_frag_msl.h"
#include "compose_frag_spirv.h"
#include "hud_frag_msl.h"
#include "hud_frag_spirv.h"
#include "quad_frag_msl.h"
#include "quad_frag_spirv.h"
#include "quad_vert_msl.h"
#include "quad_vert_spirv.h"
#include "screen_vert_msl.h"
#include "screen_vert_spirv.h"

namespace morvane::video {
namespace {

// One vertex of the quad pipeline: the box corner and the whole quad.
struct QuadVertex {
    float position[2];
    // From here on the six vertices of a quad carry identical values; only position differs
    // between them. The byte offsets of these fields are repeated by hand in Init's attribute
    // table, so a change of order or size has to be made in both places.
    float ab[4];
    float cd[4];
    float clip[4];
    float clipOut[4];
    u32 tex[4];  // address; width + height x 1024 + lines x 262,144; mode + flags x 65,536; colour
    u32 gouraud[4];
};
static_assert(sizeof(QuadVertex) == kQuadVertexBytes);

// The compose fragment stage's uniform block (std140).
struct ComposeUniforms {
    float size[4];
    i32 sprite[4];
    i32 priLow[4];
    i32 priHigh[4];
    i32 misc[4];
    // std140 gives array elements a 16-byte stride, so each row has a fourth float that stays
    // zero, although only three colour components are filled in.
    float colorOffset[7][4];
    i32 floorSize[4];
    i32 floorMore[4];
    u32 floorPlanes[16];
};
static_assert(sizeof(ComposeUniforms) == 288);

constexpr u32 kVramWidth = 1024;
constexpr u32 kVramHeight = 512;

// The clear colour matters only when load is CLEAR; with LOAD or DONT_CARE it is ignored. The
// result is stored each time because a later pass, copy or frame reads the texture.
SDL_GPUColorTargetInfo Target(SDL_GPUTexture* texture, SDL_GPULoadOp load) {
    SDL_GPUColorTargetInfo t{};
    t.texture = texture;
    t.load_op = load;
    t.store_op = SDL_GPU_STOREOP_STORE;
    t.clear_color = SDL_FColor{0, 0, 0, 0};
    return t;
}

// Packs the frame's settings into the uniform block. It also reads sprite size, scale and output
// height from the Gpu, so Prepare must already have run for this same frame. The bit positions and
// slot order are a contract with the compose shader.
ComposeUniforms ComposeBlock(const Frame& f, const Gpu& gpu) {
    ComposeUniforms u{};
    u.size[0] = float(f.rowWidth);
    u.size[1] = float(f.rows);
    u.size[2] = float(gpu.spriteWidth * gpu.scale);
    u.size[3] = float(gpu.spriteHeight * gpu.scale);
    u.sprite[0] = i32(f.spriteType);
    u.sprite[1] = f.spriteColourMode;
    // One flag per bit: window on is 1, the two own-window flags are 2 and 4, shown is 8. Window
    // on and shown together give 1 + 8 = 9.
    u.sprite[2] = (f.spriteWindowOn ? 1 : 0) | (f.spriteOwnWindow[0] ? 2 : 0) | (f.spriteOwnWindow[1] ? 4 : 0) |
                  (f.spriteShown ? 8 : 0);
    u.sprite[3] = i32(f.spriteColourBase);
    for (int i = 0; i < 4; ++i) {
        u.priLow[i] = f.spritePriorities[i];
        u.priHigh[i] = f.spritePriorities[4 + i];
    }
    // Built apart from the block: GCC 12 with the sanitizers dropped the bits
    // when they were or-ed into the block member in the loop.
    i32 shadowBits = 0;
    for (int k = 0; k < 7; ++k)
        if (f.shadow[k]) shadowBits |= 1 << k;
    u.misc[0] = shadowBits;
    // The sample count follows from how many scaled sprite rows there are against the output's
    // rows, so it can change with the output size even when the frame does not.
    u.misc[1] = i32(ComposeSamples(gpu.spriteHeight * gpu.scale, gpu.outputHeight));
    u.misc[2] = f.borderWidth;
    u.misc[3] = f.spriteEightBit ? 1 : 0;
    for (int k = 0; k < 7; ++k)
        for (int c = 0; c < 3; ++c) u.colorOffset[k][c] = float(f.colourOffsets[k][c]) / 255.0f;
    u.floorSize[0] = i32(f.floorRows);
    u.floorSize[1] = i32(f.floorWidth);
    // Single flags fill bits 0 to 6, the two-bit screen-over value bits 8 and 9, and the plane
    // width and height bits 12 and 13. Cell size and transparency with a screen-over value of 2
    // give 1 + 16 + 512 = 529. The masks keep a wide value from spilling into its neighbours.
    u.floorSize[2] = (f.floorCellSize ? 1 : 0) | (f.floorTwoWordNames ? 2 : 0) | (f.floorSupplementMode ? 4 : 0) |
                     (f.floor256Colours ? 8 : 0) | (f.floorTransparency ? 16 : 0) |
                     (f.floorPerCharacterPriority ? 32 : 0) | (f.floorSpecialBit ? 64 : 0) |
                     (f.floorScreenOver & 3) << 8 | (f.floorPlaneWidth & 1) << 12 | (f.floorPlaneHeight & 1) << 13;
    u.floorSize[3] = f.floorPriority;
    u.floorMore[0] = i32(f.floorColourBase);
    u.floorMore[1] = i32(f.floorCharacterBits);
    u.floorMore[2] = i32(f.floorPaletteBits);
    u.floorMore[3] = f.floorBanks;
    std::memcpy(u.floorPlanes, f.floorPlanes, sizeof(u.floorPlanes));
    return u;
}

// The frame's uploads, written once into the mapped transfer buffer.
void FillStaging(u8* base, const StagingLayout& s, const Frame& f, u32 cells, u32 rows, u32 scale) {
    // Vertices sit at the very start of the buffer, and Draw uploads them from offset 0. Quads are
    // written in order, six vertices each, which is what lets Draw turn a quad index into a vertex
    // index by multiplying by 6. The mapped memory has undefined contents, so every region below
    // is filled even when the frame has no data for it.
    QuadVertex* v = reinterpret_cast<QuadVertex*>(base);
    for (const Quad& given : f.quads) {
        const Quad q = PlacedAtScale(given, scale);
        const QuadBox box = BoxOf(q);
        QuadVertex common{};
        const float ab[4] = {q.corners[0].x, q.corners[0].y, q.corners[1].x, q.corners[1].y};
        const float cd[4] = {q.corners[2].x, q.corners[2].y, q.corners[3].x, q.corners[3].y};
        std::memcpy(common.ab, ab, sizeof ab);
        std::memcpy(common.cd, cd, sizeof cd);
        std::memcpy(common.clip, q.clip, sizeof q.clip);
        std::memcpy(common.clipOut, q.clipOut, sizeof q.clipOut);
        common.tex[0] = q.address;
        // Width takes the low 10 bits, height the next 8 and lines the rest. A 16 by 32 quad with
        // lines of 1 packs to 16 + 32,768 + 262,144 = 294,928. A width of 1024 or a height of 256
        // would carry into the next field.
        common.tex[1] = u32(q.width) + u32(q.height) * 1024u + u32(q.lines) * 262144u;
        common.tex[2] = u32(q.mode) + u32(q.flags) * 65536u;
        common.tex[3] = q.color;
        for (int i = 0; i < 4; ++i) common.gouraud[i] = q.gouraud[i];
        // Two triangles sharing the diagonal from left-top to right-bottom cover the quad's box,
        // not the quad itself, which is why each vertex also carries all four real corners.
        const float corner[6][2] = {{box.left, box.top}, {box.right, box.top},    {box.right, box.bottom},
                                    {box.left, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
        for (const auto& c : corner) {
            *v = common;
            v->position[0] = c[0];
            v->position[1] = c[1];
            ++v;
        }
    }
    // Snapshots lie back to back in slots of equal size, so Draw finds number n at s.snapshots + n
    // x kVdp1SnapshotBytes. A short snapshot is padded with zeros and a long one cut, which keeps
    // that spacing exact.
    u8* slot = base + s.snapshots;
    for (const std::vector<u8>& snapshot : f.vdp1Snapshots) {
        const size_t n = std::min<size_t>(snapshot.size(), kVdp1SnapshotBytes);
        std::memcpy(slot, snapshot.data(), n);
        std::memset(slot + n, 0, kVdp1SnapshotBytes - n);
        slot += kVdp1SnapshotBytes;
    }
    for (int k = 0; k < 5; ++k) {
        if (f.layerRows[k])
            std::memcpy(base + s.layers[k], f.layerRows[k], size_t(cells) * 4);
        else
            std::memset(base + s.layers[k], 0, size_t(cells) * 4);
    }
    u8* window = base + s.window;
    // Any nonzero byte becomes 255, which the R8_UNORM window texture reads as 1.0; a missing
    // window mask reads as 0 everywhere.
    for (u32 i = 0; i < cells; ++i) window[i] = f.windowRows && f.windowRows[i] ? 255 : 0;
    const u32 backRows = std::min(rows, kFrameBackColours);
    // The texture has a fixed height of kFrameBackColours, so the whole column is zeroed first and
    // then only as many entries as the frame has rows are copied over it.
    std::memset(base + s.back, 0, kFrameBackColours * 4);
    if (f.backColours) std::memcpy(base + s.back, f.backColours, size_t(backRows) * 4);
    if (f.colours)
        std::memcpy(base + s.colours, f.colours, kFrameColours * 4);
    else
        std::memset(base + s.colours, 0, kFrameColours * 4);
    if (f.vdp2Vram)
        std::memcpy(base + s.vdp2Vram, f.vdp2Vram, kVramWidth * kVramHeight);
    else
        std::memset(base + s.vdp2Vram, 0, kVramWidth * kVramHeight);
    // This size must agree with the floorLines texture, which takes two texels of four floats, 32
    // bytes, for each line.
    const size_t floorBytes = size_t(kFrameFloorLines) * kFloorLineFloats * sizeof(float);
    if (f.floorLines)
        std::memcpy(base + s.floorLines, f.floorLines, floorBytes);
    else
        std::memset(base + s.floorLines, 0, floorBytes);
}

// Fills a whole texture from tightly packed rows at the given offset, which must fit in 32 bits.
// With cycle set, SDL may give the texture fresh storage when the old one is still in use, so work
// already recorded keeps the old contents. That is sound only because the entire texture is
// overwritten.
void UploadTexture(SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* from, u64 offset, SDL_GPUTexture* to, u32 width,
                   u32 height, bool cycle) {
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = from;
    source.offset = u32(offset);
    source.pixels_per_row = width;
    source.rows_per_layer = height;
    SDL_GPUTextureRegion region{};
    region.texture = to;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_UploadToGPUTexture(pass, &source, &region, cycle);
}

// Callers use only the lowest bit of the count: an even number of swaps ends on the framebuffer it
// started with, an odd number on the other.
u32 SwapsIn(const Frame& f) {
    u32 swaps = 0;
    for (const FrameEvent& e : f.events) swaps += e.kind == FrameEvent::kSwap;
    return swaps;
}

}  // namespace

Gpu::~Gpu() {
    Shutdown();
}

// Picks the Metal source if the device accepts it and the SPIR-V binary otherwise, so the two must
// be built from the same shader. The entry points differ, main0 against main. The sampler and
// uniform counts have to match what the shader declares and what is bound at draw time. Returns
// null after logging on failure; Init releases the shaders once the pipelines exist.
SDL_GPUShader* Gpu::Shader(SDL_GPUShaderStage stage, const u32* spirvCode, size_t spirvSize, const char* mslText,
                           u32 samplerCount, u32 uniformBufferCount) {
    SDL_GPUShaderCreateInfo info{};
    if (SDL_GetGPUShaderFormats(device) & SDL_GPU_SHADERFORMAT_MSL) {
        info.code = reinterpret_cast<const Uint8*>(mslText);
        info.code_size = std::strlen(mslText);
        info.entrypoint = "main0";
        info.format = SDL_GPU_SHADERFORMAT_MSL;
    } else {
        info.code = reinterpret_cast<const Uint8*>(spirvCode);
        info.code_size = spirvSize;
        info.entrypoint = "main";
        info.format = SDL_GPU_SHADERFORMAT_SPIRV;
    }
    info.stage = stage;
    info.num_samplers = samplerCount;
    info.num_uniform_buffers = uniformBufferCount;
    SDL_GPUShader* shader = objects.MakeShader(info);
    if (!shader) std::fprintf(stderr, "video: shader: %s\n", SDL_GetError());
    return shader;
}

// Creates a single-level 2D texture that can be sampled, and also rendered to when colourTarget is
// set. Failure is logged and returned as null, which callers must check. The contents are
// undefined until something is uploaded, cleared or drawn.
SDL_GPUTexture* Gpu::Texture(SDL_GPUTextureFormat format, u32 width, u32 height, bool colourTarget) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | (colourTarget ? SDL_GPU_TEXTUREUSAGE_COLOR_TARGET : 0);
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* texture = objects.MakeTexture(info);
    if (!texture) std::fprintf(stderr, "video: texture %ux%u: %s\n", width, height, SDL_GetError());
    return texture;
}

void Gpu::Release(SDL_GPUTexture*& texture) {
    objects.Release(texture);
}

// Starts from a clean state by shutting down any earlier device, then builds shaders, pipelines,
// sampler and the textures of fixed size. On failure everything is released and device is null
// again, so Draw does nothing. The HUD parts are optional: without them Init still succeeds.
bool Gpu::Init(SDL_GPUDevice* newDevice) {
    Shutdown();
    if (!newDevice) return false;
    device = newDevice;
    objects.device = newDevice;

    SDL_GPUShader* quadVertex =
        Shader(SDL_GPU_SHADERSTAGE_VERTEX, k_quad_vert_spirv, sizeof k_quad_vert_spirv, k_quad_vert_msl, 0, 1);
    SDL_GPUShader* quadFragment =
        Shader(SDL_GPU_SHADERSTAGE_FRAGMENT, k_quad_frag_spirv, sizeof k_quad_frag_spirv, k_quad_frag_msl, 1, 1);
    SDL_GPUShader* screenVertex =
        Shader(SDL_GPU_SHADERSTAGE_VERTEX, k_screen_vert_spirv, sizeof k_screen_vert_spirv, k_screen_vert_msl, 0, 0);
    SDL_GPUShader* composeFragment = Shader(SDL_GPU_SHADERSTAGE_FRAGMENT, k_compose_frag_spirv,
                                            sizeof k_compose_frag_spirv, k_compose_frag_msl, 11, 1);
    SDL_GPUShader* hudFragment =
        Shader(SDL_GPU_SHADERSTAGE_FRAGMENT, k_hud_frag_spirv, sizeof k_hud_frag_spirv, k_hud_frag_msl, 1, 0);
    // Can run after the shaders have already been released further down, so it depends on
    // objects.Release coping with a handle that was given back before. The device pointers are
    // cleared last because the releases come first.
    auto fail = [&] {
        objects.Release(quadVertex);
        objects.Release(quadFragment);
        objects.Release(screenVertex);
        objects.Release(composeFragment);
        objects.Release(hudFragment);
        ReleaseAll();
        device = nullptr;
        objects.device = nullptr;
        return false;
    };
    // The HUD shader is left out of this test on purpose, since a frame can be composed without
    // it.
    if (!quadVertex || !quadFragment || !screenVertex || !composeFragment) return fail();

    SDL_GPURasterizerState raster{};
    raster.fill_mode = SDL_GPU_FILLMODE_FILL;
    raster.cull_mode = SDL_GPU_CULLMODE_NONE;
    raster.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;

    if (hudFragment) {
        SDL_GPUColorTargetDescription target{};
        target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        target.blend_state.enable_blend = true;
        // Colour is blended by source alpha while alpha is simply added. At a source alpha of
        // 0.25, colour is a quarter HUD and three quarters picture, and a picture alpha of 1 stays
        // at 1 because the format clamps the sum.
        target.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        target.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
        target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
        target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
        SDL_GPUGraphicsPipelineCreateInfo info{};
        info.vertex_shader = screenVertex;
        info.fragment_shader = hudFragment;
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state = raster;
        info.target_info.color_target_descriptions = &target;
        info.target_info.num_color_targets = 1;
        hudPipeline = objects.MakePipeline(info);
        // Only the HUD fragment shader can go here; the screen vertex shader is still needed for
        // the compose pipeline below.
        objects.Release(hudFragment);
        if (hudPipeline) {
            SDL_GPUSamplerCreateInfo s{};
            s.min_filter = SDL_GPU_FILTER_LINEAR;
            s.mag_filter = SDL_GPU_FILTER_LINEAR;
            s.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
            s.address_mode_u = s.address_mode_v = s.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
            hudSampler = objects.MakeSampler(s);
            // A HUD pipeline without its sampler could not draw.
            if (!hudSampler) objects.Release(hudPipeline);
        }
    }

    {
        SDL_GPUVertexBufferDescription buffer{};
        buffer.slot = 0;
        buffer.pitch = kQuadVertexBytes;
        buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
        // Each entry is location, buffer slot, format and byte offset, following QuadVertex: 8
        // bytes of position, then six blocks of 16, so the last starts at 88 and the vertex ends
        // at 104.
        const SDL_GPUVertexAttribute attributes[7] = {
            {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},  {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 8},
            {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 24}, {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 40},
            {4, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 56}, {5, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT4, 72},
            {6, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT4, 88},
        };
        SDL_GPUColorTargetDescription target{};
        // An integer target cannot be blended, so each fragment replaces the 16-bit value
        // outright. The sprite textures made in Prepare must keep this same format.
        target.format = SDL_GPU_TEXTUREFORMAT_R16_UINT;
        SDL_GPUGraphicsPipelineCreateInfo info{};
        info.vertex_shader = quadVertex;
        info.fragment_shader = quadFragment;
        info.vertex_input_state.vertex_buffer_descriptions = &buffer;
        info.vertex_input_state.num_vertex_buffers = 1;
        info.vertex_input_state.vertex_attributes = attributes;
        info.vertex_input_state.num_vertex_attributes = 7;
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state = raster;
        info.target_info.color_target_descriptions = &target;
        info.target_info.num_color_targets = 1;
        quadPipeline = objects.MakePipeline(info);
    }
    {
        SDL_GPUColorTargetDescription target{};
        target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        SDL_GPUGraphicsPipelineCreateInfo info{};
        // No vertex input is described, and Draw binds no vertex buffer for this pipeline; the
        // screen shader has to produce its three positions without one.
        info.vertex_shader = screenVertex;
        info.fragment_shader = composeFragment;
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state = raster;
        info.target_info.color_target_descriptions = &target;
        info.target_info.num_color_targets = 1;
        composePipeline = objects.MakePipeline(info);
    }
    // A pipeline keeps what it needs from its shaders, so these can be released once both
    // pipelines have been attempted.
    objects.Release(quadVertex);
    objects.Release(quadFragment);
    objects.Release(screenVertex);
    objects.Release(composeFragment);
    if (!quadPipeline || !composePipeline) {
        std::fprintf(stderr, "video: pipeline: %s\n", SDL_GetError());
        return fail();
    }

    SDL_GPUSamplerCreateInfo s{};
    // Nearest filtering is required here: this sampler is bound with integer textures such as
    // R8_UINT and R16_UINT, which cannot be filtered linearly.
    s.min_filter = SDL_GPU_FILTER_NEAREST;
    s.mag_filter = SDL_GPU_FILTER_NEAREST;
    s.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    s.address_mode_u = s.address_mode_v = s.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler = objects.MakeSampler(s);
    if (!sampler) return fail();
    // One texel per byte in rows of 1024, so byte 5125 lands in row 5, column 5. Draw refills this
    // texture whenever an event needs another snapshot.
    vdp1Vram = Texture(SDL_GPU_TEXTUREFORMAT_R8_UINT, kVramWidth, kVramHeight, false);
    if (!vdp1Vram) return fail();
    colours = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, kFrameColours, 1, false);
    if (!colours) return fail();
    back = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, 1, kFrameBackColours, false);
    if (!back) return fail();
    vdp2Vram = Texture(SDL_GPU_TEXTUREFORMAT_R8_UINT, kVramWidth, kVramHeight, false);
    if (!vdp2Vram) return fail();
    floorLines = Texture(SDL_GPU_TEXTUREFORMAT_R32G32B32A32_FLOAT, 2, kFrameFloorLines, false);
    if (!floorLines) return fail();
    return true;
}

// Does not wait for the GPU and leaves device set, so callers see to both. Sizes and capacities go
// back to zero with the objects, which makes later size checks rebuild them. The requested output
// size is not touched and carries over to the next Init.
void Gpu::ReleaseAll() {
    for (SDL_GPUTexture*& t : sprites) objects.Release(t);
    for (SDL_GPUTexture*& t : keptSprites) objects.Release(t);
    for (SDL_GPUTexture*& t : layers) objects.Release(t);
    objects.Release(vdp1Vram);
    objects.Release(colours);
    objects.Release(back);
    objects.Release(window);
    objects.Release(vdp2Vram);
    objects.Release(floorLines);
    objects.Release(output);
    objects.Release(hudTexture);
    objects.Release(cleanCopy);
    objects.Release(overlay);
    objects.Release(hudPipeline);
    objects.Release(hudSampler);
    objects.Release(vertexBuffer);
    objects.Release(upload);
    objects.Release(download);
    objects.Release(sampler);
    objects.Release(quadPipeline);
    objects.Release(composePipeline);
    vertexCapacity = uploadCapacity = downloadCapacity = 0;
    spriteWidth = spriteHeight = scale = 0;
    keptWidth = keptHeight = keptScale = 0;
    rowWidth = rows = 0;
    outputWidth = outputHeight = 0;
    hudWidth = hudHeight = cleanWidth = cleanHeight = overlayWidth = overlayHeight = 0;
    hudShown = hudApplied = hudChanged = false;
}

void Gpu::Shutdown() {
    if (!device) return;
    // Submitted work may still use the objects, so the device must be idle before they are
    // released and before its owner destroys it.
    SDL_WaitForGPUIdle(device);
    ReleaseAll();
    device = nullptr;
    objects.device = nullptr;
}

// Only records the wish, with each side raised to the minimum. The output texture changes at the
// next Draw, and the height also feeds the choice of sprite scale there, so a new size can rebuild
// the sprite textures and blank them.
void Gpu::SetOutputSize(u32 width, u32 height) {
    requestedWidth = std::max(width, kMinOutputSide);
    requestedHeight = std::max(height, kMinOutputSide);
}

// The CLEAR load operation does the work, so each pass is empty. The caller submits the command
// buffer.
bool Gpu::ClearSprites(SDL_GPUCommandBuffer* commands) {
    for (SDL_GPUTexture* texture : sprites) {
        const SDL_GPUColorTargetInfo target = Target(texture, SDL_GPU_LOADOP_CLEAR);
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
        if (!pass) return false;
        SDL_EndGPURenderPass(pass);
    }
    return true;
}

// Brings the size-dependent textures in line with the frame and returns false if the frame cannot
// be drawn. Each group is rebuilt only when its own sizes change, because new sprite textures lose
// the picture that earlier frames built up.
bool Gpu::Prepare(const Frame& frame) {
    if (frame.width == 0 || frame.height == 0) return false;
    const u32 newScale = SpriteScale(internalScale, requestedHeight, frame.height);
    if (!sprites[0] || !sprites[1] || frame.width != spriteWidth || frame.height != spriteHeight || newScale != scale) {
        spriteWidth = frame.width;
        spriteHeight = frame.height;
        scale = newScale;
        for (SDL_GPUTexture*& t : sprites) {
            objects.Release(t);
            t = Texture(SDL_GPU_TEXTUREFORMAT_R16_UINT, spriteWidth * scale, spriteHeight * scale, true);
        }
        if (!sprites[0] || !sprites[1]) return false;
        // New textures have undefined contents, and events draw over what is already there, so
        // both are cleared in a command buffer submitted ahead of the frame's own.
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
        if (!commands) return false;
        ClearSprites(commands);
        SDL_SubmitGPUCommandBuffer(commands);
        // Both are blank: count them as whatever makes this frame's swaps
        // end on the displayed framebuffer.
        spritesShow = u8((frame.displayedBuffer ^ SwapsIn(frame)) & 1);
    }
    if (!layers[0] || frame.rowWidth != rowWidth || frame.rows != rows) {
        rowWidth = frame.rowWidth;
        rows = frame.rows;
        for (SDL_GPUTexture*& t : layers) {
            objects.Release(t);
            t = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, rowWidth, rows, false);
        }
        objects.Release(window);
        window = Texture(SDL_GPU_TEXTUREFORMAT_R8_UNORM, rowWidth, rows, false);
    }
    for (SDL_GPUTexture* t : layers)
        if (!t) return false;
    if (!window) return false;
    // outputWidth and outputHeight change only together with the texture, so Read can rely on
    // them. If creation failed last time, output is null and it is tried again.
    if (output && requestedWidth == outputWidth && requestedHeight == outputHeight) return true;
    objects.Release(output);
    outputWidth = requestedWidth;
    outputHeight = requestedHeight;
    output = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, outputWidth, outputHeight, true);
    return output != nullptr;
}

// Work goes in a fixed order: size the textures, fill the staging buffer, record the uploads,
// replay the events, compose, submit once. An early return before that last submission leaves
// output without this frame's picture.
void Gpu::Draw(const Frame& frame) {
    if (!device || frame.rowWidth == 0 || frame.rows == 0 || !Prepare(frame)) return;
    hudApplied = false;
    if (frame.clearSprites) {
        // Submitted on its own before the frame's command buffer, so the clear takes effect ahead
        // of all this frame's events. It happens even if the frame is then skipped as too large.
        if (SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device)) {
            ClearSprites(commands);
            SDL_SubmitGPUCommandBuffer(commands);
        }
    }

    const u64 quadCount = frame.quads.size();
    const u64 snapshotCount = frame.vdp1Snapshots.size();
    const StagingLayout staging = StagingFor(quadCount, snapshotCount, rowWidth, rows);
    if (!staging.fits) {
        // Every skipped frame is counted, but only the first is reported, so a run of them does
        // not flood the log.
        if (framesTooLarge++ == 0)
            std::fprintf(stderr, "video: a frame of %llu quads and %llu VRAM copies is too large to upload; skipped\n",
                         (unsigned long long)quadCount, (unsigned long long)snapshotCount);
        return;
    }
    if (!upload || uploadCapacity < staging.total) {
        objects.Release(upload);
        // Zeroed before the attempt so that a failed allocation is not mistaken for a usable
        // buffer on the next frame.
        uploadCapacity = 0;
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        const u64 capacity = GrownStaging(staging.total);
        info.size = u32(capacity);
        upload = objects.MakeTransferBuffer(info);
        if (!upload) return;
        uploadCapacity = capacity;
    }
    if (quadCount > 0 && (!vertexBuffer || vertexCapacity < staging.vertexBytes)) {
        objects.Release(vertexBuffer);
        vertexCapacity = 0;
        SDL_GPUBufferCreateInfo info{};
        info.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
        const u64 capacity = GrownVertexBuffer(quadCount);
        info.size = u32(capacity);
        vertexBuffer = objects.MakeBuffer(info);
        if (!vertexBuffer) return;
        vertexCapacity = capacity;
    }

    // Cycling gives fresh memory when the GPU is still reading an earlier frame from this buffer.
    // Without it the new data could overwrite uploads that have not run yet.
    u8* mapped = static_cast<u8*>(objects.Map(upload, true));
    if (!mapped) return;
    const u32 cells = rowWidth * rows;
    FillStaging(mapped, staging, frame, cells, rows, scale);
    SDL_UnmapGPUTransferBuffer(device, upload);

    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    // With no quads there may be no vertex buffer at all, and the clamping further down then skips
    // every draw.
    if (quadCount > 0) {
        const SDL_GPUTransferBufferLocation from{upload, 0};
        const SDL_GPUBufferRegion to{vertexBuffer, 0, u32(staging.vertexBytes)};
        SDL_UploadToGPUBuffer(copy, &from, &to, true);
    }
    for (int k = 0; k < 5; ++k) UploadTexture(copy, upload, staging.layers[k], layers[k], rowWidth, rows, true);
    UploadTexture(copy, upload, staging.window, window, rowWidth, rows, true);
    UploadTexture(copy, upload, staging.back, back, 1, kFrameBackColours, true);
    UploadTexture(copy, upload, staging.colours, colours, kFrameColours, 1, true);
    UploadTexture(copy, upload, staging.vdp2Vram, vdp2Vram, kVramWidth, kVramHeight, true);
    UploadTexture(copy, upload, staging.floorLines, floorLines, 2, kFrameFloorLines, true);
    SDL_EndGPUCopyPass(copy);

    // Frames this Gpu did not draw took their swaps with them. The record
    // says which framebuffer is shown at the end of this frame, so the one
    // shown at its start follows from its own swaps; put the textures in
    // step before any of this frame's draws lands in the wrong one.
    const u8 startShow = u8((frame.displayedBuffer ^ SwapsIn(frame)) & 1);
    // With framebuffer 1 displayed at the end and three swaps in the frame, (1 ^ 3) & 1 is 0, so
    // slot 0 must begin as framebuffer 0; the swaps then take it through 1 and 0 to 1.
    if (spritesShow != startShow) {
        std::swap(sprites[0], sprites[1]);
        spritesShow = startShow;
    }
    const float vertexBlock[4] = {float(spriteWidth), float(spriteHeight), 0, 0};
    const float fragmentBlock[4] = {float(scale), 0, 0, 0};
    // Starts at a value that no accepted snapshot index can equal, so the first draw event uploads
    // its copy even though the texture still holds one from an earlier frame.
    u64 uploaded = ~u64(0);  // the snapshot vdp1Vram holds
    for (const FrameEvent& e : frame.events) {
        SDL_GPUTexture* target;
        if (e.kind == FrameEvent::kSwap) {
            // Only the handles trade places; no pixels move. Events recorded before and after this
            // point therefore target different textures through the same slot.
            std::swap(sprites[0], sprites[1]);
            spritesShow ^= 1;
            continue;
        } else if (e.kind == FrameEvent::kDraw) {
            // An index past the end would make the copy read another region of the staging buffer.
            if (e.snapshot >= snapshotCount) continue;
            if (e.snapshot != uploaded) {
                // Cycling keeps the copy that earlier draws of this frame read.
                SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
                UploadTexture(pass, upload, staging.snapshots + u64(e.snapshot) * kVdp1SnapshotBytes, vdp1Vram,
                              kVramWidth, kVramHeight, true);
                SDL_EndGPUCopyPass(pass);
                uploaded = e.snapshot;
            }
            target = sprites[1];
        } else if (e.kind == FrameEvent::kErase) {
            // Erasing works on the displayed framebuffer, while drawing goes to the hidden one. No
            // snapshot is uploaded for it, so its quads run with whatever copy vdp1Vram holds.
            target = sprites[0];
        } else {
            continue;
        }
        // Clamps the event's range to the quads that were uploaded. With 10 quads, a start of 8
        // and a count of 5 becomes 8 and 2; a start of 12 becomes 10 with a count of 0 and is
        // skipped. Clamping the start first keeps the subtraction from wrapping.
        const u64 first = std::min<u64>(e.firstQuad, quadCount);
        const u64 count = std::min<u64>(e.quadCount, quadCount - first);
        if (count == 0) continue;
        // LOAD keeps what earlier events and frames left in the framebuffer; the quads are drawn
        // on top.
        const SDL_GPUColorTargetInfo info = Target(target, SDL_GPU_LOADOP_LOAD);
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
        if (!pass) continue;
        SDL_BindGPUGraphicsPipeline(pass, quadPipeline);
        const SDL_GPUBufferBinding binding{vertexBuffer, 0};
        SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
        const SDL_GPUTextureSamplerBinding vram{vdp1Vram, sampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &vram, 1);
        SDL_PushGPUVertexUniformData(commands, 0, vertexBlock, sizeof vertexBlock);
        SDL_PushGPUFragmentUniformData(commands, 0, fragmentBlock, sizeof fragmentBlock);
        // Each quad is six vertices, so quads 8 and 9 are drawn as 12 vertices starting at vertex
        // 48.
        SDL_DrawGPUPrimitives(pass, u32(count * 6), 1, u32(first * 6), 0);
        SDL_EndGPURenderPass(pass);
    }
    // The compose draw has to cover the whole output, since the old contents are not loaded and a
    // gap would show undefined pixels.
    const SDL_GPUColorTargetInfo info = Target(output, SDL_GPU_LOADOP_DONT_CARE);
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr)) {
        SDL_BindGPUGraphicsPipeline(pass, composePipeline);
        // The order is the shader's sampler numbering, and the count must equal the 11 given when
        // the shader was made. Slot 0 of sprites is read after all events, so it is the
        // framebuffer displayed at the end of the frame.
        const SDL_GPUTextureSamplerBinding bindings[11] = {
            {sprites[0], sampler}, {colours, sampler},   {layers[0], sampler},  {layers[1], sampler},
            {layers[2], sampler},  {layers[3], sampler}, {layers[4], sampler},  {window, sampler},
            {back, sampler},       {vdp2Vram, sampler},  {floorLines, sampler},
        };
        SDL_BindGPUFragmentSamplers(pass, 0, bindings, 11);
        const ComposeUniforms block = ComposeBlock(frame, *this);
        SDL_PushGPUFragmentUniformData(commands, 0, &block, sizeof block);
        SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
        SDL_EndGPURenderPass(pass);
    }
    SDL_SubmitGPUCommandBuffer(commands);
}

// Returns the last composed output, one u32 per pixel holding the bytes R, G, B, A in memory
// order. False means there is nothing to read or the transfer failed; once an output exists the
// vector is resized either way, so its size is no sign of success.
bool Gpu::Read(std::vector<u32>& pixels) {
    if (!output) return false;
    pixels.resize(size_t(outputWidth) * outputHeight);
    return Download(output, outputWidth, outputHeight, 4, pixels.data());
}

// Copies a whole texture to memory and blocks until the GPU has finished, so it is costly to call
// every frame. bytesPerPixel must match the texture's format, and destination must have room for
// width x height x bytesPerPixel bytes, such as 1,228,800 for 640 by 480 at 4.
bool Gpu::Download(SDL_GPUTexture* texture, u32 width, u32 height, u32 bytesPerPixel, void* destination) {
    if (!device || !texture) return false;
    const u64 length = u64(width) * height * bytesPerPixel;
    // The limit is checked in 64 bits before the size is narrowed to 32 for SDL.
    if (length == 0 || length > kStagingLimit) return false;
    if (!download || downloadCapacity < length) {
        objects.Release(download);
        downloadCapacity = 0;
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
        info.size = u32(length);
        download = objects.MakeTransferBuffer(info);
        if (!download) return false;
        downloadCapacity = length;
    }
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return false;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_GPUTextureTransferInfo to{};
    to.transfer_buffer = download;
    to.pixels_per_row = width;
    to.rows_per_layer = height;
    SDL_DownloadFromGPUTexture(pass, &region, &to);
    SDL_EndGPUCopyPass(pass);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (!fence) return false;
    // The copy only exists on the GPU's timeline until this wait ends; mapping earlier could read
    // old or partial data.
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    // No cycling here: it could hand back different memory from that which the copy has just
    // filled.
    void* mapped = objects.Map(download, false);
    if (!mapped) return false;
    std::memcpy(destination, mapped, length);
    SDL_UnmapGPUTransferBuffer(device, download);
    return true;
}

// Copies slot by slot at the current sprite size, so all four textures must have those dimensions;
// both callers make sure of it. The slots are not matched to framebuffers, so the caller has to
// carry spritesShow along.
bool Gpu::CopySprites(SDL_GPUTexture* const from[2], SDL_GPUTexture* const to[2]) {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return false;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    for (int i = 0; i < 2; ++i) {
        SDL_GPUTextureLocation source{};
        source.texture = from[i];
        SDL_GPUTextureLocation destination{};
        destination.texture = to[i];
        SDL_CopyGPUTextureToTexture(pass, &source, &destination, spriteWidth * scale, spriteHeight * scale, 1, false);
    }
    SDL_EndGPUCopyPass(pass);
    return SDL_SubmitGPUCommandBuffer(commands);
}

// Saves both framebuffers on the GPU for a later PutSpritesBack. There is one saved set, and each
// call replaces it.
void Gpu::KeepSprites() {
    if (!device || !sprites[0] || !sprites[1]) return;
    const bool fit = keptSprites[0] && keptSprites[1] && keptWidth == spriteWidth && keptHeight == spriteHeight &&
                     keptScale == scale;
    if (!fit) {
        // The sizes stay zero until both textures exist, so after a failed allocation
        // PutSpritesBack finds no match and leaves the sprites alone.
        keptWidth = keptHeight = keptScale = 0;
        for (SDL_GPUTexture*& t : keptSprites) {
            objects.Release(t);
            t = Texture(SDL_GPU_TEXTUREFORMAT_R16_UINT, spriteWidth * scale, spriteHeight * scale, true);
        }
        if (!keptSprites[0] || !keptSprites[1]) return;
        keptWidth = spriteWidth;
        keptHeight = spriteHeight;
        keptScale = scale;
    }
    CopySprites(sprites, keptSprites);
    // Goes with the copied pixels: it says which framebuffer kept slot 0 holds.
    keptShow = spritesShow;
}

// Restores the saved framebuffers and their order, whatever swaps have happened since. The saved
// set is only read, so it can be restored again.
void Gpu::PutSpritesBack() {
    if (!device || !sprites[0] || !sprites[1] || !keptSprites[0] || !keptSprites[1]) return;
    // If the frame size or scale has changed since the save, the textures no longer match and the
    // current sprites are kept as they are.
    if (keptWidth != spriteWidth || keptHeight != spriteHeight || keptScale != scale) return;
    CopySprites(keptSprites, sprites);
    spritesShow = keptShow;
}

}  // namespace morvane::video
