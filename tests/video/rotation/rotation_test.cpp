// The rotation screen RBG0 over a hand-built parameter table.
#include <gtest/gtest.h>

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
    void Line(u32 line) {
        r->LayersBeforeLine();
        r->LayersPrepareLine(line);
        r->WindowLines(line);
        r->RotationLine();
        r->LayersFinishLine();
    }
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
