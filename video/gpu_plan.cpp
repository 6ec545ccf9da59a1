#include "video/gpu_plan.h"

#include <algorithm>

namespace morvane::video {
namespace {

constexpr u64 RoundUp16(u64 v) {
    return (v + 15) & ~u64(15);
}

}  // namespace

u32 SpriteScale(u32 internalScale, u32 requestedHeight, u32 frameHeight) {
    u64 scale = internalScale;
    if (scale == 0) {
        const u64 h = std::max<u32>(frameHeight, 1);
        scale = (h + 2 * u64(requestedHeight) - 1) / h;
    }
    return u32(std::clamp<u64>(scale, 1, kMaxSpriteScale));
}

u32 ComposeSamples(u32 internalHeight, u32 outputHeight) {
    if (outputHeight == 0) return 1;
    const u64 rounded = u64(internalHeight) + outputHeight / 2;
    if (rounded < outputHeight) return 1;
    return u32(std::clamp<u64>(rounded / outputHeight, 1, kMaxComposeSamples));
}

QuadBox BoxOf(const Quad& q) {
    float minX = q.corners[0].x, maxX = minX, minY = q.corners[0].y, maxY = minY;
    for (const Quad::Corner& c : q.corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    QuadBox box;
    box.left = std::max(q.clip[0], minX);
    box.top = std::max(q.clip[1], minY);
    box.right = std::max(std::min(q.clip[2], maxX), box.left);
    box.bottom = std::max(std::min(q.clip[3], maxY), box.top);
    return box;
}

StagingLayout StagingFor(u64 quads, u64 snapshots, u32 rowWidth, u32 rows) {
    StagingLayout s;
    // Counts far beyond any frame would wrap even 64 bits; they cannot fit.
    if (quads > kStagingLimit || snapshots > kStagingLimit) return s;
    const u64 cells = u64(rowWidth) * rows;
    u64 at = 0;
    s.vertexBytes = quads * kQuadBytes;
    at += s.vertexBytes;
    s.snapshots = at;
    at += snapshots * kVdp1SnapshotBytes;
    for (u64& layer : s.layers) {
        layer = at;
        at += RoundUp16(cells * 4);
    }
    s.window = at;
    at += RoundUp16(cells);
    s.back = at;
    at += kFrameBackColours * 4;
    s.colours = at;
    at += kFrameColours * 4;
    s.vdp2Vram = at;
    at += 512 << 10;
    s.floorLines = at;
    at += kFrameFloorLines * kFloorLineFloats * 4;
    s.total = at;
    s.fits = at <= kStagingLimit;
    return s;
}

u64 GrownStaging(u64 need) {
    return std::min(need + need / 2, kStagingLimit);
}

u64 GrownVertexBuffer(u64 quads) {
    if (quads > kStagingLimit) return kStagingLimit;
    return std::min(std::max(quads * 2 * kQuadBytes, kVertexBufferFloor), kStagingLimit);
}

}  // namespace morvane::video
