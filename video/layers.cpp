// Scroll screens NBG0-NBG3, the back screen, line scroll, colour RAM and the
// window masks: one display line at a time, for both rendering modes.
#include <algorithm>
#include <cstring>

#include "machine/endian.h"
#include "video/layer_dots.h"
#include "video/renderer.h"

namespace morvane::video {

using namespace dots;
u32 Renderer::MarginDots() const {
    if (!gpuMode) return 0;
    const u32 m = std::min(widescreenMargin, kMaxWidescreenMargin);
    return width > 352 ? 2 * m : m;
}

u32 Renderer::LineDots() const {
    return width + 2 * MarginDots();
}

void Renderer::SizeLines(u32 n) {
    if (layerLines[0].colour.size() >= n) return;
    for (LayerLine& l : layerLines) {
        l.colour.resize(n);
        l.priority.resize(n);
    }
    for (std::vector<u8>& mask : windowMasks) mask.resize(n);
}

void Renderer::Colors(u32* out) const {
    for (u32 i = 0; i < 2048; ++i) out[i] = ColourRamEntry(memory.colourRam, vdp2.colourRamMode, i) | 0xFF000000;
}

void Renderer::LayersBeginFrame() {
    const bool rbg1 = vdp2.layerOn[5];
    const bool oddDouble = vdp2.interlaceMode == 3 && vdp2.currentField;
    for (u32 k = 0; k < 4; ++k) {
        if (k == 0 && rbg1) continue;
        LayerScroll& s = layerScroll[k];
        s.lineX = 0;
        s.y = oddDouble ? vdp2.nbg[k].zoomY : 0;
        if (k < 2) s.tableAddress = vdp2.nbg[k].lineScrollTable;
    }
    // States are taken between frames: nothing of the caches crosses one.
    for (NameCache& c : nameCache) c = NameCache{};
}

void Renderer::LayersBeforeLine() {
    for (int s = 0; s < 2; ++s) {
        RotationParams& r = vdp2.rotation[s];
        rotation[s].readXst = r.readXst;
        rotation[s].readYst = r.readYst;
        rotation[s].readKa = r.readKa;
        if (vdp2.displayOnLatched && (vdp2.layerOn[4] || vdp2.layerOn[5])) r.readXst = r.readYst = r.readKa = false;
    }
}

void Renderer::LayersPrepareLine(u32 line) {
    if (!vdp2.displayOnLatched) return;
    if (vdp2.layerOn[4] || vdp2.layerOn[5]) RotationParameters(line);
    const u8* vram = memory.vdp2Vram;
    const u32 back = vdp2.backTable + (vdp2.backPerLine ? 2 * line : 0);
    backColour = Rgb555(LoadBe16(vram + (back & 0x7FFFE)));

    const bool doubleDensity = vdp2.interlaceMode == 3;
    for (u32 k = 0; k < 2; ++k) {
        const LayerRegs& l = vdp2.nbg[k];
        LayerScroll& s = layerScroll[k];
        s.step = l.zoomX;
        if (line & ((1u << l.lineScrollInterval) - 1)) continue;
        if (!l.lineScrollX && !l.lineScrollY && !l.lineZoomX) continue;
        const u32 tableLines = doubleDensity && !(line == 0 && !vdp2.currentField) ? 2 : 1;
        for (u32 t = 0; t < tableLines; ++t) {
            auto next = [&] {
                const u32 w = LoadBe32(vram + (s.tableAddress & 0x7FFFC));
                s.tableAddress += 4;
                return w;
            };
            if (l.lineScrollX) s.lineX = (next() >> 8) & 0x7FFFF;
            if (l.lineScrollY) s.y = (next() >> 8) & 0x7FFFF;
            if (l.lineZoomX) s.step = (next() >> 8) & 0x7FF;
        }
    }
    layerScroll[2].step = vdp2.nbg[2].zoomX;
    layerScroll[3].step = vdp2.nbg[3].zoomX;
    for (NameCache& c : nameCache) {
        c.index = -1;
        c.column = 255;
    }
}

void Renderer::LayersFinishLine() {
    const u32 times = vdp2.interlaceMode == 3 ? 2 : 1;
    for (u32 k = 0; k < 4; ++k) layerScroll[k].y += vdp2.nbg[k].zoomY * times;
}

// ---------------------------------------------------------------------------
// NBG lines.

bool Renderer::NormalLine(u32 index, i32 yOffset) {
    const u32 n = LineDots(), m = MarginDots();
    SizeLines(n);
    const LayerRegs& l = vdp2.nbg[index];
    LayerScroll& s = layerScroll[index];
    LayerLine& out = layerLines[kNbg0 + index];
    const u8* mask = windowMasks[kNbg0 + index].data();
    if (l.mosaicOn || (index < 2 && l.cellScroll)) ++missedLines[kNbg0 + index];

    LayerView v = ViewOf(memory.vdp2Vram, memory.colourRam, vdp2, l);
    for (bool late : l.lateNames) v.lateAny |= late;
    const u32 y = s.y + l.scrollY + u32(yOffset);
    const u32 Y = y >> 8;
    const u32 x0 = l.scrollX + s.lineX - m * s.step;
    const u32 step = s.step;
    u32* colour = out.colour.data();
    u8* priority = out.priority.data();

    if (l.bitmapOn) {
        const u32 w = l.bitmapWidth, h = l.bitmapHeight;
        const u32 rowBase = (Y % h) * w;
        const u32 paletteBase = v.colours <= 1 ? l.bitmapPalette : 0;
        for (u32 i = 0; i < n; ++i) {
            if (mask[i]) {
                colour[i] = 0;
                priority[i] = 0;
                continue;
            }
            const u32 x = ((x0 + i * step) >> 8) % w;
            const u32 dotIndex = rowBase + x;
            u32 address = v.colours == 0   ? l.mapOffsetBase + dotIndex / 2
                          : v.colours == 1 ? l.mapOffsetBase + dotIndex
                          : v.colours == 4 ? l.mapOffsetBase + dotIndex * 4
                                           : l.mapOffsetBase + dotIndex * 2;
            address += l.dotShift[Bank(address)];
            const u32 dot = ReadDot(v, address, dotIndex);
            Shade(v, dot, paletteBase, l.bitmapSpecialPriority, colour[i], priority[i]);
        }
        return true;
    }

    // Cell mode.
    const u32 wide = l.planeWide, tall = l.planeTall, chsz = l.characterSize;
    const u32 pageShift = kPageShift[chsz * 2 + (l.twoWordNames ? 1 : 0)];
    const u32 nameBytes = l.twoWordNames ? 4 : 2;
    const u32 planeRow = 2 * ((Y >> (9 + tall)) & 1);
    NameCache& cache = nameCache[index];

    // Looks up the name for dot coordinate x; returns the name the dot shows
    // and its lookup coordinate X.
    auto lookup = [&](u32 x, u32& X, u32& subCell) -> const PatternName& {
        const u32 planeAddress = l.planeAddress[planeRow + ((x >> (9 + wide)) & 1)];
        const u32 planeBank = Bank(planeAddress);
        X = x + l.dotShift[planeBank];
        const u32 page = ((X >> 9) & wide & 1) + 2 * ((Y >> 9) & tall & 1);
        const u32 R = (Y >> 3) & 63, C = (X >> 3) & 63;
        u32 nameIndex;
        if (chsz) {
            nameIndex = 32 * (R >> 1) + (C >> 1);
            subCell = 2 * (R & 1) + (C & 1);
        } else {
            nameIndex = 64 * R + C;
            subCell = 0;
        }
        const bool late = l.lateNames[planeBank];
        if (i32(nameIndex) != cache.index) {
            cache.index = i32(nameIndex);
            const PatternName previous = cache.fetched;
            cache.fetched = ReadName(v, planeAddress + (page << pageShift) + nameIndex * nameBytes);
            cache.shown = late ? previous : cache.fetched;
        } else if (late && chsz) {
            const u8 column = u8(C & 1);
            if (column != cache.column) {
                cache.column = column;
                if (column == 1) cache.shown = cache.fetched;
            }
        }
        return cache.shown;
    };

    bool shifted = v.lateAny;
    for (u32 d : l.dotShift) shifted |= d != 0;
    if (!shifted && v.colours <= 1 && !perDotLayers) {
        // Per cell: the name and the character row are looked up once for the
        // eight dots of a cell (X = x here: no bank shifts its data).
        u32 rowColour[8], key = ~0u;
        u8 rowPriority[8];
        for (u32 i = 0; i < n; ++i) {
            if (mask[i]) {
                colour[i] = 0;
                priority[i] = 0;
                continue;
            }
            const u32 x = (x0 + i * step) >> 8;
            if ((x >> 3) != key) {
                key = x >> 3;
                u32 X, subCell;
                const PatternName& name = lookup(x, X, subCell);
                for (u32 c = 0; c < 8; ++c) CellDot(v, name, (X & ~7u) | c, Y, subCell, rowColour[c], rowPriority[c]);
            }
            colour[i] = rowColour[x & 7];
            priority[i] = rowPriority[x & 7];
        }
    } else {
        for (u32 i = 0; i < n; ++i) {
            if (mask[i]) {
                colour[i] = 0;
                priority[i] = 0;
                continue;
            }
            u32 X, subCell;
            const PatternName& name = lookup((x0 + i * step) >> 8, X, subCell);
            CellDot(v, name, X, Y, subCell, colour[i], priority[i]);
        }
    }
    // The name at the next position, so that the next row starts from it.
    u32 X, subCell;
    lookup((x0 + n * step) >> 8, X, subCell);
    return true;
}

// ---------------------------------------------------------------------------
// Windows.

template <int N>
void Renderer::WindowLine(u32 row, const WindowSet<N>& set, std::vector<u8>& maskLine) {
    const u32 n = LineDots(), m = MarginDots(), w = width;
    SizeLines(n);
    u8* mask = maskLine.data() + m;
    // In GPU mode the sprite layer is drawn on the GPU and its window bits
    // are not known here: a layer's sprite-window source counts as not
    // enabled, so the layer keeps what its other windows say.
    bool enabled[N];
    bool any = false;
    for (int i = 0; i < N; ++i) {
        enabled[i] = set.enable[i] && !(i == 2 && gpuMode);
        any |= enabled[i];
    }
    if (!any) {
        std::memset(maskLine.data(), 0, n);
        return;
    }
    const u8 start = set.andLogic ? 1 : 0;
    std::memset(mask, start, w);
    const u8 decided = start ^ 1;
    const bool halve = (vdp2.horizontalRes & 6) == 0;
    for (int i = 0; i < N; ++i) {
        if (!enabled[i]) continue;
        const bool outside = set.outside[i];
        if (i < 2) {
            const i16* win = i == 0 ? vdp2.window0 : vdp2.window1;
            i32 sy = win[1], ey = win[3];
            if (vdp2.interlaceMode == 2) {
                sy *= 2;
                ey *= 2;
            }
            i32 sx = 0, ex = -1;
            const bool covered = i32(row) >= sy && i32(row) <= ey;
            if (covered) {
                const bool lineWindow = i == 0 ? vdp2.lineWindow0 : vdp2.lineWindow1;
                if (lineWindow) {
                    const u32 table = (i == 0 ? vdp2.lineWindowTable0 : vdp2.lineWindowTable1) + 4 * row;
                    sx = i16(LoadBe16(memory.vdp2Vram + (table & 0x7FFFE)));
                    ex = i16(LoadBe16(memory.vdp2Vram + ((table + 2) & 0x7FFFE)));
                } else {
                    sx = win[0];
                    ex = win[2];
                }
                if (sx < 0) sx = 0;
                if (ex < 0 || ex < sx) {
                    sx = 0;
                    ex = -1;
                } else if (halve) {
                    sx >>= 1;
                    ex >>= 1;
                }
            }
            // Own area: [sx, ex] inside, the rest outside; clamped to the line.
            const i32 last = i32(w) - 1;
            const i32 a = std::min(sx, last + 1), b = std::min(ex, last);
            for (i32 x = 0; x < i32(w); ++x) {
                const bool inSpan = x >= a && x <= b;
                if ((inSpan != outside) == bool(decided)) mask[x] = decided;
            }
        } else {
            const bool haveBits = spriteWindowBits.size() >= w;
            for (u32 x = 0; x < w; ++x) {
                const bool bit = haveBits && spriteWindowBits[x];
                if ((bit != outside) == bool(decided)) mask[x] = decided;
            }
        }
    }
    if (m) {
        std::memset(maskLine.data(), mask[0], m);
        std::memset(mask + w, mask[w - 1], m);
    }
}

template void Renderer::WindowLine<2>(u32, const WindowSet<2>&, std::vector<u8>&);
template void Renderer::WindowLine<3>(u32, const WindowSet<3>&, std::vector<u8>&);

void Renderer::WindowLines(u32 row) {
    WindowLine(row, vdp2.rbg0.windowSet, windowMasks[kRbg0]);
    for (u32 k = 0; k < 4; ++k) WindowLine(row, vdp2.nbg[k].windowSet, windowMasks[kNbg0 + k]);
    WindowLine(row, vdp2.rotationWindow, windowMasks[kRotationWindow]);
}

void Renderer::SpriteWindowLine(u32 row) {
    WindowLine(row, vdp2.spriteWindow, windowMasks[kSprite]);
}

}  // namespace morvane::video
