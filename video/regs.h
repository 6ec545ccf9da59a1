// The decoded VDP2 registers: one plain record rebuilt from the 256 raw
// registers on every write, with the VRAM access-cycle results that decide
// which layer may read what from which bank.
//
// The record is stored whole in save states, so its layout is exact and
// checked below; padding bytes stay 0. Flags are single bytes (0 or 1).
// Layer order: sprite, RBG0, NBG0, NBG1, NBG2, NBG3 (back screen seventh).
// Bank order: A0, A1, B0, B1 (VRAM address bits 18-17).
#pragma once

#include <cstddef>

#include "machine/types.h"

namespace morvane::video {

// Raw register indices (byte offset / 2).
namespace vdp2 {
inline constexpr u32 kTvmd = 0x00 / 2;
inline constexpr u32 kRamctl = 0x0E / 2;
inline constexpr u32 kCyca0l = 0x10 / 2;
inline constexpr u32 kBgon = 0x20 / 2;
inline constexpr u32 kMzctl = 0x22 / 2;
inline constexpr u32 kSfsel = 0x24 / 2;
inline constexpr u32 kSfcode = 0x26 / 2;
inline constexpr u32 kChctla = 0x28 / 2;
inline constexpr u32 kChctlb = 0x2A / 2;
inline constexpr u32 kBmpna = 0x2C / 2;
inline constexpr u32 kBmpnb = 0x2E / 2;
inline constexpr u32 kPncn0 = 0x30 / 2;
inline constexpr u32 kPncr = 0x38 / 2;
inline constexpr u32 kPlsz = 0x3A / 2;
inline constexpr u32 kMpofn = 0x3C / 2;
inline constexpr u32 kMpofr = 0x3E / 2;
inline constexpr u32 kMpabn0 = 0x40 / 2;
inline constexpr u32 kMpabra = 0x50 / 2;
inline constexpr u32 kMpabrb = 0x60 / 2;
inline constexpr u32 kScxin0 = 0x70 / 2;
inline constexpr u32 kScxin1 = 0x80 / 2;
inline constexpr u32 kScxn2 = 0x90 / 2;
inline constexpr u32 kScrctl = 0x9A / 2;
inline constexpr u32 kVcstau = 0x9C / 2;
inline constexpr u32 kLsta0u = 0xA0 / 2;
inline constexpr u32 kLctau = 0xA8 / 2;
inline constexpr u32 kBktau = 0xAC / 2;
inline constexpr u32 kRpmd = 0xB0 / 2;
inline constexpr u32 kRprctl = 0xB2 / 2;
inline constexpr u32 kKtctl = 0xB4 / 2;
inline constexpr u32 kKtaof = 0xB6 / 2;
inline constexpr u32 kOvpnra = 0xB8 / 2;
inline constexpr u32 kRptau = 0xBC / 2;
inline constexpr u32 kWpsx0 = 0xC0 / 2;
inline constexpr u32 kWctla = 0xD0 / 2;
inline constexpr u32 kLwta0u = 0xD8 / 2;
inline constexpr u32 kSpctl = 0xE0 / 2;
inline constexpr u32 kSdctl = 0xE2 / 2;
inline constexpr u32 kCraofa = 0xE4 / 2;
inline constexpr u32 kCraofb = 0xE6 / 2;
inline constexpr u32 kLnclen = 0xE8 / 2;
inline constexpr u32 kSfprmd = 0xEA / 2;
inline constexpr u32 kCcctl = 0xEC / 2;
inline constexpr u32 kPrisa = 0xF0 / 2;
inline constexpr u32 kPrina = 0xF8 / 2;
inline constexpr u32 kPrinb = 0xFA / 2;
inline constexpr u32 kPrir = 0xFC / 2;
inline constexpr u32 kClofen = 0x110 / 2;
inline constexpr u32 kClofsl = 0x112 / 2;
inline constexpr u32 kCoar = 0x114 / 2;
}  // namespace vdp2

// Window sources of one window user: W0, W1 and (N = 3) the sprite window.
template <int N>
struct WindowSet {
    bool enable[N];
    bool outside[N];  // the area bit: 0 inside, 1 outside
    bool andLogic;
};
static_assert(sizeof(WindowSet<2>) == 5 && sizeof(WindowSet<3>) == 7);

// One scroll screen (NBG0-NBG3, RBG0).
struct LayerRegs {
    bool zeroTransparent;  // colour code 0 is transparent (xxTPON clear)
    bool bitmapOn;
    bool lineColourInsert;
    bool mosaicOn;
    bool colourCalcOn;
    bool shadowOn;
    u8 priorityNumber;
    u8 specialPriorityMode;
    u8 specialCodeSelect;
    u8 pad0[3];
    u32 characterSize;  // 0: 1x1 characters, 1: 2x2
    u32 planeWide;      // plane 2 pages wide
    u32 planeTall;      // plane 2 pages high
    u32 bitmapWidth;
    u32 bitmapHeight;
    u32 scrollX;  // 8 fraction bits
    u32 scrollY;
    u32 zoomX;  // 8 fraction bits, 256 = 1
    u32 zoomY;
    u16 maps[4];          // planes A-D: map offset × 64 + 6-bit map number
    u32 planeAddress[4];  // byte address of planes A-D
    u32 mapOffsetBase;    // map offset × 2^17: the bitmap's VRAM address
    u8 colourCount;       // 0: 16, 1: 256, 2: 2,048, 3: 32,768, 4: 16,777,216 colours
    u8 pad1[3];
    u32 colourBase;     // colour RAM offset × 256
    u32 characterBits;  // supplementary character number (PNCN bits 4-0)
    u32 paletteBits;    // supplementary palette bits × 16
    u32 bitmapPalette;  // bitmap palette number × 256
    bool specialPriority;
    bool bitmapSpecialPriority;
    bool characterSupplementMode;  // CNSM
    bool twoWordNames;
    bool pnRead[4];  // may read pattern names from the bank
    bool cgRead[4];  // may read character or bitmap data from the bank
    bool lateNames[4];
    // Data read from the bank is shifted: by this many dots in cell mode, by
    // this many bytes (added to the 8-byte-aligned address) in bitmap mode.
    u32 dotShift[4];
    bool cellScroll;
    bool lineScrollX;
    bool lineScrollY;
    bool lineZoomX;
    u8 lineScrollInterval;  // LSS: the table is read every 2^LSS lines
    u8 pad2[3];
    u32 lineScrollTable;
    WindowSet<3> windowSet;
    u8 pad3;
    u16 planeSize;   // PLSZ code
    u16 bitmapSize;  // BMSZ code
};
static_assert(sizeof(LayerRegs) == 152);
static_assert(offsetof(LayerRegs, characterSize) == 12);
static_assert(offsetof(LayerRegs, scrollX) == 32);
static_assert(offsetof(LayerRegs, maps) == 48);
static_assert(offsetof(LayerRegs, planeAddress) == 56);
static_assert(offsetof(LayerRegs, mapOffsetBase) == 72);
static_assert(offsetof(LayerRegs, colourCount) == 76);
static_assert(offsetof(LayerRegs, colourBase) == 80);
static_assert(offsetof(LayerRegs, bitmapPalette) == 92);
static_assert(offsetof(LayerRegs, specialPriority) == 96);
static_assert(offsetof(LayerRegs, twoWordNames) == 99);
static_assert(offsetof(LayerRegs, pnRead) == 100);
static_assert(offsetof(LayerRegs, cgRead) == 104);
static_assert(offsetof(LayerRegs, lateNames) == 108);
static_assert(offsetof(LayerRegs, dotShift) == 112);
static_assert(offsetof(LayerRegs, cellScroll) == 128);
static_assert(offsetof(LayerRegs, lineScrollInterval) == 132);
static_assert(offsetof(LayerRegs, lineScrollTable) == 136);
static_assert(offsetof(LayerRegs, windowSet) == 140);
static_assert(offsetof(LayerRegs, planeSize) == 148);
static_assert(offsetof(LayerRegs, bitmapSize) == 150);

// One rotation parameter set (A, B).
struct RotationParams {
    bool readXst;  // RPRCTL read flags: set by the renderer, consumed by the line work
    bool readYst;
    bool readKa;
    bool coefficientOn;  // KTE
    bool coefficientOneWord;
    u8 coefficientMode;  // KMD
    bool coefficientLineColour;
    u8 pad0;
    u32 coefficientOffset;  // table offset × 2^26 (ka units)
    u8 overMode;            // OVR
    u8 pad1;
    u16 overPatternName;
    u32 planeWide;
    u32 planeTall;
    u16 maps[16];  // planes A-P: map offset × 64 + 6-bit map number
    u32 mapOffsetBase;
    u16 planeSize;
    u8 pad2[2];
};
static_assert(sizeof(RotationParams) == 64);
static_assert(offsetof(RotationParams, coefficientOffset) == 8);
static_assert(offsetof(RotationParams, overMode) == 12);
static_assert(offsetof(RotationParams, overPatternName) == 14);
static_assert(offsetof(RotationParams, planeWide) == 16);
static_assert(offsetof(RotationParams, maps) == 24);
static_assert(offsetof(RotationParams, mapOffsetBase) == 56);
static_assert(offsetof(RotationParams, planeSize) == 60);

inline constexpr u32 kBitmapW[4] = {512, 512, 1024, 1024};
inline constexpr u32 kBitmapH[4] = {256, 512, 256, 512};
// log2 of a page's bytes, by characterSize × 2 + twoWordNames.
inline constexpr u32 kPageShift[4] = {13, 14, 11, 12};
// By (characterSize × 2 + twoWordNames) × 4 + plane size code.
inline constexpr u32 kMapIndexMasks[16] = {0x7F,  0x7E,  0x7E,  0x7C,  0x3F, 0x3E, 0x3E, 0x3C,
                                           0x1FF, 0x1FE, 0x1FE, 0x1FC, 0xFF, 0xFE, 0xFE, 0xFC};
// Character reads a layer needs per 8 dots, by colour count.
inline constexpr u32 kNeeded[5] = {1, 2, 4, 4, 8};
// 8-slot modes, by the first pattern-name slot: the slots whose character reads arrive in time.
inline constexpr u8 kInTime_0[8] = {0xF7, 0xEF, 0xCF, 0x8F, 0x0F, 0x0E, 0x0C, 0x08};
// 4-slot modes, by characterSize × 4 + first pattern-name slot.
inline constexpr u8 kInTime[8] = {0x07, 0x0E, 0x0D, 0x0B, 0x07, 0x0E, 0x0C, 0x08};

struct Vdp2Regs {
    bool displayOn;         // TVMD DISP
    bool borderColourMode;  // TVMD BDCLMD
    u8 interlaceMode;       // LSMD
    u8 verticalRes;         // VRESO
    u8 horizontalRes;       // HRESO
    bool currentField;      // set by Renderer::SetField only
    u8 colourRamMode;       // CRMD
    bool coefficientInColourRam;
    bool coefficientTables;
    bool vramAPartitioned;
    bool vramBPartitioned;
    u8 rotationBank[4];            // RDBS: 0 none, 1 coefficients, 2 pattern names, 3 character data
    bool displayOnLatched;         // LatchDisplayMode copies; a TVMD write with DISP clear clears
    bool borderColourModeLatched;  // LatchDisplayMode copies
    bool layerOn[6];               // BGON: NBG0-NBG3, RBG0, RBG1
    u8 pad0;
    LayerRegs rbg0;
    LayerRegs nbg[4];
    RotationParams rotation[2];
    u32 rotationTable;
    u8 rotationMode;  // RPMD
    WindowSet<2> rotationWindow;
    u8 pad1[2];
    i16 window0[4];  // WPSX0, WPSY0, WPEX0, WPEY0, read as signed
    bool lineWindow0;
    u8 pad2[3];
    u32 lineWindowTable0;
    i16 window1[4];
    bool lineWindow1;
    u8 pad3[3];
    u32 lineWindowTable1;
    u8 spriteType;
    bool spriteWindowOn;
    bool spriteColourMode;
    bool spriteColourCalc;
    u32 spriteColourBase;
    u8 spritePriority[8];
    bool spriteUsesSpriteWindow;
    bool spriteSpriteWindowOutside;
    WindowSet<2> spriteWindow;
    u8 pad4;
    u32 lineColourTable;
    bool lineColourPerLine;
    bool lineColourCalc;
    u8 pad5[2];
    u32 backTable;
    bool backPerLine;
    u8 reserved0;
    bool backShadow;
    u8 pad6;
    bool colourOffsetOn[7];
    bool colourOffsetUseB[7];
    u16 colourOffsetA[3];  // 9-bit two's complement, not sign-extended
    bool colourOffsetANonZero;
    u8 pad7;
    u16 colourOffsetB[3];
    bool colourOffsetBNonZero;
    u8 pad8;
    bool specialCode[16];  // SFCODE bits 0-15
    u8 pad9[2];
    u32 mosaicWidth;
    u32 mosaicHeight;
    u32 cellScrollTable;
    bool layerShown[6];
    u8 pad10[2];
    // Plane byte addresses: [0] set A with RBG0's character settings, [1] set A
    // with NBG0's, [2] set B with RBG0's, [3] set B with NBG0's.
    u32 rotationPlanes[4][16];
    bool coefficientBank[4];

    // Rebuilds every decoded field from the raw registers, then AccessCycle.
    void Decode(const u16* raw);
    // The access results of the scroll screens and coefficientBank; called by Decode.
    void AccessCycle(const u16* raw);
    // Every field to its reset value except currentField.
    void ResetDefaults();
};
static_assert(sizeof(Vdp2Regs) == 1324);
static_assert(offsetof(Vdp2Regs, rotationBank) == 11);
static_assert(offsetof(Vdp2Regs, displayOnLatched) == 15);
static_assert(offsetof(Vdp2Regs, layerOn) == 17);
static_assert(offsetof(Vdp2Regs, rbg0) == 24);
static_assert(offsetof(Vdp2Regs, nbg) == 176);
static_assert(offsetof(Vdp2Regs, rotation) == 784);
static_assert(offsetof(Vdp2Regs, rotationTable) == 912);
static_assert(offsetof(Vdp2Regs, rotationMode) == 916);
static_assert(offsetof(Vdp2Regs, rotationWindow) == 917);
static_assert(offsetof(Vdp2Regs, window0) == 924);
static_assert(offsetof(Vdp2Regs, lineWindow0) == 932);
static_assert(offsetof(Vdp2Regs, lineWindowTable0) == 936);
static_assert(offsetof(Vdp2Regs, window1) == 940);
static_assert(offsetof(Vdp2Regs, lineWindowTable1) == 952);
static_assert(offsetof(Vdp2Regs, spriteType) == 956);
static_assert(offsetof(Vdp2Regs, spriteColourBase) == 960);
static_assert(offsetof(Vdp2Regs, spritePriority) == 964);
static_assert(offsetof(Vdp2Regs, spriteUsesSpriteWindow) == 972);
static_assert(offsetof(Vdp2Regs, spriteWindow) == 974);
static_assert(offsetof(Vdp2Regs, lineColourTable) == 980);
static_assert(offsetof(Vdp2Regs, lineColourPerLine) == 984);
static_assert(offsetof(Vdp2Regs, backTable) == 988);
static_assert(offsetof(Vdp2Regs, backPerLine) == 992);
static_assert(offsetof(Vdp2Regs, backShadow) == 994);
static_assert(offsetof(Vdp2Regs, colourOffsetOn) == 996);
static_assert(offsetof(Vdp2Regs, colourOffsetUseB) == 1003);
static_assert(offsetof(Vdp2Regs, colourOffsetA) == 1010);
static_assert(offsetof(Vdp2Regs, colourOffsetANonZero) == 1016);
static_assert(offsetof(Vdp2Regs, colourOffsetB) == 1018);
static_assert(offsetof(Vdp2Regs, colourOffsetBNonZero) == 1024);
static_assert(offsetof(Vdp2Regs, specialCode) == 1026);
static_assert(offsetof(Vdp2Regs, mosaicWidth) == 1044);
static_assert(offsetof(Vdp2Regs, mosaicHeight) == 1048);
static_assert(offsetof(Vdp2Regs, cellScrollTable) == 1052);
static_assert(offsetof(Vdp2Regs, layerShown) == 1056);
static_assert(offsetof(Vdp2Regs, rotationPlanes) == 1064);
static_assert(offsetof(Vdp2Regs, coefficientBank) == 1320);

}  // namespace morvane::video
