// The rotation screen RBG0 over a hand-built parameter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "tests/video/vector_paths.h"
#include "tests/video/video_rig.h"

namespace morvane::video {
namespace {

using test::VideoRig;

u32 Rgb(u32 w) {
    return (w & 0x1F) << 3 | ((w >> 5) & 0x1F) << 11 | ((w >> 10) & 0x1F) << 19 | (w & 0x8000) << 16;
}

constexpr u32 kTable = 0x10000;
constexpr u32 kOne = 1024 << 6;  // 1.0 in the table's 10-fraction-bit fields

// RBG0: 16 colours, 1x1 characters, one-word names at 0 (bank A0, rotation
// names), characters 0x1200-0x1202 at 0x24000 (bank A1, rotation character
// data), parameter A only, an identity transform.
struct Rbg0 : VideoRig {
    explicit Rbg0(Renderer::Mode mode = Renderer::Mode::Software) : VideoRig(mode) {
        Reg(0x0E, 0x110E);
        Reg(0x20, 0x0010);
        Reg(0x38, 0x8004);  // one-word names, supplementary character bits 4
        Reg(0xFC, 0x0007);
        Reg(0xBC, 0x0000);
        Reg(0xBE, kTable / 2);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        for (u32 ch = 0x1200; ch < 0x1203; ++ch)
            for (u32 row = 0; row < 8; ++row)
                for (u32 c = 0; c < 8; c += 2)
                    vdp2Vram[ch * 32 + row * 4 + c / 2] = u8((((c + row) % 15) + 1) << 4 | (((c + 1 + row) % 15) + 1));
        Vram16(0, 0x1200);
        Vram16(2, 0x2201 | 0x0400);
        Vram16(2 * 64, 0x3202 | 0x0800);
        Vram32(kTable + 0x10, kOne);     // dYst 1.0
        Vram32(kTable + 0x14, kOne);     // dX 1.0
        Vram32(kTable + 0x1C, kOne);     // A
        Vram32(kTable + 0x2C, kOne);     // E
        Vram32(kTable + 0x4C, 0x10000);  // kx 1.0
        Vram32(kTable + 0x50, 0x10000);  // ky 1.0
    }
    void Line(u32 line) { Rbg0Line(line); }
    u32 Colour(u32 x) const { return r->layerLines[Renderer::kRbg0].colour[x]; }
    u8 Priority(u32 x) const { return r->layerLines[Renderer::kRbg0].priority[x]; }
};

TEST(Rbg0Line, IdentityShowsThePlaneAsItIs) {
    Rbg0 rig;
    rig.r->BeginFrame();
    rig.Line(0);
    for (u32 c = 0; c < 8; ++c) {
        EXPECT_EQ(rig.Colour(c), Rgb(16 + c + 1)) << c;
        EXPECT_EQ(rig.Priority(c), 7) << c;
        EXPECT_EQ(rig.Colour(8 + c), Rgb(32 + (7 - c) + 1)) << c;
    }
    for (u32 line = 1; line < 8; ++line) rig.Line(line);
    rig.Line(8);
    for (u32 c = 0; c < 8; ++c) EXPECT_EQ(rig.Colour(c), Rgb(48 + ((c + 7) % 15) + 1)) << c;
}

TEST(Rbg0Line, HalfStepShowsEachTexelTwice) {
    Rbg0 rig;
    rig.Vram32(kTable + 0x14, kOne / 2);
    rig.r->BeginFrame();
    rig.Line(0);
    for (u32 c = 0; c < 8; ++c) {
        EXPECT_EQ(rig.Colour(2 * c), Rgb(16 + c + 1)) << c;
        EXPECT_EQ(rig.Colour(2 * c + 1), Rgb(16 + c + 1)) << c;
    }
}

TEST(Rbg0Line, ScreenOverModeThreeClipsBeyond511) {
    Rbg0 rig;
    rig.Vram32(kTable + 0x00, (500u * 1024) << 6);  // Xst 500: dots 12 on lie beyond 511
    rig.Vram16(2 * 63, 0x1200);                     // cell 63: x 504 to 511
    rig.Reg(0x3A, 0x0C00);                          // OVR 3 for parameter A
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(11), 7);
    EXPECT_EQ(rig.Priority(12), 0);
    EXPECT_EQ(rig.Priority(319), 0);
}

// The last dot inside a screen-over limit shows, the first beyond it is
// cleared: mode 3 at 512 for cells, a bitmap's own sides in mode 2 (here
// 512 x 256), in both directions, by the general loop and the fixed-table one.
TEST(Rbg0Line, ScreenOverLimitsEndAtTheFirstDotBeyond) {
    struct Row {
        const char* what;
        u16 chctlb, plsz;
        u32 xst, yst;
        u32 line, dot;  // the last dot inside; the next dot (or line) lies beyond
        bool down;
    };
    const Row rows[] = {
        {"cells x", 0x0000, 0x0C00, 505, 0, 0, 6, false},
        {"cells y", 0x0000, 0x0C00, 0, 511, 0, 0, true},
        {"bitmap x", 0x0200, 0x0800, 505, 0, 0, 6, false},
        {"bitmap y", 0x0200, 0x0800, 0, 255, 0, 0, true},
    };
    for (const Row& row : rows)
        for (bool general : {false, true}) {
            Rbg0 rig;
            rig.r->perDotLayers = general;
            rig.Reg(0x2A, row.chctlb);
            rig.Reg(0x3A, row.plsz);
            rig.Reg(0x3E, 0x0001);  // a bitmap at 0x20000
            for (u32 a = 0x20000; a < 0x30000; ++a) rig.vdp2Vram[a] = 0x11;
            rig.Vram16(2 * 64 * 63, 0x1200);  // cells: the last name row shows too
            rig.Vram32(kTable + 0x00, (row.xst * 1024) << 6);
            rig.Vram32(kTable + 0x04, (row.yst * 1024) << 6);
            rig.r->BeginFrame();
            rig.Line(0);
            EXPECT_EQ(rig.Priority(row.dot), 7) << row.what << " " << general;
            if (row.down) rig.Line(1);
            EXPECT_EQ(rig.Priority(row.down ? row.dot : row.dot + 1), 0) << row.what << " " << general;
        }
}

TEST(Rbg0Line, WindowedDotsAreTransparent) {
    Rbg0 rig;
    rig.Reg(0xC0, 0);
    rig.Reg(0xC4, 7);  // dots 0..3
    rig.Reg(0xC6, 10);
    rig.Reg(0xD4, 0x0002);  // RBG0: W0 inside
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(3), 0);
    EXPECT_EQ(rig.Priority(4), 7);
}

TEST(Rbg0Line, FloorLineOfALinearLine) {
    Rbg0 rig(Renderer::Mode::Gpu);
    rig.r->widescreenMargin = 11;
    rig.r->BeginFrame();
    rig.Line(0);
    float out[8] = {};
    ASSERT_TRUE(rig.r->FloorLine(out));
    const float e = 319.0f * 11.0f / 319.0f;
    const float expected[8] = {-e, 0, 319 + e, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(rig.Colour(11), Rgb(17));  // picture dot 0 after the margin
    rig.Reg(0x2A, 0x0200);               // bitmap mode: no floor
    float untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(rig.r->FloorLine(untouched));
    EXPECT_EQ(untouched[0], 9.0f);
}

TEST(Rbg0Line, LargeMarginsStayInsideTheBuffers) {
    for (u32 margin : {0u, 59u, 132u, 1144u}) {
        Rbg0 rig(Renderer::Mode::Gpu);
        rig.r->widescreenMargin = margin;
        rig.Reg(0x00, 0x8003);
        rig.r->SetResolution(704, 224, false);
        rig.r->BeginFrame();
        rig.Line(0);
        rig.Line(1);
        const u32 m = std::min(margin, 1024u);
        EXPECT_EQ(rig.r->rotation[0].x[m], 0) << margin;
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

TEST(Coefficient, ReadsByWidthModeAndPlace) {
    struct Row {
        const char* what;
        u16 ramctl;
        bool oneWord;
        u8 kmd;
        u32 k;
        bool lineRead;
        bool read;
        i32 value;
        bool transparent;
    };
    const Row rows[] = {
        {"colour RAM 16-bit", 0x9000, true, 0, 3, false, true, 5 << 6, true},
        {"colour RAM 16-bit, KMD 3", 0x9000, true, 3, 3, false, true, 5 << 14, true},
        {"colour RAM 32-bit", 0x9000, false, 0, 3, false, true, -1, true},
        {"colour RAM 32-bit, KMD 3", 0x9000, false, 3, 3, false, true, -256, true},
        {"colour RAM mode 2, 32-bit", 0xA000, false, 0, 3, false, true, 0x123456, false},
        {"VRAM bank closed, per dot", 0x0000, false, 0, 3, false, false, 77, false},
        {"VRAM bank closed, line read", 0x0000, false, 0, 3, true, true, 0x010203, false},
        {"VRAM coefficient bank", 0x0001, false, 0, 3, false, true, 0x010203, false},
    };
    for (const Row& row : rows) {
        VideoRig rig;
        rig.Reg(0x0E, row.ramctl);
        rig.Cram16(2048 + 2 * 3, 0x8005);  // 16-bit coefficient 3, modes 0 and 1
        rig.Cram16(2048 + 4 * 3, 0x80FF);  // 32-bit coefficient 3, modes 0 and 1
        rig.Cram16(2048 + 4 * 3 + 2, 0xFFFF);
        rig.Cram16(1024 + 2 * 3, 0x0012);  // mode 2: upper half of entry 515
        rig.Cram16(3072 + 2 * 3, 0x3456);  // lower half
        rig.Vram32(4 * 3, 0x00010203);
        RotationParams p = rig.r->vdp2.rotation[0];
        p.coefficientOneWord = row.oneWord;
        p.coefficientMode = row.kmd;
        i32 value = 77;
        bool transparent = false;
        EXPECT_EQ(rig.r->Coefficient(p, row.k << 10, row.lineRead, value, transparent), row.read) << row.what;
        EXPECT_EQ(value, row.value) << row.what;
        EXPECT_EQ(transparent, row.transparent) << row.what;
    }
}

TEST(Rbg0Line, ParameterModeTwoWithoutCoefficientsUsesA) {
    Rbg0 rig;
    rig.Reg(0xB0, 0x0002);
    rig.Vram32(kTable + 0x80 + 0x00, (500u * 1024) << 6);  // B would start far to the right
    rig.r->BeginFrame();
    rig.Line(0);
    for (u32 c = 0; c < 8; ++c) EXPECT_EQ(rig.Colour(c), Rgb(16 + c + 1)) << c;
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// The colour of plane dot (x, y) of the Rbg0 rig for x < 16, y < 8: cell 0
// in palette 1, cell 1 in palette 2 mirrored in x.
u32 PlaneDot(u32 x, u32 y) {
    return x < 8 ? Rgb(16 + (x + y) % 15 + 1) : Rgb(32 + (7 - (x - 8) + y) % 15 + 1);
}

constexpr u32 kT = 0x80000000;  // coefficient transparency bit

// Per-dot 32-bit coefficients from colour RAM, one per dot (dKAx 1.0), on a
// line whose Yst is 1.0: each coefficient mode replaces its own factor, and
// a transparent coefficient clears its dot.
TEST(Rbg0Line, CoefficientModesPerDotWithTransparency) {
    struct Row {
        u8 kmd;
        u32 words[8];
        i32 x[8], y[8];  // -1: transparent
    };
    const u32 c1 = 0x10000, c2 = 0x20000, cHalf = 0x8000;
    const u32 scale[8] = {c1, c2, kT | c1, c1, cHalf, c2, c1, kT | cHalf};
    const Row rows[] = {
        {0, {}, {0, 2, -1, 3, 2, 10, 6, -1}, {1, 2, -1, 1, 0, 2, 1, -1}},
        {1, {}, {0, 2, -1, 3, 2, 10, 6, -1}, {1, 1, -1, 1, 1, 1, 1, -1}},
        {2, {}, {0, 1, -1, 3, 4, 5, 6, -1}, {1, 2, -1, 1, 0, 2, 1, -1}},
        // KMD 3: the coefficient, shifted left 8 and times 4, replaces Xp (whole dots).
        {3, {0, 3, kT | 1, 2, 0, 1, 4, kT}, {0, 4, -1, 5, 4, 6, 10, -1}, {1, 1, -1, 1, 1, 1, 1, -1}},
    };
    for (const Row& row : rows) {
        Rbg0 rig;
        rig.Reg(0x0E, 0x910E);  // coefficients in colour RAM
        rig.Reg(0xB4, u16(0x0001 | row.kmd << 2));
        rig.Vram32(kTable + 0x04, kOne);  // Yst 1.0
        rig.Vram32(kTable + 0x5C, kOne);  // dKAx 1.0
        for (u32 k = 0; k < 8; ++k) {
            const u32 word = row.kmd == 3 ? row.words[k] : scale[k];
            rig.Cram16(2048 + 4 * k, u16(word >> 16));
            rig.Cram16(2048 + 4 * k + 2, u16(word));
        }
        rig.r->BeginFrame();
        rig.Line(0);
        for (u32 d = 0; d < 8; ++d) {
            if (row.x[d] < 0) {
                EXPECT_EQ(rig.Priority(d), 0) << int(row.kmd) << " " << d;
                EXPECT_EQ(rig.r->rotation[0].transparent[d], 1) << int(row.kmd) << " " << d;
                continue;
            }
            EXPECT_EQ(rig.r->rotation[0].x[d], row.x[d]) << int(row.kmd) << " " << d;
            EXPECT_EQ(rig.r->rotation[0].y[d], row.y[d]) << int(row.kmd) << " " << d;
            EXPECT_EQ(rig.Priority(d), 7) << int(row.kmd) << " " << d;
            EXPECT_EQ(rig.Colour(d), PlaneDot(u32(row.x[d]), u32(row.y[d]))) << int(row.kmd) << " " << d;
        }
        EXPECT_FALSE(rig.r->rotation[0].linear);
    }
}

// Xst 2040: dots 0-7 end the area (cell 63 of plane 3), dots 8 on lie beyond it.
TEST(Rbg0Line, ScreenOverModesBeyondTheArea) {
    struct Row {
        u16 plsz;
        const char* what;
    };
    for (const Row& row : {Row{0x0000, "wrap"}, Row{0x0400, "pattern"}, Row{0x0800, "transparent"}}) {
        Rbg0 rig;
        rig.Reg(0x3A, row.plsz);
        rig.Reg(0xB8, 0x2E01);  // screen-over name: palette 2, character 0x201, flipped both ways
        rig.Vram32(kTable + 0x00, (2040u * 1024) << 6);
        rig.Vram16(2 * 63, 0x1200);
        rig.r->BeginFrame();
        rig.Line(0);
        for (u32 c = 0; c < 8; ++c) EXPECT_EQ(rig.Colour(c), PlaneDot(c, 0)) << row.what << " " << c;
        for (u32 d = 8; d < 24; ++d) {
            const u32 c = (d - 8) & 7;
            switch (row.plsz) {
                case 0x0000:  // x 2048 is x 0 again
                    EXPECT_EQ(rig.Colour(d), PlaneDot(d - 8, 0)) << row.what << " " << d;
                    break;
                case 0x0400:  // row 7 of the pattern's character, columns mirrored
                    EXPECT_EQ(rig.Colour(d), Rgb(32 + (7 - c + 7) % 15 + 1)) << row.what << " " << d;
                    EXPECT_EQ(rig.Priority(d), 7) << row.what << " " << d;
                    break;
                default:
                    EXPECT_EQ(rig.Priority(d), 0) << row.what << " " << d;
                    EXPECT_EQ(rig.Colour(d), 0u) << row.what << " " << d;
            }
        }
    }
}

// Parameter B: the identity table moved 8 dots to the right (it shows cell 1 first).
void ParameterB(Rbg0& rig) {
    const u32 b = kTable + 0x80;
    rig.Vram32(b + 0x00, (8u * 1024) << 6);
    rig.Vram32(b + 0x10, kOne);
    rig.Vram32(b + 0x14, kOne);
    rig.Vram32(b + 0x1C, kOne);
    rig.Vram32(b + 0x2C, kOne);
    rig.Vram32(b + 0x4C, 0x10000);
    rig.Vram32(b + 0x50, 0x10000);
}

TEST(Rbg0Line, ParameterModesOneAndThree) {
    Rbg0 b;
    ParameterB(b);
    b.Reg(0xB0, 0x0001);
    b.r->BeginFrame();
    b.Line(0);
    for (u32 d = 0; d < 8; ++d) EXPECT_EQ(b.Colour(d), PlaneDot(8 + d, 0)) << d;

    // RPMD 3: B inside window 0 (dots 0-7), A elsewhere.
    Rbg0 w;
    ParameterB(w);
    w.Reg(0xB0, 0x0003);
    w.Reg(0xC0, 0);
    w.Reg(0xC4, 14);
    w.Reg(0xC6, 10);
    w.Reg(0xD6, 0x0002);
    w.r->BeginFrame();
    w.Line(0);
    for (u32 d = 0; d < 16; ++d) EXPECT_EQ(w.Colour(d), PlaneDot(8 + (d & 7), 0)) << d;
    EXPECT_EQ(w.Colour(16), Rgb(0)) << "A's cell 2 is empty";
    EXPECT_EQ(w.Priority(16), 0);
    // Window 1 (dots 300-310) instead: B only there.
    w.Reg(0xC8, 600);
    w.Reg(0xCC, 620);
    w.Reg(0xCE, 10);
    w.Reg(0xD6, 0x0008);
    w.Vram16(2 * 38, 0x1200);  // x 304-311
    w.r->BeginFrame();
    w.Line(0);
    for (u32 d = 0; d < 16; ++d) EXPECT_EQ(w.Colour(d), PlaneDot(d, 0)) << d;
    EXPECT_EQ(w.Colour(300), PlaneDot(4, 0));  // B: x 308
    EXPECT_EQ(w.Priority(299), 0);             // A: x 299, an empty cell
    EXPECT_EQ(w.Priority(304), 0);             // B: x 312, an empty cell
    EXPECT_EQ(w.Colour(311), PlaneDot(7, 0));  // A again: x 311
}

// KTE on without any coefficient bank: the line's one coefficient, read
// from VRAM regardless of banks, is transparent: every dot and the floor
// line are transparent.
TEST(Rbg0Line, TransparentLineCoefficientGivesFloorKindZero) {
    Rbg0 rig(Renderer::Mode::Gpu);
    rig.r->widescreenMargin = 4;
    rig.Reg(0xB4, 0x0001);
    rig.Vram32(kTable + 0x54, 0x1000u << 16);  // KAst: coefficient 0x1000, at VRAM 0x4000
    rig.Vram32(0x4000, kT | 0x10000);
    rig.r->BeginFrame();
    rig.Line(0);
    ASSERT_TRUE(rig.r->rotation[0].linear);
    float out[8] = {};
    ASSERT_TRUE(rig.r->FloorLine(out));
    const float expected[8] = {-4, 0, 323, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    for (u32 d = 0; d < 328; ++d) EXPECT_EQ(rig.Priority(d), 0) << d;

    rig.Vram32(0x4000, 0x20000);  // opaque, kx = ky = 2.0
    rig.r->BeginFrame();
    rig.Line(0);
    ASSERT_TRUE(rig.r->FloorLine(out));
    const float doubled[8] = {-8, 0, 646, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], doubled[i]) << i;
    EXPECT_EQ(rig.Colour(4 + 1), PlaneDot(2, 0));
}

struct FloorFrame {
    u32 floorPlanes[16];
    bool floorCellSize, floorTwoWordNames, floorSupplementMode, floor256Colours, floorTransparency,
        floorPerCharacterPriority, floorSpecialBit;
    u32 floorScreenOver, floorPlaneWidth, floorPlaneHeight, floorPriority, floorBanks, floorColourBase,
        floorCharacterBits, floorPaletteBits;
};

TEST(Rbg0Line, FloorSettings) {
    Rbg0 rig(Renderer::Mode::Gpu);
    rig.Reg(0x28, 0x0000);
    rig.Reg(0x2A, 0x1100);  // RBG0: 2x2 characters, 256 colours
    rig.Reg(0x38, 0x4265);  // two-word names, CNSM, SPR, palette bits 3, character bits 5
    rig.Reg(0x20, 0x1010);  // RBG0 on, transparency off
    rig.Reg(0x3A, 0x0D00);  // A: OVR 3, plane 2 x 1
    rig.Reg(0xEA, 0x0100);  // SPRM 1 for RBG0
    rig.Reg(0xE6, 0x0003);  // colour RAM offset 3 x 256
    rig.Reg(0xFC, 0x0005);
    rig.Reg(0x50, 0x0403);  // planes A, B: maps 3 (its low bit unused by a 2 x 1 plane) and 4
    FloorFrame f{};
    rig.r->FloorSettings(f);
    EXPECT_TRUE(f.floorCellSize);
    EXPECT_TRUE(f.floorTwoWordNames);
    EXPECT_TRUE(f.floorSupplementMode);
    EXPECT_TRUE(f.floor256Colours);
    EXPECT_FALSE(f.floorTransparency);
    EXPECT_TRUE(f.floorPerCharacterPriority);
    EXPECT_TRUE(f.floorSpecialBit);
    EXPECT_EQ(f.floorScreenOver, 2u);
    EXPECT_EQ(f.floorPlaneWidth, 1u);
    EXPECT_EQ(f.floorPlaneHeight, 0u);
    EXPECT_EQ(f.floorPriority, 5u);
    EXPECT_EQ(f.floorBanks, 0x21u);  // names from A0, characters from A1
    EXPECT_EQ(f.floorColourBase, 768u);
    EXPECT_EQ(f.floorCharacterBits, 5u);
    EXPECT_EQ(f.floorPaletteBits, 3u * 16);
    // 2x2 characters with two-word names: 4 KiB pages.
    EXPECT_EQ(f.floorPlanes[0], 0x2000u);
    EXPECT_EQ(f.floorPlanes[1], 0x4000u);
    EXPECT_EQ(f.floorPlanes[2], 0u);

    rig.Reg(0x3A, 0x0400);
    rig.r->FloorSettings(f);
    EXPECT_EQ(f.floorScreenOver, 1u);
    rig.Reg(0x3A, 0x0000);
    rig.r->FloorSettings(f);
    EXPECT_EQ(f.floorScreenOver, 0u);
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// In a 640-dot mode each RBG0 dot fills two display dots; a masked one of
// the pair is transparent while its partner shows the dot.
TEST(Rbg0Line, HighResolutionPairWithOneMaskedDot) {
    Rbg0 rig;
    rig.Reg(0x00, 0x8002);
    rig.r->SetResolution(640, 224, false);
    rig.r->LatchDisplayMode();
    rig.Reg(0xC0, 3);
    rig.Reg(0xC4, 3);
    rig.Reg(0xC6, 10);
    rig.Reg(0xD4, 0x0002);  // RBG0: W0 inside, display dot 3 only
    rig.r->BeginFrame();
    rig.Line(0);
    ASSERT_EQ(rig.r->windowMasks[Renderer::kRbg0][3], 1);
    for (u32 d : {0u, 1u, 2u, 4u, 5u}) {
        EXPECT_EQ(rig.Colour(d), PlaneDot(d / 2, 0)) << d;
        EXPECT_EQ(rig.Priority(d), 7) << d;
    }
    EXPECT_EQ(rig.Priority(3), 0);
    EXPECT_EQ(rig.Colour(3), 0u);
}

// NBG0 and RBG0 over the same random page, characters and scroll, the
// rotation with an identity table: the two lines are equal dot for dot.
TEST(Rbg0Line, IdentityTableEqualsNbg0) {
    for (u32 round = 0; round < 4; ++round) {
        Rbg0 rot;
        VideoRig nbg;
        std::mt19937 fill(round);
        for (u32 i = 0; i < 64 * 64; ++i) {
            const u32 v = fill();
            const u16 name = u16((v & 0xFC00) | 0x200 | (v & 0xFF));
            rot.Vram16(2 * i, name);
            nbg.Vram16(2 * i, name);
        }
        for (u32 a = 0x24000; a < 0x26000; a += 4) {
            const u32 v = fill();
            rot.Vram32(a, v);
            nbg.Vram32(a, v);
        }
        for (u32 i = 0; i < 2048; ++i) nbg.Cram16(2 * i, u16(i));
        const u32 sx = 8 * round + 3, sy = 5 * round + 1;
        rot.Vram32(kTable + 0x00, (sx * 1024) << 6);
        rot.Vram32(kTable + 0x04, (sy * 1024) << 6);
        // NBG0: names in A0 at T0, characters in A1 at T0, same supplementary bits.
        nbg.Reg(0x0E, 0x1100);
        nbg.Reg(0x10, 0x0FFF);
        nbg.Reg(0x14, 0x4FFF);
        nbg.Reg(0x20, 0x0001);
        nbg.Reg(0x30, 0x8004);
        nbg.Reg(0x70, u16(sx));
        nbg.Reg(0x74, u16(sy));
        nbg.Reg(0x78, 1);
        nbg.Reg(0x7C, 1);
        nbg.Reg(0xF8, 0x0007);
        nbg.Reg(0x00, 0x8000);
        nbg.r->LatchDisplayMode();
        rot.r->BeginFrame();
        nbg.r->BeginFrame();
        u32 shown = 0;
        for (u32 line = 0; line < 12; ++line) {
            rot.Line(line);
            nbg.NbgLine(0, line);
            const LayerLine& a = rot.r->layerLines[Renderer::kRbg0];
            const LayerLine& b = nbg.r->layerLines[Renderer::kNbg0];
            for (u32 d = 0; d < 320; ++d) {
                ASSERT_EQ(a.colour[d], b.colour[d]) << round << " " << line << " " << d;
                ASSERT_EQ(a.priority[d], b.priority[d]) << round << " " << line << " " << d;
                shown += a.priority[d] != 0;
            }
        }
        EXPECT_GT(shown, 320u * 12 / 2) << round;
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// Bits hi..lo of w, sign-extended.
i64 Bits(u32 w, int hi, int lo) {
    return i64(i32(w << (31 - hi)) >> (31 - hi + lo));
}

// Random parameter tables, coefficient settings, widths and margins: the
// stepped coordinates of every dot equal the transform evaluated directly
// for that dot, with exact 128-bit products.
void SteppedCoordinatesAgainstDirectTransform() {
    std::mt19937 rng(7);
    const u32 widths[4] = {320, 352, 640, 704};
    const u32 margins[4] = {0, 59, 132, 1144};
    for (int round = 0; round < 60; ++round) {
        Rbg0 rig(Renderer::Mode::Gpu);
        const u32 hres = rng() & 3;
        rig.r->widescreenMargin = margins[rng() & 3];
        rig.Reg(0x00, u16(0x8000 | hres));
        rig.r->SetResolution(widths[hres], 224, false);
        rig.r->LatchDisplayMode();
        for (u32 a = 0; a < 0x100; a += 4) rig.Vram32(kTable + a, rng());
        for (u32 i = 0; i < 4096; i += 2) rig.Cram16(i, u16(rng()));
        for (u32 i = 0; i < 0x400; i += 4) rig.Vram32(0x20000 + i, rng());
        const bool inColourRam = rng() & 1;
        rig.Reg(0x0E, inColourRam ? 0x910E : 0x110E);
        const u16 ktctl = u16(rng() & 0x0F0F), ktaof = u16(rng() & 0x0707);
        rig.Reg(0xB4, ktctl);
        rig.Reg(0xB6, ktaof);
        rig.Reg(0xB0, 0x0003);  // both tables chosen by window: both lines in use
        // Most coefficients in VRAM come from the random block at 0x20000.
        for (u32 s = 0; s < 2; ++s) rig.Vram32(kTable + 0x80 * s + 0x54, (0x8000u + (rng() & 0xFF)) << 16);

        const u32 w = widths[hres] > 352 ? widths[hres] / 2 : widths[hres];
        const u32 m = std::min(rig.r->widescreenMargin, 1024u);
        rig.r->BeginFrame();
        for (u32 line = 0; line < 3; ++line) {
            rig.Line(line);
            for (u32 s = 0; s < 2; ++s) {
                const u8* t = rig.vdp2Vram.data() + kTable + 0x80 * s;
                auto w32 = [&](u32 o) { return LoadBe32(t + o); };
                auto w16 = [&](u32 o) { return i64(Bits(LoadBe16(t + o), 13, 0)); };
                const i64 A = Bits(w32(0x1C), 19, 6), B = Bits(w32(0x20), 19, 6), C = Bits(w32(0x24), 19, 6);
                const i64 D = Bits(w32(0x28), 19, 6), E = Bits(w32(0x2C), 19, 6), F = Bits(w32(0x30), 19, 6);
                const i64 Px = w16(0x34), Py = w16(0x36), Pz = w16(0x38);
                const i64 Cx = w16(0x3C), Cy = w16(0x3E), Cz = w16(0x40);
                const i32 xst = i32(u32(Bits(w32(0x00), 28, 6)) + line * u32(Bits(w32(0x0C), 18, 6)));
                const i32 yst = i32(u32(Bits(w32(0x04), 28, 6)) + line * u32(Bits(w32(0x10), 18, 6)));
                const u32 ka0 =
                    (w32(0x54) >> 6) + (u32((ktaof >> (8 * s)) & 7) << 26) + line * u32(Bits(w32(0x58), 25, 6));
                const i64 xs = xst - 1024 * Px, ys = yst - 1024 * Py, zs = Bits(w32(0x08), 28, 6) - 1024 * Pz;
                i64 Xp = Bits(w32(0x44), 29, 6) + A * (Px - Cx) + B * (Py - Cy) + C * (Pz - Cz) + 1024 * Cx;
                const i64 Yp = Bits(w32(0x48), 29, 6) + D * (Px - Cx) + E * (Py - Cy) + F * (Pz - Cz) + 1024 * Cy;
                const i64 Xs = (A * xs + B * ys + C * zs) >> 10, Ys = (D * xs + E * ys + F * zs) >> 10;
                const i64 dX = Bits(w32(0x14), 18, 6), dY = Bits(w32(0x18), 18, 6);
                const i64 sx = (A * dX + B * dY) >> 10, sy = (D * dX + E * dY) >> 10;
                i64 kx = Bits(w32(0x4C), 23, 0), ky = Bits(w32(0x50), 23, 0);

                const RotationParams& p = rig.r->vdp2.rotation[s];
                ASSERT_EQ(p.coefficientOn, bool(ktctl >> (8 * s) & 1));
                const u32 kmd = (ktctl >> (8 * s + 2)) & 3;
                i32 value = 0;
                bool transparent = true, lineTransparent = false;
                if (p.coefficientOn) {
                    rig.r->Coefficient(p, ka0, !inColourRam, value, transparent);
                    lineTransparent = transparent;
                    if (!inColourRam) {
                        if (kmd == 0 || kmd == 1) kx = value;
                        if (kmd == 0 || kmd == 2) ky = value;
                        if (kmd == 3) Xp = i64(value) * 4;
                    }
                }
                const bool perDot = p.coefficientOn && inColourRam;
                const Rotation& r = rig.r->rotation[s];
                ASSERT_EQ(r.linear, !perDot);
                u32 ka = ka0;
                for (i64 j = -i64(m); j < i64(w + m); ++j) {
                    i64 dkx = kx, dky = ky, dxp = Xp;
                    if (perDot) {
                        if (kmd == 0 || kmd == 1) dkx = value;
                        if (kmd == 0 || kmd == 2) dky = value;
                        if (kmd == 3) dxp = i64(value) * 4;
                    }
                    const __int128 px = __int128(dkx) * (Xs + j * sx), py = __int128(dky) * (Ys + j * sy);
                    const i32 x = i32((dxp + i64(px >> 16)) >> 10), y = i32((Yp + i64(py >> 16)) >> 10);
                    const u32 d = u32(j + i64(m));
                    ASSERT_EQ(r.x[d], x) << round << " " << line << " " << s << " " << j;
                    ASSERT_EQ(r.y[d], y) << round << " " << line << " " << s << " " << j;
                    ASSERT_EQ(r.transparent[d], perDot ? transparent : p.coefficientOn && lineTransparent)
                        << round << " " << line << " " << s << " " << j;
                    if (perDot && j >= 0 && j < i64(w)) {
                        ka += u32(Bits(w32(0x5C), 25, 6));
                        rig.r->Coefficient(p, ka, false, value, transparent);
                    }
                }
            }
        }
    }
}

TEST(Rbg0Line, SteppedCoordinatesEqualTheDirectTransform) {
    test::ForEachVectorPath([] { SteppedCoordinatesAgainstDirectTransform(); });
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// With 2x2 characters the screen-over pattern shows the one sub-cell its
// flips select (1 for x, 2 for y, 3 for both), mirrored by the same flips.
TEST(Rbg0Line, ScreenOverPatternSubCellByFlips) {
    struct Row {
        u16 name;  // palette 2, character 0x1200 (2x2: 0x80 << 2 with supplementary bits 4)
        u32 sub;
        bool flipX, flipY;
    };
    const Row rows[] = {
        {0x2080, 0, false, false}, {0x2480, 1, true, false}, {0x2880, 2, false, true}, {0x2C80, 3, true, true}};
    auto val = [](u32 k, u32 c, u32 r) { return (c + r + 3 * k) % 15 + 1; };
    for (const Row& row : rows) {
        Rbg0 rig;
        rig.Reg(0x2A, 0x0100);  // RBG0: 2x2 characters
        rig.Reg(0x3A, 0x0400);  // OVR 1
        rig.Reg(0xB8, row.name);
        rig.Vram32(kTable + 0x00, (2048u * 1024) << 6);  // the whole line beyond the area
        for (u32 k = 0; k < 4; ++k)
            for (u32 r = 0; r < 8; ++r)
                for (u32 c = 0; c < 8; c += 2)
                    rig.vdp2Vram[(0x1200 + k) * 32 + r * 4 + c / 2] = u8(val(k, c, r) << 4 | val(k, c + 1, r));
        rig.r->BeginFrame();
        rig.Line(0);
        for (u32 d = 0; d < 16; ++d) {
            const u32 c = row.flipX ? 7 - (d & 7) : d & 7, r = row.flipY ? 7 : 0;
            EXPECT_EQ(rig.Colour(d), Rgb(32 + val(row.sub, c, r))) << row.name << " " << d;
        }
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// The loops for a line on one parameter table give what the general per-dot
// loop gives, over random planes, characters, bitmaps, colour counts, tables,
// screen-over modes, coefficients, windows (RBG0's own too) and widths, with the parameter
// mode changed between lines (a table left out of a line keeps its start
// values stepping).
TEST(Rbg0Line, FixedTableLoopsEqualTheGeneralLoop) {
    std::mt19937 rng(31);
    const u32 widths[4] = {320, 352, 640, 704};
    int shownRounds = 0, bitmapRounds = 0;
    for (int round = 0; round < 96; ++round) {
        const bool gpu = rng() & 1;
        const u32 hres = rng() & 3, margin = gpu ? rng() % 80 : 0;
        Rbg0 a(gpu ? Renderer::Mode::Gpu : Renderer::Mode::Software),
            b(gpu ? Renderer::Mode::Gpu : Renderer::Mode::Software);
        b.r->perDotLayers = true;
        // Bitmaps at 0x20000 (bank A1, character data), names in A0.
        const u16 chctlb = u16((rng() % 5) << 12 | (rng() & 0x0700));  // colours, bitmap size, bitmap, 2x2
        const bool bitmap = chctlb & 0x0200;
        std::vector<std::pair<u32, u16>> regs = {
            {0x00, u16(0x8000 | hres)},
            {0x0E, u16((rng() & 1 ? 0x910E : 0x110E) | (rng() & 0x0200))},
            {0x2A, chctlb},
            {0x2E, u16(rng() & 0x0027)},
            {0x38, u16(rng() & 0xC3FF)},                         // name width, supplement
            {0x3A, u16(rng() & 0xFF00)},                         // plane sizes, screen-over modes
            {0x3E, u16(bitmap ? 0x0011 : 0x0000)},               // map offsets
            {0xB4, u16(rng() & (rng() & 1 ? 0x1F1F : 0x1E1E))},  // coefficients on in a quarter of the tables
            {0xB8, u16(rng())},
            {0xBA, u16(rng())},
            {0xC0, u16(rng() % 700)},
            {0xC2, u16(rng() % 8)},
            {0xC4, u16(rng() % 700)},
            {0xC6, u16(rng() % 16)},
            {0xD6, u16(rng() & 0x0003)},  // rotation parameter window: window 0, inside or outside
            {0xD4, u16(rng() & 0x0003)},  // RBG0's own window likewise
            {0xE6, u16(rng() & 7)},
            {0xEA, u16((rng() & 3) << 8)},  // special priority mode of RBG0
        };
        for (u32 k = 0; k < 16; ++k) regs.push_back({0x50 + 2 * k, u16(rng() & 0x0101)});
        // The table: start values near the plane, factors within two of one.
        auto table = [&](std::mt19937& g, VideoRig& rig) {
            for (u32 s = 0; s < 2; ++s) {
                const u32 t = kTable + 0x80 * s;
                rig.Vram32(t + 0x00, (g() % (640u << 10)) << 6);
                rig.Vram32(t + 0x04, (g() % (300u << 10)) << 6);
                rig.Vram32(t + 0x0C, (g() % (8u << 10)) << 6);
                rig.Vram32(t + 0x10, (g() % (4u << 10)) << 6);
                rig.Vram32(t + 0x14, kOne);
                for (u32 o : {0x1Cu, 0x20u, 0x28u, 0x2Cu})
                    rig.Vram32(t + o, (u32(i32(g() % 4096) - 2048) << 6) & 0xFFFFFC0);
                rig.Vram32(t + 0x4C, 0x10000);
                rig.Vram32(t + 0x50, 0x10000);
                rig.Vram32(t + 0x54, (g() & 0xFFFF) << 16);
                rig.Vram32(t + 0x5C, kOne);
            }
        };
        for (VideoRig* rig : {static_cast<VideoRig*>(&a), static_cast<VideoRig*>(&b)}) {
            std::mt19937 fill(round);
            for (u32 i = 0; i < 0x80000; i += 4) rig->Vram32(i, fill());
            for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
            table(fill, *rig);
            rig->r->widescreenMargin = margin;
            for (const auto& [reg, value] : regs) rig->Reg(reg, value);
            rig->r->SetResolution(widths[hres], 224, false);
            rig->r->LatchDisplayMode();
            rig->r->BeginFrame();
        }
        bitmapRounds += bitmap;
        u32 shown = 0;
        for (u32 line = 0; line < 12; ++line) {
            const u16 mode = u16(rng() & 3);
            a.Reg(0xB0, mode);
            b.Reg(0xB0, mode);
            a.Line(line);
            b.Line(line);
            const LayerLine& la = a.r->layerLines[Renderer::kRbg0];
            const LayerLine& lb = b.r->layerLines[Renderer::kRbg0];
            const u32 n = a.r->LineDots();
            ASSERT_TRUE(std::equal(la.colour.begin(), la.colour.begin() + n, lb.colour.begin()))
                << round << " line " << line << " mode " << mode;
            ASSERT_TRUE(std::equal(la.priority.begin(), la.priority.begin() + n, lb.priority.begin()))
                << round << " line " << line << " mode " << mode;
            shown += u32(std::count_if(la.priority.begin(), la.priority.begin() + n, [](u8 p) { return p; }));
        }
        shownRounds += shown > 100;
    }
    EXPECT_GE(shownRounds, 16);
    EXPECT_GE(bitmapRounds, 12);
}

// Turned 16- and 256-colour bitmaps on one table, each line read through the
// line's shades: the line loop against the general loop with RBG0's own
// window off, inside and outside, in both dot widths, with and without dots
// cleared by coefficients, and with widescreen margins of odd sizes.
void ShadedBitmapLinesAgainstGeneralLoop() {
    struct Case {
        u16 colours;      // CHCTLB colour count: 0 16, 1 256
        u16 window;       // RBG0 window control: 0 off, 2 inside, 3 outside window 0
        u16 left, right;  // window 0's sides
        u32 width;
        bool coefficients;
        u32 margin;  // GPU mode with this margin; 0 software
    };
    const Case cases[] = {
        {0, 0, 40, 200, 320, false, 0},
        {1, 0, 40, 200, 320, false, 0},
        {0, 2, 40, 200, 320, false, 0},
        {1, 3, 40, 200, 352, false, 0},
        {1, 0, 40, 200, 704, false, 0},
        {0, 2, 40, 200, 640, false, 0},
        {1, 0, 40, 200, 320, true, 0},
        {0, 3, 40, 200, 320, true, 0},
        {1, 0, 40, 200, 320, false, 7},
        {0, 2, 40, 200, 352, false, 13},
        {1, 3, 40, 200, 704, false, 5},
        {1, 2, 638, 639, 320, false, 3},  // only the last picture dot and the margin after it hidden
    };
    std::mt19937 rng(808);
    for (const Case& c : cases) {
        const Renderer::Mode mode = c.margin ? Renderer::Mode::Gpu : Renderer::Mode::Software;
        Rbg0 a(mode), b(mode);
        b.r->perDotLayers = true;
        const u16 size = u16(rng() & 0x0400);
        const u32 seed = rng();
        for (Rbg0* rig : {&a, &b}) {
            std::mt19937 fill(seed);
            for (u32 i = 0; i < 0x80000; i += 4) rig->Vram32(i, fill());
            for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
            rig->Vram32(kTable + 0x00, (fill() % (640u << 10)) << 6);
            rig->Vram32(kTable + 0x04, (fill() % (300u << 10)) << 6);
            rig->Vram32(kTable + 0x0C, (fill() % (8u << 10)) << 6);
            rig->Vram32(kTable + 0x10, (fill() % (4u << 10)) << 6);
            rig->Vram32(kTable + 0x14, kOne);
            for (u32 o : {0x1Cu, 0x20u, 0x28u, 0x2Cu})
                rig->Vram32(kTable + o, (u32(i32(fill() % 4096) - 2048) << 6) & 0xFFFFFC0);
            rig->Vram32(kTable + 0x4C, 0x10000);
            rig->Vram32(kTable + 0x50, 0x10000);
            rig->Vram32(kTable + 0x5C, 0);
            rig->r->widescreenMargin = c.margin;
            rig->Reg(0x0E, 0x110E);
            rig->Reg(0x2A, u16(c.colours << 12 | 0x0200 | size));  // bitmap
            rig->Reg(0x3E, 0x0011);                                // at 0x20000
            rig->Reg(0xB4, c.coefficients ? 0x0001 : 0x0000);
            rig->Reg(0xB0, 0x0000);  // table A throughout
            rig->Reg(0xC0, c.left), rig->Reg(0xC2, 0), rig->Reg(0xC4, c.right), rig->Reg(0xC6, 223);
            rig->Reg(0xD4, c.window);
            rig->Reg(0x00, u16(0x8000 | (c.width > 352 ? 2 : 0) | (c.width % 352 == 0 ? 1 : 0)));
            rig->r->SetResolution(c.width, 224, false);
            rig->r->LatchDisplayMode();
            rig->r->BeginFrame();
        }
        u32 shown = 0;
        for (u32 line = 0; line < 8; ++line) {
            a.Line(line);
            b.Line(line);
            const LayerLine& la = a.r->layerLines[Renderer::kRbg0];
            const LayerLine& lb = b.r->layerLines[Renderer::kRbg0];
            const u32 n = a.r->LineDots();
            SCOPED_TRACE(testing::Message() << "colours " << c.colours << " window " << c.window << " width " << c.width
                                            << " margin " << c.margin << " line " << line);
            ASSERT_TRUE(std::equal(la.colour.begin(), la.colour.begin() + n, lb.colour.begin()));
            ASSERT_TRUE(std::equal(la.priority.begin(), la.priority.begin() + n, lb.priority.begin()));
            shown += u32(std::count_if(la.priority.begin(), la.priority.begin() + n, [](u8 p) { return p; }));
        }
        EXPECT_GT(shown, 100u) << "colours " << c.colours << " window " << c.window << " width " << c.width;
    }
}

TEST(Rbg0Line, ShadedBitmapLinesEqualTheGeneralLoop) {
    test::ForEachVectorPath([] { ShadedBitmapLinesAgainstGeneralLoop(); });
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// Turned bitmaps and cells of 16, 256 and 2,048 colours whose colour RAM and
// colour settings change between lines: the line loops, which keep colours
// they made from line to line, give what the general loop gives.
TEST(Rbg0Line, ColoursFollowColourRamAndSettings) {
    std::mt19937 rng(57);
    int shownRounds = 0;
    for (int round = 0; round < 36; ++round) {
        Rbg0 a, b;
        b.r->perDotLayers = true;
        const u16 hres = u16(rng() & 1 ? 0 : 2);  // 320 or 640 dots
        // Bitmaps in bank A1 (and B0 for the wide ones), or cells: random
        // one-word names in A0 of characters in A1.
        const bool bitmap = round % 3 != 0;
        const u16 chctlb = u16((rng() % 3) << 12 | (bitmap ? (rng() & 0x0400) | 0x0200 : rng() & 0x0100));
        // Settings a line may change: colour RAM mode, transparency, special
        // function codes, bitmap palette and special bit, colour RAM offset,
        // special priority mode, priority.
        auto setting = [&](u32 k, u32 v) -> std::pair<u32, u16> {
            switch (k) {
                case 0: return {0x0E, u16(0x010E | (v & 0x3000))};
                case 1: return {0x20, u16(0x0010 | (v & 0x1000))};
                case 2: return {0x24, u16(v & 0x0010)};
                case 3: return {0x26, u16(v)};
                case 4: return {0x2E, u16(v & 0x0027)};
                case 5: return {0xE6, u16(v & 7)};
                case 6: return {0xEA, u16(v & 0x0300)};
                default: return {0xFC, u16(v & 7)};
            }
        };
        std::vector<std::pair<u32, u16>> regs = {
            {0x00, u16(0x8000 | hres)}, {0x2A, chctlb}, {0x3E, 0x0011}, {0x3A, u16((rng() & 3) << 10)}};
        for (u32 k = 0; k < 8; ++k) regs.push_back(setting(k, rng()));
        const i32 turn = i32(rng() % 2048) - 1024;
        for (VideoRig* rig : {static_cast<VideoRig*>(&a), static_cast<VideoRig*>(&b)}) {
            std::mt19937 fill(round);
            for (u32 i = 0; i < 0x60000; i = i == 0x8000 ? 0x20000 : i + 4)  // names, then character and bitmap data
                rig->Vram32(i, fill() & (fill() & 1 ? 0xFFFFFFFF : 0x0F0F0F0F));
            for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
            for (u32 i = 0; i < 0x100; i += 4) rig->Vram32(kTable + i, 0);
            rig->Vram32(kTable + 0x10, kOne);
            rig->Vram32(kTable + 0x14, kOne);
            rig->Vram32(kTable + 0x1C, kOne);
            rig->Vram32(kTable + 0x2C, kOne);
            rig->Vram32(kTable + 0x4C, 0x10000);
            rig->Vram32(kTable + 0x50, 0x10000);
            rig->Vram32(kTable + 0x00, (fill() % (600u << 10)) << 6);
            rig->Vram32(kTable + 0x04, (fill() % (300u << 10)) << 6);
            rig->Vram32(kTable + 0x20, (u32(turn) << 6) & 0xFFFFFC0);
            rig->Vram32(kTable + 0x28, (u32(-turn) << 6) & 0xFFFFFC0);
            for (const auto& [reg, value] : regs) rig->Reg(reg, value);
            rig->r->SetResolution(hres ? 640 : 320, 224, false);
            rig->r->LatchDisplayMode();
            rig->r->BeginFrame();
        }
        u32 shown = 0;
        for (u32 line = 0; line < 16; ++line) {
            // Some lines change colour RAM words, some a setting, some neither.
            const u32 change = rng() % 3;
            for (u32 n = 0; n < (change == 0 ? 8u : 0u); ++n) {
                const u32 at = (rng() % 2048) * 2;
                const u16 word = u16(rng());
                a.Cram16(at, word);
                b.Cram16(at, word);
            }
            if (change == 1) {
                const auto [reg, value] = setting(rng() % 8, rng());
                a.Reg(reg, value);
                b.Reg(reg, value);
            }
            a.Line(line);
            b.Line(line);
            const LayerLine& la = a.r->layerLines[Renderer::kRbg0];
            const LayerLine& lb = b.r->layerLines[Renderer::kRbg0];
            const u32 n = a.r->LineDots();
            ASSERT_TRUE(std::equal(la.colour.begin(), la.colour.begin() + n, lb.colour.begin()))
                << round << " line " << line;
            ASSERT_TRUE(std::equal(la.priority.begin(), la.priority.begin() + n, lb.priority.begin()))
                << round << " line " << line;
            shown += u32(std::count_if(la.priority.begin(), la.priority.begin() + n, [](u8 p) { return p; }));
        }
        shownRounds += shown > 16 * 100;
    }
    EXPECT_GE(shownRounds, 8);
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// Per-dot coefficients that step by zero along the line: every dot reads the
// line's coefficient, and taking that one read for the whole line gives the
// coordinates, transparency and dots of reading it dot by dot, with the
// coefficients in colour RAM, in a VRAM coefficient bank, or in a bank closed
// to per-dot reads.
TEST(Rbg0Line, CoefficientsWithoutPerDotStepEqualReadingEveryDot) {
    std::mt19937 rng(93);
    for (int round = 0; round < 36; ++round) {
        Rbg0 a(Renderer::Mode::Gpu), b(Renderer::Mode::Gpu);
        b.r->perDotLayers = true;
        const u32 place = u32(round % 3);  // colour RAM, VRAM bank B0, a closed bank
        const bool oneWord = rng() & 1;
        const u16 ktctl = u16(0x0101 | (oneWord ? 0x0202 : 0) | (rng() & 0x0C0C));
        const u16 ktaof = place != 1 ? 0 : oneWord ? 0x0202 : 0x0101;  // B0 from 0x40000 on
        const u32 margin = rng() % 64;
        for (VideoRig* rig : {static_cast<VideoRig*>(&a), static_cast<VideoRig*>(&b)}) {
            std::mt19937 fill(round);
            for (u32 i = 0; i < 0x8000; i += 4) rig->Vram32(0x40000 + i, fill());
            for (u32 i = 0; i < 0x8000; i += 4) rig->Vram32(0x2000 + i, fill());
            for (u32 i = 2048; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
            for (u32 s = 0; s < 2; ++s) {
                const u32 t = kTable + 0x80 * s;
                rig->Vram32(t + 0x00, (fill() % (640u << 10)) << 6);
                rig->Vram32(t + 0x04, (fill() % (300u << 10)) << 6);
                rig->Vram32(t + 0x0C, (fill() % (8u << 10)) << 6);
                rig->Vram32(t + 0x10, (fill() % (4u << 10)) << 6);
                for (u32 o : {0x1Cu, 0x20u, 0x28u, 0x2Cu})
                    rig->Vram32(t + o, (u32(i32(fill() % 4096) - 2048) << 6) & 0xFFFFFC0);
                // Coefficients 0x800-0x17FF: VRAM 0x2000-0x5FFF (bank A0) or B0 with the offset.
                rig->Vram32(t + 0x54, (0x800 + fill() % 0x800) << 16);
                rig->Vram32(t + 0x58, (fill() % (4u << 10)) << 6);
                rig->Vram32(t + 0x5C, 0);
            }
            rig->Reg(0x0E, place == 0 ? 0x910E : 0x111E);
            rig->Reg(0xB4, ktctl);
            rig->Reg(0xB6, ktaof);
            rig->r->widescreenMargin = margin;
            rig->r->BeginFrame();
        }
        for (u32 line = 0; line < 8; ++line) {
            const u16 mode = u16(rng() & 3);
            a.Reg(0xB0, mode);
            b.Reg(0xB0, mode);
            a.Line(line);
            b.Line(line);
            const u32 n = a.r->LineDots();
            for (u32 s = 0; s < 2; ++s) {
                if (s == 0 ? mode == 1 : mode == 0) continue;  // a table the mode leaves out
                const Rotation &ra = a.r->rotation[s], &rb = b.r->rotation[s];
                ASSERT_EQ(ra.x, rb.x) << round << " line " << line << " table " << s;
                ASSERT_EQ(ra.y, rb.y) << round << " line " << line << " table " << s;
                ASSERT_EQ(ra.transparent, rb.transparent) << round << " line " << line << " table " << s;
                ASSERT_EQ(ra.linear, rb.linear);
            }
            const LayerLine& la = a.r->layerLines[Renderer::kRbg0];
            const LayerLine& lb = b.r->layerLines[Renderer::kRbg0];
            ASSERT_TRUE(std::equal(la.colour.begin(), la.colour.begin() + n, lb.colour.begin()))
                << round << " " << line;
            ASSERT_TRUE(std::equal(la.priority.begin(), la.priority.begin() + n, lb.priority.begin()))
                << round << " " << line;
        }
    }
}

}  // namespace
}  // namespace morvane::video
