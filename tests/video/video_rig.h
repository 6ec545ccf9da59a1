// A renderer over five byte arrays of its own, driven the way the machine
// drives it: the VDP reset sequence, register writes and frame calls.
#pragma once

#include <memory>
#include <vector>

#include "machine/endian.h"
#include "video/renderer.h"

namespace morvane::video::test {

struct VideoRig {
    std::vector<u8> vdp1Vram = std::vector<u8>(512 << 10);
    std::vector<u8> framebuffers[2] = {std::vector<u8>(256 << 10), std::vector<u8>(256 << 10)};
    std::vector<u8> vdp2Vram = std::vector<u8>(512 << 10);
    std::vector<u8> colourRam = std::vector<u8>(4 << 10);
    std::unique_ptr<Renderer> r;

    explicit VideoRig(Renderer::Mode mode = Renderer::Mode::Software) {
        r = std::make_unique<Renderer>(Memory{
            vdp1Vram.data(), {framebuffers[0].data(), framebuffers[1].data()}, vdp2Vram.data(), colourRam.data()});
        r->SetMode(mode, nullptr);
        VdpReset();
    }

    // The machine's VDP reset sequence.
    void VdpReset() {
        r->Reset(true);
        for (u32 offset = 0; offset < 512; offset += 2) r->WriteVdp2Reg(offset, 0);
        r->SetField(true);
        r->SetResolution(320, 224, false);
    }

    void Reg(u32 offset, u16 value) { r->WriteVdp2Reg(offset, value); }
    void Vram16(u32 address, u16 v) { StoreBe16(vdp2Vram.data() + address, v); }
    void Vram32(u32 address, u32 v) { StoreBe32(vdp2Vram.data() + address, v); }
    void Cram16(u32 address, u16 v) { StoreBe16(colourRam.data() + address, v); }
    void Vdp1Vram16(u32 address, u16 v) { StoreBe16(vdp1Vram.data() + address, v); }

    // One line of scroll screen NBG`index`, or of RBG0, with the hub's
    // per-line steps around it.
    void NbgLine(u32 index, u32 line) { LayerLine(line, [&] { r->NormalLine(index, 0); }); }
    void Rbg0Line(u32 line) { LayerLine(line, [&] { r->RotationLine(); }); }
    template <typename Draw>
    void LayerLine(u32 line, Draw draw) {
        r->LayersBeforeLine();
        r->LayersPrepareLine(line);
        r->WindowLines(line);
        draw();
        r->LayersFinishLine();
    }
};

}  // namespace morvane::video::test
