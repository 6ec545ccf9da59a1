// The renderer's save-state section: size and tag, round trips, and the
// refusal of short or tampered sections with the renderer left as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "tests/video/video_rig.h"

namespace morvane::video {
namespace {

using test::VideoRig;

// Checks that a renderer's state survives being written to bytes and read back, and that a refused
// section leaves the next save unchanged. Save and Load run the same Serialize in opposite
// directions, and Busy first moves a rig off its reset values so that a lost field can show. The
// tests compare whole saved sections and look at the drawing state separately. The offsets are
// tied to the section's layout, so a layout change must update them and the rows built on them.
constexpr size_t kSection = 2009;
// Comes to 560: four tag bytes, 512 more, then 44 that hold the VDP1 fields changed in the
// tampering rows.
constexpr size_t kVdp2At = 4 + 512 + 44;
constexpr size_t kWidthAt = 1908;

std::vector<u8> Save(Renderer& r) {
    std::vector<u8> bytes;
    Archive ar{&bytes, 0, true, true};
    r.Serialize(ar);
    return bytes;
}

// Takes the vector by value because the archive needs a mutable one, while callers pass const
// sections.
bool Load(Renderer& r, std::vector<u8> bytes) {
    Archive ar{&bytes, 0, false, true};
    r.Serialize(ar);
    return ar.ok;
}

// A rig with some registers, VDP1 state and line state of its own.
void Busy(VideoRig& rig) {
    rig.Reg(0x00, 0x8001);  // display on, 352 dots
    rig.Reg(0x20, 0x0013);
    rig.Reg(0x28, 0x1012);
    rig.Reg(0xB2, 0x0101);
    rig.r->WriteVdp1Reg(0x00, 0x0003);
    rig.r->WriteVdp1Reg(0x08, 0x0A05);
    rig.r->LatchDisplayMode();
    rig.r->SetResolution(352, 240, false);
    rig.r->SwapFramebuffer();
    // The negative x shows whether the sign survives, since the round trip expects -12 back.
    rig.r->localOrigin = {-12, 40};
    rig.r->layerScroll[1] = {1, 2, 3, 4};
    rig.r->rotation[1].ka = 77;
}

TEST(VideoState, SectionIsExactlyTheSizeWithItsTag) {
    VideoRig rig;
    const std::vector<u8> bytes = Save(*rig.r);
    ASSERT_EQ(bytes.size(), kSection);
    EXPECT_EQ(std::memcmp(bytes.data(), "EDIV", 4), 0);
}

TEST(VideoState, SaveLoadSaveGivesTheSameBytes) {
    VideoRig a;
    Busy(a);
    const std::vector<u8> first = Save(*a.r);
    VideoRig b;
    // Leaves a drawing under way, so that the load has something to drop.
    b.r->BeginDrawing();
    b.r->DrawCommand(0);
    ASSERT_TRUE(Load(*b.r, first));
    EXPECT_EQ(Save(*b.r), first);
    EXPECT_TRUE(b.r->commands.empty());
    EXPECT_FALSE(b.r->drawing);
    EXPECT_EQ(b.r->width, 352u);
    EXPECT_EQ(b.r->localOrigin.x, -12);
    EXPECT_TRUE(b.r->vdp2.rotation[0].readXst);
    EXPECT_TRUE(b.r->vdp2.displayOnLatched);
}

TEST(VideoState, ShortSectionsAreRefusedAndStillCleanUp) {
    VideoRig a;
    Busy(a);
    const std::vector<u8> full = Save(*a.r);
    // The cuts fall at nothing, inside the tag, just after it, one byte before 4 + 512 = 516, and
    // one byte before the end.
    for (size_t length : {size_t(0), size_t(3), size_t(4), size_t(515), kSection - 1}) {
        VideoRig b;
        // Taken before drawing begins, so a refused load must match the idle state as well as drop
        // the commands.
        const std::vector<u8> before = Save(*b.r);
        b.r->BeginDrawing();
        b.r->DrawCommand(0);
        EXPECT_FALSE(Load(*b.r, std::vector<u8>(full.begin(), full.begin() + length))) << length;
        EXPECT_TRUE(b.r->commands.empty());
        EXPECT_FALSE(b.r->drawing);
        EXPECT_EQ(Save(*b.r), before) << length;
    }
}

TEST(VideoState, TamperedSectionsAreRefused) {
    struct Row {
        const char* what;
        size_t at;
        u8 value;
    };
    const Row rows[] = {
        {"tag", 0, 'X'},
        {"decoded zoom", kVdp2At + 176 + 40, 0x55},
        {"decoded read permission", kVdp2At + 176 + 100, 1},
        {"decoded padding", kVdp2At + 23, 1},
        {"current field not a flag", kVdp2At + 5, 2},
        {"VDP1 width", 4 + 512 + 12, 0x11},
        {"VDP1 flag not a flag", 4 + 512 + 3, 2},
        {"erase x not in words of 8", 4 + 512 + 26, 3},
        {"display width", kWidthAt, 0x41},
        {"exclusive monitor", 1916, 1},
        {"displayed buffer", 1904, 2},
        {"local origin", 1896 + 1, 0x40},
    };
    VideoRig a;
    Busy(a);
    const std::vector<u8> good = Save(*a.r);
    for (const Row& row : rows) {
        std::vector<u8> bad = good;
        bad[row.at] = row.value;
        // Guards against a row whose value the byte already holds, which would test an intact
        // section.
        ASSERT_NE(bad, good) << row.what;
        VideoRig b;
        const std::vector<u8> before = Save(*b.r);
        EXPECT_FALSE(Load(*b.r, bad)) << row.what;
        EXPECT_EQ(Save(*b.r), before) << row.what;
    }
}

TEST(VideoState, PictureKeepsItsSizeAndGrowsOnlyWhenNeeded) {
    VideoRig small;
    const std::vector<u8> bytes = Save(*small.r);
    VideoRig b;
    ASSERT_EQ(b.r->picture.size(), 704u * 512u);
    // The saved display is 320 by 224, so a load that fitted the picture to it would shrink the
    // buffer.
    ASSERT_TRUE(Load(*b.r, bytes));
    EXPECT_EQ(b.r->picture.size(), 704u * 512u);
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// A renderer the machine has not reset yet holds undecoded reset values; its
// state is one a machine can save.
TEST(VideoState, NeverResetRendererLoads) {
    // Lends its arrays to the pristine renderer, so it must be declared first to outlive it.
    VideoRig memories;
    Renderer pristine(memories.r->memory);
    const std::vector<u8> bytes = Save(pristine);
    VideoRig b;
    EXPECT_TRUE(Load(*b.r, bytes));
    EXPECT_EQ(Save(*b.r), bytes);
}

}  // namespace
}  // namespace morvane::video
