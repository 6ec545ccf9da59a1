// The GPU picture against the software picture: each scene is built once
// through the renderer rig, drawn in software and in GPU mode through the
// frame sink into Gpu::Draw (scale 1, output at the row size). Upright
// sprites and polygons, layers, priorities, shadow, colour offset, windows
// and the display-off rows match exactly; where the two may differ (the
// inverse map of turned and distorted shapes, Gouraud steps, modes the GPU
// does not draw) the dots that differ are counted and bounded.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/video/goldens/golden_scenes.h"
#include "tests/video/gpu/gpu_fixture.h"

namespace morvane::video::test {
namespace {

using golden::Rig;
using Build = std::function<void(Rig&)>;

struct Difference {
    u32 width = 0, height = 0;
    u64 dots = 0;        // dots that differ
    u32 most = 0;        // largest difference of one colour channel
    u64 beyondStep = 0;  // dots with a channel more than one 5-bit step (8) away
};

class GpuRig : public GpuTest {
  protected:
    // The software picture of a scene.
    static std::vector<u32> Software(const Build& build, u32& width, u32& height) {
        Rig rig;
        build(rig);
        width = rig.r->width;
        height = rig.r->height;
        return std::vector<u32>(rig.r->picture.begin(), rig.r->picture.begin() + size_t(width) * height);
    }

    // The GPU picture of the same scene, at `scale` with the output the row
    // size times `outputTimes`, or the row size when 0.
    std::vector<u32> Hardware(const Build& build, u32 scale = 1, u32 outputTimes = 1, u32 margin = 0,
                              bool floorOn = true) {
        if (!gpu.device) {
            EXPECT_TRUE(gpu.Init(device));
        }
        gpu.internalScale = scale;
        Rig rig;
        rig.r->SetMode(Renderer::Mode::Gpu, nullptr);
        rig.r->widescreenMargin = margin;
        rig.r->floorOn = floorOn;
        rig.r->frameSink = [&](const Frame& f) {
            gpu.SetOutputSize(f.rowWidth * std::max(outputTimes, 1u), f.rows * std::max(outputTimes, 1u));
            gpu.Draw(f);
        };
        build(rig);
        std::vector<u32> pixels;
        EXPECT_TRUE(gpu.Read(pixels));
        return pixels;
    }

    Difference Compare(const Build& build, bool floorOn = true) {
        Difference d;
        const std::vector<u32> soft = Software(build, d.width, d.height);
        const std::vector<u32> hard = Hardware(build, 1, 1, 0, floorOn);
        EXPECT_EQ(gpu.outputWidth, d.width);
        EXPECT_EQ(gpu.outputHeight, d.height);
        if (hard.size() != soft.size()) return d;
        if (std::getenv("MORVANE_GPU_DIFF_MAP")) {
            for (u32 y = 0; y < d.height; y += 8) {
                for (u32 x = 0; x < d.width; x += 4) {
                    int n = 0;
                    for (u32 yy = y; yy < y + 8 && yy < d.height; ++yy)
                        for (u32 xx = x; xx < x + 4 && xx < d.width; ++xx)
                            n += soft[yy * d.width + xx] != hard[yy * d.width + xx];
                    std::putchar(n == 0 ? '.' : n < 8 ? 'o' : '#');
                }
                std::putchar('\n');
            }
        }
        for (size_t i = 0; i < soft.size(); ++i) {
            if (soft[i] == hard[i]) continue;
            ++d.dots;
            u32 most = 0;
            for (int c = 0; c < 24; c += 8)
                most = std::max<u32>(most, u32(std::abs(i32((soft[i] >> c) & 0xFF) - i32((hard[i] >> c) & 0xFF))));
            d.most = std::max(d.most, most);
            d.beyondStep += most > 8;
        }
        return d;
    }
};

void Cmd(Rig& g, std::initializer_list<u16> words) {
    g.Put(words);
}

// Four cell-mode scroll screens at priorities 1-4 over VRAM filled with a
// pattern, colour offset on NBG0 and NBG1, shadow enabled on every layer.
void CellLayers(Rig& g) {
    std::fill(g.vdp2.begin(), g.vdp2.end(), 0x11);
    for (u32 i = 0x20000; i < 0x40000; i += 32) g.vdp2[i] = 0x12, g.vdp2[i + 5] = 0x34;
    Renderer& r = *g.r;
    r.WriteVdp2Reg(0x00, 0x8000);
    r.WriteVdp2Reg(0x20, 0x000F);
    for (u32 o = 0x10; o < 0x20; o += 4) r.WriteVdp2Reg(o, 0x0123), r.WriteVdp2Reg(o + 2, 0x4567);
    r.WriteVdp2Reg(0x70, 3);
    r.WriteVdp2Reg(0x80, 40);
    r.WriteVdp2Reg(0xF8, 0x0201);
    r.WriteVdp2Reg(0xFA, 0x0403);
    r.WriteVdp2Reg(0xE2, 0x003F);
    r.WriteVdp2Reg(0xAC, 0x0007);
    r.WriteVdp2Reg(0x110, 0x0003);
    r.WriteVdp2Reg(0x114, 0x0040);
    r.WriteVdp2Reg(0x116, 0x01C0);
}

// NBG0 as a 512 x 256 bitmap in 256 colours at priority 3.
void BitmapLayer(Rig& g) {
    Renderer& r = *g.r;
    const u16 cycles[8] = {0x44FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (u32 i = 0; i < 8; ++i) r.WriteVdp2Reg(0x10 + 2 * i, cycles[i]);
    r.WriteVdp2Reg(0x0E, 0x1000);
    r.WriteVdp2Reg(0x20, 0x0001);
    r.WriteVdp2Reg(0x28, 0x0012);
    r.WriteVdp2Reg(0x78, 1);
    r.WriteVdp2Reg(0x7C, 1);
    r.WriteVdp2Reg(0xF8, 0x0003);
    r.WriteVdp2Reg(0x00, 0x8000);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 512; ++x) g.vdp2[y * 512 + x] = u8((x + 3 * y) % 255 + 1);
}

// Upright sprites of three character kinds and upright polygons.
void UprightSprites(Rig& g) {
    golden::Characters(g);
    Cmd(g, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223});
    Cmd(g, {0, 0, 0x0000, 0x4100, 0x2000, 0x0210, 10, 10});
    Cmd(g, {0, 0, 0x0020, 0x8000, 0x2020, 0x0210, 40, 10});
    Cmd(g, {0, 0x10, 0x0000, 0x4100, 0x2000, 0x0210, 70, 10});
    Cmd(g, {0, 0x20, 0x0028, 0, 0x2040, 0x0420, 100, 10});
    Cmd(g, {4, 0, 0x0000, 0x0455, 0, 0, 20, 100, 150, 100, 150, 180, 20, 180});
    Cmd(g, {4, 0, 0x0000, 0x07FE, 0, 0, 60, 120, 200, 120, 200, 200, 60, 200});  // normal shadow
    Cmd(g, {4, 0, 0x0000, 0x8421, 0, 0, 250, 30, 300, 30, 300, 60, 250, 60});
}

void SpritePriorities(Rig& g) {
    Renderer& r = *g.r;
    r.WriteVdp2Reg(0xF0, 0x0301);  // registers 0: 1, 1: 3 (ties NBG2)
    r.WriteVdp2Reg(0xF2, 0x0204);  // 2: 4 (ties NBG3), 3: 2
    r.WriteVdp2Reg(0xF4, 0x0605);
    r.WriteVdp2Reg(0xF6, 0x0700);  // 6: 0, 7: 7
}

// One polygon per priority register and colour kind for a sprite type.
void TypePolygons(Rig& g, u16 type) {
    const bool byte = type >= 8;
    static const u8 kShift[16] = {14, 13, 14, 13, 13, 12, 12, 12, 7, 7, 6, 0, 7, 7, 6, 0};
    static const u8 kColourBits[16] = {11, 11, 11, 11, 10, 11, 10, 9, 7, 6, 6, 6, 8, 8, 8, 8};
    for (u16 k = 0; k < 8; ++k) {
        const u16 priority = kShift[type] ? u16(k << kShift[type]) : 0;
        const u16 mask = u16((1u << kColourBits[type]) - 1);
        const u16 words[3] = {u16((priority | (0x23 + 5 * k)) & (byte ? 0xFF : 0xFFFF)),
                              u16((priority | (mask - 1)) & (byte ? 0xFF : 0xFFFF)),  // shadow colour
                              u16(byte ? (priority | 0x11) & 0xFF : 0x8000 | priority | 0x15)};
        for (u16 j = 0; j < 3; ++j) {
            const u16 x = u16(8 + 38 * k), y = u16(20 + 60 * j);
            Cmd(g, {4, 0, 0, words[j], 0, 0, x, y, u16(x + 30), y, u16(x + 30), u16(y + 50), x, u16(y + 50)});
        }
    }
}

TEST_F(GpuRig, CellLayersWithUprightSpritesMatch) {
    const Difference d = Compare([](Rig& g) {
        CellLayers(g);
        g.r->WriteVdp2Reg(0xE0, 0x0020);
        SpritePriorities(g);
        UprightSprites(g);
        g.Frames(false);
    });
    EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
}

TEST_F(GpuRig, BitmapLayerWithUprightSpritesMatches) {
    const Difference d = Compare([](Rig& g) {
        BitmapLayer(g);
        g.r->WriteVdp2Reg(0xE0, 0x0020);
        SpritePriorities(g);
        UprightSprites(g);
        g.Frames(false);
    });
    EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
}

// Shapes of an 8-bit framebuffer that start and end on odd pixels, a
// colour with bit 15 set (a pixel keeps its low byte) and an 8-bit
// character, over an erase whose two colour bytes differ.
void EightBitShapes(Rig& g) {
    golden::Characters(g);
    g.r->WriteVdp1Reg(0x06, 0x1234);
    g.r->WriteVdp1Reg(0x08, 0);
    g.r->WriteVdp1Reg(0x0A, u16((40 << 9) | 223));
    Cmd(g, {4, 0, 0, 0x80F5, 0, 0, 331, 5, 621, 5, 621, 14, 331, 14});
    Cmd(g, {0, 0, 0x0020, 0x8000, 0x2020, 0x0210, 333, 30});
    Cmd(g, {0, 0x10, 0x0020, 0x8000, 0x2020, 0x0210, 400, 30});
}

TEST_F(GpuRig, EverySpriteTypeMatches) {
    // Every type on a 16-bit framebuffer (types 8-15 read its low bytes) and
    // on an 8-bit one at 320 dots, where a dot shows every other pixel, and
    // at 640. Types 0-7 read an 8-bit pixel as 0xFF00 | byte: every dot,
    // blank ones included, is a palette dot with all priority bits set. The
    // mixed colour mode finds no RGB dot in an 8-bit framebuffer.
    const struct {
        bool eightBit;
        u32 width;
    } framebuffers[] = {{false, 320}, {true, 320}, {true, 640}};
    for (u16 type = 0; type < 16; ++type) {
        SCOPED_TRACE(type);
        for (const auto& fb : framebuffers) {
            for (u16 mixed : {u16(0), u16(0x20)}) {
                const Difference d = Compare([&](Rig& g) {
                    CellLayers(g);
                    g.r->WriteVdp2Reg(0xE0, u16(type | mixed));
                    if (fb.eightBit) {
                        g.r->WriteVdp1Reg(0x00, 0x0001);
                        if (fb.width == 640) {
                            g.r->WriteVdp2Reg(0x00, 0x8002);
                            g.r->SetResolution(640, 224, false);
                        }
                    }
                    SpritePriorities(g);
                    Cmd(g, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, u16(fb.eightBit ? 639 : 319), 223});
                    TypePolygons(g, type);
                    if (fb.eightBit) EightBitShapes(g);
                    g.Frames(false);
                });
                EXPECT_EQ(d.dots, 0u) << (fb.eightBit ? "8" : "16") << "-bit, width " << fb.width << ", mixed " << mixed
                                      << ", largest channel difference " << d.most;
                // The next scene starts on blank framebuffers, as in software.
                gpu.Shutdown();
            }
        }
    }
}

TEST_F(GpuRig, WindowsMatch) {
    const Difference d = Compare([](Rig& g) {
        CellLayers(g);
        Renderer& r = *g.r;
        r.WriteVdp2Reg(0xE0, 0x0020);
        SpritePriorities(g);
        r.WriteVdp2Reg(0xC0, 0x0040);  // W0: x 0x40 .. 0x200, y 20 .. 150
        r.WriteVdp2Reg(0xC2, 20);
        r.WriteVdp2Reg(0xC4, 0x0200);
        r.WriteVdp2Reg(0xC6, 150);
        r.WriteVdp2Reg(0xD0, 0x0203);  // NBG0 inside W0, NBG1 outside
        r.WriteVdp2Reg(0xD4, 0x0200);  // the sprite layer inside W0
        UprightSprites(g);
        g.Frames(false);
    });
    EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
}

TEST_F(GpuRig, DisplayOffShowsTheBorderColour) {
    for (u16 border : {u16(0), u16(0x0100)}) {
        SCOPED_TRACE(border);
        const Difference d = Compare([&](Rig& g) {
            CellLayers(g);
            g.vdp2[0x0E000] = 0x00, g.vdp2[0x0E001] = 0x1F;  // back colour table at 0xE000: red
            g.r->WriteVdp2Reg(0xAC, 0x0007);
            UprightSprites(g);
            g.Put({0x8000});
            for (int f = 0; f < 3; ++f) {
                // Display on for the first frame (the back colour is read), then off.
                g.r->WriteVdp2Reg(0x00, f == 0 ? 0x8000 : border);
                g.r->LatchDisplayMode();
                g.r->BeginFrame();
                for (u32 l = 0; l < 224; ++l) g.r->RenderLine(l);
                g.r->EndFrame();
            }
        });
        EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
        gpu.Shutdown();
    }
}

TEST_F(GpuRig, InterlacedSceneAfterBothFieldsMatches) {
    const Difference d = Compare([](Rig& g) {
        CellLayers(g);
        g.r->WriteVdp2Reg(0x00, 0x80D0);
        g.r->SetResolution(320, 448, false);
        g.r->WriteVdp2Reg(0xE0, 0x0020);
        SpritePriorities(g);
        UprightSprites(g);
        g.Frames(true);
    });
    EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
}

// Double density, VDP1 drawing in 448-line coordinates. With DIE the
// rasterizer keeps the lines of the DIL parity on row y >> 1; without it the
// framebuffer rows are the lines and the display reads the first 224. The
// shapes start and end on both parities so that a row taking the wrong line
// shows.
TEST_F(GpuRig, DoubleDensitySpritesMatch) {
    // Without DIE the lines past 255 start again at the top of the
    // framebuffer's 256 rows, on both paths.
    const struct {
        const char* name;
        u16 fbcr;
    } cases[] = {{"DIE, even lines", 0x0008}, {"DIE, odd lines", 0x000C}, {"no DIE", 0x0000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Difference d = Compare([&](Rig& g) {
            CellLayers(g);
            Renderer& r = *g.r;
            r.WriteVdp2Reg(0x00, 0x80D0);
            r.SetResolution(320, 448, false);
            r.WriteVdp2Reg(0xE0, 0x0020);
            // Every sprite register above every layer: each sprite dot shows.
            for (u32 o = 0xF0; o <= 0xF6; o += 2) r.WriteVdp2Reg(o, 0x0707);
            r.WriteVdp1Reg(0x02, c.fbcr);
            golden::Characters(g);
            Cmd(g, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 441});
            Cmd(g, {0, 0, 0x0000, 0x4100, 0x2000, 0x0210, 10, 11});
            Cmd(g, {0, 0, 0x0020, 0x8000, 0x2020, 0x0210, 40, 200});
            Cmd(g, {0, 0x20, 0x0028, 0, 0x2040, 0x0420, 100, 301});
            Cmd(g, {0, 0x10, 0x0000, 0x4100, 0x2000, 0x0210, 70, 431});  // past the system clip
            Cmd(g, {4, 0, 0x0000, 0x0455, 0, 0, 20, 99, 150, 99, 150, 380, 20, 380});
            Cmd(g, {4, 0, 0x0000, 0x07FE, 0, 0, 60, 120, 200, 120, 200, 247, 60, 247});  // normal shadow
            Cmd(g, {8, 0, 0, 0, 0, 0, 240, 61, 0, 0, 290, 403});
            Cmd(g, {4, 0, 0x0400, 0x8421, 0, 0, 230, 30, 310, 30, 310, 440, 230, 440});  // inside the user clip
            Cmd(g, {4, 0, 0x0600, 0x801F, 0, 0, 220, 40, 315, 40, 315, 430, 220, 430});  // outside it
            g.Frames(true);
        });
        EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
        gpu.Shutdown();
    }
}

void Be16(Rig& g, u32 a, u16 v) {
    g.vdp2[a] = u8(v >> 8), g.vdp2[a + 1] = u8(v);
}
void Be32(Rig& g, u32 a, u32 v) {
    Be16(g, a, u16(v >> 16)), Be16(g, a + 2, u16(v));
}

// RBG0 in cell mode through parameter table A with whole-dot steps and no
// rotation, shifted by (xst, yst); four characters of 16 colours whose dots
// change along both axes, names changing every cell.
void Rbg0Floor(Rig& g, i32 xst, i32 yst) {
    Renderer& r = *g.r;
    constexpr u32 kTable = 0x10000, kOne = 1024 << 6;
    r.WriteVdp2Reg(0x0E, 0x110E);
    r.WriteVdp2Reg(0x20, 0x0010);
    r.WriteVdp2Reg(0x38, 0x8004);
    r.WriteVdp2Reg(0xFC, 0x0007);
    r.WriteVdp2Reg(0xBC, 0x0000);
    r.WriteVdp2Reg(0xBE, kTable / 2);
    r.WriteVdp2Reg(0x00, 0x8000);
    for (u32 k = 0; k < 4; ++k)
        for (u32 row = 0; row < 8; ++row)
            for (u32 c = 0; c < 8; c += 2)
                g.vdp2[(0x1200 + k) * 32 + row * 4 + c / 2] =
                    u8((((c + 2 * row + 3 * k) % 15) + 1) << 4 | (((c + 1 + 2 * row + 3 * k) % 15) + 1));
    for (u32 cell = 0; cell < 64 * 64; ++cell) Be16(g, 2 * cell, u16(((cell % 5) << 12) | (0x1200 + cell % 4)));
    Be32(g, kTable + 0x00, u32(xst) << 16);
    Be32(g, kTable + 0x04, u32(yst) << 16);
    Be32(g, kTable + 0x10, kOne);
    Be32(g, kTable + 0x14, kOne);
    Be32(g, kTable + 0x1C, kOne);
    Be32(g, kTable + 0x2C, kOne);
    Be32(g, kTable + 0x4C, 0x10000);
    Be32(g, kTable + 0x50, 0x10000);
}

// Without floor lines the RBG0 rows are the renderer's own: exact. With
// them the GPU draws the floor from float line ends, mixing the ends per
// dot; with whole-dot steps every dot lies on a map dot boundary, where the
// mix's rounding picks the neighbouring map dot for some columns: 6,900 of
// 71,680 dots on lavapipe, mostly in whole columns.
TEST_F(GpuRig, Rbg0FloorMatches) {
    const Build build = [](Rig& g) {
        Rbg0Floor(g, 5, 3);
        g.Frames(false);
    };
    const Difference rows = Compare(build, false);
    EXPECT_EQ(rows.dots, 0u) << "largest channel difference " << rows.most;
    gpu.Shutdown();
    const Difference floor = Compare(build, true);
    std::printf("floor: %llu of %llu dots differ\n", (unsigned long long)floor.dots,
                (unsigned long long)(u64(floor.width) * floor.height));
    EXPECT_LE(floor.dots, 7000u);
}

// Upright scenes drawn at scale 2 and 4 into 2W x 2H and 4W x 4H repeat
// each dot of the scale-1 picture; scale 2 shown at W x H averages 2 x 2
// equal samples back to it.
TEST_F(GpuRig, UpscaledPicturesRepeatEachDot) {
    const Build build = [](Rig& g) {
        CellLayers(g);
        g.r->WriteVdp2Reg(0xE0, 0x0020);
        SpritePriorities(g);
        UprightSprites(g);
        g.Frames(false);
    };
    const std::vector<u32> one = Hardware(build);
    const u32 w = gpu.outputWidth, h = gpu.outputHeight;
    ASSERT_EQ(one.size(), size_t(w) * h);
    for (u32 scale : {2u, 4u}) {
        SCOPED_TRACE(scale);
        const std::vector<u32> big = Hardware(build, scale, scale);
        ASSERT_EQ(gpu.scale, scale);
        ASSERT_EQ(big.size(), size_t(w) * h * scale * scale);
        for (u32 y = 0; y < h * scale; ++y)
            for (u32 x = 0; x < w * scale; ++x)
                ASSERT_EQ(big[size_t(y) * w * scale + x], one[(y / scale) * w + x / scale]) << x << "," << y;
    }
    EXPECT_EQ(Hardware(build, 2, 1), one);
}

// Widescreen with a margin of 59: the middle columns are the software
// picture; without RBG0 the margins are black, with it they hold layer
// content; the erase of the whole display width reaches 2m further. An
// 8-bit framebuffer at 640 dots has one pixel per dot: its margins are 2m
// pixels wide, like the rows'.
TEST_F(GpuRig, WidescreenMarginOf59) {
    constexpr u32 m = 59;
    const struct {
        const char* name;
        bool eightBit;
        u32 margin;  // in row dots and in sprite texels
    } cases[] = {{"16-bit, 320 dots", false, m}, {"8-bit, 640 dots", true, 2 * m}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Build plain = [&](Rig& g) {
            CellLayers(g);
            g.r->WriteVdp2Reg(0xE0, 0x0020);
            if (c.eightBit) {
                g.r->WriteVdp1Reg(0x00, 0x0001);
                g.r->WriteVdp2Reg(0x00, 0x8002);
                g.r->SetResolution(640, 224, false);
                g.r->WriteVdp2Reg(0xE0, 0x000C);
            }
            g.r->WriteVdp1Reg(0x06, 0x8123);                // erase colour
            g.r->WriteVdp1Reg(0x0A, u16((40 << 9) | 223));  // erase to x 320 (words), y 223
            SpritePriorities(g);
            if (c.eightBit) Cmd(g, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 639, 223});
            UprightSprites(g);
            if (c.eightBit) Cmd(g, {4, 0, 0, 0x00C5, 0, 0, 400, 150, 639, 150, 639, 170, 400, 170});
            g.Frames(false);
        };
        u32 w = 0, h = 0;
        const std::vector<u32> soft = Software(plain, w, h);
        const std::vector<u32> wide = Hardware(plain, 1, 1, m);
        const u32 ww = w + 2 * c.margin;
        ASSERT_EQ(gpu.outputWidth, ww);
        ASSERT_EQ(wide.size(), size_t(ww) * h);
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < ww; ++x) {
                const u32 expected = x < c.margin || x >= c.margin + w ? Rgb(0, 0, 0) : soft[y * w + x - c.margin];
                ASSERT_EQ(wide[size_t(y) * ww + x], expected) << x << "," << y;
            }
        }
        // The last frame erased the displayed texture over the whole widened
        // width, then swapped it to the back and drew into it: rows no sprite
        // reaches hold the erase colour (8-bit: the high byte in even pixels,
        // the low one in odd pixels).
        ASSERT_EQ(gpu.spriteWidth, ww);
        const std::vector<u16> erased = SpriteWords(1);
        for (u32 y : {0u, 5u, 210u, 223u}) {
            for (u32 x = 0; x < ww; ++x) {
                const u16 expected = !c.eightBit ? 0x8123 : (x & 1) ? 0x23 : 0x81;
                ASSERT_EQ(erased[size_t(y) * ww + x], expected) << x << "," << y;
            }
        }
        gpu.Shutdown();
    }

    const u32 w = 320, h = 224, ww = w + 2 * m;
    const std::vector<u32> floor = Hardware(
        [](Rig& g) {
            Rbg0Floor(g, 0, 0);
            g.Frames(false);
        },
        1, 1, m);
    u32 lit = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < m; ++x) lit += floor[size_t(y) * ww + x] != Rgb(0, 0, 0);
    EXPECT_GT(lit, m * h / 2) << "the left margin shows the rotation screen";
}

// Shapes past the end of a framebuffer row carry on at the start of the
// next row, and rows past the last start again at the top: a polygon, a
// mesh polygon (moved by one line, its checkerboard keeps the drawn
// parity), a sprite and a line across x 512 of 16-bit rows, and a polygon
// below row 255; in 8-bit framebuffers the rows are 1,024 pixels long.
TEST_F(GpuRig, FramebufferWrapMatches) {
    const struct {
        const char* name;
        u16 tvmr;
        u32 width;
        u16 rowLength;
    } cases[] = {{"16-bit", 0, 320, 512}, {"8-bit, 320 dots", 1, 320, 1024}, {"8-bit, 640 dots", 1, 640, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Difference d = Compare([&](Rig& g) {
            CellLayers(g);
            Renderer& r = *g.r;
            r.WriteVdp1Reg(0x00, c.tvmr);
            if (c.width == 640) {
                r.WriteVdp2Reg(0x00, 0x8002);
                r.SetResolution(640, 224, false);
            }
            r.WriteVdp2Reg(0xE0, c.tvmr ? 0x000C : 0x0020);
            for (u32 o = 0xF0; o <= 0xF6; o += 2) r.WriteVdp2Reg(o, 0x0707);
            golden::Characters(g);
            const u16 end = c.rowLength;
            Cmd(g, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, u16(2 * end - 1), 511});
            Cmd(g, {4, 0, 0, 0x80E7, 0, 0, u16(end - 60), 20, u16(end + 90), 20, u16(end + 90), 40, u16(end - 60), 40});
            Cmd(g, {4, 0, 0x0100, 0x83F5, 0, 0, u16(end - 31), 60, u16(end + 50), 60, u16(end + 50), 81, u16(end - 31),
                    81});
            Cmd(g, {0, 0, 0x0020, 0x8000, 0x2020, 0x0210, u16(end - 13), 100});
            Cmd(g, {6, 0, 0, 0x801F, 0, 0, u16(end - 100), 150, u16(end + 150), 190});
            Cmd(g, {4, 0, 0, 0xFC1A, 0, 0, 10, 250, 90, 250, 90, 270, 10, 270});
            g.Frames(false);
        });
        EXPECT_EQ(d.dots, 0u) << "largest channel difference " << d.most;
        gpu.Shutdown();
    }
}

// 10,000 drawing passes in one frame, each changing VDP1 VRAM: the frame
// holds at most the renderer's cap of VRAM copies, the upload stays
// bounded, and the picture shows the last pass.
TEST_F(GpuRig, TenThousandPassesInOneFrame) {
    ASSERT_TRUE(gpu.Init(device));
    gpu.internalScale = 1;
    Rig rig;
    rig.r->SetMode(Renderer::Mode::Gpu, nullptr);
    size_t snapshots = 0;
    rig.r->frameSink = [&](const Frame& f) {
        snapshots = std::max(snapshots, f.vdp1Snapshots.size());
        gpu.SetOutputSize(f.rowWidth, f.rows);
        gpu.Draw(f);
    };
    Renderer& r = *rig.r;
    r.WriteVdp2Reg(0x00, 0x8000);
    r.WriteVdp2Reg(0xE0, 0x0020);
    r.WriteVdp2Reg(0xF0, 0x0001);
    rig.Put({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223});
    rig.Put({4, 0, 0, 0x8000, 0, 0, 10, 10, 60, 10, 60, 40, 10, 40});
    auto frame = [&](u32 passes) {
        for (u32 i = 0; i < passes; ++i) {
            // The polygon's colour changes each pass (a new VRAM copy).
            const u16 colour = u16(0x8000 | (i & 0x7FFF));
            rig.vdp1[32 + 6] = u8(colour >> 8), rig.vdp1[32 + 7] = u8(colour);
            r.BeginDrawing();
            for (u32 a : rig.commands) r.DrawCommand(a);
            r.EndDrawing();
        }
        r.SwapFramebuffer();
        r.LatchDisplayMode();
        r.BeginFrame();
        for (u32 l = 0; l < 224; ++l) r.RenderLine(l);
        r.EndFrame();
    };
    frame(10000);
    EXPECT_LE(snapshots, size_t(Renderer::kMaxSnapshots));
    // 64 copies, 10,000 quads and the rows, colours and VDP2 VRAM, grown by half.
    EXPECT_LE(gpu.uploadCapacity,
              (u64(Renderer::kMaxSnapshots) * kVdp1SnapshotBytes + 10000 * 624 + (4 << 20)) * 3 / 2);
    std::vector<u32> pixels;
    ASSERT_TRUE(gpu.Read(pixels));
    // Pass 9,999 drew RGB 0x8000 | 9,999: red 15, green 24, blue 9 (x 8).
    EXPECT_EQ(pixels[20 * 320 + 30], Rgb(15 * 8, 24 * 8, 9 * 8));
    EXPECT_EQ(pixels[100 * 320 + 100], Rgb(0, 0, 0));
}

// The golden scenes with turned, distorted, scaled and Gouraud-shaded
// shapes: the GPU maps their texels by the inverse bilinear map and steps
// Gouraud per pixel, so some dots differ: in scene A 5,573 of 71,680, by
// one 5-bit step inside the Gouraud polygon and by more (another texel or
// none) on 425 edge dots of the turned sprite, the mesh and the line.
// Measured on lavapipe; the bounds leave little room.
TEST_F(GpuRig, TurnedAndShadedShapesStayClose) {
    const struct {
        const char* name;
        Build build;
        u64 dots;        // at most this many dots differ
        u64 beyondStep;  // of which at most this many by more than one step
    } cases[] = {
        {"scene A", [](Rig& g) { golden::SceneA(g); }, 5600, 430},
        // Scene B draws 16-bit pixels up to x 703 in a framebuffer 512 pixels
        // wide; the parts past x 511 land on the next row on both paths. Of
        // the 37,052 dots that differ nearly all lie one Gouraud step away in
        // the large shaded polygon.
        {"scene B", [](Rig& g) { golden::SceneB(g); }, 37100, 300},
        // Scene C's 8-bit pixels at 320 dots, scaled sprites included, match.
        {"scene C, type 12", [](Rig& g) { golden::SceneC(g, 12); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Difference d = Compare(c.build);
        const u64 all = u64(d.width) * d.height;
        std::printf("%s: %llu of %llu dots differ, %llu by more than one step, at most %u\n", c.name,
                    (unsigned long long)d.dots, (unsigned long long)all, (unsigned long long)d.beyondStep, d.most);
        EXPECT_LE(d.dots, c.dots);
        EXPECT_LE(d.beyondStep, c.beyondStep);
        gpu.Shutdown();
    }
}

}  // namespace
}  // namespace morvane::video::test
