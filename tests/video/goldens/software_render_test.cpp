// The renderer in software mode end to end: VDP1 commands drawn into the
// framebuffer being drawn, swapped, shown through the sprite layer and the
// composition in the picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "video/renderer.h"

namespace morvane::video {
namespace {

constexpr u32 kTvmd = 0x00, kSpctl = 0xE0, kPrisa = 0xF0;

struct SoftwareRig {
    std::vector<u8> vdp1 = std::vector<u8>(512 * 1024);
    std::vector<u8> fb0 = std::vector<u8>(256 * 1024), fb1 = std::vector<u8>(256 * 1024);
    std::vector<u8> vdp2 = std::vector<u8>(512 * 1024);
    std::vector<u8> cram = std::vector<u8>(4096);
    std::unique_ptr<Renderer> r;
    u32 sinkWidth = 0, sinkHeight = 0;

    SoftwareRig() {
        r = std::make_unique<Renderer>(Memory{vdp1.data(), {fb0.data(), fb1.data()}, vdp2.data(), cram.data()});
        r->SetMode(Renderer::Mode::Software, [this](u32*, u32 w, u32 h) { sinkWidth = w, sinkHeight = h; });
        r->Reset(true);
        for (u32 o = 0; o < 512; o += 2) r->WriteVdp2Reg(o, 0);
        r->SetField(true);
        r->SetResolution(320, 224, false);
    }
    void Command(u32 slot, std::vector<u16> words) {
        for (size_t i = 0; i < words.size(); ++i) {
            vdp1[slot * 32 + 2 * i] = u8(words[i] >> 8);
            vdp1[slot * 32 + 2 * i + 1] = u8(words[i]);
        }
    }
    void Draw(std::vector<u32> slots) {
        r->BeginDrawing();
        for (u32 s : slots) r->DrawCommand(s * 32);
        r->EndDrawing();
    }
    void Frame(u32 lines = 224) {
        r->LatchDisplayMode();
        r->BeginFrame();
        for (u32 l = 0; l < lines; ++l) r->RenderLine(l);
        r->EndFrame();
    }
    u32 At(u32 x, u32 y) const { return r->picture[y * r->width + x]; }
};

u32 Picture(u16 rgb) {
    return 0xFF000000 | (u32(rgb & 0x1F) << 3) | (u32((rgb >> 5) & 0x1F) << 11) | (u32((rgb >> 10) & 0x1F) << 19);
}

TEST(SoftwareRenderTest, PolygonReachesThePicture) {
    SoftwareRig rig;
    rig.r->WriteVdp2Reg(kTvmd, 0x8000);                        // display on, 320x224
    rig.r->WriteVdp2Reg(kSpctl, 0x20);                         // RGB dots, type 0
    rig.r->WriteVdp2Reg(kPrisa, 3);                            // priority register 0 = 3
    rig.Command(0, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223});  // system clip
    rig.Command(1, {4, 0, 0, 0x801F, 0, 0, 10, 20, 30, 20, 30, 40, 10, 40});
    rig.Command(2, {0x8000});
    rig.Draw({0, 1});
    rig.r->SwapFramebuffer();
    rig.Frame();
    EXPECT_EQ(rig.sinkWidth, 320u);
    EXPECT_EQ(rig.sinkHeight, 224u);
    EXPECT_EQ(rig.At(10, 20), Picture(0x801F));
    EXPECT_EQ(rig.At(30, 40), Picture(0x801F));
    EXPECT_EQ(rig.At(9, 20), 0xFF000000u);
    EXPECT_EQ(rig.At(31, 40), 0xFF000000u);

    // A whole-area erase of the displayed framebuffer clears it.
    rig.r->WriteVdp1Reg(0x08, 0);
    rig.r->WriteVdp1Reg(0x0A, u16((40 << 9) | 223));
    rig.r->SwapFramebuffer();
    rig.r->SwapFramebuffer();  // latch the erase area, show the drawn buffer again
    rig.r->EraseFramebuffer(0);
    rig.Frame();
    EXPECT_EQ(rig.At(10, 20), 0xFF000000u);
}

TEST(SoftwareRenderTest, NothingDrawnBeforeTheFirstDecode) {
    std::vector<u8> vdp1(512 * 1024), fb0(256 * 1024), fb1(256 * 1024), vdp2(512 * 1024), cram(4096);
    Renderer r(Memory{vdp1.data(), {fb0.data(), fb1.data()}, vdp2.data(), cram.data()});
    r.SetMode(Renderer::Mode::Software, nullptr);
    const u16 poly[] = {4, 0, 0, 0x801F, 0, 0, 0, 0, 5, 0, 5, 5, 0, 5};
    for (u32 i = 0; i < 14; ++i) vdp1[2 * i] = u8(poly[i] >> 8), vdp1[2 * i + 1] = u8(poly[i]);
    r.BeginDrawing();
    r.DrawCommand(0);
    r.EndDrawing();
    EXPECT_EQ(std::count(fb0.begin(), fb0.end(), 0), long(fb0.size()));
    r.WriteVdp2Reg(0, 0);  // the first decode
    r.BeginDrawing();
    r.DrawCommand(0);
    r.EndDrawing();
    EXPECT_EQ(fb0[0], 0x80);  // displayedBuffer starts at 1: drawing goes to framebuffer 0
}

TEST(SoftwareRenderTest, DisplayOffAndInterlacedRows) {
    SoftwareRig rig;
    // Display off, BDCLMD clear: opaque black rows; with BDCLMD: the back colour.
    rig.vdp2[0] = 0x00, rig.vdp2[1] = 0x1F;  // back colour word at VRAM 0: red
    rig.r->WriteVdp2Reg(kTvmd, 0x0100);
    rig.Frame();
    EXPECT_EQ(rig.At(5, 5), 0xFF000000u);
    rig.r->LatchDisplayMode();
    rig.Frame();
    // The back colour is read per line only while the display is on; a red row shows
    // once a line with the display on has set it.
    rig.r->WriteVdp2Reg(kTvmd, 0x8100);
    rig.Frame(1);
    EXPECT_EQ(rig.At(5, 0), Picture(0x1F));
    rig.r->WriteVdp2Reg(kTvmd, 0x0100);
    rig.Frame(2);
    EXPECT_EQ(rig.At(5, 1), Picture(0x1F));

    // Interlaced (LSMD 3): line l of field f is picture row 2l + f.
    SoftwareRig il;
    il.vdp2[0] = 0x00, il.vdp2[1] = 0x1F;
    il.r->WriteVdp2Reg(kTvmd, 0x80D0);  // display on, LSMD 3, 224 lines
    il.r->SetResolution(320, 448, false);
    il.r->SetField(false);
    il.r->LatchDisplayMode();
    il.r->RenderLine(3);
    EXPECT_EQ(il.At(0, 6) & 0xFFFFFF, Picture(0x1F) & 0xFFFFFF);  // alpha comes at the frame end
    EXPECT_EQ(il.At(0, 7) & 0xFFFFFF, 0u);
    il.r->SetField(true);
    il.r->RenderLine(3);
    EXPECT_EQ(il.At(0, 7) & 0xFFFFFF, Picture(0x1F) & 0xFFFFFF);
}

}  // namespace
}  // namespace morvane::video
