// NBG lines, back colour and window masks over hand-built VRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "tests/video/video_rig.h"
#include "video/compose.h"

namespace morvane::video {
namespace {

using test::VideoRig;

u32 Rgb(u32 w) {
    return (w & 0x1F) << 3 | ((w >> 5) & 0x1F) << 11 | ((w >> 10) & 0x1F) << 19 | (w & 0x8000) << 16;
}

// NBG0 on, 16 colours, 1x1 characters, one-word names at VRAM 0, priority 7,
// colour RAM mode 1 with entry i holding the word i, display on.
struct Nbg0 : VideoRig {
    explicit Nbg0(Renderer::Mode mode = Renderer::Mode::Software) : VideoRig(mode) {
        const u16 cycles[8] = {0x04FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        for (u32 i = 0; i < 8; ++i) Reg(0x10 + 2 * i, cycles[i]);
        Reg(0x0E, 0x1000);
        Reg(0x20, 0x0001);
        Reg(0x30, 0x8000);
        Reg(0xF8, 0x0007);
        Reg(0x78, 1);  // zoom 1.0 both ways
        Reg(0x7C, 1);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        // Characters 0x200-0x202: dot (column c, row r) holds ((c + r) % 15) + 1.
        for (u32 ch = 0x200; ch < 0x203; ++ch)
            for (u32 row = 0; row < 8; ++row)
                for (u32 c = 0; c < 8; c += 2)
                    vdp2Vram[ch * 32 + row * 4 + c / 2] = u8((((c + row) % 15) + 1) << 4 | (((c + 1 + row) % 15) + 1));
        Vram16(0, 0x1200);                // cell (0, 0): palette 1, character 0x200
        Vram16(2, 0x2201 | 0x0400);       // cell (0, 1): palette 2, flipped in x
        Vram16(2 * 64, 0x3202 | 0x0800);  // cell (1, 0): palette 3, flipped in y
    }
    void Line(u32 line) { NbgLine(0, line); }
    u32 Colour(u32 x) const { return r->layerLines[Renderer::kNbg0].colour[x]; }
    u8 Priority(u32 x) const { return r->layerLines[Renderer::kNbg0].priority[x]; }
};

TEST(NbgLine, CellsNamesAndFlips) {
    Nbg0 rig;
    rig.r->BeginFrame();
    rig.Line(0);
    for (u32 c = 0; c < 8; ++c) {
        EXPECT_EQ(rig.Colour(c), Rgb(16 + c + 1)) << c;
        EXPECT_EQ(rig.Priority(c), 7) << c;
        EXPECT_EQ(rig.Colour(8 + c), Rgb(32 + (7 - c) + 1)) << c;  // mirrored columns
    }
    for (u32 line = 1; line < 8; ++line) rig.Line(line);
    rig.Line(8);
    for (u32 c = 0; c < 8; ++c) EXPECT_EQ(rig.Colour(c), Rgb(48 + ((c + 7) % 15) + 1)) << c;  // row 7 first
}

// Colour RAM written between two lines shows on the second.
TEST(NbgLine, ColourRamWrittenBetweenLinesShows) {
    Nbg0 rig;
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Colour(1), Rgb(18));
    rig.Cram16(2 * 18, 0x7C1F);
    rig.Line(1);  // row 1: dot 0 shows entry 18
    EXPECT_EQ(rig.Colour(0), Rgb(0x7C1F));
    EXPECT_EQ(rig.Colour(1), Rgb(19));
    EXPECT_EQ(rig.Colour(8 + 7), Rgb(34));  // the other palette
}

TEST(NbgLine, ClosedBanksGiveZeros) {
    Nbg0 rig;
    rig.Reg(0x10, 0x0FFF);  // names still readable, no character slot: nothing may be read
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(0), 0);
}

TEST(NbgLine, TransparencyFollowsTheEnableBit) {
    Nbg0 rig;
    rig.Vram16(4, 0x1200);                                         // cell (0, 2) uses character 0x200 ...
    for (u32 i = 0; i < 4; ++i) rig.vdp2Vram[0x200 * 32 + i] = 0;  // ... whose row 0 is now all 0
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(16), 0);
    rig.Reg(0x20, 0x0101);  // NBG0 transparency off: colour 0 drawn
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(16), 7);
    EXPECT_EQ(rig.Colour(16), Rgb(16));
}

// Zoom 0: every dot of the line shows the one dot at the scroll position,
// its priority with it (0 where that dot is transparent).
TEST(NbgLine, ZeroZoomRepeatsTheDotAtTheScroll) {
    struct Row {
        u16 scrollX;
        u32 colour;
        u8 priority;
    };
    const Row rows[] = {
        {2, 0, 0},            // dot 2 of character 0x200 is made transparent below
        {3, Rgb(16 + 5), 7},  // dot 3 holds 5
        {9, Rgb(32 + 7), 7},  // cell 1 is mirrored: column 1 shows dot 6
    };
    for (const Row& row : rows) {
        Nbg0 rig;
        rig.vdp2Vram[0x200 * 32 + 1] = 0x05;  // row 0: dots 2 and 3
        rig.Reg(0x78, 0);
        rig.Reg(0x70, row.scrollX);
        rig.r->BeginFrame();
        rig.Line(0);
        for (u32 x = 0; x < 320; ++x) {
            ASSERT_EQ(rig.Colour(x), row.colour) << row.scrollX << " " << x;
            ASSERT_EQ(rig.Priority(x), row.priority) << row.scrollX << " " << x;
        }
    }
}

TEST(NbgLine, WidescreenMarginsStayInsideTheLines) {
    struct Row {
        u32 margin, width;
        u16 tvmd;
    };
    const Row rows[] = {{0, 320, 0x8000}, {59, 352, 0x8001}, {132, 640, 0x8002}, {1144, 704, 0x8003}};
    for (const Row& row : rows) {
        Nbg0 rig(Renderer::Mode::Gpu);
        rig.r->widescreenMargin = row.margin;
        rig.Reg(0x00, row.tvmd);
        rig.r->SetResolution(row.width, 224, false);
        rig.r->BeginFrame();
        rig.Line(0);
        const u32 m = std::min(row.margin, 1024u) * (row.width > 352 ? 2 : 1);
        EXPECT_EQ(rig.r->LineDots(), row.width + 2 * m);
        EXPECT_GE(rig.r->layerLines[Renderer::kNbg0].colour.size(), row.width + 2 * m);
        EXPECT_EQ(rig.Colour(m), Rgb(17)) << row.margin;  // picture dot 0 lies m dots in
    }
}

// Window masks of NBG0 on row `row` (320 dots: coordinates halved).
std::vector<u8> Mask(VideoRig& rig, u32 row) {
    rig.r->WindowLines(row);
    const std::vector<u8>& m = rig.r->windowMasks[Renderer::kNbg0];
    return std::vector<u8>(m.begin(), m.begin() + rig.r->LineDots());
}

std::vector<u8> Span(u32 n, u32 from, u32 to, u8 in = 1) {
    std::vector<u8> v(n, u8(in ^ 1));
    for (u32 x = from; x <= to && x < n; ++x) v[x] = in;
    return v;
}

TEST(Windows, SourcesAreasAndLogic) {
    struct Row {
        const char* what;
        u16 wctla;
        u32 row;
        std::vector<u8> mask;
    };
    // W0: x 20..40 (10..20), rows 0..100; W1: x 30..60 (15..30), rows 0..100.
    const Row rows[] = {
        {"none", 0x0000, 0, std::vector<u8>(320, 0)},
        {"W0 inside", 0x0002, 0, Span(320, 10, 20)},
        {"W0 outside", 0x0003, 0, Span(320, 10, 20, 0)},
        {"W0 inside, uncovered row", 0x0002, 101, std::vector<u8>(320, 0)},
        {"W0 outside, uncovered row", 0x0003, 101, std::vector<u8>(320, 1)},
        {"W0 or W1", 0x000A, 0, Span(320, 10, 30)},
        {"W0 and W1", 0x008A, 0, Span(320, 15, 20)},
        {"W0 inside and W1 outside", 0x008E, 0, Span(320, 10, 14)},
        {"W0 and W1 outside", 0x008F, 0, Span(320, 10, 30, 0)},
        {"sprite window inside, no sprite bits", 0x0020, 0, std::vector<u8>(320, 0)},
        {"sprite window outside", 0x0030, 0, std::vector<u8>(320, 1)},
    };
    for (const Row& row : rows) {
        VideoRig rig;
        rig.Reg(0xC0, 20);
        rig.Reg(0xC2, 0);
        rig.Reg(0xC4, 40);
        rig.Reg(0xC6, 100);
        rig.Reg(0xC8, 30);
        rig.Reg(0xCA, 0);
        rig.Reg(0xCC, 60);
        rig.Reg(0xCE, 100);
        rig.Reg(0xD0, row.wctla);
        EXPECT_EQ(Mask(rig, row.row), row.mask) << row.what;
    }
}

TEST(Windows, SignedEndsLineTablesAndInterlace) {
    VideoRig rig;
    rig.Reg(0xC6, 100);
    rig.Reg(0xC4, 0xFFF0);  // end -16: an empty span
    rig.Reg(0xD0, 0x0002);
    EXPECT_EQ(Mask(rig, 0), std::vector<u8>(320, 0));
    rig.Reg(0xD0, 0x0003);  // outside of nothing: the whole line
    EXPECT_EQ(Mask(rig, 0), std::vector<u8>(320, 1));
    rig.Reg(0xC0, 20);
    rig.Reg(0xC4, 0x7FFF);  // far right end: clamped to the line
    rig.Reg(0xD0, 0x0002);
    EXPECT_EQ(Mask(rig, 0), Span(320, 10, 319));
    rig.Reg(0xC0, 0xFF00);  // negative start counts as 0
    EXPECT_EQ(Mask(rig, 0), Span(320, 0, 319));

    rig.Reg(0xD8, 0x8000);  // line window table at 0x1000
    rig.Reg(0xDA, 0x0800);
    rig.Vram16(0x1000 + 4 * 3, 4);
    rig.Vram16(0x1002 + 4 * 3, 9);
    EXPECT_EQ(Mask(rig, 3), Span(320, 2, 4));

    VideoRig lace;
    lace.Reg(0x00, 0x0080);  // single-density interlace: rows count both fields
    lace.Reg(0xC0, 0);
    lace.Reg(0xC4, 8);
    lace.Reg(0xC2, 5);
    lace.Reg(0xC6, 5);
    lace.Reg(0xD0, 0x0002);
    EXPECT_EQ(Mask(lace, 9), std::vector<u8>(320, 0));
    EXPECT_EQ(Mask(lace, 10), Span(320, 0, 4));
    EXPECT_EQ(Mask(lace, 11), std::vector<u8>(320, 0));
}

TEST(Windows, MarginsRepeatTheEdgeValues) {
    VideoRig rig(Renderer::Mode::Gpu);
    rig.r->widescreenMargin = 59;
    rig.Reg(0xC0, 0);
    rig.Reg(0xC4, 20);
    rig.Reg(0xC6, 10);
    rig.Reg(0xD0, 0x0002);
    std::vector<u8> expected(59, 1);
    std::vector<u8> picture = Span(320, 0, 10);
    expected.insert(expected.end(), picture.begin(), picture.end());
    expected.insert(expected.end(), 59, 0);
    EXPECT_EQ(Mask(rig, 0), expected);
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// The per-cell path gives what the per-dot rule gives, over random maps,
// characters, scroll and zoom, in 16 and 256 colours, 1x1 and 2x2. The
// rounds after the first 40 take a zoom of exactly 1 or 0 in turn, or a
// random one under a random window 0; from round 70 on VRAM holds only eight
// words, pairs one bit apart, so that names repeat side by side or barely
// differ.
TEST(NbgLine, PerCellPathEqualsPerDotRule) {
    std::mt19937 rng(99);
    int rounds256 = 0;
    for (int round = 0; round < 100; ++round) {
        VideoRig a, b;
        b.r->perDotLayers = true;
        for (VideoRig* rig : {&a, &b}) {
            std::mt19937 fill(round);
            // Four words and four more, each one bit apart from one of them.
            u32 words[8];
            for (u32 k = 0; k < 4; ++k) words[k] = fill();
            for (u32 k = 4; k < 8; ++k) words[k] = words[k - 4] ^ (1u << (fill() & 31));
            // All of VRAM: supplementary bits put characters anywhere in it.
            for (u32 i = 0; i < 0x80000; i += 4) {
                const u32 v = round < 70 ? fill() : words[fill() & 7];
                rig->Vram32(i, v);
            }
            for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
        }
        u16 regs[][2] = {
            {0x0E, u16(0x1000)},
            {0x10, 0x0123},
            {0x12, 0x4567},
            {0x14, 0x0123},
            {0x16, 0x4567},
            {0x18, 0x0123},
            {0x1A, 0x4567},
            {0x1C, 0x0123},
            {0x1E, 0x4567},
            {0x20, u16(0x000F | (rng() & 0x0F00))},
            {0x28, u16(rng() & 0x1111)},
            {0x2A, u16(rng() & 0x0011)},
            {0x30, u16(rng())},
            {0x3A, u16(rng() & 0xFF)},
            {0x40, u16(rng() & 0x0F0F)},
            {0x42, u16(rng() & 0x0F0F)},
            {0x70, u16(rng() & 0x7FF)},
            {0x72, u16(rng())},
            {0x74, u16(rng() & 0x7FF)},
            {0x78, u16(rng() & 1)},
            {0x7A, u16(rng())},
            {0x7C, 1},
            {0xEA, u16(rng() & 0xF)},  // special priority modes 0-3 of NBG0 and NBG1
            {0x24, u16(rng() & 0x3)},  // special function code select
            {0x26, u16(rng())},        // special function codes
            {0xF8, 0x0707},
            {0x00, 0x8000},
        };
        // 256 colours need two character slots: T4 and T5 in every bank.
        const bool wide = regs[10][1] & 0x0010;
        if (wide)
            for (u32 i = 2; i < 10; i += 2) regs[i][1] = 0x4467;
        std::vector<std::array<u16, 2>> extra;
        if (round >= 40) {
            const int kind = round % 3;
            if (kind < 2) extra = {{0x78, u16(kind == 0 ? 1 : 0)}, {0x7A, 0}};
            if (kind == 2) {  // window 0 over part of the line, inside or outside
                const u16 start = u16(rng() % 300), end = u16(start + 16 + rng() % 300);
                extra = {{0xC0, start}, {0xC2, 0}, {0xC4, end}, {0xC6, 20}, {0xD0, u16(0x0002 | (rng() & 1))}};
            }
        }
        for (VideoRig* rig : {&a, &b}) {
            for (const auto& r : regs) rig->Reg(r[0], r[1]);
            for (const auto& r : extra) rig->Reg(r[0], r[1]);
            rig->r->LatchDisplayMode();
            rig->r->BeginFrame();
            for (u32 line = 0; line < 16; ++line) rig->NbgLine(0, line);
            if (round >= 40) {
                // Masked dots are cleared; window rounds mask some.
                const u8* mask = rig->r->windowMasks[Renderer::kNbg0].data();
                const LayerLine& l = rig->r->layerLines[Renderer::kNbg0];
                u32 masked = 0;
                for (u32 i = 0; i < 320; ++i)
                    if (mask[i]) {
                        ASSERT_EQ(l.priority[i], 0) << round << " " << i;
                        ++masked;
                    }
                if (round % 3 == 2) {
                    EXPECT_GT(masked, 0u) << round;
                }
            }
        }
        const LayerLine& la = a.r->layerLines[Renderer::kNbg0];
        const LayerLine& lb = b.r->layerLines[Renderer::kNbg0];
        ASSERT_EQ(la.colour, lb.colour) << round;
        ASSERT_EQ(la.priority, lb.priority) << round;
        ASSERT_EQ(a.r->nameCache[0].index, b.r->nameCache[0].index);
        const u32 shown = u32(std::count_if(la.priority.begin(), la.priority.begin() + 320, [](u8 p) { return p; }));
        EXPECT_GT(shown, round < 70 ? 32u : 16u) << round << (wide ? " 256 colours" : " 16 colours");
        rounds256 += wide;
    }
    EXPECT_GE(rounds256, 10);
}

// Unzoomed lines over random maps and characters give the per-dot rule's
// dots whatever the access pattern, priority and special priority mode
// decide: lines whose names all lie in readable banks with one nonzero
// priority a cell take the lean whole-cell loop, the others the general one.
// Scroll positions start lines mid-cell and cross page and plane edges.
TEST(NbgLine, UnzoomedCellsEqualPerDotRule) {
    struct Case {
        const char* what;
        u16 chctla;     // colour count and character size of NBG0
        u16 pncnFixed;  // name width (bit 15) and supplement mode (bit 14)
        u16 sfprmd;     // special priority mode
        u16 priority;
        u16 bgon;        // transparency off in bit 8
        bool shows;      // some dot of the line shows
        u32 margin = 0;  // GPU mode with this widescreen margin a side
    };
    constexpr u16 kAll[2] = {0x0123, 0x4567}, kAll256[2] = {0x0123, 0x4467};
    constexpr u16 kNoCg[2] = {0x0123, 0xF567}, kNoCg256[2] = {0x0123, 0xFF67}, kNoNames[2] = {0xF123, 0x4567};
    auto banks = [](const u16(&a)[2], const u16(&b)[2], const u16(&c)[2], const u16(&d)[2]) {
        return std::array<std::array<u16, 2>, 4>{{{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}, {d[0], d[1]}}};
    };
    struct Row {
        Case c;
        std::array<std::array<u16, 2>, 4> cycles;  // access patterns of banks A0, A1, B0, B1
    };
    const Row rows[] = {
        {{"16 colours, two-word names", 0x0000, 0x0000, 0, 7, 0x0001, true}, banks(kAll, kAll, kAll, kAll)},
        {{"16 colours, one-word names", 0x0000, 0x8000, 0, 5, 0x0001, true}, banks(kAll, kAll, kAll, kAll)},
        {{"16 colours, one-word names, 12-bit characters", 0x0000, 0xC000, 0, 5, 0x0001, true},
         banks(kAll, kAll, kAll, kAll)},
        {{"16 colours, 2x2, one-word", 0x0001, 0x8000, 0, 3, 0x0001, true}, banks(kAll, kAll, kAll, kAll)},
        {{"16 colours, 2x2, two-word, opaque", 0x0001, 0x0000, 0, 3, 0x0101, true}, banks(kAll, kAll, kAll, kAll)},
        {{"256 colours, two-word", 0x0010, 0x0000, 0, 6, 0x0001, true}, banks(kAll256, kAll256, kAll256, kAll256)},
        {{"256 colours, 2x2, one-word, opaque", 0x0011, 0x8000, 0, 6, 0x0101, true},
         banks(kAll256, kAll256, kAll256, kAll256)},
        {{"characters unreadable in two banks", 0x0000, 0x0000, 0, 7, 0x0001, true}, banks(kAll, kNoCg, kAll, kNoCg)},
        {{"characters unreadable, opaque", 0x0000, 0x8000, 0, 7, 0x0101, true}, banks(kNoCg, kAll, kNoCg, kAll)},
        {{"256 colours, characters unreadable in two banks", 0x0010, 0x0000, 0, 7, 0x0001, true},
         banks(kNoCg256, kAll256, kAll256, kNoCg256)},
        {{"names unreadable in one bank", 0x0000, 0x0000, 0, 7, 0x0001, true}, banks(kAll, kAll, kNoNames, kAll)},
        {{"special priority by name", 0x0000, 0x0000, 1, 6, 0x0001, true}, banks(kAll, kAll, kAll, kAll)},
        {{"special priority by name over priority 0", 0x0000, 0x0000, 1, 0, 0x0001, true},
         banks(kAll, kAll, kAll, kAll)},
        {{"special priority by name over priority 1", 0x0001, 0x0000, 1, 1, 0x0001, true},
         banks(kAll, kAll, kAll, kAll)},
        {{"special priority by colour code", 0x0000, 0x0000, 2, 6, 0x0001, true}, banks(kAll, kAll, kAll, kAll)},
        {{"special priority mode 3", 0x0010, 0x0000, 3, 4, 0x0001, true}, banks(kAll256, kAll256, kAll256, kAll256)},
        {{"priority 0", 0x0000, 0x0000, 0, 0, 0x0001, false}, banks(kAll, kAll, kAll, kAll)},
        // 512 dots: the last part cell lies in the first one's column, a page on.
        {{"widescreen line of 64 cells", 0x0000, 0x0000, 0, 7, 0x0001, true, 96}, banks(kAll, kAll, kAll, kAll)},
        {{"widescreen line of 32 2x2 characters", 0x0001, 0x8000, 0, 7, 0x0001, true, 96},
         banks(kAll, kAll, kAll, kAll)},
        // 832 dots: wider than any display mode's line.
        {{"widescreen line of 104 cells", 0x0000, 0x0000, 0, 7, 0x0001, true, 256}, banks(kAll, kAll, kAll, kAll)},
    };
    // Every form of the lean loop the CPU has (plain, AVX2, AVX-512); the
    // flags come back as they were however the test ends.
    struct Restore {
        bool saved = useAvx2, saved512 = useAvx512Cells;
        ~Restore() {
            useAvx2 = saved;
            useAvx512Cells = saved512;
        }
    } restore;
    for (const int form : {0, 1, 2}) {
        if ((form == 1 && !restore.saved) || (form == 2 && !(restore.saved && restore.saved512))) continue;
        useAvx2 = form >= 1;
        useAvx512Cells = form == 2;
        std::mt19937 rng(7);
        for (const Row& row : rows) {
            SCOPED_TRACE(form == 2 ? "AVX-512 form" : form == 1 ? "AVX2 form" : "plain form");
            for (int round = 0; round < 6; ++round) {
                const Renderer::Mode mode = row.c.margin ? Renderer::Mode::Gpu : Renderer::Mode::Software;
                VideoRig a(mode), b(mode);
                b.r->perDotLayers = true;
                for (VideoRig* rig : {&a, &b}) rig->r->widescreenMargin = row.c.margin;
                const u32 seed = rng();
                for (VideoRig* rig : {&a, &b}) {
                    std::mt19937 fill(seed);
                    for (u32 i = 0; i < 0x80000; i += 4) rig->Vram32(i, fill());
                    for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
                }
                const u16 pncn = u16(row.c.pncnFixed | (rng() & 0x3FFF));
                const u16 regs[][2] = {
                    {0x0E, 0x1300},  // both VRAM halves partitioned
                    {0x20, row.c.bgon},
                    {0x28, row.c.chctla},
                    {0x30, pncn},
                    {0x3A, u16(rng() & 3)},
                    {0x40, u16(rng() & 0x0707)},
                    {0x42, u16(rng() & 0x0707)},
                    {0x70, u16(rng() & 0x7FF)},
                    {0x74, u16(rng() & 0x7FF)},
                    {0x78, 1},
                    {0x7C, 1},
                    {0xE4, u16(rng() & 7)},
                    {0xEA, row.c.sfprmd},
                    {0x24, u16(rng() & 0x3)},
                    {0x26, u16(rng())},
                    {0xF8, row.c.priority},
                    {0x00, 0x8000},
                };
                for (VideoRig* rig : {&a, &b}) {
                    for (u32 k = 0; k < 4; ++k) {
                        rig->Reg(0x10 + 4 * k, row.cycles[k][0]);
                        rig->Reg(0x12 + 4 * k, row.cycles[k][1]);
                    }
                    for (const auto& r : regs) rig->Reg(r[0], r[1]);
                    rig->r->LatchDisplayMode();
                    rig->r->BeginFrame();
                }
                u32 shown = 0;
                for (u32 line = 0; line < 16; ++line) {
                    for (VideoRig* rig : {&a, &b}) rig->NbgLine(0, line);
                    const LayerLine& la = a.r->layerLines[Renderer::kNbg0];
                    const LayerLine& lb = b.r->layerLines[Renderer::kNbg0];
                    ASSERT_EQ(la.colour, lb.colour) << row.c.what << ", round " << round << ", line " << line;
                    ASSERT_EQ(la.priority, lb.priority) << row.c.what << ", round " << round << ", line " << line;
                    // The name cache the line leaves (kept in states) too.
                    const NameCache &ca = a.r->nameCache[0], &cb = b.r->nameCache[0];
                    ASSERT_EQ(ca.index, cb.index) << row.c.what;
                    for (const auto& [na, nb] : {std::pair{ca.shown, cb.shown}, std::pair{ca.fetched, cb.fetched}})
                        ASSERT_TRUE(na.character == nb.character && na.palette == nb.palette &&
                                    na.special == nb.special && na.flipX == nb.flipX && na.flipY == nb.flipY)
                            << row.c.what << ", round " << round << ", line " << line;
                    shown += u32(std::count_if(la.priority.begin(), la.priority.begin() + a.r->LineDots(),
                                               [](u8 p) { return p; }));
                }
                EXPECT_EQ(shown > 0, row.c.shows) << row.c.what << ", round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// NBG2 with late names: names at T1 in A0, characters at T4 in B0. The name
// of cell C selects character 0x2000 + C (in B0), whose dots all hold
// (C % 15) + 1 in palette 1.
struct LateNbg2 : VideoRig {
    LateNbg2() {
        const u16 cycles[8] = {0xF2FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x6FFF, 0xFFFF, 0xFFFF};
        for (u32 i = 0; i < 8; ++i) Reg(0x10 + 2 * i, cycles[i]);
        Reg(0x0E, 0x1000);
        Reg(0x20, 0x0004);
        Reg(0x34, 0x8008);
        Reg(0xFA, 0x0007);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        for (u32 c = 0; c < 64; ++c) {
            Vram16(2 * c, u16(0x1000 | c));
            const u8 nibble = u8((c % 15) + 1);
            for (u32 b = 0; b < 32; ++b) vdp2Vram[(0x2000 + c) * 32 + b] = u8(nibble << 4 | nibble);
        }
    }
    void Line(u32 line) { NbgLine(2, line); }
    u32 Colour(u32 x) const { return r->layerLines[Renderer::kNbg2].colour[x]; }
    u8 Priority(u32 x) const { return r->layerLines[Renderer::kNbg2].priority[x]; }
};

TEST(NbgLine, LateNamesShowTheNameFetchedBefore) {
    LateNbg2 rig;
    ASSERT_TRUE(rig.r->vdp2.nbg[2].lateNames[0]);
    rig.r->BeginFrame();
    rig.Line(0);
    EXPECT_EQ(rig.Priority(0), 0);  // the frame starts from an empty name
    for (u32 c = 1; c < 40; ++c) EXPECT_EQ(rig.Colour(8 * c), Rgb(16 + ((c - 1) % 15) + 1)) << c;
    rig.Line(1);
    EXPECT_EQ(rig.Colour(0), Rgb(16 + (40 % 15) + 1));  // fetched after the previous row's last dot
}

TEST(NbgLine, StateBetweenFramesCarriesOnWithLateNames) {
    LateNbg2 a;
    a.r->BeginFrame();
    for (u32 line = 0; line < 4; ++line) a.Line(line);
    a.r->EndFrame();
    std::vector<u8> bytes;
    Archive save{&bytes, 0, true, true};
    a.r->Serialize(save);

    LateNbg2 b;
    b.Reg(0x90, 123);  // another scroll: other caches
    b.r->BeginFrame();
    for (u32 line = 0; line < 3; ++line) b.Line(line);
    Archive load{&bytes, 0, false, true};
    b.r->Serialize(load);
    ASSERT_TRUE(load.ok);

    a.r->BeginFrame();
    b.r->BeginFrame();
    for (u32 line = 0; line < 4; ++line) {
        a.Line(line);
        b.Line(line);
        ASSERT_EQ(a.r->layerLines[Renderer::kNbg2].colour, b.r->layerLines[Renderer::kNbg2].colour) << line;
        ASSERT_EQ(a.r->layerLines[Renderer::kNbg2].priority, b.r->layerLines[Renderer::kNbg2].priority) << line;
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// A bitmap NBG0 at 640 dots whose first character slot is T0 in B0 and whose
// A0 slot comes later: A0's data is shifted by 8 bytes, 16 dots of 4 bits or
// 4 dots of RGB555.
TEST(NbgLine, BitmapDotShiftIsInBytes) {
    struct Row {
        u16 chctla, cycb0l;
        u32 dots;  // dots per 8 bytes
    };
    for (const Row& row : {Row{0x0002, 0x4FFF, 16}, Row{0x0032, 0x44F4, 4}}) {
        VideoRig rig;
        const u16 cycles[8] = {0xFF4F, 0xFFFF, 0xFFFF, 0xFFFF, row.cycb0l, 0xFFFF, 0xFFFF, 0xFFFF};
        for (u32 i = 0; i < 8; ++i) rig.Reg(0x10 + 2 * i, cycles[i]);
        rig.Reg(0x0E, 0x1300);
        rig.Reg(0x20, 0x0001);
        rig.Reg(0x28, row.chctla);
        rig.Reg(0x78, 1);
        rig.Reg(0x7C, 1);
        rig.Reg(0xF8, 0x0007);
        rig.Reg(0x00, 0x8002);
        rig.r->SetResolution(640, 224, false);
        rig.r->LatchDisplayMode();
        ASSERT_EQ(rig.r->vdp2.nbg[0].dotShift[0], 8u);
        for (u32 i = 0; i < 2048; ++i) rig.Cram16(2 * i, u16(i));
        for (u32 i = 0; i < 1024; ++i) {
            if (row.dots == 16)
                rig.vdp2Vram[i] = u8(((2 * i) % 15 + 1) << 4 | ((2 * i + 1) % 15 + 1));
            else
                rig.Vram16(2 * i, u16(0x8000 | i));
        }
        rig.r->BeginFrame();
        rig.r->LayersBeforeLine();
        rig.r->LayersPrepareLine(0);
        rig.r->WindowLines(0);
        rig.r->NormalLine(0, 0);
        const LayerLine& line = rig.r->layerLines[Renderer::kNbg0];
        for (u32 x = 0; x < 32; ++x) {
            const u32 expected = row.dots == 16 ? Rgb((x + 16) % 15 + 1) : Rgb(0x8000 | (x + 4));
            EXPECT_EQ(line.colour[x], expected) << row.dots << " " << x;
        }
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

TEST(ColourRam, EntriesByMode) {
    VideoRig rig;
    rig.Cram16(2 * 476, 0x1234);
    rig.Cram16(2 * 5, 0x00AB);
    rig.Cram16(2048 + 2 * 5, 0xCDEF);
    std::vector<u32> out(2048);
    rig.r->Colors(out.data());
    EXPECT_EQ(out[1500], Rgb(0x1234) | 0xFF000000);  // mode 0: 1,024 colours repeated
    rig.Reg(0x0E, 0x1000);
    rig.r->Colors(out.data());
    EXPECT_EQ(out[476], Rgb(0x1234) | 0xFF000000);
    EXPECT_EQ(out[1500], Rgb(0) | 0xFF000000);
    rig.Reg(0x0E, 0x2000);  // 32-bit colours: halves 2 KiB apart
    rig.r->Colors(out.data());
    EXPECT_EQ(out[5], 0xFFABCDEFu);
    EXPECT_EQ(out[1024 + 5], 0xFFABCDEFu);
}

TEST(NbgLine, SpecialPriority) {
    struct Row {
        u16 pncn0, sfprmd, sfcode;
        u8 first, second;  // priorities of dots 0 (colour code 1) and 1 (code 2)
    };
    const Row rows[] = {
        {0x8000, 0, 0x0000, 7, 7},                             //
        {0x8000, 1, 0x0000, 6, 6},                             // special bit 0 replaces the lowest bit
        {0x8200, 1, 0x0000, 7, 7}, {0x8200, 2, 0x0001, 7, 6},  // code A bit 0: colour codes 0 and 1
        {0x8000, 2, 0x0001, 6, 6}, {0x8200, 3, 0x0000, 7, 7},
    };
    for (const Row& row : rows) {
        Nbg0 rig;
        rig.Reg(0x30, row.pncn0);
        rig.Reg(0xEA, row.sfprmd);
        rig.Reg(0x26, row.sfcode);
        rig.r->BeginFrame();
        rig.Line(0);
        EXPECT_EQ(rig.Priority(0), row.first) << row.sfprmd;
        EXPECT_EQ(rig.Priority(1), row.second) << row.sfprmd;
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// Character ch's dot (column c, row r) in the names test below.
u32 Val(u32 ch, u32 c, u32 r) {
    return (c + r + 3 * (ch - 0x200)) % 15 + 1;
}

// Two names side by side, the second in palette 2 and flipped in x, as
// 1x1 or 2x2 characters with one- or two-word names; characters 0x200-0x207
// differ dot by dot and from each other.
TEST(NbgLine, CharacterSizesAndNameWidths) {
    struct Row {
        const char* what;
        u16 chctla, pncn0;
        u32 first, second;  // name words
        bool twoWords;
    };
    const Row rows[] = {
        {"1x1 one-word", 0x0000, 0x8000, 0x1200, 0x2604, false},
        {"1x1 two-word", 0x0000, 0x0000, 0x00010200, 0x40020204, true},
        {"2x2 one-word", 0x0001, 0x8000, 0x1080, 0x2481, false},
        {"2x2 two-word", 0x0001, 0x0000, 0x00010200, 0x40020204, true},
    };
    for (const Row& row : rows) {
        Nbg0 rig;
        rig.Reg(0x28, row.chctla);
        rig.Reg(0x30, row.pncn0);
        for (u32 ch = 0x200; ch < 0x208; ++ch)
            for (u32 r = 0; r < 8; ++r)
                for (u32 c = 0; c < 8; c += 2)
                    rig.vdp2Vram[ch * 32 + r * 4 + c / 2] = u8(Val(ch, c, r) << 4 | Val(ch, c + 1, r));
        for (u32 a = 0; a < 0x400; a += 4) rig.Vram32(a, 0);
        if (row.twoWords) {
            rig.Vram32(0, row.first);
            rig.Vram32(4, row.second);
        } else {
            rig.Vram16(0, u16(row.first));
            rig.Vram16(2, u16(row.second));
        }
        const bool big = row.chctla & 1;
        rig.r->BeginFrame();
        for (u32 line = 0; line <= 8; ++line) {
            rig.Line(line);
            if (line != 0 && line != 8) continue;
            const u32 subRow = line / 8;
            for (u32 x = 0; x < (big ? 32u : 16u); ++x) {
                u32 expected;
                if (!big && line == 8) continue;  // another name row
                if (!big)
                    expected = x < 8 ? Rgb(16 + Val(0x200, x, 0)) : Rgb(32 + Val(0x204, 7 - (x - 8), 0));
                else if (x < 16)
                    expected = Rgb(16 + Val(0x200 + 2 * subRow + x / 8, x & 7, 0));
                else
                    expected = Rgb(32 + Val(0x204 + 2 * subRow + (1 - (x / 8) % 2), 7 - (x & 7), 0));
                EXPECT_EQ(rig.Colour(x), expected) << row.what << " line " << line << " dot " << x;
                EXPECT_EQ(rig.Priority(x), 7) << row.what << " line " << line << " dot " << x;
            }
        }
    }
}

// NBG0 as a 512 x 256 bitmap in 256 colours; the byte of dot (x, y) is
// ((x + 3y) % 255) + 1 and colour entry i holds i.
struct Bitmap0 : VideoRig {
    Bitmap0() {
        const u16 cycles[8] = {0x44FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        for (u32 i = 0; i < 8; ++i) Reg(0x10 + 2 * i, cycles[i]);
        Reg(0x0E, 0x1000);
        Reg(0x20, 0x0001);
        Reg(0x28, 0x0012);
        Reg(0x78, 1);
        Reg(0x7C, 1);
        Reg(0xF8, 0x0007);
        Reg(0x00, 0x8000);
        r->LatchDisplayMode();
        for (u32 i = 0; i < 2048; ++i) Cram16(2 * i, u16(i));
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 512; ++x) vdp2Vram[y * 512 + x] = u8(Dot(x, y));
    }
    static u32 Dot(u32 x, u32 y) { return (x + 3 * y) % 255 + 1; }
    void Line(u32 line) { NbgLine(0, line); }
    u32 Colour(u32 x) const { return r->layerLines[Renderer::kNbg0].colour[x]; }
};

TEST(NbgLine, BitmapWrapsBothWays) {
    Bitmap0 rig;
    rig.Reg(0x70, 508);
    rig.Reg(0x74, 255);
    rig.r->BeginFrame();
    for (u32 line = 0; line < 2; ++line) {
        rig.Line(line);
        for (u32 d = 0; d < 8; ++d)
            EXPECT_EQ(rig.Colour(d), Rgb(Bitmap0::Dot((508 + d) % 512, (255 + line) % 256))) << line << " " << d;
    }
}

// Line scroll every 4 lines (LSS 2) with x scroll, y scroll and x zoom
// entries: table line t gives x 3 + 2t, y 40 + 10t and zoom 1.0 or 2.0.
TEST(NbgLine, LineScrollEveryFourLines) {
    Bitmap0 rig;
    rig.Reg(0x9A, 0x002E);
    rig.Reg(0xA0, 0x0001);  // table at 0x30000, beyond the bitmap
    rig.Reg(0xA2, 0x8000);
    for (u32 t = 0; t < 3; ++t) {
        rig.Vram32(0x30000 + 12 * t, (3 + 2 * t) << 16);
        rig.Vram32(0x30000 + 12 * t + 4, (40 + 10 * t) << 16);
        rig.Vram32(0x30000 + 12 * t + 8, (t % 2 ? 0x200u : 0x100u) << 8);
    }
    rig.r->BeginFrame();
    for (u32 line = 0; line < 10; ++line) {
        rig.Line(line);
        const u32 t = line / 4;
        const u32 lineX = 3 + 2 * t, y = 40 + 10 * t + line % 4;
        const u32 step = line % 4 == 0 && t % 2 ? 2 : 1;
        for (u32 d = 0; d < 6; ++d)
            EXPECT_EQ(rig.Colour(d), Rgb(Bitmap0::Dot(lineX + step * d, y))) << line << " " << d;
    }
}

// Double-density interlace: each line takes two table lines (line 0 of the
// even field one), so the even field shows table lines 0, 2, 4 and the odd
// field 1, 3, 5; y steps by two lines from 0 or from 1.
TEST(NbgLine, DoubleDensityLineScrollTables) {
    for (bool odd : {false, true}) {
        Bitmap0 rig;
        rig.Reg(0x00, 0x80C0);
        rig.r->SetResolution(320, 448, false);
        rig.r->SetField(odd);
        rig.r->LatchDisplayMode();
        rig.Reg(0x9A, 0x0002);
        rig.Reg(0xA0, 0x0001);  // table at 0x20000
        rig.Reg(0xA2, 0x0000);
        for (u32 t = 0; t < 12; ++t) rig.Vram32(0x20000 + 4 * t, (10 + 7 * t) << 16);
        rig.r->BeginFrame();
        for (u32 line = 0; line < 5; ++line) {
            rig.Line(line);
            const u32 t = 2 * line + odd;
            for (u32 d = 0; d < 4; ++d)
                EXPECT_EQ(rig.Colour(d), Rgb(Bitmap0::Dot(10 + 7 * t + d, t))) << odd << " " << line << " " << d;
        }
    }
}

}  // namespace
}  // namespace morvane::video

namespace morvane::video {
namespace {

// Bitmap lines by colour count give what the per-dot rule gives, over random
// VRAM and colour RAM, bitmap sizes, colour counts, palettes, scroll and zoom
// (1, 0 or random), special priority, colour RAM modes, 320 and 640 dots,
// access patterns that shift or forbid banks, and sometimes a window.
TEST(NbgLine, BitmapLinesEqualThePerDotRule) {
    std::mt19937 rng(2024);
    u32 shown = 0;
    for (int round = 0; round < 40; ++round) {
        VideoRig a, b;
        b.r->perDotLayers = true;
        for (VideoRig* rig : {&a, &b}) {
            std::mt19937 fill(round);
            for (u32 i = 0; i < 0x80000; i += 4) rig->Vram32(i, u32(fill()));
            for (u32 i = 0; i < 4096; i += 2) rig->Cram16(i, u16(fill()));
        }
        std::vector<std::array<u16, 2>> regs;
        const u16 patterns[][2] = {
            {0x4444, 0x4444}, {0x0123, 0x4567}, {0xFF4F, 0xFFFF}, {0x4FFF, 0x44F4}, {0xFFFF, 0xFFFF}};
        // Rounds 1, 5, 9, ...: A0's slot after B0's, at 640 dots below: A0's data shifts.
        const bool shift = round % 4 == 1;
        for (u32 bank = 0; bank < 4; ++bank) {
            const u32 p = shift ? (bank == 0 ? 2 : bank == 2 ? 3 : 4) : rng() % 6;
            regs.push_back({u16(0x10 + 4 * bank), p < 5 ? patterns[p][0] : u16(rng())});
            regs.push_back({u16(0x12 + 4 * bank), p < 5 ? patterns[p][1] : u16(rng())});
        }
        const u32 zoomKind = rng() % 3;
        const std::array<u16, 2> rest[] = {
            {0x0E, u16(0x0300 | (rng() % 3) << 12)},  // both VRAM halves split; colour RAM mode 0-2
            {0x20, u16(0x0001 | (rng() & 0x0100))},
            {0x28, u16(0x0002 | (rng() & 0x000C) | (shift ? 0 : rng() % 5) << 4)},
            {0x2C, u16(rng() & 0x0027)},
            {0x3C, u16(rng() & 7)},
            {0x70, u16(rng() & 0x7FF)},
            {0x72, u16(rng())},
            {0x74, u16(rng() & 0x7FF)},
            {0x78, u16(zoomKind == 0   ? 1
                       : zoomKind == 1 ? 0
                                       : rng() & 3)},
            {0x7A, u16(zoomKind == 2 ? rng() : 0)},
            {0x7C, 1},
            {0xEA, u16(rng() & 3)},
            {0x24, u16(rng() & 3)},
            {0x26, u16(rng())},
            {0xF8, 0x0007},
        };
        regs.insert(regs.end(), std::begin(rest), std::end(rest));
        // Every other round at 640 dots, where four access slots can shift a bank's data.
        const bool hiRes = round % 2;
        regs.push_back({0x00, u16(hiRes ? 0x8002 : 0x8000)});
        if (round % 4 == 3) {  // window 0 over part of the line
            const u16 start = u16(rng() % 300), end = u16(start + 16 + rng() % 300);
            const std::array<u16, 2> window[] = {
                {0xC0, start}, {0xC2, 0}, {0xC4, end}, {0xC6, 20}, {0xD0, u16(0x0002 | (rng() & 1))}};
            regs.insert(regs.end(), std::begin(window), std::end(window));
        }
        for (VideoRig* rig : {&a, &b}) {
            for (const auto& r : regs) rig->Reg(r[0], r[1]);
            rig->r->SetResolution(hiRes ? 640 : 320, 224, false);
            rig->r->LatchDisplayMode();
            rig->r->BeginFrame();
        }
        if (shift) {
            ASSERT_EQ(a.r->vdp2.nbg[0].dotShift[0], 8u) << round;
        }
        for (u32 line = 0; line < 8; ++line) {
            a.NbgLine(0, line);
            b.NbgLine(0, line);
            const LayerLine& la = a.r->layerLines[Renderer::kNbg0];
            const LayerLine& lb = b.r->layerLines[Renderer::kNbg0];
            ASSERT_EQ(la.colour, lb.colour) << round << " " << line;
            ASSERT_EQ(la.priority, lb.priority) << round << " " << line;
            shown += u32(std::count_if(la.priority.begin(), la.priority.begin() + 320, [](u8 p) { return p; }));
        }
    }
    EXPECT_GT(shown, 40u * 8 * 320 / 4);
}

}  // namespace
}  // namespace morvane::video
