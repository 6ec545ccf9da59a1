// What the shell asks of the GPU renderer: the output picture read back (as
// drawn, or as shown with the HUD layer), the HUD layer itself, and keeping
// the sprite textures across run-ahead. The GPU path gives the Port one of
// these; without it the shell works on its own software picture.
#pragma once

#include <vector>

#include "machine/types.h"

namespace port {

class GpuLink {
  public:
    virtual ~GpuLink() = default;
    // The current output picture (OutputWidth x OutputHeight picture pixels).
    virtual bool Read(std::vector<morvane::u32>& out) = 0;
    // The picture as shown, the HUD layer laid over it.
    virtual bool ReadShown(std::vector<morvane::u32>& out) = 0;
    virtual morvane::u32 OutputWidth() const = 0;
    virtual morvane::u32 OutputHeight() const = 0;
    // A transparent layer scaled over the picture; Clear drops it.
    virtual void SetHudLayer(const morvane::u32* pixels, morvane::u32 width, morvane::u32 height) = 0;
    virtual void ClearHudLayer() = 0;
    // Around run-ahead: the sprite textures as after the real frame.
    virtual void KeepSprites() = 0;
    virtual void PutSpritesBack() = 0;
};

}  // namespace port
