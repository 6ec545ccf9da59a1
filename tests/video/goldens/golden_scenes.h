// The golden scenes of the software renderer, each built by one function on a
// renderer over memories of its own, and shown for two frames.
#pragma once

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "video/renderer.h"

namespace morvane::video::golden {

struct Rig {
    std::vector<u8> vdp1 = std::vector<u8>(512 * 1024);
    std::vector<u8> fb0 = std::vector<u8>(256 * 1024), fb1 = std::vector<u8>(256 * 1024);
    std::vector<u8> vdp2 = std::vector<u8>(512 * 1024);
    std::vector<u8> cram = std::vector<u8>(4096);
    std::unique_ptr<Renderer> r;
    std::vector<u32> commands;
    u32 lines = 224;

    Rig() {
        r = std::make_unique<Renderer>(Memory{vdp1.data(), {fb0.data(), fb1.data()}, vdp2.data(), cram.data()});
        r->SetMode(Renderer::Mode::Software, nullptr);
        r->Reset(true);
        for (u32 o = 0; o < 512; o += 2) r->WriteVdp2Reg(o, 0);
        // Colour RAM: a spread of hues.
        for (u32 i = 0; i < 2048; ++i) {
            const u16 c = u16(((i * 3) & 31) | (((i >> 2) & 31) << 5) | (((i >> 5) & 31) << 10));
            cram[2 * i] = u8(c >> 8), cram[2 * i + 1] = u8(c);
        }
    }
    void Put(std::initializer_list<u16> words) {
        const u32 slot = u32(commands.size());
        u32 i = 0;
        for (u16 w : words) vdp1[slot * 32 + 2 * i] = u8(w >> 8), vdp1[slot * 32 + 2 * i + 1] = u8(w), ++i;
        commands.push_back(slot * 32);
    }
    void Frames(bool interlaced) {
        Put({0x8000});
        for (int f = 0; f < 2; ++f) {
            r->EraseFramebuffer(0);
            r->SwapFramebuffer();
            r->BeginDrawing();
            for (u32 a : commands) r->DrawCommand(a);
            r->EndDrawing();
            for (int field = 0; field < (interlaced ? 2 : 1); ++field) {
                r->SetField(interlaced ? field : true);
                r->LatchDisplayMode();
                r->BeginFrame();
                for (u32 l = 0; l < lines; ++l) r->RenderLine(l);
                r->EndFrame();
            }
        }
    }
};

// Characters: 4-bit 16x16 rings at 0x10000, 8-bit 16x16 gradient at 0x10100,
// 16-bit RGB 32x32 checker at 0x10200, Gouraud colours at 0x12000.
inline void Characters(Rig& g) {
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; x += 2) {
            auto ring = [&](u32 xx) { return u8(1 + ((std::abs(i32(xx) - 8) + std::abs(i32(y) - 8)) % 14)); };
            g.vdp1[0x10000 + y * 8 + x / 2] = u8((ring(x) << 4) | ring(x + 1));
        }
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) g.vdp1[0x10100 + y * 16 + x] = u8(x == y ? 0 : 1 + x * 8 + y);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const u16 c = ((x / 4 + y / 4) & 1) ? u16(0x8000 | (31 << 5) | (x / 2)) : u16(0x8000 | (31 << 10) | y);
            g.vdp1[0x10200 + (y * 32 + x) * 2] = u8(c >> 8), g.vdp1[0x10201 + (y * 32 + x) * 2] = u8(c);
        }
    const u16 gour[4] = {u16(31 | (16 << 5) | (16 << 10)), u16(16 | (31 << 5) | (16 << 10)), u16(0),
                         u16(24 | (24 << 10))};
    for (u32 i = 0; i < 4; ++i) g.vdp1[0x12000 + 2 * i] = u8(gour[i] >> 8), g.vdp1[0x12001 + 2 * i] = u8(gour[i]);
}

// (a) 320x224: four cell-mode scroll screens, a turned bitmap RBG0, sprites of every drawing kind,
// a rotated distorted sprite with Gouraud, a shadow polygon and colour offset.
inline void SceneA(Rig& g) {
    std::fill(g.vdp2.begin(), g.vdp2.end(), 0x11);
    for (u32 i = 0x20000; i < 0x40000; i += 32) g.vdp2[i] = 0x12, g.vdp2[i + 5] = 0x34;  // some texture
    Renderer& r = *g.r;
    r.WriteVdp2Reg(0x00, 0x8000);
    r.WriteVdp2Reg(0x20, 0x000F);
    for (u32 o = 0x10; o < 0x20; o += 4) r.WriteVdp2Reg(o, 0x0123), r.WriteVdp2Reg(o + 2, 0x4567);
    r.WriteVdp2Reg(0x70, 3);        // NBG0 scroll X
    r.WriteVdp2Reg(0x80, 40);       // NBG1 scroll X
    r.WriteVdp2Reg(0xF8, 0x0201);   // NBG0 1, NBG1 2
    r.WriteVdp2Reg(0xFA, 0x0403);   // NBG2 3, NBG3 4
    r.WriteVdp2Reg(0xF0, 0x0506);   // sprite registers 0: 6, 1: 5
    r.WriteVdp2Reg(0xF2, 0x0207);   // 2: 7, 3: 2
    r.WriteVdp2Reg(0xE0, 0x0020);   // type 0, RGB dots
    r.WriteVdp2Reg(0xE2, 0x003F);   // shadow on every scroll screen
    r.WriteVdp2Reg(0xAC, 0x0007);   // back colour table
    r.WriteVdp2Reg(0x110, 0x0001);  // colour offset on the sprite layer (A)
    r.WriteVdp2Reg(0x114, 0x0040);  // offset A red +64
    r.WriteVdp2Reg(0x116, 0x01C0);  // green -64
    // RBG0: a 256-colour 512x256 bitmap in bank B1 with see-through stripes,
    // turned and enlarged by parameter table A at 0x50000.
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 512; ++x)
            g.vdp2[0x60000 + y * 512 + x] = ((x + y) / 6) % 4 == 0 ? 0 : u8(0x40 + ((x / 16) ^ (y / 16)) % 64);
    std::fill(g.vdp2.begin() + 0x50000, g.vdp2.begin() + 0x50080, 0);
    auto table = [&](u32 offset, i32 v) {
        for (u32 i = 0; i < 4; ++i) g.vdp2[0x50000 + offset + i] = u8(u32(v) >> (24 - 8 * i));
    };
    const double turn = 0.3;
    table(0x10, 1 << 16);                             // dYst
    table(0x14, 1 << 16);                             // dX
    table(0x1C, i32(std::cos(turn) * 0x8000) << 1);   // A
    table(0x20, -i32(std::sin(turn) * 0x8000) << 1);  // B
    table(0x28, i32(std::sin(turn) * 0x8000) << 1);   // D
    table(0x2C, i32(std::cos(turn) * 0x8000) << 1);   // E
    table(0x4C, 1 << 16);                             // kx
    table(0x50, 1 << 16);                             // ky
    r.WriteVdp2Reg(0x0E, 0x02C0);                     // VRAM B partitioned, B1 holds RBG0 character data
    r.WriteVdp2Reg(0x20, 0x001F);                     // NBG0-NBG3 and RBG0 on
    r.WriteVdp2Reg(0x2A, 0x1200);                     // RBG0: 256 colours, 512x256 bitmap
    r.WriteVdp2Reg(0x3E, 0x0003);                     // its bitmap at 0x60000
    r.WriteVdp2Reg(0xBC, 0x0002);                     // parameter table at 0x50000
    r.WriteVdp2Reg(0xBE, 0x8000);
    r.WriteVdp2Reg(0xFC, 0x0005);  // RBG0 priority 5
    Characters(g);
    g.Put({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223});
    g.Put({10, 0, 0, 0, 0, 0, 8, 4});                                  // local origin
    g.Put({0, 0, 0x0000, 0x4100, 0x2000, 0x0210, 10, 10});             // 4-bit, bank 0x410 (priority reg 1)
    g.Put({0, 0, 0x0020, 0x8000, 0x2020, 0x0210, 40, 10});             // 8-bit, bank 0x80 (priority reg 2)
    g.Put({0, 0x10, 0x0000, 0x4100, 0x2000, 0x0210, 70, 10});          // flipped
    g.Put({1, 0, 0x0028, 0, 0x2040, 0x0420, 100, 10, 0, 0, 163, 73});  // scaled 16-bit RGB
    const double a = 0.5;
    auto px = [&](double u, double v) { return u16(i32(240 + u * std::cos(a) - v * std::sin(a))); };
    auto py = [&](double u, double v) { return u16(i32(60 + u * std::sin(a) + v * std::cos(a))); };
    g.Put({2, 0, 0x002C, 0, 0x2040, 0x0420, px(-30, -30), py(-30, -30), px(30, -30), py(30, -30), px(30, 30),
           py(30, 30), px(-30, 30), py(-30, 30), 0x2400});                                // rotated, Gouraud
    g.Put({4, 0, 0x0000, 0x07FE, 0, 0, 20, 100, 150, 110, 140, 180, 30, 170});            // normal-shadow polygon
    g.Put({4, 0, 0x0004, 0x8210, 0, 0, 180, 120, 300, 120, 300, 200, 180, 200, 0x2400});  // Gouraud polygon
    g.Put({6, 0, 0, 0xFFFF, 0, 0, 0, 215, 311, 120});                                     // a line
    g.Put({5, 0, 0x0100, 0xFC00, 0, 0, 160, 130, 200, 140, 190, 190, 150, 180});          // mesh polyline
    g.Frames(false);
}

// (b) 704x448 double density, DIE: sprites only.
inline void SceneB(Rig& g) {
    Renderer& r = *g.r;
    r.WriteVdp2Reg(0x00, 0x80D3);
    r.SetResolution(704, 448, false);
    r.WriteVdp2Reg(0xF0, 0x0506);
    r.WriteVdp2Reg(0xE0, 0x0020);
    r.WriteVdp1Reg(0x02, 0x0008);  // DIE
    r.WriteVdp1Reg(0x0A, u16((88 << 9) | 223));
    Characters(g);
    g.Put({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 703, 447});
    g.Put({1, 0, 0x0028, 0, 0x2040, 0x0420, 20, 20, 0, 0, 330, 400});
    g.Put({4, 0, 0x0004, 0x8210, 0, 0, 400, 40, 690, 80, 650, 430, 380, 300, 0x2400});
    g.Put({6, 0, 0, 0xFFFF, 0, 0, 0, 447, 703, 0});
    g.Frames(true);
}

// (c) An 8-bit framebuffer with sprite types 8-15.
inline void SceneC(Rig& g, u16 type) {
    Renderer& r = *g.r;
    r.WriteVdp2Reg(0x00, 0x8000);
    r.WriteVdp2Reg(0xE0, type);
    r.WriteVdp2Reg(0xF0, 0x0503);
    r.WriteVdp2Reg(0xF2, 0x0706);
    r.WriteVdp1Reg(0x00, 0x0001);  // 8-bit pixels
    Characters(g);
    g.Put({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 639, 223});
    for (u32 i = 0; i < 6; ++i)
        g.Put({1, 0, 0x0020, u16(i * 0x40), 0x2020, 0x0210, u16(20 + i * 100), u16(20 + i * 20), 0, 0,
               u16(80 + i * 100), u16(120 + i * 20)});
    g.Put({4, 0, 0, 0x00C3, 0, 0, 10, 150, 600, 150, 600, 200, 10, 200});
    g.Frames(false);
}

}  // namespace morvane::video::golden
