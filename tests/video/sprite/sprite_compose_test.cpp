// The sprite layer's decode and the composition of a line, on crafted words.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/video/vector_paths.h"
#include "video/compose.h"

namespace morvane::video {
namespace {

using test::ForEachVectorPath;

struct SpriteRig {
    std::vector<u8> fb = std::vector<u8>(256 * 1024);
    std::vector<u8> cram = std::vector<u8>(4096);
    SpriteSource source;
    SpriteSettings settings;
    SpriteLayerLine line;

    SpriteRig() {
        source.framebuffer = fb.data();
        // Colour RAM mode 1: entry i holds the word i (RGB555), so the colour tells the index.
        settings.colourRamMode = 1;
        for (u32 i = 0; i < 2048; ++i) cram[2 * i] = u8(i >> 8), cram[2 * i + 1] = u8(i);
        for (u8 i = 0; i < 8; ++i) settings.priorities[i] = u8(10 + i);
    }
    void Word(u32 pixel, u16 w) { fb[2 * pixel] = u8(w >> 8), fb[2 * pixel + 1] = u8(w); }
    void Decode(u32 width = 4, const u8* mask = nullptr) {
        line.Resize(width);
        DecodeSpriteLine(source, settings, cram.data(), mask, 0, width, line.Dots());
    }
};

TEST(SpriteLineTest, EveryFormat) {
    struct Row {
        u8 type;
        u16 word;
        u32 index;  // colour RAM index
        int reg;    // priority register, -1 for none
        u8 kind;
        u8 window;
    };
    const Row rows[] = {
        {0, 0x8005, 5, 2, kSpriteDot, 0},           {1, 0xA7FE, 0x7FE, 5, kSpriteShadowDot, 0},
        {2, 0xC007, 7, 1, kSpriteDot, 1},           {3, 0x6009, 9, 3, kSpriteDot, 0},
        {3, 0x8000, 0, 0, kSpriteNoDot, 1},  // a pure shadow/window dot keeps priority and bit
        {3, 0x4000, 0, 2, kSpriteDot, 0},    // colour code 0 with a priority is still a dot
        {3, 0x0000, 0, -1, kSpriteNoDot, 0},        {4, 0xC3FF, 0x3FF, 2, kSpriteDot, 1},
        {5, 0x7001, 1, 7, kSpriteDot, 0},           {6, 0xC3FE, 0x3FE, 4, kSpriteShadowDot, 1},
        {7, 0x61FF, 0x1FF, 6, kSpriteDot, 0},       {8, 0x00C5, 0x45, 1, kSpriteDot, 0},
        {9, 0x0085, 5, 1, kSpriteDot, 0},           {10, 0x00C7, 7, 3, kSpriteDot, 0},
        {11, 0x003E, 0x3E, 0, kSpriteShadowDot, 0}, {12, 0x0081, 0x81, 1, kSpriteDot, 0},
        {13, 0x0010, 0x10, 0, kSpriteDot, 0},       {14, 0x00C1, 0xC1, 3, kSpriteDot, 0},
        {15, 0x00FE, 0xFE, 0, kSpriteShadowDot, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << int(r.type) << " word " << std::hex << r.word);
        SpriteRig rig;
        rig.settings.type = r.type;
        rig.Word(0, r.word);
        rig.Decode(1);
        EXPECT_EQ(rig.line.kind[0], r.kind);
        EXPECT_EQ(rig.line.window[0], r.window);
        EXPECT_EQ(rig.line.priority[0], r.reg < 0 ? 0 : 10 + r.reg);
        if (r.kind != kSpriteNoDot) {
            EXPECT_EQ(rig.line.colour[0], ExpandRgb555(u16(r.index)));
        }
    }
}

TEST(SpriteLineTest, Geometry) {
    // 16-bit at 320 dots: pixel j; hi-res: pixel j for dots 2j and 2j + 1; HDTV: pixel j.
    SpriteRig rig;
    rig.settings.type = 1;
    for (u32 j = 0; j < 4; ++j) rig.Word(j, u16(0x2000 | (j + 1)));
    rig.Decode();
    EXPECT_EQ(rig.line.colour[2], ExpandRgb555(3));
    rig.source.horizontalRes = 2;
    rig.Decode();
    EXPECT_EQ(rig.line.colour[2], ExpandRgb555(2));
    EXPECT_EQ(rig.line.colour[3], ExpandRgb555(2));
    rig.source.hdtv = true;
    rig.Decode();
    EXPECT_EQ(rig.line.colour[3], ExpandRgb555(4));

    // 8-bit pixels at 320 dots read byte 2j; at 640 byte j. Types 8-15 use the byte as it is.
    SpriteRig b;
    b.line.Resize(4);
    b.source.eightBit = true;
    b.source.rowLength = 1024;
    b.settings.type = 15;
    for (u32 i = 0; i < 8; ++i) b.fb[1024 + i] = u8(0x10 + i);
    DecodeSpriteLine(b.source, b.settings, b.cram.data(), nullptr, 1, 4, b.line.Dots());
    EXPECT_EQ(b.line.colour[1], ExpandRgb555(0x12));
    b.source.horizontalRes = 3;
    DecodeSpriteLine(b.source, b.settings, b.cram.data(), nullptr, 1, 4, b.line.Dots());
    EXPECT_EQ(b.line.colour[1], ExpandRgb555(0x11));
}

TEST(SpriteLineTest, EightBitLowTypesAreAlwaysDots) {
    // An erased byte (0) is a visible dot for types 0-7: v = 0xFF00, all-ones priority field.
    SpriteRig rig;
    rig.source.eightBit = true;
    rig.source.rowLength = 1024;
    rig.settings.type = 5;
    rig.Decode(1);
    EXPECT_EQ(rig.line.kind[0], kSpriteDot);
    EXPECT_EQ(rig.line.priority[0], 17);
    EXPECT_EQ(rig.line.window[0], 1);
    EXPECT_EQ(rig.line.colour[0], ExpandRgb555(0x700));  // code bits of 0xFF00
    rig.settings.type = 0;
    rig.Decode(1);
    EXPECT_EQ(rig.line.window[0], 0);
    EXPECT_EQ(rig.line.priority[0], 13);
}

TEST(SpriteLineTest, RgbDotsAndWindows) {
    SpriteRig rig;
    rig.settings.rgb = true;
    rig.settings.type = 3;
    rig.Word(0, 0x801F);
    rig.Word(1, 0x8000);
    rig.Decode(2);
    EXPECT_EQ(rig.line.colour[0], ExpandRgb555(0x801F));
    EXPECT_EQ(rig.line.priority[0], 10);
    EXPECT_EQ(rig.line.kind[1], kSpriteDot);  // window off: a black RGB dot shows
    rig.settings.windowOn = true;
    rig.Decode(2);
    EXPECT_EQ(rig.line.kind[1], kSpriteNoDot);  // window on: a black RGB dot is hidden for type 3
    rig.settings.type = 1;
    rig.Decode(2);
    EXPECT_EQ(rig.line.kind[1], kSpriteDot);  // but shown for types 0 and 1

    // The layer's own sprite window: dots whose window bit differs from SPSWA vanish.
    SpriteRig w;
    w.settings.type = 3;
    w.settings.windowOn = w.settings.ownWindow = true;
    w.Word(0, 0x8005);
    w.Word(1, 0x0005);
    w.Decode(2);
    EXPECT_EQ(w.line.kind[0], kSpriteNoDot);
    EXPECT_EQ(w.line.kind[1], kSpriteDot);
    // The window mask hides a dot outright.
    const u8 mask[2] = {0, 1};
    w.Decode(2, mask);
    EXPECT_EQ(w.line.kind[1], kSpriteNoDot);
    EXPECT_EQ(w.line.priority[1], 0);
}

// The points left open, as decided here.
TEST(SpriteLineTest, OpenPointsAsDecided) {
    // Exclusive-monitor modes (HRESO 4-7) read pixel j / 2 for dot j, as the 640-dot modes do.
    SpriteRig ex;
    ex.settings.type = 1;
    for (u32 j = 0; j < 4; ++j) ex.Word(j, u16(0x2000 | (j + 1)));
    ex.source.horizontalRes = 4;
    ex.Decode();
    EXPECT_EQ(ex.line.colour[3], ExpandRgb555(2));

    // 8-bit pixels with SPCLMD: a byte has no bit 15, so no dot is an RGB dot, whatever
    // the bytes around it hold; every dot is decoded as without the mixed mode.
    for (u8 type : {u8(1), u8(9)}) {
        SCOPED_TRACE(int(type));
        SpriteRig plain, rgb;
        for (SpriteRig* r : {&plain, &rgb}) {
            r->source.eightBit = true;
            r->source.rowLength = 1024;
            r->settings.type = type;
            r->Word(1, 0x0500);  // dot 1 at 320 dots reads byte 2: 0x05
            r->Word(2, 0x801F);  // the word at twice that byte index
            r->Word(3, 0x8D00);  // dot 3 reads byte 6: 0x8D, bit 7 set
            r->Decode(4);
        }
        rgb.settings.rgb = true;
        rgb.Decode(4);
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_EQ(rgb.line.colour[j], plain.line.colour[j]) << j;
            EXPECT_EQ(rgb.line.kind[j], plain.line.kind[j]) << j;
            EXPECT_EQ(rgb.line.priority[j], plain.line.priority[j]) << j;
        }
        EXPECT_NE(rgb.line.colour[1], ExpandRgb555(0x801F));
    }

    // A dot hidden by the layer's own sprite window keeps its own window bit for the
    // other layers' windows.
    SpriteRig w;
    w.settings.type = 3;
    w.settings.windowOn = w.settings.ownWindow = true;
    w.Word(0, 0x8005);
    w.Decode(1);
    EXPECT_EQ(w.line.kind[0], kSpriteNoDot);
    EXPECT_EQ(w.line.window[0], 1);
}

// The fast decode gives what the dot-by-dot rules give, over random words
// (biased to empty, shadow-code and MSB-only words), types, RGB and window
// settings, colour RAM modes, geometries (widths with a partial block of
// eight dots too) and window masks; with the baseline loops and, where the
// CPU has them, the AVX2 ones.
void FastDecodeAgainstGeneral() {
    std::mt19937 rng(1706);
    const u32 widths[4] = {320, 352, 640, 704};
    for (int round = 0; round < 400; ++round) {
        SpriteRig rig;
        for (u32 i = 0; i < 4096; ++i) rig.cram[i] = u8(rng());
        const u32 type = rng() & 15;
        const u32 codeMask = (1u << kSpriteFormats[type][0]) - 1;
        const u32 line = rng() % 256;
        rig.source.rowLength = rng() & 1 ? 512 : 1024;
        rig.source.eightBit = (rng() & 3) == 0;
        rig.source.hdtv = (rng() & 3) == 0;
        rig.source.horizontalRes = u8(rng() & 7);
        rig.settings.type = u8(type);
        rig.settings.rgb = rng() & 1;
        rig.settings.windowOn = rng() & 1;
        rig.settings.ownWindow = rng() & 1;
        rig.settings.windowArea = rng() & 1;
        for (u8& p : rig.settings.priorities) p = u8(rng() & 7);
        rig.settings.colourBase = (rng() & 7) * 256;
        rig.settings.colourRamMode = u8(rng() & 3);
        u32 width = widths[rng() & 3];
        if (round % 5 == 0) width -= 1 + rng() % 7;  // a partial block at the end
        for (u32 j = 0; j < 1408; ++j) {
            const u32 pick = rng() % 8;
            u16 w = u16(rng());
            if (pick == 0) w = 0;
            if (pick == 1) w = 0x8000;
            if (pick == 2) w = u16((w & ~codeMask) | (codeMask - 1));
            if (pick == 3) w &= 0x80FF;
            const u32 at = ((line * rig.source.rowLength + j) * 2) & 0x3FFFE;  // the decode wraps too
            rig.fb[at] = u8(w >> 8), rig.fb[at + 1] = u8(w);
        }
        std::vector<u8> mask(width);
        for (u8& m : mask) m = (rng() & 7) == 0;
        const u8* maskAt = rng() & 1 ? mask.data() : nullptr;
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << type);
        SpriteLayerLine want;
        want.Resize(width);
        DecodeSpriteLineGeneral(rig.source, rig.settings, rig.cram.data(), maskAt, line, width, want.Dots());
        rig.line.Resize(width);
        DecodeSpriteLine(rig.source, rig.settings, rig.cram.data(), maskAt, line, width, rig.line.Dots());
        ASSERT_EQ(rig.line.colour, want.colour);
        ASSERT_EQ(rig.line.priority, want.priority);
        ASSERT_EQ(rig.line.kind, want.kind);
        ASSERT_EQ(rig.line.window, want.window);
    }
}

TEST(SpriteLineTest, FastDecodeEqualsTheGeneralRules) {
    ForEachVectorPath([] { FastDecodeAgainstGeneral(); });
}

// Composition of one dot from hand-set layer values.
struct ComposeRig {
    SpriteLayerLine sprite;
    u32 colour[5][1] = {{0x000000A0}, {0x000000B0}, {0x000000C0}, {0x000000D0}, {0x000000E0}};
    u8 priority[5][1] = {};
    ComposeSettings s;
    u32 out = 0;

    ComposeRig() {
        sprite.Resize(1);
        sprite.kind[0] = kSpriteNoDot;
        for (int k = 0; k < 5; ++k) s.layers[k] = {colour[k], priority[k], true, false, false, false};
        s.back = 0x00000011;
    }
    u32 Run() {
        ComposeDots(sprite.Dots(), s, 1, &out);
        return out;
    }
    void Sprite(u8 kind, u8 pri, u32 c = 0x00000090, u8 window = 0) {
        sprite.kind[0] = kind, sprite.priority[0] = pri, sprite.colour[0] = c, sprite.window[0] = window;
    }
};

TEST(ComposeTest, PriorityAndTies) {
    ComposeRig r;
    EXPECT_EQ(r.Run(), 0x11u);  // nothing above priority 0: the back screen
    r.Sprite(kSpriteDot, 3);
    r.priority[1][0] = 3;  // NBG0 ties with the sprite: the sprite shows
    EXPECT_EQ(r.Run(), 0x90u);
    r.Sprite(kSpriteDot, 0);  // a sprite of priority 0 lets the layers decide
    EXPECT_EQ(r.Run(), 0xB0u);
    r.priority[2][0] = 5, r.priority[3][0] = 5;  // NBG1 and NBG2 tie: NBG1 shows
    EXPECT_EQ(r.Run(), 0xC0u);
    r.priority[0][0] = 5;  // RBG0 ties with them and comes first
    EXPECT_EQ(r.Run(), 0xA0u);
    r.s.layers[0].shown = false;
    EXPECT_EQ(r.Run(), 0xC0u);
}

TEST(ComposeTest, Shadow) {
    ComposeRig r;
    r.priority[1][0] = 2;
    r.colour[1][0] = 0x00FF8040;
    r.Sprite(kSpriteShadowDot, 7);  // never shown itself
    EXPECT_EQ(r.Run(), 0x00FF8040u);
    r.s.layers[1].shadow = true;
    EXPECT_EQ(r.Run(), 0x007F4020u);
    // Over the back screen only with BKSDEN.
    r.priority[1][0] = 0;
    EXPECT_EQ(r.Run(), 0x11u);
    r.s.backShadow = true;
    EXPECT_EQ(r.Run(), 0x08u);
    // A sprite winner with its own shadow bit, sprite window off, halves itself.
    r.Sprite(kSpriteDot, 4, 0x80404040, 1);
    EXPECT_EQ(r.Run(), 0x40202020u);
    r.s.spriteWindowOn = true;
    EXPECT_EQ(r.Run(), 0x80404040u);
}

TEST(ComposeTest, ColourOffset) {
    ComposeRig r;
    r.s.back = 0xFF808080;
    r.s.backOffset = r.s.backOffsetB = true;
    r.s.offsetB[0] = -255, r.s.offsetB[2] = 255;
    EXPECT_EQ(r.Run(), 0x00FF8000u);      // (0, grey, 255), alpha 0
    r.s.offsetB[0] = r.s.offsetB[2] = 0;  // an all-zero offset leaves the pixel alone
    EXPECT_EQ(r.Run(), 0xFF808080u);
    r.s.backOffsetB = false;
    r.s.offsetA[1] = 16;
    EXPECT_EQ(r.Run(), 0x00809080u);
}

void ComposeBlocksAgainstPerDot() {
    std::mt19937 rng(20261218);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    for (int round = 0; round < 400; ++round) {
        const u32 width = round % 4 == 0 ? 704 : 1 + pick(100);
        SpriteLayerLine sprite;
        sprite.Resize(width);
        std::vector<u32> colour[5];
        std::vector<u8> priority[5];
        ComposeSettings s;
        // Few priority values, so that ties are common.
        const u32 levels = 1 + pick(8);
        for (u32 j = 0; j < width; ++j) {
            sprite.colour[j] = rng();
            sprite.priority[j] = u8(pick(levels));
            sprite.kind[j] = u8(pick(3));
            sprite.window[j] = u8(pick(3) == 0);
        }
        for (int k = 0; k < 5; ++k) {
            colour[k].resize(width);
            priority[k].resize(width);
            for (u32 j = 0; j < width; ++j) colour[k][j] = rng(), priority[k][j] = u8(pick(levels));
            // Now and then a priority above the sprite registers' range.
            if (pick(8) == 0) priority[k][pick(width)] = u8(0x80 | rng());
            s.layers[k] = {colour[k].data(), priority[k].data(), pick(4) != 0,
                           pick(2) == 1,     pick(4) == 0,       pick(2) == 1};
        }
        s.spriteOffset = pick(4) == 0, s.spriteOffsetB = pick(2);
        s.backShadow = pick(2), s.backOffset = pick(4) == 0, s.backOffsetB = pick(2);
        s.spriteWindowOn = pick(3) == 0;
        for (u32 c = 0; c < 3; ++c) {
            s.offsetA[c] = pick(2) ? i32(pick(512)) - 256 : 0;
            s.offsetB[c] = pick(2) ? i32(pick(512)) - 256 : 0;
        }
        s.back = rng();
        std::vector<u32> fast(width), reference(width);
        ComposeDots(sprite.Dots(), s, width, fast.data());
        ComposeDotsPerDot(sprite.Dots(), s, width, reference.data());
        for (u32 j = 0; j < width; ++j) ASSERT_EQ(fast[j], reference[j]) << "round " << round << " dot " << j;
    }
}

// The block composition against the one-dot-at-a-time rule on random lines:
// every layer set, shadow and offset setting, and widths with partial blocks;
// with the baseline loops and, where the CPU has them, the AVX2 ones.
TEST(ComposeTest, BlockPathEqualsPerDotRule) {
    ForEachVectorPath([] { ComposeBlocksAgainstPerDot(); });
}

}  // namespace
}  // namespace morvane::video
