// Software video through the renderer: a busy scene of four cell-mode scroll
// screens (one with line scroll), a turned bitmap RBG0 and about 300 VDP1
// commands (sprites 4- and 8-bit, normal and scaled, rotated distorted
// sprites, Gouraud polygons and lines); each frame draws, erases, swaps and
// renders every line. BM_GpuSide320 runs the same scene through the renderer's
// GPU mode alone (rows, floor lines, quads and the frame record, 16:9
// margins) into a frame sink that does nothing.
// Items are frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "video/compose.h"
#include "video/renderer.h"

namespace {

using namespace morvane;
using video::Renderer;

struct Scene {
    std::vector<u8> vdp1 = std::vector<u8>(512 * 1024);
    std::vector<u8> fb0 = std::vector<u8>(256 * 1024), fb1 = std::vector<u8>(256 * 1024);
    std::vector<u8> vdp2 = std::vector<u8>(512 * 1024, 0x11);
    std::vector<u8> cram = std::vector<u8>(4096);
    std::unique_ptr<Renderer> r;
    std::vector<u32> commands;
    u32 lines = 224;

    void Put(u32 slot, std::initializer_list<u16> words) {
        u32 i = 0;
        for (u16 w : words) {
            vdp1[slot * 32 + 2 * i] = u8(w >> 8);
            vdp1[slot * 32 + 2 * i + 1] = u8(w);
            ++i;
        }
        commands.push_back(slot * 32);
    }

    explicit Scene(bool hiRes, Renderer::Mode mode = Renderer::Mode::Software) {
        r = std::make_unique<Renderer>(video::Memory{vdp1.data(), {fb0.data(), fb1.data()}, vdp2.data(), cram.data()});
        r->SetMode(mode, nullptr);
        r->Reset(true);
        for (u32 o = 0; o < 512; o += 2) r->WriteVdp2Reg(o, 0);
        for (u32 i = 0; i < 2048; ++i) cram[2 * i] = u8(0x40 | (i >> 8)), cram[2 * i + 1] = u8(i * 7);
        // Display on; 320x224, or 704x448 double density.
        r->WriteVdp2Reg(0x00, hiRes ? 0x80D3 : 0x8000);
        r->SetResolution(hiRes ? 704 : 320, hiRes ? 448 : 224, false);
        r->WriteVdp2Reg(0x20, 0x000F);  // NBG0-NBG3 on, cell mode, 16 colours
        // The four screens share one page of varied two-word names at 0 (every
        // cell its own pick of 256 characters, 128 palettes and the flips) over
        // 16-colour characters of random dots at 0x4000, so that no line is
        // made of one repeated cell.
        u32 seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        for (u32 cell = 0; cell < 64 * 64; ++cell) {
            const u32 h = next();
            const u32 name = (h & 3u) << 30 | ((h >> 2) & 0x7F) << 16 | (0x200 + ((h >> 9) & 0xFF));
            for (u32 i = 0; i < 4; ++i) vdp2[cell * 4 + i] = u8(name >> (24 - 8 * i));
        }
        for (u32 a = 0x4000; a < 0x6000; ++a) vdp2[a] = u8(next());
        // Every bank: pattern names then character data of the four screens.
        for (u32 o = 0x10; o < 0x20; o += 4) {
            r->WriteVdp2Reg(o, 0x0123);
            r->WriteVdp2Reg(o + 2, 0x4567);
        }
        // Zoom 1.0 on NBG0 and NBG1 (a zero zoom would repeat one dot over the line).
        for (u32 o : {0x78u, 0x7Cu, 0x88u, 0x8Cu}) r->WriteVdp2Reg(o, 0x0001);
        r->WriteVdp2Reg(0x9A, 0x0002);  // NBG0 line scroll X
        r->WriteVdp2Reg(0xA0, 0x0003);  // its table near the end of VRAM
        r->WriteVdp2Reg(0xF8, 0x0201);  // priorities NBG0 1, NBG1 2
        r->WriteVdp2Reg(0xFA, 0x0403);  // NBG2 3, NBG3 4
        r->WriteVdp2Reg(0xF0, 0x0506);  // sprite priority registers 0 and 1
        r->WriteVdp2Reg(0xE0, 0x0000);  // sprite type 0
        r->WriteVdp2Reg(0xAC, 0x0007);  // back colour at the end of VRAM
        // RBG0: a 256-colour 512x256 bitmap in bank B1 (see-through stripes),
        // turned by parameter table A at 0x50000.
        for (u32 yy = 0; yy < 256; ++yy)
            for (u32 xx = 0; xx < 512; ++xx)
                vdp2[0x60000 + yy * 512 + xx] = ((xx + yy) / 6) % 4 == 0 ? 0 : u8(0x40 + ((xx / 16) ^ (yy / 16)) % 64);
        std::fill(vdp2.begin() + 0x50000, vdp2.begin() + 0x50080, 0);
        auto table = [&](u32 offset, i32 v) {
            for (u32 i = 0; i < 4; ++i) vdp2[0x50000 + offset + i] = u8(u32(v) >> (24 - 8 * i));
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
        r->WriteVdp2Reg(0x0E, 0x02C0);                    // VRAM B partitioned, B1 holds RBG0 character data
        r->WriteVdp2Reg(0x20, 0x001F);                    // and RBG0 on
        r->WriteVdp2Reg(0x2A, 0x1200);                    // RBG0: 256 colours, 512x256 bitmap
        r->WriteVdp2Reg(0x3E, 0x0003);                    // at 0x60000
        r->WriteVdp2Reg(0xBC, 0x0002);                    // parameter table at 0x50000
        r->WriteVdp2Reg(0xBE, 0x8000);
        r->WriteVdp2Reg(0xFC, 0x0005);  // RBG0 priority 5
        r->SetField(false);
        r->LatchDisplayMode();
        lines = 224;
        if (hiRes) r->WriteVdp1Reg(0x02, 0x0008);  // DIE

        // Characters in VDP1 VRAM: 4-bit at 0x10000, 8-bit at 0x11000, Gouraud at 0x12000.
        for (u32 i = 0x10000; i < 0x12000; ++i) vdp1[i] = u8(0x12 + (i & 0x3F));
        for (u32 i = 0; i < 4; ++i) vdp1[0x12000 + 2 * i] = u8(0x40 | i), vdp1[0x12001 + 2 * i] = u8(0x10 + 5 * i);
        u32 slot = 1;
        Put(0, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, u16(hiRes ? 703 : 319), u16(hiRes ? 447 : 223)});
        auto x = [&](u32 i, u32 span) { return u16((i * 37) % span); };
        auto y = [&](u32 i, u32 span) { return u16((i * 53) % span); };
        const u32 w = hiRes ? 680 : 300, h = hiRes ? 420 : 200;
        for (u32 i = 0; i < 100; ++i, ++slot)  // normal 16x16 sprites, 4- and 8-bit
            Put(slot,
                {0, 0, u16(i & 1 ? 0x0020 : 0x0000), 0x0100, u16(i & 1 ? 0x2200 : 0x2000), 0x0210, x(i, w), y(i, h)});
        for (u32 i = 0; i < 60; ++i, ++slot)  // scaled 16x16 to 24x24
            Put(slot, {1, 0, 0x0020, 0x0100, 0x2200, 0x0210, x(i + 7, w), y(i + 3, h), 0, 0, u16(x(i + 7, w) + 23),
                       u16(y(i + 3, h) + 23)});
        for (u32 i = 0; i < 60; ++i, ++slot) {  // rotated 32x32 distorted sprites with Gouraud
            const double a = i * 0.3;
            const i32 cx = x(i + 11, w), cy = y(i + 5, h);
            auto px = [&](double u, double v) { return u16(i32(cx + u * std::cos(a) - v * std::sin(a))); };
            auto py = [&](double u, double v) { return u16(i32(cy + u * std::sin(a) + v * std::cos(a))); };
            Put(slot, {2, 0, 0x0024, 0x0100, 0x2200, 0x0420, px(-16, -16), py(-16, -16), px(16, -16), py(16, -16),
                       px(16, 16), py(16, 16), px(-16, 16), py(-16, 16), 0x2400});
        }
        for (u32 i = 0; i < 40; ++i, ++slot)  // Gouraud polygons
            Put(slot, {4, 0, 0x0004, u16(0x8000 | i * 31), 0, 0, x(i, w), y(i, h), u16(x(i, w) + 20), y(i, h),
                       u16(x(i, w) + 25), u16(y(i, h) + 18), x(i, w), u16(y(i, h) + 15), 0x2400});
        for (u32 i = 0; i < 40; ++i, ++slot)  // lines
            Put(slot, {6, 0, 0, u16(0x8000 | i * 97), 0, 0, x(i, w), y(i, h), x(i + 20, w), y(i + 9, h)});
        Put(slot, {0x8000});
        r->WriteVdp1Reg(0x08, 0);
        r->WriteVdp1Reg(0x0A, u16(((hiRes ? 88 : 40) << 9) | 223));
    }

    void Frame(bool rasterEffect) {
        // Erase the shown framebuffer, swap, draw into it; the lines show the last drawing.
        r->EraseFramebuffer(0);
        r->SwapFramebuffer();
        r->BeginDrawing();
        for (u32 a : commands) r->DrawCommand(a);
        r->EndDrawing();
        r->BeginFrame();
        for (u32 l = 0; l < lines; ++l) {
            if (rasterEffect) {
                r->WriteVdp2Reg(0x70, u16(l & 0x3FF));  // NBG0 scroll X
                r->WriteVdp2Reg(0x74, u16(l >> 1));     // NBG0 scroll Y
            }
            r->RenderLine(l);
        }
        r->EndFrame();
    }

    // Once: every layer line and the framebuffer hold visible dots. (The scroll
    // screens' access pattern above serves the 320-dot modes only.)
    void Check(bool hiRes) {
        Frame(false);
        r->BeginFrame();
        Frame(false);
        r->BeginFrame();
        r->RenderLine(100);
        bool ok = true;
        for (u32 k = Renderer::kRbg0; k <= Renderer::kNbg3 && !hiRes; ++k) {
            bool any = false;
            for (u32 i = 0; i < r->width; ++i) any |= r->layerLines[k].priority[i] != 0;
            if (!any) std::fprintf(stderr, "bench_video: layer %u shows nothing\n", k), ok = false;
        }
        bool sprite = false;
        for (u32 i = 0; i < r->width; ++i) sprite |= r->spritePriority[i] != 0;
        if (!sprite) std::fprintf(stderr, "bench_video: the sprite layer shows nothing\n"), ok = false;
        if (!ok) std::abort();
    }
};

void Run(benchmark::State& state, bool hiRes, bool rasterEffect) {
    Scene scene(hiRes);
    scene.Check(hiRes);
    for (auto _ : state) scene.Frame(rasterEffect);
    state.SetItemsProcessed(state.iterations());
}

void BM_Software320(benchmark::State& state) {
    Run(state, false, false);
}
void BM_Software704(benchmark::State& state) {
    Run(state, true, false);
}
void BM_SoftwareRaster320(benchmark::State& state) {
    Run(state, false, true);
}

// The renderer side of GPU mode: a 320x224 frame with a margin of 59 dots a
// side (16:9), handed to a sink that only looks at it.
void BM_GpuSide320(benchmark::State& state) {
    Scene scene(false, Renderer::Mode::Gpu);
    scene.r->widescreenMargin = 59;
    u64 quads = 0, shown = 0;
    scene.r->frameSink = [&](const video::Frame& f) {
        quads = f.quads.size();
        shown = 0;
        for (u32 k = 0; k < 5; ++k) shown += f.layerRows[k][100 * f.rowWidth + 200] != 0;
    };
    scene.Frame(false);
    scene.r->BeginFrame();
    scene.Frame(false);
    // Once: the frame carries the commands and every scroll screen shows.
    if (quads < 290 || shown < 4) {
        std::fprintf(stderr, "bench_video: the GPU frame holds %llu quads and %llu layers\n", (unsigned long long)quads,
                     (unsigned long long)shown);
        std::abort();
    }
    for (auto _ : state) scene.Frame(false);
    state.SetItemsProcessed(state.iterations());
}

// The same scene with RBG0 in cell mode: 16 colours, 1x1 characters,
// one-word names in bank B0 (every plane at 0x40000, names varied in
// character, palette and flips), character data in B1.
void BM_Software320RbgCells(benchmark::State& state) {
    Scene scene(false);
    for (u32 i = 0; i < 4096; ++i) {
        const u32 name = (i % 13) << 12 | (i & 3) << 10 | ((i * 37) & 0x3FF);
        scene.vdp2[0x40000 + 2 * i] = u8(name >> 8);
        scene.vdp2[0x40000 + 2 * i + 1] = u8(name);
    }
    Renderer& r = *scene.r;
    r.WriteVdp2Reg(0x0E, 0x02E0);  // B0 rotation pattern names, B1 character data
    r.WriteVdp2Reg(0x2A, 0x0000);  // RBG0: 16 colours, cells
    r.WriteVdp2Reg(0x3E, 0x0000);
    r.WriteVdp2Reg(0x38, 0x800C);  // one-word names, characters from 0x3000 on
    for (u32 o = 0x50; o < 0x60; o += 2) r.WriteVdp2Reg(o, 0x2020);
    scene.Check(false);
    for (auto _ : state) scene.Frame(false);
    state.SetItemsProcessed(state.iterations());
}

// One part of the scene's display lines alone: `line` after each line's
// start, over a whole frame (items = frames).
template <typename Line>
void EveryLine(benchmark::State& state, Line line) {
    Scene scene(false);
    scene.Check(false);
    Renderer& r = *scene.r;
    for (auto _ : state) {
        r.BeginFrame();
        for (u32 l = 0; l < scene.lines; ++l) {
            r.LayersBeforeLine();
            line(r, l);
        }
        r.EndFrame();
    }
    state.SetItemsProcessed(state.iterations());
}

// The four scroll screens of the scene alone, line by line as a frame draws
// them (items = frames).
void BM_NbgLines320(benchmark::State& state) {
    EveryLine(state, [](Renderer& r, u32 l) {
        r.LayersPrepareLine(l);
        for (u32 k = 0; k < 4; ++k) r.NormalLine(k, 0);
        r.LayersFinishLine();
    });
}

BENCHMARK(BM_Software320)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NbgLines320)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GpuSide320)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Software704)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareRaster320)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Software320RbgCells)->Unit(benchmark::kMicrosecond);

// The VDP1 side of the scene alone: erase, swap and the drawing of every
// command, no display lines (items = frames).
void BM_Vdp1Draw320(benchmark::State& state) {
    Scene scene(false);
    scene.Check(false);
    Renderer& r = *scene.r;
    for (auto _ : state) {
        r.EraseFramebuffer(0);
        r.SwapFramebuffer();
        r.BeginDrawing();
        for (u32 a : scene.commands) r.DrawCommand(a);
        r.EndDrawing();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vdp1Draw320)->Unit(benchmark::kMicrosecond);

// The scene's sprite layer alone, every line decoded from the displayed
// framebuffer (items = frames).
void BM_SpriteLines320(benchmark::State& state) {
    EveryLine(state, [](Renderer& r, u32 l) { r.SpriteLine(l); });
}

// The scene's RBG0 alone: each line's rotation parameters and dots (items =
// frames).
void BM_RbgLines320(benchmark::State& state) {
    EveryLine(state, [](Renderer& r, u32 l) {
        r.LayersPrepareLine(l);
        r.RotationLine();
        r.LayersFinishLine();
    });
}

BENCHMARK(BM_SpriteLines320)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RbgLines320)->Unit(benchmark::kMicrosecond);

// The scene's composition alone (items = frames of 224 lines): the sprite and
// layer lines of eight lines spread over the frame, kept from one rendered
// frame (few enough to stay in the cache, as a line's inputs do while it is
// drawn), put together by priority in turn.
void BM_ComposeLines320(benchmark::State& state) {
    Scene scene(false);
    scene.Check(false);
    Renderer& r = *scene.r;
    const u32 width = r.width, margin = r.MarginDots();
    struct Kept {
        std::vector<u32> colour[6];  // the sprite, RBG0, NBG0-NBG3
        std::vector<u8> priority[6];
        std::vector<u8> kind, window;
    };
    constexpr u32 kKept = 8;
    std::vector<Kept> kept(kKept);
    r.BeginFrame();
    for (u32 l = 0; l < scene.lines; ++l) {
        r.RenderLine(l);
        if (l % (scene.lines / kKept) != 0 || l / (scene.lines / kKept) >= kKept) continue;
        Kept& k = kept[l / (scene.lines / kKept)];
        k.colour[0].assign(r.spriteColour.begin(), r.spriteColour.begin() + width);
        k.priority[0].assign(r.spritePriority.begin(), r.spritePriority.begin() + width);
        k.kind.assign(r.spriteKind.begin(), r.spriteKind.begin() + width);
        k.window.assign(r.spriteWindowBits.begin(), r.spriteWindowBits.begin() + width);
        for (u32 i = 1; i < 6; ++i) {
            const Renderer::LayerLine& line = r.layerLines[Renderer::kRbg0 + i - 1];
            k.colour[i].assign(line.colour.begin() + margin, line.colour.begin() + margin + width);
            k.priority[i].assign(line.priority.begin() + margin, line.priority.begin() + margin + width);
        }
    }
    r.EndFrame();
    std::vector<u32> row(width);
    video::ComposeSettings settings;
    settings.back = r.backColour;
    for (auto _ : state) {
        for (u32 l = 0; l < scene.lines; ++l) {
            Kept& k = kept[l % kKept];
            for (u32 i = 0; i < 5; ++i) settings.layers[i] = {k.colour[i + 1].data(), k.priority[i + 1].data(), true};
            video::ComposeDots({k.colour[0].data(), k.priority[0].data(), k.kind.data(), k.window.data()}, settings,
                               width, row.data());
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ComposeLines320)->Unit(benchmark::kMicrosecond);

}  // namespace
