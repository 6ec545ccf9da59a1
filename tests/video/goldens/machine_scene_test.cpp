// End to end: golden scene (a) placed in work RAM is uploaded by an assembled
// SH-2 program (memories, then registers, then a drawing pass started with
// PTMR = 1); after the framebuffer change the real machine in software mode
// shows the picture the rig rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "guest/scene_upload.h"
#include "machine/endian.h"
#include "machine/machine.h"
#include "tests/video/goldens/golden_scenes.h"

namespace morvane::machine {
namespace {

constexpr u32 kLoad = 0x4000;        // the program, in high work RAM
constexpr u32 kRegisters = 0x10000;  // the register table, in high work RAM
constexpr u32 kVdp2Image = 0x80000;  // high work RAM
constexpr u32 kVdp1Image = 0x00000;  // low work RAM
constexpr u32 kCramImage = 0x80000;  // low work RAM
constexpr u32 kDone = 0x800;

TEST(MachineSceneTest, UploadedSceneShowsTheRigsPicture) {
    // The rig's picture, and every register write the scene made.
    std::vector<video::RendererCall> calls;
    video::golden::Rig g;
    g.r->calls = &calls;
    video::golden::SceneA(g);
    g.r->calls = nullptr;
    std::vector<std::pair<u32, u16>> writes;
    for (const video::RendererCall& c : calls) {
        if (c.kind == video::RendererCall::kWriteVdp2Reg) writes.push_back({0x25F80000 + u32(c.a), u16(c.b)});
        if (c.kind == video::RendererCall::kWriteVdp1Reg) writes.push_back({0x25D00000 + u32(c.a), u16(c.b)});
    }
    ASSERT_GT(writes.size(), 10u);

    auto m = std::make_unique<Machine>();
    m->renderer->SetMode(video::Renderer::Mode::Software, nullptr);
    m->Reset(true);
    std::copy(g.vdp1.begin(), g.vdp1.end(), m->ramLow.begin() + kVdp1Image);
    std::copy(g.cram.begin(), g.cram.end(), m->ramLow.begin() + kCramImage);
    std::copy(g.vdp2.begin(), g.vdp2.end(), m->ramHigh.begin() + kVdp2Image);
    StoreBe32(m->ramHigh.data() + kRegisters, u32(writes.size()));
    for (size_t i = 0; i < writes.size(); ++i) {
        StoreBe32(m->ramHigh.data() + kRegisters + 4 + 8 * i, writes[i].first);
        StoreBe32(m->ramHigh.data() + kRegisters + 8 + 8 * i, writes[i].second);
    }
    ASSERT_LT(kRegisters + 4 + 8 * writes.size(), kVdp2Image);
    std::copy(guest::scene_upload.begin(), guest::scene_upload.end(), m->ramHigh.begin() + kLoad);
    m->master.pc = 0x06000000 + kLoad;
    m->master.r[15] = 0x06002000;

    // The pass starts at V-blank in, before the frame ends; the next frame
    // change shows it.
    u32 frames = 0;
    while (LoadBe32(m->ramHigh.data() + kDone) == 0 && frames < 20) m->RunFrame(), ++frames;
    ASSERT_EQ(LoadBe32(m->ramHigh.data() + kDone), 1u) << "the program did not finish";
    EXPECT_EQ(m->vdp.line, 232u);  // stopped at the frame end, before the change
    ASSERT_EQ(m->renderer->width, g.r->width);
    ASSERT_EQ(m->renderer->height, g.r->height);
    u32 first = 0;
    auto differing = [&] {
        u32 n = 0;
        for (u32 i = 0; i < g.r->width * g.r->height; ++i)
            if (m->renderer->picture[i] != g.r->picture[i] && n++ == 0) first = i;
        return n;
    };
    EXPECT_GT(differing(), 1000u) << "the sprites show before the change";
    m->RunFrame();
    EXPECT_EQ(differing(), 0u) << "first at x " << first % g.r->width << ", y " << first / g.r->width;
}

}  // namespace
}  // namespace morvane::machine
