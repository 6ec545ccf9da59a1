// The GPU frame record: everything the GPU backend needs to draw one frame,
// filled by the renderer in GPU mode and handed to the frame sink at the end
// of the frame. The VDP1 part is a list of erase, swap and draw events over
// one list of quads, with a copy of VDP1 VRAM per draw; the VDP2 part points
// into row arrays the renderer owns (valid only during the sink call).
#pragma once

#include <functional>
#include <vector>

#include "machine/types.h"

namespace morvane::video {

// One VDP1 sprite, polygon, line or erase in framebuffer pixels (widescreen
// margin included); a pixel (x, y) covers x .. x+1, y .. y+1.
struct Quad {
    struct Corner {
        float x = 0;
        float y = 0;
    };
    Corner corners[4];      // A, B, C, D
    float clip[4] = {};     // minX, minY, maxX, maxY: draw where min <= p < max
    float clipOut[4] = {};  // x0, y0, x1, y1: when not all zero, nothing inside
    u32 address = 0;        // character byte address in VDP1 VRAM
    u16 width = 0;          // character width in pixels
    u16 height = 0;         // character rows
    u16 color = 0;          // CMDCOLR (erase: the erase colour)
    u16 mode = 0;           // CMDPMOD (erase: 0)
    u16 flags = 0;          // QuadFlag bits
    u16 lines = 1;          // lines the VDP1 draws for the shape (1 .. 16,383)
    u16 gouraud[4] = {};    // RGB555 colours of A, B, C, D
};

enum QuadFlag : u16 {
    kQuadUntextured = 1,  // polygon, line, erase
    kQuadFlipH = 2,
    kQuadFlipV = 4,
    kQuadErase = 8,
    kQuadEvenOdd = 16,  // FBCR EOS when the quad was made
    // Drawn with DIE: y values are framebuffer rows, half the drawing
    // coordinates, so that two lines share one row.
    kQuadHalfRows = 32,
    // With kQuadHalfRows: the row keeps the odd line (DIL 1, or DIE outside
    // double density, where the later line of the pair wins).
    kQuadOddLines = 64,
    // 8-bit pixels shown at 320 or 352 dots: x values are display dots, half
    // the drawing coordinates (a dot shows the even pixel of its pair).
    kQuadHalfColumns = 128,
    // 8-bit framebuffer: a pixel keeps the low byte of its colour; an erase
    // gives even pixels the high byte and odd pixels the low byte.
    kQuadEightBit = 256,
    // A piece of a quad that the framebuffer's wrap moved by an odd number
    // of lines: its mesh keeps the other checkerboard parity.
    kQuadMeshOdd = 512,
};

// One step of the frame's VDP1 work, in the order the game did it.
struct FrameEvent {
    enum Kind : u32 { kErase = 0, kSwap = 1, kDraw = 2 };
    u32 kind = kErase;
    u32 firstQuad = 0;  // index into Frame::quads
    u32 quadCount = 0;
    u32 snapshot = 0;  // index into Frame::vdp1Snapshots (draws; 0 otherwise)
};

inline constexpr u32 kVdp1SnapshotBytes = 512 << 10;
inline constexpr u32 kFrameBackColours = 512;
inline constexpr u32 kFrameColours = 2048;
inline constexpr u32 kFloorLineFloats = 8;
inline constexpr u32 kFrameFloorLines = 512;

struct Frame {
    std::vector<FrameEvent> events;
    std::vector<Quad> quads;
    // VDP1 VRAM (guest byte order) as each draw saw it; draws that saw the
    // same VRAM share one copy.
    std::vector<std::vector<u8>> vdp1Snapshots;
    u32 width = 0;   // VDP1 pixels, both margins included
    u32 height = 0;  // VDP1 lines
    bool clearSprites = false;
    u32 rowWidth = 0;  // entries per row of every row array
    u32 rows = 0;
    i32 borderWidth = 0;  // row dots painted black at both ends of a row
    // rows x rowWidth pixels of RBG0, NBG0-NBG3: priority in bits 24-31
    // (0 = transparent), colour in bits 0-23.
    const u32* layerRows[5] = {};
    const u8* windowRows = nullptr;     // rows x rowWidth: sprite window mask, 1 = masked
    const u32* backColours = nullptr;   // 512, one per row
    const u32* colours = nullptr;       // 2,048 colour RAM pixels, alpha 0xFF
    const float* floorLines = nullptr;  // 512 lines of 8 floats
    u32 floorRows = 0;
    u32 floorWidth = 0;
    const u8* vdp2Vram = nullptr;  // 512 KiB copy taken at the frame end
    u32 floorPlanes[16] = {};
    u8 floorCellSize = 0;
    u8 floorTwoWordNames = 0;
    u8 floorSupplementMode = 0;
    u8 floor256Colours = 0;
    u8 floorTransparency = 0;
    u8 floorPerCharacterPriority = 0;
    u8 floorSpecialBit = 0;
    u8 floorScreenOver = 0;
    u8 floorPlaneWidth = 0;
    u8 floorPlaneHeight = 0;
    u8 floorPriority = 0;
    u8 floorBanks = 0;
    u32 floorColourBase = 0;
    u32 floorCharacterBits = 0;
    u32 floorPaletteBits = 0;
    u32 spriteType = 0;
    u8 spriteColourMode = 0;
    u8 spriteWindowOn = 0;
    u8 spriteOwnWindow[2] = {};  // SPSWE, SPSWA
    u8 spriteShown = 1;
    u32 spriteColourBase = 0;
    u8 spritePriorities[8] = {};
    u8 shadow[7] = {};  // sprite, RBG0, NBG0-NBG3, back
    i16 colourOffsets[7][3] = {};
    u32 drawFirstQuad = 0;
    u64 notOnGpu = 0;
    // Bit 0 of the renderer's displayed framebuffer index at the frame end:
    // the GPU checks its own idea of the shown texture against it, so a frame
    // it did not draw cannot leave the two exchanged.
    u8 displayedBuffer = 1;
    // The sprite layer reads an 8-bit framebuffer: sprite types 0-7 see each
    // pixel byte b as the word 0xFF00 | b, and no pixel is an RGB dot.
    u8 spriteEightBit = 0;
};

using FrameSink = std::function<void(const Frame&)>;

}  // namespace morvane::video
