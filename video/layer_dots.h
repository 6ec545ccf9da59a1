// Dot rules shared by the scroll screens and the rotation screen: colour RAM,
// pattern names, character and bitmap data, transparency and priority.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "machine/endian.h"
#include "video/layers.h"
#include "video/regs.h"

namespace morvane::video::dots {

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

// The view of layer `l` over the renderer's VRAM and colour RAM (late names
// are filled in by the caller, which knows the layer kind).
inline LayerView ViewOf(const u8* vram, const u8* cram, const Vdp2Regs& vdp2, const LayerRegs& l) {
    return {vram,
            cram,
            &l,
            vdp2.colourRamMode,
            std::min<u32>(l.colourCount, 4),
            false,
            vdp2.specialCode + 8 * l.specialCodeSelect};
}

// The name at `address` as the six bytes of a PatternName in the low bits
// of a word, for storing whole: a name filled field by field is stored in
// pieces, and a copy of it read back across them stalls.
[[gnu::always_inline]] inline u64 ReadNameBytes(const LayerView& v, u32 address) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof(PatternName) == 6 && offsetof(PatternName, palette) == 2 &&
                  offsetof(PatternName, special) == 3 && offsetof(PatternName, flipX) == 4 &&
                  offsetof(PatternName, flipY) == 5);
    auto bytes = [](u32 character, u32 palette, u32 special, u32 flipX, u32 flipY) {
        return u64(character | palette << 16 | special << 24) | u64(flipX | flipY << 8) << 32;
    };
    const LayerRegs& l = *v.l;
    if (!l.pnRead[Bank(address)]) return 0;
    if (l.twoWordNames) {
        const u32 w = LoadBe32(v.vram + (address & 0x7FFFC));
        return bytes(w & 0x7FFF, (w >> 16) & 0x7F, (w >> 29) & 1, (w >> 30) & 1, w >> 31);
    }
    const u32 p = LoadBe16(v.vram + (address & 0x7FFFE));
    const u32 cnsm = l.characterSupplementMode, chsz = l.characterSize;
    const u32 shift = 2 * (cnsm + chsz);
    u32 character = ((l.characterBits >> shift) << (10 + shift)) | ((p & (cnsm ? 0xFFF : 0x3FF)) << (2 * chsz));
    if (chsz) character += l.characterBits & 3;
    const u32 palette = v.colours == 0 ? u8(((p >> 12) & 0xF) | l.paletteBits) : u8(((p >> 12) & 7) * 16);
    const u32 flips = cnsm ? 0 : p >> 10;
    return bytes(character & 0x7FFF, palette, l.specialPriority ? 1 : 0, flips & 1, (flips >> 1) & 1);
}

[[gnu::always_inline]] inline PatternName ReadName(const LayerView& v, u32 address) {
    const u64 bytes = ReadNameBytes(v, address);
    PatternName n;
    std::memcpy(&n, &bytes, sizeof n);
    return n;
}

// One dot of character or bitmap data at `address` (dot column `col` for
// 4-bit data) in colour count `c`: the raw value, 0 when the bank may not be
// read. Inlined with a constant `c`, the choice of width folds away.
[[gnu::always_inline]] inline u32 ReadDotAs(const LayerView& v, u32 c, u32 address, u32 col) {
    if (!v.l->cgRead[Bank(address)]) return 0;
    switch (c) {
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

[[gnu::always_inline]] inline u32 ReadDot(const LayerView& v, u32 address, u32 col) {
    return ReadDotAs(v, v.colours, address, col);
}

// Colour and priority of one dot in colour count `c`; priority 0 when transparent.
[[gnu::always_inline]] inline void ShadeAs(const LayerView& v, u32 c, u32 dot, u32 paletteBase, bool special,
                                           u32& colour, u8& priority) {
    const LayerRegs& l = *v.l;
    u32 prio = l.priorityNumber;
    bool rgb = false;
    switch (c) {
        case 0:
        case 1:
        case 2: {
            const u32 code = c == 2 ? dot & 0x7FF : dot;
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

[[gnu::always_inline]] inline void Shade(const LayerView& v, u32 dot, u32 paletteBase, bool special, u32& colour,
                                         u8& priority) {
    ShadeAs(v, v.colours, dot, paletteBase, special, colour, priority);
}

// One dot of a cell in colour count `c`: the shown name, lookup coordinates
// X, Y and the sub-cell of a 2x2 character before flips.
[[gnu::always_inline]] inline void CellDotAs(const LayerView& v, u32 c, const PatternName& name, u32 X, u32 Y,
                                             u32 subCell, u32& colour, u8& priority) {
    u32 col = X & 7, row = Y & 7;
    if (name.flipX) {
        col = 7 - col;
        subCell ^= 1;
    }
    if (name.flipY) {
        row = 7 - row;
        subCell ^= 2;
    }
    u32 address = u32(name.character) * 32 + (v.l->characterSize ? subCell * kSubCellBytes[c] : 0) + row * kRowBytes[c];
    address += c == 0 ? col / 2 : c == 1 ? col : c == 4 ? col * 4 : col * 2;
    const u32 dot = ReadDotAs(v, c, address, col);
    const u32 paletteBase = c == 0 ? u32(name.palette) * 16 : c == 1 ? (name.palette & 0x70) * 16u : 0;
    ShadeAs(v, c, dot, paletteBase, name.special, colour, priority);
}

inline void CellDot(const LayerView& v, const PatternName& name, u32 X, u32 Y, u32 subCell, u32& colour, u8& priority) {
    CellDotAs(v, v.colours, name, X, Y, subCell, colour, priority);
}

// Colour RAM entries of one 16-colour palette, converted once per palette and
// line (colour RAM may change between lines, never within one).
struct PaletteCache {
    u32 start = ~0u;  // first colour RAM index, ~0: none
    u32 colour[16];
    // The dots as shown with priority `priority` (~0: not made yet): colour
    // and priority by dot value, transparency applied.
    u32 priority = ~0u;
    u32 shownColour[16];
    u8 shownPriority[16];
};

// The eight dots of one cell row of 16- or 256-colour data, in screen order:
// what CellDot gives for columns 0-7, with the bank tested once and the row's
// bytes read once.
[[gnu::always_inline]] inline void CellRow(const LayerView& v, const PatternName& name, u32 Y, u32 subCell,
                                           PaletteCache& palette, u32* colour, u8* priority) {
    const LayerRegs& l = *v.l;
    u32 row = Y & 7;
    if (name.flipX) subCell ^= 1;
    if (name.flipY) {
        row = 7 - row;
        subCell ^= 2;
    }
    const u32 c = v.colours;
    const u32 address =
        u32(name.character) * 32 + (l.characterSize ? subCell * kSubCellBytes[c] : 0) + row * kRowBytes[c];
    u32 dots[8];
    if (!l.cgRead[Bank(address)]) {
        for (u32& d : dots) d = 0;
    } else {
        // A row is 4 or 8 aligned bytes: it never wraps the end of VRAM.
        const u8* p = v.vram + (address & kVramMask);
        if (c == 0) {
            for (u32 k = 0; k < 4; ++k) {
                dots[2 * k] = p[k] >> 4;
                dots[2 * k + 1] = p[k] & 0xF;
            }
        } else {
            for (u32 k = 0; k < 8; ++k) dots[k] = p[k];
        }
    }
    const u32 base = (c == 0 ? u32(name.palette) * 16 : (name.palette & 0x70) * 16u) + l.colourBase;
    if (c == 0 && palette.start != base) {
        palette.start = base;
        palette.priority = ~0u;
        for (u32 k = 0; k < 16; ++k) palette.colour[k] = ColourRamEntry(v.cram, v.cramMode, base + k);
    }
    u32 prio = l.priorityNumber;
    if (l.specialPriorityMode == 1)
        prio = (prio & ~1u) | (name.special ? 1 : 0);
    else if (l.specialPriorityMode == 2)
        prio &= ~1u;
    const bool perDotSpecial = l.specialPriorityMode == 2 && name.special;
    if (c == 0 && !perDotSpecial) {
        // Sixteen colours, one priority for the cell: a lookup per dot.
        if (palette.priority != prio) {
            palette.priority = prio;
            for (u32 k = 0; k < 16; ++k) {
                const bool shown = prio && !(l.zeroTransparent && k == 0);
                palette.shownColour[k] = shown ? palette.colour[k] : 0;
                palette.shownPriority[k] = shown ? u8(prio) : 0;
            }
        }
        for (u32 k = 0; k < 8; ++k) {
            const u32 dot = dots[name.flipX ? 7 - k : k];
            colour[k] = palette.shownColour[dot];
            priority[k] = palette.shownPriority[dot];
        }
        return;
    }
    for (u32 k = 0; k < 8; ++k) {
        const u32 dot = dots[name.flipX ? 7 - k : k];
        if (l.zeroTransparent && dot == 0) {
            colour[k] = 0;
            priority[k] = 0;
            continue;
        }
        const u32 p = perDotSpecial && v.specialCode[(dot >> 1) & 7] ? prio | 1 : prio;
        priority[k] = u8(p);
        colour[k] = !p ? 0 : c == 0 ? palette.colour[dot] : ColourRamEntry(v.cram, v.cramMode, base + dot);
    }
}

}  // namespace morvane::video::dots
