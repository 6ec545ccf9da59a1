// The GPU backend's arithmetic on the CPU: scale, sample count, quad boxes
// and the upload layout of a frame.
#include "video/gpu_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::video {
namespace {

TEST(GpuPlan, SpriteScale) {
    struct Case {
        u32 internalScale, requestedHeight, frameHeight, scale;
    };
    // A nonzero internalScale wins over the heights but is capped at 8. With 0, the scale is twice
    // the requested height over the frame height, rounded up and kept within 1 to 8: 960 / 224 =
    // 4.29 gives 5, and 1440 / 224 = 6.43 gives 7. A frame height of 0 gives the cap instead of a
    // division by zero.
    const Case cases[] = {
        {0, 480, 224, 5}, {0, 720, 224, 7}, {0, 2160, 224, 8}, {3, 480, 224, 3}, {3, 16, 448, 3},
        {0, 16, 224, 1},  {0, 224, 448, 1}, {12, 480, 224, 8}, {0, 480, 0, 8},   {0, 0xFFFFFFFF, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpriteScale(c.internalScale, c.requestedHeight, c.frameHeight), c.scale)
            << c.internalScale << " " << c.requestedHeight << " " << c.frameHeight;
}

TEST(GpuPlan, ComposeSamples) {
    struct Case {
        u32 internalHeight, outputHeight, samples;
    };
    // The count follows the ratio of internal to output height. It goes from 1 to 2 at a ratio of
    // 1.5, which is why 719 and 720 over 480 sit side by side, and it stops at 4 even for 1792 /
    // 224 = 8. An output height of 0 gives 1.
    const Case cases[] = {{480, 480, 1}, {1120, 480, 2}, {1120, 240, 4}, {224, 480, 1},     {719, 480, 1},
                          {720, 480, 2}, {1792, 224, 4}, {100, 0, 1},    {0xFFFFFFFF, 1, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ComposeSamples(c.internalHeight, c.outputHeight), c.samples)
            << c.internalHeight << " " << c.outputHeight;
}

// Corners run clockwise from the top left. Only the right and bottom clip edges are set here; the
// left and top ones keep Quad's defaults, which the expected clips below take to be 0.
Quad Box(float x0, float y0, float x1, float y1, float clipX, float clipY) {
    Quad q;
    q.corners[0] = {x0, y0};
    q.corners[1] = {x1, y0};
    q.corners[2] = {x1, y1};
    q.corners[3] = {x0, y1};
    q.clip[2] = clipX;
    q.clip[3] = clipY;
    return q;
}

// The framebuffer's wrap in rows of 512 and 256 rows: pieces, where each
// lands and the part its clip keeps.
TEST(GpuPlan, WrapPieces) {
    struct Piece {
        float dx, dy;  // how far its corners moved
        float clip[4];
        // Set when a piece lands an odd number of rows away (1 or -255), since that shifts a
        // checkered mesh by one pixel; a move of -256 keeps its parity.
        bool meshOdd;
    };
    struct Case {
        const char* name;
        Quad quad;
        std::vector<Piece> pieces;
    };
    Quad folded = Box(500, 10, 530, 20, 1024, 512);
    folded.flags = kQuadHalfRows;
    // Pixels past x 512 continue at the start of the next row, hence dx -512 with dy 1. The quad
    // from 500 to 530 then spans -12 to 18 and rows 11 to 21, which its clip cuts to {0, 11, 18,
    // 21}. In the last case row 255 wraps on to row 256, which is row 0, so a fourth piece moves
    // by -255. A quad whose clip ends before 512 stays whole however far its corners reach.
    const Case cases[] = {
        {"inside", Box(10, 10, 500, 200, 1024, 512), {{0, 0, {0, 0, 1024, 512}, false}}},
        {"clip short of the end", Box(400, 10, 700, 20, 480, 512), {{0, 0, {0, 0, 480, 512}, false}}},
        {"across x 512",
         Box(500, 10, 530, 20, 1024, 512),
         {{0, 0, {0, 0, 512, 256}, false}, {-512, 1, {0, 11, 18, 21}, true}}},
        {"folded rows keep the mesh", folded, {{0, 0, {0, 0, 512, 256}, false}, {-512, 1, {0, 11, 18, 21}, false}}},
        {"below row 255",
         Box(10, 250, 40, 270, 1024, 512),
         {{0, 0, {0, 0, 512, 256}, false}, {0, -256, {10, 0, 40, 14}, false}}},
        {"across both, into row 0",
         Box(500, 250, 520, 258, 1024, 512),
         {{0, 0, {0, 0, 512, 256}, false},
          {0, -256, {500, 0, 512, 2}, false},
          {-512, 1, {0, 251, 8, 256}, true},
          {-512, -255, {0, 0, 8, 3}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quad pieces[kMaxWrapPieces];
        const u32 n = WrapPieces(c.quad, 512, 256, pieces);
        // A fatal check, because the loop below indexes c.pieces by n and a larger n would read
        // past its end.
        ASSERT_EQ(n, c.pieces.size());
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const Piece& want = c.pieces[i];
            for (int k = 0; k < 4; ++k) {
                // The corners are moved but not cut, so the texture mapping across the quad stays
                // the same; the clip alone limits what each piece draws.
                EXPECT_EQ(pieces[i].corners[k].x, c.quad.corners[k].x + want.dx);
                EXPECT_EQ(pieces[i].corners[k].y, c.quad.corners[k].y + want.dy);
                EXPECT_EQ(pieces[i].clip[k], want.clip[k]) << k;
            }
            EXPECT_EQ((pieces[i].flags & kQuadMeshOdd) != 0, want.meshOdd);
        }
    }
    // A quad over many rows' worth of pixels stops at the cap.
    Quad pieces[kMaxWrapPieces];
    // The box spans more than 15 widths and 31 heights of the framebuffer, and the array has room
    // for exactly kMaxWrapPieces, so going on past the cap would write beyond it.
    EXPECT_EQ(WrapPieces(Box(0, 0, 8000, 8000, 65536, 65536), 512, 256, pieces), kMaxWrapPieces);
}

TEST(GpuPlan, QuadBoxes) {
    struct Case {
        const char* name;
        float corners[4][2];
        float clip[4];
        QuadBox box;
    };
    // The box is the corners' bounds cut by the clip. When they don't overlap, the far edge is
    // raised to the near one: left of the clip, left becomes 10 and right, cut to 5, is raised to
    // 10. The result is empty but has no negative size.
    const Case cases[] = {
        {"inside", {{10, 20}, {18, 20}, {18, 28}, {10, 28}}, {0, 0, 320, 224}, {10, 20, 18, 28}},
        {"cut by the clip", {{-5, -5}, {30, -5}, {30, 30}, {-5, 30}}, {2, 3, 20, 25}, {2, 3, 20, 25}},
        {"turned", {{10, 0}, {20, 10}, {10, 20}, {0, 10}}, {0, 0, 320, 224}, {0, 0, 20, 20}},
        {"left of the clip", {{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {10, 0, 320, 224}, {10, 0, 10, 5}},
        {"below the clip", {{0, 300}, {5, 300}, {5, 305}, {0, 305}}, {0, 0, 320, 224}, {0, 300, 5, 300}},
    };
    for (const Case& c : cases) {
        Quad q;
        for (u32 i = 0; i < 4; ++i) q.corners[i] = {c.corners[i][0], c.corners[i][1]};
        for (u32 i = 0; i < 4; ++i) q.clip[i] = c.clip[i];
        const QuadBox b = BoxOf(q);
        EXPECT_EQ(b.left, c.box.left) << c.name;
        EXPECT_EQ(b.top, c.box.top) << c.name;
        EXPECT_EQ(b.right, c.box.right) << c.name;
        EXPECT_EQ(b.bottom, c.box.bottom) << c.name;
        EXPECT_GE(b.right, b.left) << c.name;
        EXPECT_GE(b.bottom, b.top) << c.name;
    }
}

// At scale 1 a folded quad moves a quarter texel so that the one sample of
// a texel falls on the centre of the pixel it keeps; at other scales, and
// for unfolded quads, nothing moves.
TEST(GpuPlan, FoldedQuadsPlacedAtScaleOne) {
    struct Case {
        const char* name;
        u16 flags;
        u32 scale;
        float dx, dy;
        bool clipOut;
    };
    // Half rows move y and half columns move x, and odd lines turn the y step negative. The
    // eight-bit flag has no effect on the move.
    const Case cases[] = {
        {"rows, even lines", kQuadHalfRows, 1, 0, 0.25f, false},
        {"rows, odd lines", kQuadHalfRows | kQuadOddLines, 1, 0, -0.25f, true},
        {"dots", kQuadHalfColumns | kQuadEightBit, 1, 0.25f, 0, true},
        {"rows and dots", kQuadHalfRows | kQuadHalfColumns, 1, 0.25f, 0.25f, false},
        {"rows at scale 2", kQuadHalfRows, 2, 0, 0, true},
        {"unfolded", kQuadFlipH | kQuadEvenOdd | kQuadEightBit, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        Quad q;
        const float corners[4][2] = {{5, 10.5f}, {9, 10.5f}, {9, 14.5f}, {5, 14.5f}};
        for (u32 i = 0; i < 4; ++i) q.corners[i] = {corners[i][0], corners[i][1]};
        const float clip[4] = {1, 2, 160, 224}, clipOut[4] = {6, 11, 8, 13};
        // Cases without clipOut leave it all zero, and the check below wants it still zero after a
        // move, not shifted into a box at 0.25.
        for (u32 i = 0; i < 4; ++i) q.clip[i] = clip[i], q.clipOut[i] = c.clipOut ? clipOut[i] : 0;
        q.flags = c.flags;
        const Quad p = PlacedAtScale(q, c.scale);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(p.corners[i].x, corners[i][0] + c.dx) << c.name << " corner " << i;
            EXPECT_EQ(p.corners[i].y, corners[i][1] + c.dy) << c.name << " corner " << i;
            // Both clip arrays hold left, top, right, bottom, so odd indexes move with y and even
            // ones with x. They must shift together with the corners, or the clip would cut
            // different pixels than before.
            const float d = (i & 1) ? c.dy : c.dx;
            EXPECT_EQ(p.clip[i], clip[i] + d) << c.name << " clip " << i;
            EXPECT_EQ(p.clipOut[i], c.clipOut ? clipOut[i] + d : 0.0f) << c.name << " clip out " << i;
        }
        EXPECT_EQ(p.flags, c.flags) << c.name;
    }
}

TEST(GpuPlan, StagingLayoutOfAFrame) {
    // Each offset is the previous one plus that slot's size: 624 bytes a quad, 524288 a snapshot,
    // five layers at 4 bytes a cell and a window at 1 byte a cell. 438 * 224 = 98112 is a multiple
    // of 16, so no padding shows up here.
    const StagingLayout s = StagingFor(10, 2, 438, 224);
    const u64 cells = 438 * 224;
    EXPECT_EQ(s.vertexBytes, 10u * 624);
    EXPECT_EQ(s.snapshots, 10u * 624);
    EXPECT_EQ(s.layers[0], s.snapshots + 2 * 524288);
    for (u32 k = 1; k < 5; ++k) EXPECT_EQ(s.layers[k], s.layers[k - 1] + cells * 4) << k;
    EXPECT_EQ(s.window, s.layers[4] + cells * 4);
    EXPECT_EQ(s.back, s.window + cells);
    EXPECT_EQ(s.colours, s.back + 2048);
    EXPECT_EQ(s.vdp2Vram, s.colours + 8192);
    EXPECT_EQ(s.floorLines, s.vdp2Vram + 524288);
    EXPECT_EQ(s.total, s.floorLines + 16384);
    EXPECT_TRUE(s.fits);
}

// Slot lengths are raised to multiples of 16.
TEST(GpuPlan, StagingSlotsAreAlignedTo16) {
    const StagingLayout s = StagingFor(1, 0, 321, 3);  // 963 cells: 3,852 and 963 bytes
    EXPECT_EQ(s.layers[1] - s.layers[0], 3856u);
    EXPECT_EQ(s.back - s.window, 976u);
    for (u64 at : {s.layers[0], s.layers[1], s.layers[4], s.window, s.back, s.colours, s.vdp2Vram, s.floorLines})
        EXPECT_EQ(at % 16, 0u) << at;
}

// A frame past 32-bit sizes is counted in 64 bits and marked as not fitting.
TEST(GpuPlan, StagingPastTheLimitDoesNotFit) {
    struct Case {
        u64 quads, snapshots;
        bool fits;
    };
    // 8192 snapshots of 524288 bytes make exactly 2^32, which would read as 0 in 32 bits, and
    // 7000000 quads of 624 bytes also pass 2^32. 5000 snapshots come to about 2.6 billion bytes
    // and still fit.
    const Case cases[] = {{0, 64, true},       {0, 5000, true},          {0, 8192, false},        {10000, 10000, false},
                          {7000000, 0, false}, {u64(1) << 40, 0, false}, {0, u64(1) << 40, false}};
    for (const Case& c : cases) {
        const StagingLayout s = StagingFor(c.quads, c.snapshots, 704, 512);
        EXPECT_EQ(s.fits, c.fits) << c.quads << " " << c.snapshots;
        // The exact total is checked for counts below 2^32, including totals that don't fit; for
        // larger counts the test asks only that fits is false.
        if (c.quads < (u64(1) << 32) && c.snapshots < (u64(1) << 32)) {
            EXPECT_EQ(s.total, c.quads * 624 + c.snapshots * 524288 + 5 * 704 * 512 * 4 + 704 * 512 + 2048 + 8192 +
                                   524288 + 16384)
                << c.quads << " " << c.snapshots;
        }
    }
}

TEST(GpuPlan, GrownBuffersStayWithinTheLimit) {
    EXPECT_EQ(GrownStaging(1000), 1500u);
    // Growth adds half again, which here would exceed 32 bits, so the result is held at the limit.
    EXPECT_EQ(GrownStaging(0xC0000000u), kStagingLimit);
    // This one takes a quad count, not bytes, and makes room for twice as many at 624 bytes each.
    // The floor is 1024 quads, 1024 * 624 = 638976.
    EXPECT_EQ(GrownVertexBuffer(1), 638976u);
    EXPECT_EQ(GrownVertexBuffer(2000), 2000u * 1248);
    EXPECT_EQ(GrownVertexBuffer(u64(1) << 40), kStagingLimit);
}

}  // namespace
}  // namespace morvane::video
