/*
 * Does the arithmetic for GPU drawing without making any GPU call: sprite scale and sample count
 * from picture heights, quads split or shifted to suit the framebuffer, and the sizes and offsets
 * of the upload data. Byte counts are kept in 64 bits and held against kStagingLimit, so that they
 * can be narrowed to SDL's 32-bit sizes afterwards.
 */
#include "video/gpu_plan.h"

#include <algorithm>

namespace morvane::video {
namespace {

constexpr u64 RoundUp16(u64 v) {
    return (v + 15) & ~u64(15);
}

}  // namespace

// A set scale is only clamped. Zero picks the smallest whole multiple that reaches twice the
// requested height: 224 lines for 480 give (224 + 960 - 1) / 224 = 5.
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
    // Adding half the divisor rounds to the nearest count: 1120 over 480 gives 1360 / 480 = 2, and
    // 1200 over 480 gives 3.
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
    // Never less than the left edge, so a quad wholly outside its clip gives an empty box, not one
    // of negative width.
    box.right = std::max(std::min(q.clip[2], maxX), box.left);
    box.bottom = std::max(std::min(q.clip[3], maxY), box.top);
    return box;
}

// Treats the framebuffer as one run of memory: dots past the end of a row go on in the row below,
// and rows past the last start again at the top. With rows of 512 dots and 256 rows, a quad at x
// 500-530, y 10-20 keeps 500-512 in piece 0, and piece 1 shows the rest at x 0-18, y 11-21. Parts
// beyond kMaxWrapPieces are left out.
u32 WrapPieces(const Quad& q, float rowLength, float rowCount, Quad (&pieces)[kMaxWrapPieces]) {
    pieces[0] = q;
    const QuadBox box = BoxOf(q);
    if (box.right <= rowLength && box.bottom <= rowCount) return 1;
    pieces[0].clip[2] = std::min(q.clip[2], rowLength);
    pieces[0].clip[3] = std::min(q.clip[3], rowCount);
    u32 n = 1;
    // Wrap k moves a part left by k rows' length and down by k rows; block
    // j of rows then moves up by j times the row count.
    for (u32 k = 0; n < kMaxWrapPieces && float(k) * rowLength < box.right; ++k) {
        const float x0 = std::max(box.left, float(k) * rowLength);
        const float x1 = std::min(box.right, float(k + 1) * rowLength);
        if (x0 >= x1) continue;
        for (u32 j = 0; n < kMaxWrapPieces; ++j) {
            // The source rows that land in the framebuffer for this wrap and block. For k = 1 and
            // j = 0 they run from -1, because the part moves down one row.
            const float rowsFrom = float(j) * rowCount - float(k), rowsTo = rowsFrom + rowCount;
            if (rowsFrom >= box.bottom) break;
            if (k == 0 && j == 0) continue;  // piece 0
            const float y0 = std::max(box.top, rowsFrom), y1 = std::min(box.bottom, rowsTo);
            if (y0 >= y1) continue;
            const float dx = -float(k) * rowLength, dy = -rowsFrom;
            Quad& p = pieces[n++];
            p = q;
            for (Quad::Corner& c : p.corners) c.x += dx, c.y += dy;
            p.clip[0] = x0 + dx;
            p.clip[1] = y0 + dy;
            p.clip[2] = x1 + dx;
            p.clip[3] = y1 + dy;
            // Four zeros mean that there is no outside clip; moving them would turn that into a
            // real rectangle.
            if (p.clipOut[0] != 0 || p.clipOut[1] != 0 || p.clipOut[2] != 0 || p.clipOut[3] != 0) {
                p.clipOut[0] += dx, p.clipOut[2] += dx;
                p.clipOut[1] += dy, p.clipOut[3] += dy;
            }
            // Rows are lines unless the quad is folded into rows (two lines
            // each): then the mesh parity moves with an odd row count.
            const bool oddLines = !(q.flags & kQuadHalfRows) && (i64(dy) & 1);
            if (oddLines) p.flags = u16(p.flags ^ kQuadMeshOdd);
        }
    }
    return n;
}

// Lays out one upload buffer, with the vertices first. Layers take 4 bytes a dot and the window
// mask 1, so 320 x 224 needs 286,720 and 71,680 bytes. Rounding each up to 16 keeps an odd number
// of dots from misaligning what follows.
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

// Asks for half as much again, so that slightly larger frames need no new buffer. A need above the
// limit gets less than it asked for, so `fits` has to be checked first.
u64 GrownStaging(u64 need) {
    return std::min(need + need / 2, kStagingLimit);
}

u64 GrownVertexBuffer(u64 quads) {
    // Tested before multiplying, as a huge count could wrap the product to a small size.
    if (quads > kStagingLimit) return kStagingLimit;
    return std::min(std::max(quads * 2 * kQuadBytes, kVertexBufferFloor), kStagingLimit);
}

Quad PlacedAtScale(const Quad& quad, u32 scale) {
    Quad q = quad;
    if (scale != 1) return q;
    // Texel t is sampled at t + 0.5; in pixels that is 2t + 1 - 2d, the
    // centre of pixel 2t (d = 0.25) or of pixel 2t + 1 (d = -0.25).
    const bool clipOut = q.clipOut[0] != 0 || q.clipOut[1] != 0 || q.clipOut[2] != 0 || q.clipOut[3] != 0;
    auto move = [&](int axis, float d) {
        for (Quad::Corner& c : q.corners) (axis == 0 ? c.x : c.y) += d;
        q.clip[axis] += d;
        q.clip[axis + 2] += d;
        if (clipOut) {
            q.clipOut[axis] += d;
            q.clipOut[axis + 2] += d;
        }
    };
    if (q.flags & kQuadHalfColumns) move(0, 0.25f);
    // For texel 3, a shift of 0.25 samples at the centre of pixel 6 (6.5) and -0.25 at that of
    // pixel 7 (7.5), so kQuadOddLines picks which line of each pair is drawn.
    if (q.flags & kQuadHalfRows) move(1, (q.flags & kQuadOddLines) ? -0.25f : 0.25f);
    return q;
}

}  // namespace morvane::video
