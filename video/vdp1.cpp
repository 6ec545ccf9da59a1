// The renderer's VDP1 side in software: each command goes to the rasterizer
// with the renderer's drawing state, which the clip and origin commands change.
#include "video/raster.h"
#include "video/renderer.h"

namespace morvane::video {

void Renderer::RasterCommand(const Command& command) {
    const u32 type = command.words[kCmdCtrl] & 0xF;
    if (type >= 12) return;
    if (type <= 7) {
        // Nothing is drawn before the first decode of the VDP2 registers.
        if (!vdp2.layerShown[kSprite]) return;
        drawTarget = memory.framebuffers[(displayedBuffer ^ 1) & 1];
    }
    DrawState state;
    state.systemClip = {systemClip.x, systemClip.y};
    state.userClip = {userClip.x1, userClip.y1, userClip.x2, userClip.y2};
    state.localOrigin = {localOrigin.x, localOrigin.y};
    u8* target = drawTarget ? drawTarget : memory.framebuffers[(displayedBuffer ^ 1) & 1];
    Raster raster(memory.vdp1Vram, target, vdp1, vdp2.interlaceMode, state);
    raster.RasterCommand(command);
    systemClip.x = state.systemClip.x;
    systemClip.y = state.systemClip.y;
    userClip.x1 = state.userClip.x1;
    userClip.y1 = state.userClip.y1;
    userClip.x2 = state.userClip.x2;
    userClip.y2 = state.userClip.y2;
    localOrigin.x = state.localOrigin.x;
    localOrigin.y = state.localOrigin.y;
}

void Renderer::RasterErase(u64 budget) {
    const EraseLatch latch{eraseLatch[0], eraseLatch[1], eraseLatch[2], eraseLatch[3], eraseLatch[4]};
    video::RasterErase(memory.framebuffers[displayedBuffer & 1], vdp1, latch, vdp2.interlaceMode, vdp2.horizontalRes,
                       height, budget);
}

}  // namespace morvane::video
