#include "video/renderer.h"

namespace morvane::video {

Renderer::Renderer(const Memory& m) : memory(m) {}
Renderer::~Renderer() = default;

void Renderer::Reset(bool paint) {
    Note(RendererCall::kReset, paint);
    for (u16& r : vdp2Regs) r = 0;
    displayMode = 0;
    colorRamMode = 0;
}

void Renderer::WriteVdp1Reg(u32 offset, u16 value) {
    Note(RendererCall::kWriteVdp1Reg, offset, value);
}

void Renderer::WriteVdp2Reg(u32 offset, u16 value) {
    Note(RendererCall::kWriteVdp2Reg, offset, value);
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

void Renderer::SetField(bool f) {
    Note(RendererCall::kSetField, f);
    field = f;
}

void Renderer::SetResolution(u32 w, u32 h, bool excl) {
    Note(RendererCall::kSetResolution, w, h, excl);
    width = w;
    height = h;
    exclusive = excl;
}

void Renderer::LatchDisplayMode() {
    Note(RendererCall::kLatchDisplayMode);
    latchedDisplayMode = displayMode;
}
void Renderer::BeginFrame() {
    Note(RendererCall::kBeginFrame);
}
void Renderer::RenderLine(u32 line) {
    Note(RendererCall::kRenderLine, line);
}

void Renderer::EndFrame() {
    Note(RendererCall::kEndFrame);
    if (mode != Mode::Off) ++frames;
}

void Renderer::BeginDrawing() {
    Note(RendererCall::kBeginDrawing);
}
void Renderer::DrawCommand(u32 address) {
    Note(RendererCall::kDrawCommand, address);
}
void Renderer::EndDrawing() {
    Note(RendererCall::kEndDrawing);
}
void Renderer::EraseFramebuffer(u64 budget) {
    Note(RendererCall::kEraseFramebuffer, budget);
}
void Renderer::SwapFramebuffer() {
    Note(RendererCall::kSwapFramebuffer);
    displayedFramebuffer ^= 1;
}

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
