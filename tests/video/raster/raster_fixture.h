// A VDP1 VRAM, two framebuffers and a drawing state for rasterizer tests.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "video/raster.h"

namespace morvane::video::test {

using Pixels = std::set<std::pair<i32, i32>>;

// Owns the memory and state a Raster draws with. Make() hands out raw pointers into vram and fb,
// so neither vector may be resized or reassigned while that Raster is in use.
struct RasterRig {
    std::vector<u8> vram = std::vector<u8>(512 * 1024);
    std::vector<u8> fb = std::vector<u8>(256 * 1024);
    Vdp1Regs regs{};
    DrawState state;
    u8 interlaceMode = 0;

    // Both bounds are inclusive, giving a window of 320 by 224 pixels.
    RasterRig() { state.systemClip = {319, 223}; }

    Raster Make() { return Raster(vram.data(), fb.data(), regs, interlaceMode, state); }

    u16 Pixel(i32 x, i32 y) const {
        // The mask wraps the byte offset within the 256 KiB framebuffer and keeps it even: at
        // width 512, row 256 lands on row 0.
        const u32 o = ((u32(y) * regs.width + u32(x)) * 2) & 0x3FFFE;
        return u16((fb[o] << 8) | fb[o + 1]);
    }
    void SetPixel(i32 x, i32 y, u16 v) {
        const u32 o = ((u32(y) * regs.width + u32(x)) * 2) & 0x3FFFE;
        fb[o] = u8(v >> 8);
        fb[o + 1] = u8(v);
    }
    // Every non-zero 16-bit word of the framebuffer as (x, y) in rows of regs.width.
    Pixels Written() const {
        Pixels out;
        // A pixel drawn with colour 0 can't be told from an untouched one.
        for (u32 i = 0; i < fb.size() / 2; ++i)
            if (fb[2 * i] | fb[2 * i + 1]) out.insert({i32(i % regs.width), i32(i / regs.width)});
        return out;
    }
    void Put16(u32 address, u16 v) {
        // Each byte wraps separately, so a word at 0x7FFFF puts its low byte at 0.
        vram[address & 0x7FFFF] = u8(v >> 8);
        vram[(address + 1) & 0x7FFFF] = u8(v);
    }
};

inline Command MakeCommand(u16 ctrl, u16 pmod, u16 colr, u16 srca, u16 size, std::vector<i16> xy, u16 grda = 0) {
    Command c;
    c.words[kCmdCtrl] = ctrl;
    c.words[kCmdPmod] = pmod;
    c.words[kCmdColr] = colr;
    c.words[kCmdSrca] = srca;
    c.words[kCmdSize] = size;
    // Coordinates past the eighth are dropped; negative ones keep their two's complement bits, -4
    // becoming 0xFFFC.
    for (size_t i = 0; i < xy.size() && i < 8; ++i) c.words[kCmdXA + i] = u16(xy[i]);
    c.words[kCmdGrda] = grda;
    return c;
}

}  // namespace morvane::video::test
