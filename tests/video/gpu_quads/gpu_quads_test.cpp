// GPU mode, VDP1 side: commands to quads, the frame's erase, swap and draw
// events, and the VDP1 VRAM copies of the draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/video/video_rig.h"
#include "video/raster.h"

namespace morvane::video {
namespace {

using test::VideoRig;

// Expected x, y pairs, compared index by index with the quad's own corners. For an upright sprite
// the order is upper left, upper right, lower right, lower left; a line instead has its start at
// corners 0 and 3.
struct Corners {
    float v[4][2];
};

// A command from its words (CMDCTRL first).
Command Cmd(std::initializer_list<u16> words) {
    // The tests fill words by position: 0 control, 2 drawing mode, 3 colour, 4 character address /
    // 8, 5 size, 6 to 13 the x and y of up to four corners, 14 Gouraud table address / 8. The list
    // must stay within the 16 words of a VDP1 command.
    Command c;
    u32 i = 0;
    for (u16 w : words) c.words[i++] = w;
    return c;
}

// Tests inspect r->frame while it is still being built, so quads, events and VRAM copies pile up
// over the calls made on one rig. Cases that need a clean list or the reset clip state construct a
// new rig.
struct QuadRig : VideoRig {
    QuadRig() : VideoRig(Renderer::Mode::Gpu) {}
    std::vector<Quad>& Quads() { return r->frame.quads; }
    // Adds one command and returns how many quads it made.
    size_t Add(const Command& c) {
        // Quads accumulate, so only the difference belongs to this command: 0 for a rejected shape
        // or a state command, 1 for a sprite, polygon or line, 4 for a polyline.
        const size_t before = Quads().size();
        r->Vdp1Command(c);
        return Quads().size() - before;
    }
    // A drawing pass of the given commands, as the machine runs one.
    void Pass(const std::vector<Command>& list) {
        // BeginDrawing and EndDrawing must bracket the commands, because together they make the
        // draw event. That event appears even for an empty list, which several tests use to get a
        // draw without quads.
        r->BeginDrawing();
        u32 at = 0x1000;
        for (const Command& c : list) {
            // Unlike Add, this goes through VDP1 VRAM: all 16 words are stored and the renderer is
            // given only the address. Commands lie 32 bytes apart, so the second one is at 0x1020.
            // The writes also change the VRAM that the draws copy.
            for (u32 i = 0; i < 16; ++i) Vdp1Vram16(at + 2 * i, c.words[i]);
            r->DrawCommand(at);
            at += 32;
        }
        r->EndDrawing();
    }
};

void ExpectCorners(const Quad& q, const Corners& c, const char* what) {
    // Non-fatal checks, so one run reports every wrong corner of a shape.
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.corners[i].x, c.v[i][0]) << what << " corner " << i;
        EXPECT_FLOAT_EQ(q.corners[i].y, c.v[i][1]) << what << " corner " << i;
    }
}

// ---------------------------------------------------------------------------
// Shapes.

TEST(GpuQuads, ShapesLandOnPixelEdges) {
    // Command corners name whole pixels, inclusive, while quad corners lie on pixel edges, so
    // right and bottom sides move out by one. A scaled sprite from 4,6 to 9,8 becomes 4..10 by
    // 6..9 with 3 lines.
    struct Case {
        const char* name;
        Command command;
        Corners corners;
        u16 lines;
        u16 flags;
    };
    // Centred zoom: 20,20 with size 5,3 starts at 20 - 5/2 = 18 and ends at 18 + 5 + 1 = 24.
    // Flipping changes only the flags, never the corners. In the last polygon both lower corners
    // have x 2, the centre's column, yet the third goes to the right edge (3) and the fourth stays
    // at 2, so the shape keeps a width there.
    const Case cases[] = {
        {"normal sprite 8x8 at 0,0", Cmd({0, 0, 0, 0, 0, 0x0108, 0, 0}), {{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}, 8, 0},
        {"normal sprite flipped, 16x4 at 10,20",
         Cmd({0x0030, 0, 0, 0, 0, 0x0204, 10, 20}),
         {{{10, 20}, {26, 20}, {26, 24}, {10, 24}}},
         4,
         6},
        {"scaled sprite, zoom point upper left",
         Cmd({0x0501, 0, 0, 0, 0, 0x0108, 4, 6, 10, 3}),
         {{{4, 6}, {15, 6}, {15, 10}, {4, 10}}},
         4,
         0},
        {"scaled sprite, two corners",
         Cmd({0x0001, 0, 0, 0, 0, 0x0108, 4, 6, 0, 0, 9, 8}),
         {{{4, 6}, {10, 6}, {10, 9}, {4, 9}}},
         3,
         0},
        {"scaled sprite, centred",
         Cmd({0x0A01, 0, 0, 0, 0, 0x0108, 20, 20, 5, 3}),
         {{{18, 19}, {24, 19}, {24, 23}, {18, 23}}},
         4,
         0},
        {"polygon with coinciding corners",
         Cmd({4, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5}),
         {{{5, 5}, {6, 5}, {6, 6}, {5, 6}}},
         1,
         1},
        {"distorted sprite, a parallelogram",
         Cmd({0x0012, 0, 0, 0, 0, 0x0108, 0, 0, 10, 0, 14, 6, 4, 6}),
         {{{0, 0}, {11, 0}, {15, 7}, {4, 7}}},
         7,
         2},
        {"polygon, two corners on the centre's column",
         Cmd({4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 4, 2, 8}),
         {{{0, 0}, {5, 0}, {3, 5}, {2, 9}}},
         9,
         1},
    };
    for (const Case& c : cases) {
        QuadRig rig;
        // The size of the list is asserted first because back() on an empty vector is undefined.
        ASSERT_EQ(rig.Add(c.command), 1u) << c.name;
        const Quad& q = rig.Quads().back();
        ExpectCorners(q, c.corners, c.name);
        EXPECT_EQ(q.lines, c.lines) << c.name;
        EXPECT_EQ(q.flags, c.flags) << c.name;
    }
}

// A line becomes a quad one pixel thick whose corners 0 and 3 sit at the start and 1 and 2 at the
// end. Drawn upwards from y 6 to y 1, the start is the lower side, so it gets the outer edge 7 and
// the end gets 1.
TEST(GpuQuads, LinesAreOnePixelWide) {
    struct Case {
        const char* name;
        int from[2], to[2];
        Corners corners;
    };
    const Case cases[] = {
        {"horizontal", {0, 0}, {4, 0}, {{{0, 0}, {5, 0}, {5, 1}, {0, 1}}}},
        {"one point", {3, 3}, {3, 3}, {{{3, 3}, {4, 3}, {4, 4}, {3, 4}}}},
        {"vertical, upwards", {2, 6}, {2, 1}, {{{2, 7}, {2, 1}, {3, 1}, {3, 7}}}},
    };
    for (const Case& c : cases) {
        QuadRig rig;
        // The end points and colours come from the arguments, not from the command, which here
        // holds nothing but its type.
        rig.r->Vdp1AddLine(Cmd({6}), c.from, c.to, 0x1111, 0x2222);
        ASSERT_EQ(rig.Quads().size(), 1u);
        const Quad& q = rig.Quads()[0];
        ExpectCorners(q, c.corners, c.name);
        EXPECT_EQ(q.lines, 1) << c.name;
        EXPECT_EQ(q.flags, kQuadUntextured) << c.name;
        // Start colour on corners 0 and 3, end colour on 1 and 2: the gradient runs along the line
        // and is constant across its width.
        const u16 g[4] = {0x1111, 0x2222, 0x2222, 0x1111};
        EXPECT_EQ(std::memcmp(q.gouraud, g, sizeof g), 0) << c.name;
    }
}

TEST(GpuQuads, PolylinesAndLinesWithTheirGouraudColours) {
    QuadRig rig;
    const u16 g[4] = {0x0001, 0x0020, 0x0400, 0x7FFF};
    // The table must be in VRAM before Add, since the colours are stored in the quad when the
    // command is converted. Word 14 holds the address divided by 8: 0x0400 * 8 = 0x2000.
    for (u32 i = 0; i < 4; ++i) rig.Vdp1Vram16(0x2000 + 2 * i, g[i]);
    // Polyline with Gouraud (CMDPMOD bit 2), table at 0x2000.
    EXPECT_EQ(rig.Add(Cmd({5, 0, 4, 0, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9, 0x0400})), 4u);
    // Segment i runs from corner i to corner i + 1, and the mask closes the outline: segment 3
    // goes from colour 3 back to colour 0.
    for (u32 i = 0; i < 4; ++i) {
        const Quad& q = rig.Quads()[i];
        EXPECT_EQ(q.gouraud[0], g[i]) << i;
        EXPECT_EQ(q.gouraud[1], g[(i + 1) & 3]) << i;
    }
    // A line without Gouraud carries zeros whatever the table holds.
    EXPECT_EQ(rig.Add(Cmd({6, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0x0400})), 1u);
    for (u16 c : rig.Quads().back().gouraud) EXPECT_EQ(c, 0);
    // A Gouraud sprite takes the four colours in corner order.
    EXPECT_EQ(rig.Add(Cmd({0, 0, 4, 0, 0, 0x0108, 0, 0, 0, 0, 0, 0, 0, 0, 0x0400})), 1u);
    EXPECT_EQ(std::memcmp(rig.Quads().back().gouraud, g, sizeof g), 0);
}

TEST(GpuQuads, FieldsOfTheCommand) {
    QuadRig rig;
    rig.r->WriteVdp1Reg(0x02, 0x0010);  // FBCR EOS
    // Colour mode 5 (RGB): the character address rounds down to 16 bytes.
    const Command rgb = Cmd({0, 0, 0x0028, 0x1234, 0x0101, 0x0310, 0, 0});
    ASSERT_EQ(rig.Add(rgb), 1u);
    // This reference points into the quad vector, so it must not be used after the next Add, which
    // may reallocate. The second command's quad is fetched anew with back().
    const Quad& a = rig.Quads().back();
    // 0x0101 * 8 = 0x0808, which rounds down to 0x0800 in RGB mode, while the palette command
    // below keeps 0x0808. The size word 0x0310 means 3 * 8 = 24 dots by 0x10 = 16 lines.
    EXPECT_EQ(a.address, 0x0800u);
    EXPECT_EQ(a.width, 24);
    EXPECT_EQ(a.height, 16);
    EXPECT_EQ(a.color, 0x1234);
    EXPECT_EQ(a.mode, 0x0028);
    EXPECT_EQ(a.flags, kQuadEvenOdd);
    const Command palette = Cmd({0, 0, 0x0008, 0, 0x0101, 0x0310, 0, 0});
    ASSERT_EQ(rig.Add(palette), 1u);
    EXPECT_EQ(rig.Quads().back().address, 0x0808u);
    EXPECT_EQ(rig.Quads().back().clip[2], 513.0f);  // system clip 512 x 256 after the reset
    EXPECT_EQ(rig.Quads().back().clip[3], 257.0f);
}

// Clip and local-coordinate commands change the drawing state as in software.
TEST(GpuQuads, ClipAndLocalCommands) {
    QuadRig rig;
    // State commands make no quad but must still act, since later shapes depend on them. The clip
    // fields keep the inclusive values of the command; the + 1 is applied only when a quad's clip
    // is made.
    EXPECT_EQ(rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223})), 0u);
    EXPECT_EQ(rig.Add(Cmd({8, 0, 0, 0, 0, 0, 10, 20, 0, 0, 100, 120})), 0u);
    EXPECT_EQ(rig.Add(Cmd({10, 0, 0, 0, 0, 0, 30, 40})), 0u);
    EXPECT_EQ(rig.r->systemClip.x, 319);
    EXPECT_EQ(rig.r->userClip.x2, 100);
    EXPECT_EQ(rig.r->localOrigin.y, 40);
    ASSERT_EQ(rig.Add(Cmd({0, 0, 0, 0, 0, 0x0108, 0, 0})), 1u);
    // The sprite is given at 0,0, so its corner shows the local origin alone.
    EXPECT_FLOAT_EQ(rig.Quads().back().corners[0].x, 30);
    EXPECT_FLOAT_EQ(rig.Quads().back().corners[0].y, 40);
    // Command types 12 to 15 produce nothing.
    for (u16 type = 12; type < 16; ++type) EXPECT_EQ(rig.Add(Cmd({type})), 0u);
}

// Mode bit 0x0400 turns the user window on and 0x0200 selects its outside. Inside, the window
// replaces clip; outside, clip stays the system window and the user window goes to clipOut as the
// area to leave out. An all-zero clipOut excludes nothing. Right and bottom are exclusive: 100
// becomes 101.
TEST(GpuQuads, UserClipInsideAndOutside) {
    struct Case {
        u16 mode;
        float clip[4], clipOut[4];
    };
    const Case cases[] = {
        {0x0000, {0, 0, 320, 224}, {0, 0, 0, 0}},
        {0x0400, {10, 20, 101, 121}, {0, 0, 0, 0}},
        {0x0600, {0, 0, 320, 224}, {10, 20, 101, 121}},
    };
    for (const Case& c : cases) {
        QuadRig rig;
        rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223}));
        rig.Add(Cmd({8, 0, 0, 0, 0, 0, 10, 20, 0, 0, 100, 120}));
        ASSERT_EQ(rig.Add(Cmd({0, 0, c.mode, 0, 0, 0x0108, 0, 0})), 1u);
        const Quad& q = rig.Quads().back();
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(q.clip[i], c.clip[i]) << std::hex << c.mode << " " << i;
            EXPECT_EQ(q.clipOut[i], c.clipOut[i]) << std::hex << c.mode << " " << i;
        }
    }
    // The inside window is cut to the system window.
    QuadRig rig;
    // The system window ends at 50,60 and the user window at 100,120, so the smaller end wins: 51
    // and 61 as exclusive edges.
    rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 60}));
    rig.Add(Cmd({8, 0, 0, 0, 0, 0, 10, 20, 0, 0, 100, 120}));
    rig.Add(Cmd({0, 0, 0x0400, 0, 0, 0x0108, 0, 0}));
    EXPECT_EQ(rig.Quads().back().clip[2], 51.0f);
    EXPECT_EQ(rig.Quads().back().clip[3], 61.0f);
}

// Modes with bit 0 of the colour calculation or with the MSB-on bit 0x8000 are counted; half
// luminance (2) and Gouraud (4) alone are not. A counted command still makes its quad, so the
// shape is not lost.
TEST(GpuQuads, ModesNotDoneOnTheGpuAreCounted) {
    struct Case {
        u16 mode;
        u64 counted;
    };
    const Case cases[] = {{0x0000, 0}, {0x0001, 1}, {0x0003, 1}, {0x0005, 1}, {0x0002, 0}, {0x0004, 0}, {0x8000, 1}};
    for (const Case& c : cases) {
        QuadRig rig;
        EXPECT_EQ(rig.Add(Cmd({0, 0, c.mode, 0, 0, 0x0108, 0, 0})), 1u) << std::hex << c.mode;
        EXPECT_EQ(rig.r->frame.notOnGpu, c.counted) << std::hex << c.mode;
    }
}

TEST(GpuQuads, ReportTellsTheCommandsNotDoneOnTheGpu) {
    QuadRig rig;
    // Each capture ends with GetCapturedStderr, so the second Report needs its own. With a count
    // of zero the message is left out altogether.
    testing::internal::CaptureStderr();
    rig.r->Report();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("not done on the GPU"), std::string::npos);
    // One half-transparent sprite and one MSB-on polygon: each command counts once, giving 2.
    rig.Add(Cmd({0, 0, 0x0003, 0, 0, 0x0108, 0, 0}));
    rig.Add(Cmd({4, 0, 0x8000, 0, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9}));
    testing::internal::CaptureStderr();
    rig.r->Report();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "video: 2 VDP1 commands in a drawing mode not done on the GPU (shadow, half transparency, MSB on)\n"),
              std::string::npos);
}

TEST(GpuQuads, RejectionOutsideTheWidenedClip) {
    struct Case {
        const char* name;
        u32 margin;
        Command command;
        size_t quads;
    };
    // With margin 59 and system clip 319, columns -59 to 378 are kept. The 8-dot sprite at -70
    // ends at -63 and is dropped, the one at -60 ends at -53 and stays; on the right 378 stays and
    // 380 is dropped. The last case shows that lines are not rejected this way, even when wholly
    // outside. Negative coordinates are passed as wrapped u16 values.
    const Case cases[] = {
        {"sprite left of -m", 59, Cmd({0, 0, 0, 0, 0, 0x0108, u16(-70), 0}), 0},
        {"sprite reaching into the margin", 59, Cmd({0, 0, 0, 0, 0, 0x0108, u16(-60), 0}), 1},
        {"sprite left of 0 without margin", 0, Cmd({0, 0, 0, 0, 0, 0x0108, u16(-10), 0}), 0},
        {"sprite right of the clip plus m", 59, Cmd({0, 0, 0, 0, 0, 0x0108, 320 + 60, 0}), 0},
        {"sprite in the right margin", 59, Cmd({0, 0, 0, 0, 0, 0x0108, 320 + 58, 0}), 1},
        {"sprite above", 0, Cmd({0, 0, 0, 0, 0, 0x0108, 0, u16(-9)}), 0},
        {"sprite below", 0, Cmd({0, 0, 0, 0, 0, 0x0108, 0, 225}), 0},
        {"line left of -m", 59, Cmd({6, 0, 0, 0, 0, 0, u16(-200), 0, u16(-100), 0}), 1},
    };
    for (const Case& c : cases) {
        QuadRig rig;
        rig.r->widescreenMargin = c.margin;
        // Needed in every case: the clip after the reset is 512 x 256, under which the sprites at
        // x 380 and y 225 would be kept.
        rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223}));
        EXPECT_EQ(rig.Add(c.command), c.quads) << c.name;
    }
}

TEST(GpuQuads, NothingWhileTheSpriteLayerIsNotShown) {
    QuadRig rig;
    // Set directly in the decoded registers, so no display mode or priority has to be programmed.
    rig.r->vdp2.layerShown[Renderer::kSprite] = false;
    EXPECT_EQ(rig.Add(Cmd({0, 0, 0, 0, 0, 0x0108, 0, 0})), 0u);
    EXPECT_EQ(rig.Add(Cmd({6, 0, 0, 0, 0, 0, 0, 0, 9, 0})), 0u);
    EXPECT_EQ(rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 99})), 0u);
    EXPECT_EQ(rig.r->systemClip.x, 99);  // clip commands still count
}

TEST(GpuQuads, WidescreenShiftsCornersAndWidensClips) {
    // Quad coordinates start at the left end of the widened picture, so x 0 of the game becomes
    // 59. The system clip grows by both margins, 320 + 118 = 438, but the user window is only
    // shifted: 10 to 69 and 101 to 160.
    QuadRig rig;
    rig.r->widescreenMargin = 59;
    rig.Add(Cmd({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223}));
    rig.Add(Cmd({8, 0, 0, 0, 0, 0, 10, 20, 0, 0, 100, 120}));
    ASSERT_EQ(rig.Add(Cmd({0, 0, 0, 0, 0, 0x0108, 0, 0})), 1u);
    // Copied rather than referenced, as the Adds that follow may move the vector's storage.
    const Quad full = rig.Quads().back();
    EXPECT_FLOAT_EQ(full.corners[0].x, 59);
    EXPECT_FLOAT_EQ(full.corners[1].x, 67);
    EXPECT_EQ(full.clip[0], 0.0f);
    EXPECT_EQ(full.clip[2], 320.0f + 118);
    ASSERT_EQ(rig.Add(Cmd({0, 0, 0x0400, 0, 0, 0x0108, 0, 0})), 1u);
    const Quad inside = rig.Quads().back();
    EXPECT_EQ(inside.clip[0], 69.0f);
    EXPECT_EQ(inside.clip[2], 160.0f);
    ASSERT_EQ(rig.Add(Cmd({0, 0, 0x0600, 0, 0, 0x0108, 0, 0})), 1u);
    const Quad outside = rig.Quads().back();
    EXPECT_EQ(outside.clipOut[0], 69.0f);
    EXPECT_EQ(outside.clipOut[2], 160.0f);
    EXPECT_EQ(outside.clip[2], 438.0f);
    ASSERT_EQ(rig.Add(Cmd({6, 0, 0, 0, 0, 0, 0, 0, 4, 0})), 1u);
    // Inclusive end 4, plus 1 for the pixel edge, plus the margin 59.
    EXPECT_FLOAT_EQ(rig.Quads().back().corners[1].x, 64);
}

// ---------------------------------------------------------------------------
// Events.

TEST(GpuQuads, EventsInTheOrderOfTheFrame) {
    QuadRig rig;
    rig.r->WriteVdp1Reg(0x06, 0x1234);
    rig.r->WriteVdp1Reg(0x08, 0);
    rig.r->WriteVdp1Reg(0x0A, (40 << 9) | 100);
    rig.r->SwapFramebuffer();  // latches the erase values
    rig.Pass({Cmd({0, 0, 0, 0, 0, 0x0108, 0, 0}), Cmd({4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 9, 9, 0, 9})});
    rig.r->EraseFramebuffer(0);
    rig.r->SwapFramebuffer();
    rig.Pass({});
    const std::vector<FrameEvent>& e = rig.r->frame.events;
    ASSERT_EQ(e.size(), 5u);
    // Kinds here are 0 erase, 1 swap, 2 draw, followed by first quad, quad count and snapshot.
    // Erase quads share the list with drawn ones: the first draw owns quads 0 and 1, the erase
    // quad 2, and the empty draw starts at 3 with count 0.
    const FrameEvent expected[5] = {{1, 0, 0, 0}, {2, 0, 2, 0}, {0, 2, 1, 0}, {1, 0, 0, 0}, {2, 3, 0, 0}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(e[i].kind, expected[i].kind) << i;
        EXPECT_EQ(e[i].firstQuad, expected[i].firstQuad) << i;
        EXPECT_EQ(e[i].quadCount, expected[i].quadCount) << i;
        EXPECT_EQ(e[i].snapshot, expected[i].snapshot) << i;
    }
    // The draw with no commands still has its snapshot (shared: VRAM unchanged).
    EXPECT_EQ(rig.r->frame.vdp1Snapshots.size(), 1u);
    // The next draw would begin after the three quads already handed to events.
    EXPECT_EQ(rig.r->frame.drawFirstQuad, 3u);
    const Quad& erase = rig.Quads()[2];
    EXPECT_EQ(erase.flags, kQuadUntextured | kQuadErase);
    EXPECT_EQ(erase.color, 0x1234);
    ExpectCorners(erase, {{{0, 0}, {320, 0}, {320, 101}, {0, 101}}}, "erase");
}

// The software erase serves as the reference: both get the same latched area, and the extent it
// writes must match the quad. The horizontal limits and the line doubling are therefore not
// repeated in the table.
TEST(GpuQuads, ErasesAsTheSoftwareEraseClearsThem) {
    struct Case {
        const char* name;
        u32 margin;
        u16 tvmd, fbcr;
        u32 width, height;
        u16 x1, y1, x3, y3;  // erase words and lines
    };
    const Case cases[] = {
        {"320 full", 0, 0x8000, 0, 320, 224, 0, 0, 320, 223},
        {"320 widescreen full", 59, 0x8000, 0, 320, 224, 0, 0, 320, 223},
        {"320 widescreen part", 59, 0x8000, 0, 320, 224, 8, 0, 320, 223},
        {"limit 400", 0, 0x8000, 0, 320, 224, 0, 10, 504, 20},
        {"limit 428", 0, 0x8001, 0, 352, 224, 0, 10, 504, 20},
        {"double density", 0, 0x80C0, 0, 320, 448, 0, 5, 320, 100},
        {"double density with DIE", 0, 0x80C0, 8, 320, 448, 0, 5, 320, 100},
        {"lines past the display", 0, 0x8000, 0, 320, 224, 0, 200, 320, 300},
    };
    for (const Case& c : cases) {
        QuadRig rig;
        rig.r->widescreenMargin = c.margin;
        rig.Reg(0x00, c.tvmd);
        rig.r->SetResolution(c.width, c.height, false);
        rig.r->WriteVdp1Reg(0x02, c.fbcr);
        rig.r->WriteVdp1Reg(0x06, 0x7FFF);
        // Edges are packed as x / 8 from bit 9 up, with the line below. For x3 320 and y3 223 that
        // is 40 << 9 | 223. They take effect only through the swap below, which must come before
        // the erase.
        rig.r->WriteVdp1Reg(0x08, u16((c.x1 / 8) << 9 | c.y1));
        rig.r->WriteVdp1Reg(0x0A, u16((c.x3 / 8) << 9 | c.y3));
        rig.r->SwapFramebuffer();
        rig.r->EraseFramebuffer(0);
        ASSERT_EQ(rig.Quads().size(), 1u) << c.name;
        const Quad& q = rig.Quads()[0];
        // The rows and words the software erase writes.
        std::vector<u8> fb(256 << 10, 0);
        // The colour must be nonzero, as the buffer starts as zeros and written words are found by
        // their first byte.
        const EraseLatch latch{0x7FFF, rig.r->eraseLatch[1], rig.r->eraseLatch[2], rig.r->eraseLatch[3],
                               rig.r->eraseLatch[4]};
        RasterErase(fb.data(), rig.r->vdp1, latch, rig.r->vdp2.interlaceMode, rig.r->vdp2.horizontalRes, c.height, 0);
        // Start values for the min and max search; bottom and right end up one past the last
        // written row and word, matching the quad's exclusive edges.
        u32 top = 512, bottom = 0, right = 0;
        const u32 shift = rig.r->vdp1.eraseShift, rows = u32(fb.size() / 2) >> shift;
        for (u32 row = 0; row < rows; ++row)
            for (u32 x = 0; x < (1u << shift); ++x)
                if (fb[((row << shift) + x) * 2]) {
                    top = std::min(top, row);
                    bottom = std::max(bottom, row + 1);
                    right = std::max(right, x + 1);
                }
        EXPECT_EQ(q.corners[0].y, float(top)) << c.name;
        EXPECT_EQ(q.corners[2].y, float(bottom)) << c.name;
        // An erase from x 0 across the whole display also covers both margins: 320 + 118 = 438.
        // With x1 = 8 it counts as partial and is neither widened nor shifted, so it runs from 8
        // to 320 even with a margin.
        const bool full = c.x1 == 0 && right >= c.width;
        EXPECT_EQ(q.corners[1].x, float(right + (full ? 2 * c.margin : 0))) << c.name;
        EXPECT_EQ(q.corners[0].x, float(std::min<u32>(c.x1, 400))) << c.name;
    }
}

TEST(GpuQuads, EmptyErasesMakeNoEvent) {
    QuadRig rig;
    rig.r->WriteVdp1Reg(0x08, (10 << 9) | 0);
    rig.r->WriteVdp1Reg(0x0A, (10 << 9) | 20);  // x1 == x3
    rig.r->SwapFramebuffer();
    rig.r->EraseFramebuffer(0);
    ASSERT_EQ(rig.r->frame.events.size(), 1u);  // the swap only
    EXPECT_EQ(rig.r->frame.events[0].kind, FrameEvent::kSwap);
    EXPECT_TRUE(rig.Quads().empty());
}

// ---------------------------------------------------------------------------
// VDP1 VRAM copies.

TEST(GpuQuads, DrawsShareTheCopyWhileVramIsUnchanged) {
    QuadRig rig;
    // The empty passes store no commands, so this word is the only VRAM that changes. The first
    // draw makes copy 0, the second reuses it, and the write of 0x2222 forces copy 1. Copy 0 must
    // keep 0x11, since the earlier draws are still to read it.
    rig.Vdp1Vram16(0x40000, 0x1111);
    rig.Pass({});
    rig.Pass({});
    rig.Vdp1Vram16(0x40000, 0x2222);
    rig.Pass({});
    const Frame& f = rig.r->frame;
    ASSERT_EQ(f.vdp1Snapshots.size(), 2u);
    EXPECT_EQ(f.events[0].snapshot, 0u);
    EXPECT_EQ(f.events[1].snapshot, 0u);
    EXPECT_EQ(f.events[2].snapshot, 1u);
    EXPECT_EQ(f.vdp1Snapshots[0][0x40000], 0x11);
    EXPECT_EQ(f.vdp1Snapshots[1][0x40000], 0x22);
    for (const std::vector<u8>& s : f.vdp1Snapshots) EXPECT_EQ(s.size(), kVdp1SnapshotBytes);
}

// However many draws a frame has, it holds at most kMaxSnapshots copies;
// later draws read the last one, and the next frame starts afresh.
TEST(GpuQuads, CopiesPerFrameAreCapped) {
    QuadRig rig;
    u32 handed = 0;
    size_t shots = 0, events = 0;
    u32 lastIndex = 0;
    // The sink takes plain counts because the frame's lists are emptied once it has been handed
    // out, as the checks after EndFrame show.
    rig.r->frameSink = [&](const Frame& f) {
        ++handed;
        shots = f.vdp1Snapshots.size();
        events = f.events.size();
        lastIndex = f.events.back().snapshot;
    };
    rig.Reg(0x00, 0x8000);
    rig.r->LatchDisplayMode();
    rig.r->BeginFrame();
    rig.r->RenderLine(0);
    constexpr u32 kPasses = 10000;
    for (u32 i = 0; i < kPasses; ++i) {
        rig.Vdp1Vram16(0x40000, u16(i));  // every pass sees other VRAM
        // The remainder keeps each sprite inside the 512-dot clip; without it later passes would
        // be rejected and the quad count would fall short of kPasses.
        rig.Pass({Cmd({0, 0, 0, 0, 0, 0x0108, u16(i % 300), 0})});
    }
    EXPECT_EQ(rig.r->frame.vdp1Snapshots.size(), Renderer::kMaxSnapshots);
    // The copies kept are those of the first passes, not the latest. The last one is from pass 63,
    // whose value 0x003F has its low byte at the odd address.
    EXPECT_EQ(rig.r->frame.vdp1Snapshots.back()[0x40001], u8(Renderer::kMaxSnapshots - 1));
    // Only the copying is capped: 10000 - 64 = 9936 draws share the last copy, while their quads
    // and events are all recorded.
    EXPECT_EQ(rig.r->sharedPastCap, kPasses - Renderer::kMaxSnapshots);
    EXPECT_EQ(rig.r->frame.quads.size(), kPasses);
    // Capturing starts just before EndFrame, and the exact comparison means a frame past the cap
    // prints one summary line, not one per draw.
    testing::internal::CaptureStderr();
    rig.r->EndFrame();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "video: 9936 VDP1 draws of a frame shared the last VRAM copy (at most 64 copies a frame)\n");
    ASSERT_EQ(handed, 1u);
    EXPECT_EQ(shots, Renderer::kMaxSnapshots);
    EXPECT_EQ(events, kPasses);
    EXPECT_EQ(lastIndex, Renderer::kMaxSnapshots - 1);
    EXPECT_TRUE(rig.r->frame.vdp1Snapshots.empty());
    // The per-frame count goes back to zero, so a following frame within the cap does not repeat
    // the message.
    EXPECT_EQ(rig.r->snapshotsSharedThisFrame, 0u);
}

}  // namespace
}  // namespace morvane::video
