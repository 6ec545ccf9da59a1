// GPU mode, VDP2 side: the layer rows, window rows, back colours and floor
// lines of a frame, the frame record's sizes and settings, the frames that are
// not handed out, the widescreen line splits and MORVANE_HIDE_LAYERS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/video/video_rig.h"

namespace morvane::video {
namespace {

using test::VideoRig;

constexpr u32 kTable = 0x10000;
constexpr u32 kOne = 1024 << 6;

// What a frame sink saw, copied while the frame's pointers were valid.
struct Seen {
    int frames = 0;
    Frame meta;  // scalars and the VDP1 lists; pointers cleared
    std::vector<u32> layers[5];
    std::vector<u8> window;
    std::vector<u32> back;
    std::vector<float> floor;
    bool vramCopied = false;

    u32 At(u32 layer, u32 row, u32 x) const { return layers[layer][u64(row) * meta.rowWidth + x]; }
    bool RowEmpty(u32 layer, u32 row) const {
        for (u32 x = 0; x < meta.rowWidth; ++x)
            if (At(layer, row, x)) return false;
        return true;
    }
};

// A renderer in GPU mode whose frame sink copies every frame.
struct GpuRig : VideoRig {
    Seen seen;
    explicit GpuRig() : VideoRig(Renderer::Mode::Gpu) {
        r->frameSink = [this](const Frame& f) {
            Seen& s = seen;
            ++s.frames;
            s.meta = f;
            const u64 cells = u64(f.rowWidth) * f.rows;
            for (u32 k = 0; k < 5; ++k) s.layers[k].assign(f.layerRows[k], f.layerRows[k] + cells);
            s.window.assign(f.windowRows, f.windowRows + cells);
            s.back.assign(f.backColours, f.backColours + kFrameBackColours);
            s.floor.assign(f.floorLines, f.floorLines + kFrameFloorLines * kFloorLineFloats);
            s.vramCopied = std::memcmp(f.vdp2Vram, vdp2Vram.data(), vdp2Vram.size()) == 0;
            for (const u32*& p : s.meta.layerRows) p = nullptr;
            s.meta.windowRows = nullptr;
            s.meta.backColours = nullptr;
            s.meta.colours = nullptr;
            s.meta.floorLines = nullptr;
            s.meta.vdp2Vram = nullptr;
        };
    }

    void RunFrame(u32 lines, bool field = false) {
        r->SetField(field);
        r->BeginFrame();
        for (u32 l = 0; l < lines; ++l) r->RenderLine(l);
        r->EndFrame();
    }

    // NBG0: 16 colours, 1x1 characters, one-word names at VRAM 0, priority 7,
    // every character dot opaque; display on.
    void Nbg0() {
        const u16 cycles[8] = {0x04FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        for (u32 i = 0; i < 8; ++i) Reg(0x10 + 2 * i, cycles[i]);
        Reg(0x0E, 0x1000);
        Reg(0x20, 0x0001);
        Reg(0x30, 0x8000);
        Reg(0xF8, 0x0007);
        Reg(0x78, 1);
        Reg(0x7C, 1);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        // Character 0x200 + k: dot (c, row) holds ((c + row + k) % 15) + 1.
        for (u32 k = 0; k < 3; ++k)
            for (u32 row = 0; row < 8; ++row)
                for (u32 c = 0; c < 8; c += 2)
                    vdp2Vram[(0x200 + k) * 32 + row * 4 + c / 2] =
                        u8((((c + row + k) % 15) + 1) << 4 | (((c + 1 + row + k) % 15) + 1));
        // Names over the whole 64x64 page: a pattern that changes every cell.
        for (u32 cell = 0; cell < 64 * 64; ++cell) Vram16(2 * cell, u16(((cell % 7) << 12) | (0x200 + cell % 3)));
    }

    // RBG0 in cell mode with an identity transform (a floor when GPU lines
    // may make one).
    void Rbg0() {
        Reg(0x0E, 0x110E);
        Reg(0x20, 0x0010);
        Reg(0x38, 0x8004);
        Reg(0xFC, 0x0007);
        Reg(0xBC, 0x0000);
        Reg(0xBE, kTable / 2);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        for (u32 row = 0; row < 8; ++row)
            for (u32 c = 0; c < 8; c += 2) vdp2Vram[0x1200 * 32 + row * 4 + c / 2] = 0x12;
        for (u32 cell = 0; cell < 64 * 64; ++cell) Vram16(2 * cell, 0x1200);
        Vram32(kTable + 0x10, kOne);
        Vram32(kTable + 0x14, kOne);
        Vram32(kTable + 0x1C, kOne);
        Vram32(kTable + 0x2C, kOne);
        Vram32(kTable + 0x4C, 0x10000);
        Vram32(kTable + 0x50, 0x10000);
    }
};

// ---------------------------------------------------------------------------
// Frame sizes.

TEST(GpuFrame, SizesOfEachDisplayMode) {
    struct Case {
        const char* name;
        u16 tvmd;
        u16 tvmr;  // VDP1 TVMR: bit 0 8-bit pixels, bit 2 HDTV
        u32 width, height, margin;
        u32 frameWidth, frameHeight, rowWidth, rows, floorWidth;
    };
    const Case cases[] = {
        {"320x224", 0x8000, 0, 320, 224, 0, 320, 224, 320, 224, 320},
        {"hi-res 16-bit", 0x8002, 0, 640, 224, 0, 320, 224, 640, 224, 320},
        {"hi-res 8-bit", 0x8002, 1, 640, 224, 0, 640, 224, 640, 224, 320},
        {"704 HDTV", 0x8003, 4, 704, 224, 0, 704, 224, 704, 224, 352},
        {"320 widescreen", 0x8000, 0, 320, 224, 59, 438, 224, 438, 224, 438},
        {"640 widescreen", 0x8002, 0, 640, 224, 59, 438, 224, 876, 224, 438},
        // 8-bit pixels are display dots: the sprite texture is as wide as a row.
        {"640 widescreen 8-bit", 0x8002, 1, 640, 224, 59, 876, 224, 876, 224, 438},
        {"320 widescreen 8-bit", 0x8000, 1, 320, 224, 59, 438, 224, 438, 224, 438},
        {"interlaced 320x448", 0x80C0, 0, 320, 448, 0, 320, 224, 320, 448, 320},
    };
    for (const Case& c : cases) {
        GpuRig rig;
        rig.r->widescreenMargin = c.margin;
        rig.Reg(0x00, c.tvmd);
        rig.r->WriteVdp1Reg(0x00, c.tvmr);
        rig.r->LatchDisplayMode();
        rig.r->SetResolution(c.width, c.height, false);
        rig.RunFrame(c.height >= 448 ? c.height / 2 : c.height);
        ASSERT_EQ(rig.seen.frames, 1) << c.name;
        const Frame& f = rig.seen.meta;
        EXPECT_EQ(f.width, c.frameWidth) << c.name;
        EXPECT_EQ(f.height, c.frameHeight) << c.name;
        EXPECT_EQ(f.rowWidth, c.rowWidth) << c.name;
        EXPECT_EQ(f.rows, c.rows) << c.name;
        EXPECT_EQ(f.floorRows, c.frameHeight) << c.name;
        EXPECT_EQ(f.floorWidth, c.floorWidth) << c.name;
        // Without RBG0 the margins are painted black over the rows.
        EXPECT_EQ(f.borderWidth, i32(c.rowWidth - c.width) / 2) << c.name;
        EXPECT_TRUE(rig.seen.vramCopied) << c.name;
    }
}

// A frame during which the display size changed is not handed out, and its
// VDP1 work goes with it; sizes with the same product are told apart.
TEST(GpuFrame, FrameOfAResolutionChangeIsDropped) {
    struct Case {
        u32 fromW, fromH, toW, toH;
    };
    const Case cases[] = {{320, 224, 352, 224}, {640, 224, 320, 448}, {320, 448, 640, 224}};
    for (const Case& c : cases) {
        GpuRig rig;
        rig.Nbg0();
        rig.r->SetResolution(c.fromW, c.fromH, false);
        rig.RunFrame(224);
        ASSERT_EQ(rig.seen.frames, 1);
        // The resolution changes within the next frame, after some VDP1 work.
        rig.r->SetField(false);
        rig.r->BeginFrame();
        rig.r->SwapFramebuffer();
        for (u32 l = 0; l < 100; ++l) rig.r->RenderLine(l);
        rig.r->SetResolution(c.toW, c.toH, false);
        rig.r->EndFrame();
        EXPECT_EQ(rig.seen.frames, 1) << c.toW << "x" << c.toH;
        EXPECT_TRUE(rig.r->frame.events.empty());
        // The next whole frame is handed out at the new size, without the
        // dropped frame's swap.
        rig.RunFrame(224);
        ASSERT_EQ(rig.seen.frames, 2);
        EXPECT_EQ(rig.seen.meta.rowWidth, c.toW);
        EXPECT_EQ(rig.seen.meta.rows, c.toH);
        EXPECT_TRUE(rig.seen.meta.events.empty());
    }
}

// ---------------------------------------------------------------------------
// Interlace.

// In double density a frame that renders both fields holds in its odd rows
// exactly what a frame of the odd field renders there, and in its even rows
// what the even field renders; with one field only, the other field's rows
// keep what they held.
TEST(GpuFrame, InterlacedRowsWithAndWithoutBothFields) {
    auto make = [](bool both) {
        auto rig = std::make_unique<GpuRig>();
        rig->Nbg0();
        rig->Reg(0x00, 0x80C0);
        rig->r->LatchDisplayMode();
        rig->r->SetResolution(320, 448, false);
        rig->r->interlaceBothFields = both;
        return rig;
    };
    auto both = make(true), even = make(false), odd = make(false);
    both->RunFrame(224, false);
    even->RunFrame(224, false);
    odd->RunFrame(224, true);
    ASSERT_EQ(both->seen.frames, 1);
    bool anyDifference = false;
    for (u32 row = 0; row < 448; ++row) {
        const Seen& alone = row & 1 ? odd->seen : even->seen;
        for (u32 x = 0; x < 320; ++x) ASSERT_EQ(both->seen.At(1, row, x), alone.At(1, row, x)) << row << "," << x;
        // One field alone leaves the other field's rows as they were (empty).
        const Seen& other = row & 1 ? even->seen : odd->seen;
        EXPECT_TRUE(other.RowEmpty(1, row)) << row;
        if (row > 0 && std::memcmp(&both->seen.layers[1][row * 320], &both->seen.layers[1][(row - 1) * 320], 1280))
            anyDifference = true;
    }
    EXPECT_TRUE(anyDifference);
    // The next field fills in the rest, keeping the previous field's rows.
    even->RunFrame(224, true);
    for (u32 row = 0; row < 448; ++row)
        for (u32 x = 0; x < 320; x += 7) ASSERT_EQ(even->seen.At(1, row, x), both->seen.At(1, row, x)) << row;
}

// ---------------------------------------------------------------------------
// Rows, floor lines, hidden layers.

TEST(GpuFrame, HiddenLayersAndFloorLines) {
    struct Case {
        const char* name;
        bool rbg0;  // else NBG0
        u32 hidden;
        bool floorOn;
        bool rowShown;
        float floorKind;  // line 0's floor kind
    };
    const Case cases[] = {
        {"RBG0 as a floor", true, 0, true, false, 1},     {"RBG0 as rows", true, 0, false, true, 2},
        {"0x3C keeps RBG0", true, 0x3C, false, true, 2},  {"2 hides RBG0 rows", true, 2, false, false, 2},
        {"2 keeps the floor", true, 2, true, false, 1},   {"NBG0 shown", false, 0, true, true, 0},
        {"0x3C hides NBG0", false, 0x3C, true, false, 0}, {"2 keeps NBG0", false, 2, true, true, 0},
    };
    for (const Case& c : cases) {
        GpuRig rig;
        if (c.rbg0)
            rig.Rbg0();
        else
            rig.Nbg0();
        rig.r->hiddenLayers = c.hidden;
        rig.r->floorOn = c.floorOn;
        rig.RunFrame(224);
        ASSERT_EQ(rig.seen.frames, 1) << c.name;
        const u32 layer = c.rbg0 ? 0 : 1;
        EXPECT_EQ(!rig.seen.RowEmpty(layer, 10), c.rowShown) << c.name;
        EXPECT_EQ(rig.seen.floor[10 * kFloorLineFloats + 4], c.floorKind) << c.name;
        for (u32 k = 0; k < 5; ++k) {
            if (k == layer) continue;
            EXPECT_TRUE(rig.seen.RowEmpty(k, 10)) << c.name << " layer " << k;
        }
        EXPECT_EQ(rig.seen.meta.borderWidth, 0) << c.name;
    }
}

TEST(GpuFrame, HideLayersIsReadWhenTheModeIsSet) {
    struct Case {
        const char* text;
        u32 bits;
    };
    const Case cases[] = {{"0x3C", 0x3C}, {"2", 2}, {"074", 074}, {"60", 60}};
    for (const Case& c : cases) {
        setenv("MORVANE_HIDE_LAYERS", c.text, 1);
        VideoRig rig(Renderer::Mode::Gpu);
        unsetenv("MORVANE_HIDE_LAYERS");
        EXPECT_EQ(rig.r->hiddenLayers, c.bits) << c.text;
    }
    VideoRig unset(Renderer::Mode::Gpu);
    EXPECT_EQ(unset.r->hiddenLayers, 0u);
}

TEST(GpuFrame, RowsArePackedPriorityAndColour) {
    GpuRig rig;
    rig.Nbg0();
    rig.RunFrame(224);
    rig.r->BeginFrame();
    rig.r->LayersBeforeLine();
    rig.r->LayersPrepareLine(0);
    rig.r->WindowLines(0);
    rig.r->NormalLine(0, 0);
    const LayerLine& line = rig.r->layerLines[Renderer::kNbg0];
    for (u32 x = 0; x < 320; ++x)
        ASSERT_EQ(rig.seen.At(1, 0, x), u32(line.priority[x]) << 24 | (line.colour[x] & 0xFFFFFF)) << x;
    EXPECT_EQ(rig.seen.At(1, 0, 0) >> 24, 7u);
}

TEST(GpuFrame, BackColoursFollowTheDisplayAndBorderModes) {
    struct Case {
        u16 tvmd;
        u32 expected;
    };
    const u16 back = 0x7C1F;  // magenta in RGB555
    const u32 picture = 0xF800F8;
    const Case cases[] = {{0x8000, 0xFF000000 | picture}, {0x0100, picture}, {0x0000, 0}};
    for (const Case& c : cases) {
        GpuRig rig;
        rig.Vram16(0, back);
        rig.Reg(0x00, 0x8000);
        rig.r->LatchDisplayMode();
        rig.r->BeginFrame();
        rig.r->RenderLine(0);  // the line's back colour is read while the display is on
        rig.Reg(0x00, c.tvmd);
        rig.r->LatchDisplayMode();
        rig.r->RenderLine(1);
        rig.r->EndFrame();
        ASSERT_EQ(rig.seen.frames, 1);
        EXPECT_EQ(rig.seen.back[1], c.expected) << std::hex << c.tvmd;
    }
}

TEST(GpuFrame, SettingsOfTheFrame) {
    GpuRig rig;
    rig.Nbg0();
    rig.Reg(0xE0, 0x0035);   // SPTYPE 5, SPWINEN, SPCLMD
    rig.Reg(0xE6, 0x0030);   // sprite colour RAM offset 3
    rig.Reg(0xF0, 0x0102);   // sprite priorities 0: 2, 1: 1
    rig.Reg(0xD4, 0x3000);   // SPSWE and SPSWA
    rig.Reg(0xE2, 0x0003);   // shadow on NBG0 and NBG1
    rig.Reg(0x110, 0x0005);  // colour offset on NBG0 and NBG2 ...
    rig.Reg(0x112, 0x0004);  // ... NBG2 with offset B
    rig.Reg(0x114, 0x01F0);  // offset A: red -16, green 16, blue 0
    rig.Reg(0x116, 0x0010);
    rig.Reg(0x118, 0x0000);  // offset B all zero: no offset for NBG2
    rig.RunFrame(224);
    ASSERT_EQ(rig.seen.frames, 1);
    const Frame& f = rig.seen.meta;
    const Vdp2Regs& v = rig.r->vdp2;
    EXPECT_EQ(f.spriteType, v.spriteType);
    EXPECT_EQ(f.spriteColourMode, v.spriteColourMode);
    EXPECT_EQ(f.spriteWindowOn, v.spriteWindowOn);
    EXPECT_EQ(f.spriteColourBase, v.spriteColourBase);
    EXPECT_EQ(f.spriteShown, 1);
    EXPECT_EQ(f.spriteType, 5u);
    EXPECT_EQ(f.spriteColourBase, 3u * 256);
    EXPECT_EQ(f.spriteOwnWindow[0], 1);
    EXPECT_EQ(f.spriteOwnWindow[1], 1);
    EXPECT_EQ(std::memcmp(f.spritePriorities, v.spritePriority, 8), 0);
    EXPECT_EQ(f.shadow[0], 0);
    EXPECT_EQ(f.shadow[2], 1);
    EXPECT_EQ(f.shadow[3], 1);
    EXPECT_EQ(f.shadow[4], 0);
    EXPECT_EQ(f.colourOffsets[2][0], -16);
    EXPECT_EQ(f.colourOffsets[2][1], 16);
    EXPECT_EQ(f.colourOffsets[2][2], 0);
    for (u32 k : {0u, 1u, 3u, 4u, 5u, 6u})
        for (u32 c = 0; c < 3; ++c) EXPECT_EQ(f.colourOffsets[k][c], 0) << k << "," << c;
    EXPECT_EQ(f.displayedBuffer, rig.r->displayedBuffer & 1);
}

// The frame carries which framebuffer is shown, also across frames that
// were not handed out.
TEST(GpuFrame, ParityOfTheDisplayedFramebuffer) {
    GpuRig rig;
    rig.Nbg0();
    rig.RunFrame(224);
    const u8 first = rig.seen.meta.displayedBuffer;
    EXPECT_EQ(first, rig.r->displayedBuffer & 1);
    // A frame whose resolution changes is dropped, its swap event with it.
    rig.r->BeginFrame();
    rig.r->SwapFramebuffer();
    for (u32 l = 0; l < 224; ++l) rig.r->RenderLine(l);
    rig.r->SetResolution(352, 224, false);
    rig.r->EndFrame();
    ASSERT_EQ(rig.seen.frames, 1);
    rig.RunFrame(224);
    ASSERT_EQ(rig.seen.frames, 2);
    EXPECT_EQ(rig.seen.meta.displayedBuffer, first ^ 1);
}

// ---------------------------------------------------------------------------
// Line splits.

// The row a split should give, built dot by dot from the rule's wording.
std::vector<u32> SplitReference(const std::vector<u32>& row, u32 w, u32 m, u32 keepLeft, u32 rightFrom) {
    auto picture = [&](u32 x) { return row[x + m]; };
    std::vector<u32> out(row.size());
    for (u32 i = 0; i < out.size(); ++i) {
        if (i < keepLeft)
            out[i] = picture(i);
        else if (i < keepLeft + m)
            out[i] = 0;
        else if (i < rightFrom + m)
            out[i] = picture(i - m);
        else if (i < rightFrom + 2 * m)
            out[i] = 0;
        else
            out[i] = picture(i - 2 * m);
    }
    (void)w;
    return out;
}

TEST(GpuFrame, LineSplitsMoveThePictureApart) {
    struct Case {
        u32 width, margin, keepLeft, rightFrom;
    };
    const Case cases[] = {{320, 59, 40, 280},  {320, 59, 0, 320}, {320, 59, 0, 0},
                          {320, 59, 320, 320}, {320, 3, 1, 2},    {640, 59, 100, 600}};
    for (const Case& c : cases) {
        VideoRig rig(Renderer::Mode::Gpu);
        rig.r->widescreenMargin = c.margin;
        rig.r->SetResolution(c.width, 224, false);
        const u32 m = rig.r->MarginDots(), n = rig.r->LineDots();
        ASSERT_EQ(rig.r->SetLineSplits({{2, 5, 9, c.keepLeft, c.rightFrom}}), 0u);
        std::vector<u32> row(n);
        for (u32 i = 0; i < n; ++i) row[i] = 1000 + i;
        std::vector<u32> split = row;
        rig.r->SplitLine(2, 5, split.data());
        EXPECT_EQ(split, SplitReference(row, c.width, m, c.keepLeft, c.rightFrom)) << c.keepLeft << "," << c.rightFrom;
        // Other layers and rows stay as they are.
        for (auto [layer, r] : {std::pair{1u, 5u}, std::pair{2u, 4u}, std::pair{2u, 9u}}) {
            std::vector<u32> same = row;
            rig.r->SplitLine(layer, r, same.data());
            EXPECT_EQ(same, row) << layer << "," << r;
        }
    }
}

TEST(GpuFrame, KeepLeftZeroToTheWidthOnlyClearsTheMargins) {
    VideoRig rig(Renderer::Mode::Gpu);
    rig.r->widescreenMargin = 59;
    rig.r->SetLineSplits({{0, 0, 224, 0, 320}});
    std::vector<u32> row(438, 7);
    rig.r->SplitLine(0, 3, row.data());
    for (u32 i = 0; i < 438; ++i) EXPECT_EQ(row[i], i < 59 || i >= 379 ? 0u : 7u) << i;
}

TEST(GpuFrame, NoSplitWithoutAMargin) {
    VideoRig rig(Renderer::Mode::Gpu);
    rig.r->SetLineSplits({{0, 0, 224, 10, 300}});
    std::vector<u32> row(320, 7);
    rig.r->SplitLine(0, 3, row.data());
    EXPECT_EQ(row, std::vector<u32>(320, 7));
}

// Rules that cannot fit a row are left out when copied in; a rule that fits
// a wider display is skipped on a narrower one instead of writing past it.
TEST(GpuFrame, SplitsBeyondTheRowAreRejected) {
    struct Case {
        LineSplit split;
        bool kept;
    };
    const Case cases[] = {
        {{0, 0, 10, 20, 300}, true},
        {{3, 0, 10, 0, 704}, true},
        {{4, 0, 10, 20, 300}, false},
        {{0, 10, 10, 20, 300}, false},
        {{0, 0, 10, 301, 300}, false},
        {{0, 0, 10, 20, 705}, false},
        {{0, 0, 10, 0x80000000u, 0xFFFFFFFFu}, false},
    };
    for (const Case& c : cases) {
        VideoRig rig(Renderer::Mode::Gpu);
        EXPECT_EQ(rig.r->SetLineSplits({c.split}), c.kept ? 0u : 1u) << c.split.keepLeft << "," << c.split.rightFrom;
        EXPECT_EQ(rig.r->lineSplits.size(), c.kept ? 1u : 0u);
    }
    VideoRig rig(Renderer::Mode::Gpu);
    rig.r->widescreenMargin = 59;
    ASSERT_EQ(rig.r->SetLineSplits({{0, 0, 224, 10, 352}, {0, 0, 224, 0, 320}}), 0u);
    std::vector<u32> row(438, 7);
    rig.r->SplitLine(0, 0, row.data());  // the first rule reaches past 320 dots: the second applies
    for (u32 i = 0; i < 438; ++i) EXPECT_EQ(row[i], i < 59 || i >= 379 ? 0u : 7u) << i;
}

TEST(GpuFrame, SplitsApplyToNbgRowsOfTheFrame) {
    GpuRig rig;
    rig.Nbg0();
    rig.r->widescreenMargin = 59;
    rig.r->SetLineSplits({{0, 0, 10, 0, 320}});
    rig.RunFrame(224);
    ASSERT_EQ(rig.seen.frames, 1);
    for (u32 x = 0; x < 59; ++x) {
        EXPECT_EQ(rig.seen.At(1, 9, x), 0u) << x;
        EXPECT_NE(rig.seen.At(1, 10, x), 0u) << x;  // margin content past the split's rows
    }
}

// ---------------------------------------------------------------------------
// Windows.

// The sprite layer is drawn on the GPU, so its window bits are unknown here:
// a layer's sprite-window source counts as not enabled in GPU mode.
TEST(GpuFrame, SpriteWindowSourceIsLeftOutInGpuMode) {
    struct Case {
        u16 wctl;  // NBG0's window control
        bool shown;
    };
    const Case cases[] = {{0x0020, true}, {0x0030, true}, {0x0022, false}, {0x00A2, false}};
    for (const Case& c : cases) {
        GpuRig rig;
        rig.Nbg0();
        rig.Reg(0xC0, 0);  // W0 covers the whole display
        rig.Reg(0xC2, 0);
        rig.Reg(0xC4, 639);
        rig.Reg(0xC6, 223);
        rig.Reg(0xD0, c.wctl);
        rig.RunFrame(224);
        EXPECT_EQ(!rig.seen.RowEmpty(1, 50), c.shown) << std::hex << c.wctl;
    }
}

TEST(GpuFrame, SpriteWindowMaskGoesIntoTheWindowRows) {
    GpuRig rig;
    rig.Reg(0x00, 0x8000);
    rig.r->LatchDisplayMode();
    rig.Reg(0xC0, 20);  // W0: dots 10 to 19 (halved), rows 5 to 7
    rig.Reg(0xC2, 5);
    rig.Reg(0xC4, 39);
    rig.Reg(0xC6, 7);
    rig.Reg(0xD4, 0x0200);  // the sprite layer's windows: W0 inside
    rig.RunFrame(224);
    for (u32 row : {4u, 5u, 7u, 8u})
        for (u32 x : {9u, 10u, 19u, 20u}) {
            const bool masked = row >= 5 && row <= 7 && x >= 10 && x <= 19;
            EXPECT_EQ(rig.seen.window[row * 320 + x], masked ? 1 : 0) << row << "," << x;
        }
}

// ---------------------------------------------------------------------------
// State loads.

TEST(GpuFrame, StateLoadDropsTheQueuedWorkAndClearsTheSprites) {
    GpuRig rig;
    rig.Nbg0();
    rig.RunFrame(224);
    std::vector<u8> bytes;
    {
        Archive save{&bytes, 0, true, true};
        rig.r->Serialize(save);
    }
    rig.r->BeginFrame();
    rig.r->SwapFramebuffer();
    rig.r->BeginDrawing();
    rig.r->EndDrawing();
    for (u32 l = 0; l < 50; ++l) rig.r->RenderLine(l);
    Archive load{&bytes, 0, false, true};
    rig.r->Serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_TRUE(rig.r->frame.events.empty());
    EXPECT_TRUE(rig.r->frame.vdp1Snapshots.empty());
    EXPECT_EQ(rig.r->frame.drawFirstQuad, 0u);
    EXPECT_TRUE(rig.r->gpuWindowRows.empty());
    // Lines after the load size the rows afresh; the frame asks for cleared sprites once.
    for (u32 l = 50; l < 224; ++l) rig.r->RenderLine(l);
    rig.r->EndFrame();
    ASSERT_EQ(rig.seen.frames, 2);
    EXPECT_TRUE(rig.seen.meta.clearSprites);
    EXPECT_TRUE(rig.seen.meta.events.empty());
    EXPECT_TRUE(rig.seen.RowEmpty(1, 10));  // rows before the load were cleared
    EXPECT_FALSE(rig.seen.RowEmpty(1, 60));
    rig.RunFrame(224);
    EXPECT_FALSE(rig.seen.meta.clearSprites);
}

}  // namespace
}  // namespace morvane::video
