// Scroll screens NBG0-NBG3, the back screen, line scroll, colour RAM and the
// window masks: one display line at a time, for both rendering modes.
#include <algorithm>
#include <cstring>

#include "machine/endian.h"
#include "video/renderer.h"

namespace morvane::video {
namespace {

constexpr u32 kVramMask = 0x7FFFF;

inline u32 Bank(u32 address) {
    return (address >> 17) & 3;
}

// A 16-bit colour word as a picture pixel: 5-bit components shifted up 3,
// the MSB in bit 31.
inline u32 Rgb555(u32 w) {
    return (w & 0x1F) << 3 | ((w >> 5) & 0x1F) << 11 | ((w >> 10) & 0x1F) << 19 | (w & 0x8000) << 16;
}

// Colour RAM entry i by the colour RAM mode.
inline u32 ColourRamEntry(const u8* cram, u32 mode, u32 i) {
    if (mode == 0) return Rgb555(LoadBe16(cram + ((2 * i) & 0x7FE)));
    if (mode == 1) return Rgb555(LoadBe16(cram + ((2 * i) & 0xFFE)));
    const u32 at = (2 * i) & 0x7FE;
    return u32(LoadBe16(cram + at)) << 16 | LoadBe16(cram + 0x800 + at);
}

// Bytes of character data per sub-cell by colour count, and per dot row.
constexpr u32 kSubCellBytes[5] = {32, 64, 128, 128, 256};
constexpr u32 kRowBytes[5] = {4, 8, 16, 16, 32};

}  // namespace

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

namespace {

// What a layer line needs of its settings, gathered once per line.
struct LayerView {
    const u8* vram;
    const u8* cram;
    const LayerRegs* l;
    u32 cramMode;
    u32 colours;  // colour count 0-4
    bool lateAny;
    const bool* specialCode;  // the selected special function code (8 entries)
};

PatternName ReadName(const LayerView& v, u32 address) {
    const LayerRegs& l = *v.l;
    PatternName n{};
    if (!l.pnRead[Bank(address)]) return n;
    if (l.twoWordNames) {
        const u32 w = LoadBe32(v.vram + (address & 0x7FFFC));
        n.flipY = (w >> 31) & 1;
        n.flipX = (w >> 30) & 1;
        n.special = (w >> 29) & 1;
        n.palette = (w >> 16) & 0x7F;
        n.character = w & 0x7FFF;
        return n;
    }
    const u32 p = LoadBe16(v.vram + (address & 0x7FFFE));
    const u32 cnsm = l.characterSupplementMode, chsz = l.characterSize;
    const u32 shift = 2 * (cnsm + chsz);
    u32 character = ((l.characterBits >> shift) << (10 + shift)) | ((p & (cnsm ? 0xFFF : 0x3FF)) << (2 * chsz));
    if (chsz) character += l.characterBits & 3;
    n.character = character & 0x7FFF;
    n.palette = v.colours == 0 ? u8(((p >> 12) & 0xF) | l.paletteBits) : u8(((p >> 12) & 7) * 16);
    n.special = l.specialPriority;
    n.flipX = !cnsm && ((p >> 10) & 1);
    n.flipY = !cnsm && ((p >> 11) & 1);
    return n;
}

// One dot of character or bitmap data at `address` (dot column `col` for
// 4-bit data): the raw value, 0 when the bank may not be read.
inline u32 ReadDot(const LayerView& v, u32 address, u32 col) {
    if (!v.l->cgRead[Bank(address)]) return 0;
    switch (v.colours) {
        case 0: {
            const u32 b = v.vram[address & kVramMask];
            return (col & 1) ? b & 0xF : b >> 4;
        }
        case 1: return v.vram[address & kVramMask];
        case 2:
        case 3: return LoadBe16(v.vram + (address & 0x7FFFE));
        default: return LoadBe32(v.vram + (address & 0x7FFFC));
    }
}

// Colour and priority of one dot; priority 0 when transparent.
inline void Shade(const LayerView& v, u32 dot, u32 paletteBase, bool special, u32& colour, u8& priority) {
    const LayerRegs& l = *v.l;
    u32 prio = l.priorityNumber;
    bool rgb = false;
    switch (v.colours) {
        case 0:
        case 1:
        case 2: {
            const u32 code = v.colours == 2 ? dot & 0x7FF : dot;
            if (l.zeroTransparent && code == 0) {
                colour = 0;
                priority = 0;
                return;
            }
            colour = ColourRamEntry(v.cram, v.cramMode, paletteBase + code + l.colourBase);
            break;
        }
        case 3:
            rgb = true;
            if (l.zeroTransparent && !(dot & 0x8000)) {
                colour = 0;
                priority = 0;
                return;
            }
            colour = Rgb555(dot);
            break;
        default:
            rgb = true;
            if (l.zeroTransparent && !(dot & 0x80000000)) {
                colour = 0;
                priority = 0;
                return;
            }
            colour = dot;
            break;
    }
    if (l.specialPriorityMode == 1) {
        prio = (prio & ~1u) | (special ? 1 : 0);
    } else if (l.specialPriorityMode == 2) {
        prio &= ~1u;
        if (special && !rgb && v.specialCode[(dot >> 1) & 7]) prio |= 1;
    }
    priority = u8(prio);
    if (!prio) colour = 0;
}

}  // namespace

bool Renderer::NormalLine(u32 index, i32 yOffset) {
    const u32 n = LineDots(), m = MarginDots();
    SizeLines(n);
    const LayerRegs& l = vdp2.nbg[index];
    LayerScroll& s = layerScroll[index];
    LayerLine& out = layerLines[kNbg0 + index];
    const u8* mask = windowMasks[kNbg0 + index].data();
    if (l.mosaicOn || (index < 2 && l.cellScroll)) ++missedLines[kNbg0 + index];

    LayerView v{memory.vdp2Vram,
                memory.colourRam,
                &l,
                vdp2.colourRamMode,
                std::min<u32>(l.colourCount, 4),
                false,
                vdp2.specialCode + 8 * l.specialCodeSelect};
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

    const u32 subBytes = kSubCellBytes[v.colours], rowBytes = kRowBytes[v.colours];
    for (u32 i = 0; i < n; ++i) {
        if (mask[i]) {
            colour[i] = 0;
            priority[i] = 0;
            continue;
        }
        u32 X, subCell;
        const PatternName& name = lookup((x0 + i * step) >> 8, X, subCell);
        u32 col = X & 7, row = Y & 7;
        if (name.flipX) {
            col = 7 - col;
            subCell ^= 1;
        }
        if (name.flipY) {
            row = 7 - row;
            subCell ^= 2;
        }
        u32 address = u32(name.character) * 32 + (chsz ? subCell * subBytes : 0) + row * rowBytes;
        switch (v.colours) {
            case 0: address += col / 2; break;
            case 1: address += col; break;
            case 2:
            case 3: address += col * 2; break;
            default: address += col * 4; break;
        }
        const u32 dot = ReadDot(v, address, col);
        const u32 paletteBase = v.colours == 0   ? u32(name.palette) * 16
                                : v.colours == 1 ? (name.palette & 0x70) * 16u
                                                 : 0;
        Shade(v, dot, paletteBase, name.special, colour[i], priority[i]);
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
    bool any = false;
    for (int i = 0; i < N; ++i) any |= set.enable[i];
    if (!any) {
        std::memset(maskLine.data(), 0, n);
        return;
    }
    const u8 start = set.andLogic ? 1 : 0;
    std::memset(mask, start, w);
    const u8 decided = start ^ 1;
    const bool halve = (vdp2.horizontalRes & 6) == 0;
    for (int i = 0; i < N; ++i) {
        if (!set.enable[i]) continue;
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
