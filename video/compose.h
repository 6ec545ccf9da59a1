// The sprite layer (the displayed VDP1 framebuffer line decoded into colours,
// priorities, shadow kinds and sprite-window bits) and the composition of one
// display line by priority, with shadow and colour offset. Both take their
// inputs explicitly, so the renderer only gathers them.
#pragma once

#include <vector>

#include "machine/types.h"

namespace morvane::video {

// Whether the NBG cell lines, sprite decode, composition and RBG0 lines take
// their AVX2 loops: set from the CPU at start. Tests clear it to check the baseline
// loops too; both give the same dots.
extern bool useAvx2;

// Per sprite type (SPTYPE): colour-code bits, priority shift, priority bits, SD bit.
inline constexpr u8 kSpriteFormats[16][4] = {
    {11, 14, 2, 0}, {11, 13, 3, 0}, {11, 14, 1, 1}, {11, 13, 2, 1}, {10, 13, 2, 1}, {11, 12, 3, 1},
    {10, 12, 3, 1}, {9, 12, 3, 1},  {7, 7, 1, 0},   {6, 7, 1, 0},   {6, 6, 2, 0},   {6, 0, 0, 0},
    {8, 7, 1, 0},   {8, 7, 1, 0},   {8, 6, 2, 0},   {8, 0, 0, 0},
};

enum SpriteKind : u8 { kSpriteDot = 0, kSpriteShadowDot = 1, kSpriteNoDot = 2 };

// One decoded sprite line as four arrays, one entry per display dot.
struct SpriteDots {
    u32* colour;   // picture pixel, bit 31 the source MSB
    u8* priority;  // 0: none
    u8* kind;      // SpriteKind
    u8* window;    // sprite-window bit (the shadow bit while the sprite window is off)
};

// Storage for a sprite line.
struct SpriteLayerLine {
    std::vector<u32> colour;   // picture pixel, bit 31 the source MSB
    std::vector<u8> priority;  // 0: none
    std::vector<u8> kind;      // SpriteKind
    std::vector<u8> window;    // sprite-window bit (the shadow bit while the sprite window is off)

    void Resize(u32 width) {
        colour.resize(width);
        priority.resize(width);
        kind.resize(width);
        window.resize(width);
    }
    SpriteDots Dots() { return {colour.data(), priority.data(), kind.data(), window.data()}; }
};

// Where the sprite layer reads: the displayed framebuffer and its geometry.
struct SpriteSource {
    const u8* framebuffer = nullptr;  // 256 KiB, guest byte order
    u32 rowLength = 512;              // VDP1 framebuffer width in pixels
    bool eightBit = false;            // TVM0
    bool hdtv = false;                // TVM2
    u8 horizontalRes = 0;             // VDP2 HRESO
};

// The VDP2 settings the sprite layer reads.
struct SpriteSettings {
    u8 type = 0;              // SPTYPE
    bool rgb = false;         // SPCLMD: MSB-set words are RGB dots
    bool windowOn = false;    // SPWINEN
    bool ownWindow = false;   // SPSWE: the sprite window hides sprite dots too
    bool windowArea = false;  // SPSWA
    u8 priorities[8] = {};    // PRISA-PRISD, register 0 first
    u32 colourBase = 0;       // SPCAOS x 256
    u8 colourRamMode = 0;     // CRMD
};

// An RGB555 word as a picture pixel.
inline u32 ExpandRgb555(u16 w) {
    return (u32(w & 0x1F) << 3) | (u32((w >> 5) & 0x1F) << 11) | (u32((w >> 10) & 0x1F) << 19) |
           (u32(w & 0x8000) << 16);
}

// Decodes framebuffer row `line` into width dots of `out`. windowMask:
// the sprite layer's own window mask per dot (1 hides the dot). colours:
// colour RAM as the line's colour table gives it for settings.colourRamMode
// (ColourTable::Colours, zero entry included), or null to convert colourRam
// for this call.
void DecodeSpriteLine(const SpriteSource& source, const SpriteSettings& settings, const u8* colourRam,
                      const u8* windowMask, u32 line, u32 width, const SpriteDots& out, const u32* colours = nullptr);
// The same decode dot by dot, each word through the sprite rules in turn: the
// reference the fast decode is tested against.
void DecodeSpriteLineGeneral(const SpriteSource& source, const SpriteSettings& settings, const u8* colourRam,
                             const u8* windowMask, u32 line, u32 width, const SpriteDots& out);

// One of RBG0, NBG0-NBG3 as the composition sees it.
struct ComposeLayer {
    const u32* colour = nullptr;  // first visible dot
    const u8* priority = nullptr;
    bool shown = false;
    bool shadow = false;   // SDCTL enable
    bool offset = false;   // CLOFEN
    bool offsetB = false;  // CLOFSL
};

struct ComposeSettings {
    ComposeLayer layers[5];  // RBG0, NBG0, NBG1, NBG2, NBG3
    bool spriteOffset = false, spriteOffsetB = false;
    bool backShadow = false;  // BKSDEN
    bool backOffset = false, backOffsetB = false;
    bool spriteWindowOn = false;  // SPWINEN
    i32 offsetA[3] = {};          // red, green, blue, sign-extended from 9 bits
    i32 offsetB[3] = {};
    u32 back = 0;  // back-screen colour of the line
};

// The top layer of each dot, shadowed and offset, into row[0, width).
void ComposeDots(const SpriteDots& sprite, const ComposeSettings& settings, u32 width, u32* row);
// The same, one dot at a time throughout: the reference the block path is
// tested against.
void ComposeDotsPerDot(const SpriteDots& sprite, const ComposeSettings& settings, u32 width, u32* row);

}  // namespace morvane::video
