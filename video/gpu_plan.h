// The GPU backend's arithmetic, kept free of any graphics API so that it can
// be checked on the CPU: the drawing scale, the compose pass's sample count,
// the box a quad is drawn as, and the layout of one frame's upload buffer.
#pragma once

#include "machine/types.h"
#include "video/frame.h"

namespace morvane::video {

inline constexpr u32 kMaxSpriteScale = 8;
inline constexpr u32 kMaxComposeSamples = 4;

// The multiple of the VDP1 resolution the quads are drawn at: internalScale
// when not 0, else ceil(2 x requestedHeight / frameHeight); always 1 .. 8.
u32 SpriteScale(u32 internalScale, u32 requestedHeight, u32 frameHeight);

// Samples per axis the compose pass averages for each output pixel: the
// internal picture height over the output height, rounded, 1 .. 4.
u32 ComposeSamples(u32 internalHeight, u32 outputHeight);

// The rectangle a quad is drawn as: its corners' bounds cut by its clip
// window, never inside out (right >= left, bottom >= top).
struct QuadBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
QuadBox BoxOf(const Quad& quad);

// A quad as drawn at `scale`. A quad folded into rows (kQuadHalfRows) or
// dots (kQuadHalfColumns) covers two pixels per texel on that axis; at scale
// 1 a texel has one sample, so the quad moves by a quarter texel to put that
// sample on the centre of the pixel the texel keeps (even or odd). Other
// quads come back unchanged.
Quad PlacedAtScale(const Quad& quad, u32 scale);

// The framebuffer wraps: a pixel past the end of its row lies at the start
// of the next row, and rows past the last start again at row 0. WrapPieces
// cuts a quad (in sprite texels before the widescreen shift; the row length
// and row count in the same units) into the pieces drawn: piece 0 is the
// quad itself, its clip cut at the row's end and the last row; each further
// piece is the part that wraps, moved to where it lands, its clip cut to that
// part. A quad that reaches past neither gives itself alone. At most
// kMaxWrapPieces, the nearest wraps first; the rest is cut off.
inline constexpr u32 kMaxWrapPieces = 16;
u32 WrapPieces(const Quad& quad, float rowLength, float rowCount, Quad (&pieces)[kMaxWrapPieces]);

// One vertex of the quad pipeline; six per quad, all carrying the quad.
inline constexpr u32 kQuadVertexBytes = 104;
inline constexpr u32 kQuadBytes = 6 * kQuadVertexBytes;
// Vertex buffer: room for 1,024 quads at first, twice the need when it grows.
inline constexpr u64 kVertexBufferFloor = 1024 * kQuadBytes;

// Byte offsets of one frame's uploads in the transfer buffer, in 64 bits.
// `fits` is false when the total passes what the graphics API can address
// (32-bit sizes); such a frame is skipped, never written short.
struct StagingLayout {
    u64 vertexBytes = 0;  // at offset 0
    u64 snapshots = 0;    // one 512 KiB slot per snapshot
    u64 layers[5] = {};   // rowWidth x rows x 4, each rounded up to 16
    u64 window = 0;       // rowWidth x rows, rounded up to 16
    u64 back = 0;         // 2,048 bytes
    u64 colours = 0;      // 8,192 bytes
    u64 vdp2Vram = 0;     // 512 KiB
    u64 floorLines = 0;   // 16,384 bytes
    u64 total = 0;
    bool fits = false;
};
inline constexpr u64 kStagingLimit = 0xFFFFFFFFull;
StagingLayout StagingFor(u64 quads, u64 snapshots, u32 rowWidth, u32 rows);

// Capacity a transfer buffer is made with for a need: half again as much,
// but never past the limit.
u64 GrownStaging(u64 need);
// Capacity of a grown vertex buffer for that many quads (never past the limit).
u64 GrownVertexBuffer(u64 quads);

}  // namespace morvane::video
