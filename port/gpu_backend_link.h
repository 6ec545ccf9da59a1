// The GPU backend as the shell sees it: what the Port asks of the Gpu for
// menus, screenshots, the HUD layer and run-ahead. The Gpu is the caller's
// and must outlive the link.
#pragma once

#include "port/gpu_link.h"
#include "video/gpu/gpu.h"

namespace port {

class GpuBackendLink final : public GpuLink {
  public:
    explicit GpuBackendLink(morvane::video::Gpu& gpu) : gpu_(gpu) {}

    bool Read(std::vector<morvane::u32>& out) override { return gpu_.Read(out); }
    bool ReadShown(std::vector<morvane::u32>& out) override { return gpu_.ReadShown(out); }
    morvane::u32 OutputWidth() const override { return gpu_.outputWidth; }
    morvane::u32 OutputHeight() const override { return gpu_.outputHeight; }
    void SetHudLayer(const morvane::u32* pixels, morvane::u32 width, morvane::u32 height) override {
        gpu_.SetHudLayer(pixels, width, height);
    }
    void ClearHudLayer() override { gpu_.ClearHudLayer(); }
    void KeepSprites() override { gpu_.KeepSprites(); }
    void PutSpritesBack() override { gpu_.PutSpritesBack(); }

  private:
    morvane::video::Gpu& gpu_;
};

}  // namespace port
