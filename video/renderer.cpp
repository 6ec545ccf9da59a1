#include "video/renderer.h"

namespace morvane::video {

Renderer::Renderer(const Memory& m) : memory(m) {}
Renderer::~Renderer() = default;

void Renderer::Reset(bool) {
    for (u16& r : vdp2Regs) r = 0;
    displayMode = 0;
    colorRamMode = 0;
}

void Renderer::WriteVdp1Reg(u32, u16) {}

void Renderer::WriteVdp2Reg(u32 offset, u16 value) {
    u32 index = (offset / 2) & 0xFF;
    if (index == 0) {
        // TVMD: a write can clear the latched display flag, never set it.
        vdp2Regs[0] = value;
        displayMode = value;
        if (!(value & 0x8000)) latchedDisplayMode &= 0x7FFF;
        return;
    }
    vdp2Regs[index] = value;
    if (index == 0x0E / 2) colorRamMode = (value >> 12) & 3;
}

void Renderer::SetField(bool f) { field = f; }

void Renderer::SetResolution(u32 w, u32 h, bool excl) {
    width = w;
    height = h;
    exclusive = excl;
}

void Renderer::LatchDisplayMode() { latchedDisplayMode = displayMode; }
void Renderer::BeginFrame() {}
void Renderer::RenderLine(u32) {}

void Renderer::EndFrame() {
    if (mode != Mode::Off) ++frames;
}

void Renderer::BeginDrawing() {}
void Renderer::DrawCommand(u32) {}
void Renderer::EndDrawing() {}
void Renderer::EraseFramebuffer(u64) {}
void Renderer::SwapFramebuffer() { displayedFramebuffer ^= 1; }

void Renderer::Serialize(Archive& ar) {
    ar.Tag(kTagVideo);
    ar.Value(vdp2Regs);
    ar.Value(displayMode);
    ar.Value(latchedDisplayMode);
    ar.Value(displayedFramebuffer);
    ar.Value(colorRamMode);
    u8 f = field;
    ar.Value(f);
    if (!ar.saving) {
        // Values from a file index the framebuffers and the colour-RAM maps.
        displayedFramebuffer &= 1;
        colorRamMode &= 3;
        field = f & 1;
    }
}

}  // namespace morvane::video
