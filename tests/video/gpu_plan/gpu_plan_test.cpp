// The GPU backend's arithmetic on the CPU: scale, sample count, quad boxes
// and the upload layout of a frame.
#include "video/gpu_plan.h"

#include <gtest/gtest.h>

namespace morvane::video {
namespace {

TEST(GpuPlan, SpriteScale) {
    struct Case {
        u32 internalScale, requestedHeight, frameHeight, scale;
    };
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
    const Case cases[] = {{480, 480, 1}, {1120, 480, 2}, {1120, 240, 4}, {224, 480, 1},     {719, 480, 1},
                          {720, 480, 2}, {1792, 224, 4}, {100, 0, 1},    {0xFFFFFFFF, 1, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ComposeSamples(c.internalHeight, c.outputHeight), c.samples)
            << c.internalHeight << " " << c.outputHeight;
}

TEST(GpuPlan, QuadBoxes) {
    struct Case {
        const char* name;
        float corners[4][2];
        float clip[4];
        QuadBox box;
    };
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

TEST(GpuPlan, StagingLayoutOfAFrame) {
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
    const Case cases[] = {{0, 64, true},       {0, 5000, true},          {0, 8192, false},        {10000, 10000, false},
                          {7000000, 0, false}, {u64(1) << 40, 0, false}, {0, u64(1) << 40, false}};
    for (const Case& c : cases) {
        const StagingLayout s = StagingFor(c.quads, c.snapshots, 704, 512);
        EXPECT_EQ(s.fits, c.fits) << c.quads << " " << c.snapshots;
        if (c.quads < (u64(1) << 32) && c.snapshots < (u64(1) << 32)) {
            EXPECT_EQ(s.total, c.quads * 624 + c.snapshots * 524288 + 5 * 704 * 512 * 4 + 704 * 512 + 2048 + 8192 +
                                   524288 + 16384)
                << c.quads << " " << c.snapshots;
        }
    }
}

TEST(GpuPlan, GrownBuffersStayWithinTheLimit) {
    EXPECT_EQ(GrownStaging(1000), 1500u);
    EXPECT_EQ(GrownStaging(0xC0000000u), kStagingLimit);
    EXPECT_EQ(GrownVertexBuffer(1), 638976u);
    EXPECT_EQ(GrownVertexBuffer(2000), 2000u * 1248);
    EXPECT_EQ(GrownVertexBuffer(u64(1) << 40), kStagingLimit);
}

}  // namespace
}  // namespace morvane::video
