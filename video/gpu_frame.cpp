// GPU mode, VDP2 side: every display line becomes one row (two with both
// interlaced fields) of each layer in the packed form the GPU uploads, plus
// the sprite window mask, the back colour and the floor line; the frame end
// fills the frame record and hands it to the frame sink.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "video/renderer.h"

namespace morvane::video {
namespace {

// Value of floor[4] for a line on which the GPU draws no floor. Only then does GpuRow fill the
// RBG0 row itself.
constexpr u32 kFloorNone = 2;
constexpr u32 kMaxDisplayWidth = 704;

// A split keeps keepLeft + m and rightFrom + 2m within a row of the display
// width plus both margins.
bool LineSplitFits(const LineSplit& s, u32 displayWidth) {
    // rightFrom may equal the display width: the right part is then empty and its move copies no
    // dots.
    return s.layer < 4 && s.firstRow < s.endRow && s.keepLeft <= s.rightFrom && s.rightFrom <= displayWidth;
}

// Packs n layer dots into the uploaded form: priority in bits 24-31, colour
// in bits 0-23 (vectorised: see the build's options for this file).
void PackRow(u32* __restrict out, const u32* __restrict colour, const u8* __restrict priority, u32 n) {
    // The mask keeps the colour's top byte out of the priority: priority 5 with colour 0xFF102030
    // packs to 0x05102030.
    for (u32 i = 0; i < n; ++i) out[i] = u32(priority[i]) << 24 | (colour[i] & 0xFFFFFF);
}

}  // namespace

void Renderer::GpuLine(u32 line) {
    const u32 rowWidth = LineDots(), rows = height;
    if (gpuRowWidth != rowWidth || gpuRows != rows || gpuWindowRows.size() != u64(rowWidth) * rows) {
        // Keyed on both sides: 640 x 224 and 320 x 448 hold as many entries.
        const u64 cells = u64(rowWidth) * rows;
        // Old rows would be read with the wrong row length, so all of them start again from zero.
        // The size of gpuWindowRows is part of the test above, which is why DropGpuWork can force
        // this by clearing that vector alone.
        for (std::vector<u32>& layer : gpuLayerRows) layer.assign(cells, 0);
        gpuWindowRows.assign(cells, 0);
        gpuRowWidth = rowWidth;
        gpuRows = rows;
    }
    const bool interlaced = vdp2.interlaceMode >= 2 && !exclusiveMonitor;
    if (!interlaced) {
        GpuRow(line, line, false);
        return;
    }
    const u32 row = line * 2 + (vdp2.currentField ? 1 : 0);
    if (interlaceBothFields) GpuRow(row ^ 1, line, true);
    GpuRow(row, line, false);
}

void Renderer::GpuRow(u32 row, u32 line, bool otherField) {
    // A row at or past gpuRows would write beyond the end of the layer vectors.
    if (row >= gpuRows || row > 511) return;
    if (!vdp2.displayOn) {
        // A blank line gets a top byte of 0 where a displayed line has 0xFF. Its layer rows are
        // not touched and keep what they held.
        gpuBackColours[row] = vdp2.borderColourModeLatched ? (backColour & 0xFFFFFF) : 0;
        return;
    }
    gpuBackColours[row] = backColour | 0xFF000000;
    const u32 n = gpuRowWidth;
    const u64 at = u64(row) * n;
    SpriteWindowLine(row);
    std::memcpy(gpuWindowRows.data() + at, windowMasks[kSprite].data(), n);
    WindowLines(row);

    // Indexed by display line, not row, so both rows of an interlaced line share one entry. Lines
    // past the last entry use that last one.
    float* floor = gpuFloorLines.data() + u64(std::min(line, kFrameFloorLines - 1)) * kFloorLineFloats;
    if (!otherField) {
        std::fill(floor, floor + kFloorLineFloats, 0.0f);
        if (vdp2.layerShown[kRbg0]) {
            floor[4] = float(kFloorNone);
            if (floorOn) FloorLine(floor);
        }
    }

    const u32 hidden = hiddenLayers;
    const bool rbg1 = vdp2.layerOn[5];
    for (u32 k = 0; k < 5; ++k) {
        u32* out = gpuLayerRows[k].data() + at;
        // Bit k + 1 of hiddenLayers hides layer k, so RBG0 is bit 1 and NBG3 is bit 5. NBG0 is
        // also left out while layerOn[5] is set.
        const bool shown = vdp2.layerShown[kRbg0 + k] && !(hidden & (2u << k)) && !(k == 1 && rbg1);
        if (!shown || (k == 0 && floor[4] != float(kFloorNone))) {
            // The row has to be zeroed, since it still holds the dots of an earlier frame.
            std::memset(out, 0, n * sizeof(u32));
            continue;
        }
        if (k == 0) {
            RotationLine();
        } else if (!otherField) {
            NormalLine(k - 1, 0);
        } else {
            // The other field's row lies half a line away within the field.
            const i32 zoom = i32(vdp2.nbg[k - 1].zoomY);
            // Dropped before and after the shifted line, so that neither row takes cached names
            // looked up for the other.
            nameCache[k - 1].index = -1;
            // The odd row of a pair is the lower one, so its offset is positive and the even row's
            // negative.
            NormalLine(k - 1, (row & 1) ? zoom : -zoom);
            nameCache[k - 1].index = -1;
        }
        const LayerLine& l = layerLines[kRbg0 + k];
        PackRow(out, l.colour.data(), l.priority.data(), n);
        // Splits work on the packed row, so priorities move along with their colours. RBG0 is
        // never split.
        if (k > 0 && MarginDots() != 0) SplitLine(k - 1, row, out);
    }
}

// Rules are checked against the widest display here and against the current width in SplitLine, so
// a rule for 704 dots can be kept while 320 are shown. The old list goes even if every new rule is
// rejected.
u32 Renderer::SetLineSplits(const std::vector<LineSplit>& splits) {
    lineSplits.clear();
    u32 rejected = 0;
    for (const LineSplit& s : splits) {
        if (LineSplitFits(s, kMaxDisplayWidth))
            lineSplits.push_back(s);
        else
            ++rejected;
    }
    return rejected;
}

// Opens up the middle of a row so that its two sides reach into the margins; the first rule that
// fits applies. With w = 320, m = 40, keepLeft = 100 and rightFrom = 200, dots 200-319 move from
// 240 to 280 and dots 0-99 from 40 to 0. Entries 240-279 and 100-139 become empty, and dots
// 100-199 stay at 140-239.
void Renderer::SplitLine(u32 layer, u32 row, u32* values) const {
    const u32 m = MarginDots();
    if (m == 0) return;
    const u32 w = width;
    for (const LineSplit& s : lineSplits) {
        if (s.layer != layer || row < s.firstRow || row >= s.endRow) continue;
        // A rule that reaches past this display's row does not apply to it.
        if (!LineSplitFits(s, w)) continue;
        // Picture dot x sits at x + m before the split.
        std::memmove(values + s.rightFrom + 2 * m, values + s.rightFrom + m, (w - s.rightFrom) * sizeof(u32));
        std::fill(values + s.rightFrom + m, values + s.rightFrom + 2 * m, 0u);
        // Source and destination overlap when keepLeft is greater than m, which memcpy would not
        // allow.
        std::memmove(values, values + m, s.keepLeft * sizeof(u32));
        std::fill(values + s.keepLeft, values + s.keepLeft + m, 0u);
        return;
    }
}

void Renderer::GpuEndFrame() {
    const u32 rowWidth = LineDots(), rows = height;
    // The test GpuLine makes. If the size changed after the last line, or no line was drawn since
    // DropGpuWork, the rows do not match the display and the frame is not sent.
    const bool sized = gpuRowWidth == rowWidth && gpuRows == rows && gpuWindowRows.size() == u64(rowWidth) * rows;
    if (sized && frameSink) {
        Frame& f = frame;
        const u32 m = std::min(widescreenMargin, kMaxWidescreenMargin);
        const bool interlaced = vdp2.interlaceMode >= 2 && !exclusiveMonitor;
        f.width = Vdp1Columns() + 2 * Vdp1Margin();
        f.height = interlaced ? rows / 2 : rows;
        f.rowWidth = rowWidth;
        f.rows = rows;
        f.borderWidth = vdp2.layerShown[kRbg0] ? 0 : i32(MarginDots());
        gpuColours.resize(kFrameColours);
        Colors(gpuColours.data());
        // The record only points into this object's vectors, and the next frame's lines write over
        // them, so the sink must use or copy the rows before then.
        for (u32 k = 0; k < 5; ++k) f.layerRows[k] = gpuLayerRows[k].data();
        f.windowRows = gpuWindowRows.data();
        gpuBackColours.resize(kFrameBackColours);
        f.backColours = gpuBackColours.data();
        f.colours = gpuColours.data();
        gpuFloorLines.resize(kFrameFloorLines * kFloorLineFloats);
        f.floorLines = gpuFloorLines.data();
        gpuVdp2Vram.assign(memory.vdp2Vram, memory.vdp2Vram + (512 << 10));
        f.vdp2Vram = gpuVdp2Vram.data();
        f.floorRows = f.height;
        // Displays wider than 352 dots have their floor worked out at half width: 704 gives 352
        // and 320 stays 320, each plus both margins.
        f.floorWidth = (width > 352 ? width / 2 : width) + 2 * m;
        FloorSettings(f);
        f.spriteType = vdp2.spriteType;
        f.spriteEightBit = vdp1.eightBit && !vdp1.hdtv;
        f.spriteColourMode = vdp2.spriteColourMode;
        f.spriteWindowOn = vdp2.spriteWindowOn;
        f.spriteOwnWindow[0] = vdp2.spriteUsesSpriteWindow;
        f.spriteOwnWindow[1] = vdp2.spriteSpriteWindowOutside;
        f.spriteShown = 1;
        f.spriteColourBase = vdp2.spriteColourBase;
        std::memcpy(f.spritePriorities, vdp2.spritePriority, sizeof f.spritePriorities);
        f.shadow[0] = 0;
        f.shadow[1] = vdp2.rbg0.shadowOn;
        for (u32 k = 0; k < 4; ++k) f.shadow[2 + k] = vdp2.nbg[k].shadowOn;
        f.shadow[6] = vdp2.backShadow;
        for (u32 k = 0; k < 7; ++k) {
            const bool useB = vdp2.colourOffsetUseB[k];
            const bool nonZero = useB ? vdp2.colourOffsetBNonZero : vdp2.colourOffsetANonZero;
            const u16* offset = useB ? vdp2.colourOffsetB : vdp2.colourOffsetA;
            // Sign-extends a nine-bit offset by moving bit 8 up to bit 31 and back: 0x0FF stays
            // 255, 0x100 becomes -256 and 0x1FF becomes -1.
            for (u32 c = 0; c < 3; ++c)
                f.colourOffsets[k][c] =
                    vdp2.colourOffsetOn[k] && nonZero ? i16(i32(u32(offset[c]) << 23) >> 23) : i16(0);
        }
        f.displayedBuffer = u8(displayedBuffer & 1);
        frameSink(f);
    }
    if (snapshotsSharedThisFrame) {
        std::fprintf(stderr, "video: %u VDP1 draws of a frame shared the last VRAM copy (at most %u copies a frame)\n",
                     snapshotsSharedThisFrame, kMaxSnapshots);
        snapshotsSharedThisFrame = 0;
    }
    // Emptied even when the frame was not sent, so its VDP1 work does not pile up into the next
    // one.
    frame.events.clear();
    frame.quads.clear();
    frame.vdp1Snapshots.clear();
    frame.clearSprites = false;
}

void Renderer::DropGpuWork() {
    frame.events.clear();
    frame.quads.clear();
    frame.vdp1Snapshots.clear();
    frame.drawFirstQuad = 0;
    frame.clearSprites = true;
    // With no rows and no size, GpuEndFrame sends nothing until GpuLine has built zeroed rows
    // again.
    gpuWindowRows.clear();
    gpuRowWidth = 0;
    gpuRows = 0;
    snapshotsSharedThisFrame = 0;
}

}  // namespace morvane::video
