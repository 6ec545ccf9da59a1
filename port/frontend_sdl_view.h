// The SDL renderer presentation of the window: a streaming texture in
// SDL_PIXELFORMAT_XBGR8888 (the picture's layout, red in the low byte, the
// top byte ignored) drawn into the picture's rectangle over black.
#pragma once

#include <SDL3/SDL_render.h>

#include <cstdint>

namespace port {

class RenderedView {
  public:
    RenderedView() = default;
    ~RenderedView() { Destroy(); }
    RenderedView(const RenderedView&) = delete;
    RenderedView& operator=(const RenderedView&) = delete;

    // A renderer for the window, vertical sync off; false (SDL's error set)
    // when it cannot be made.
    bool Create(SDL_Window* window);
    void Destroy();
    bool HasSize(int w, int h) const { return texture && width == w && height == h; }
    // Uploads a picture, making the texture again when the size changed.
    void Upload(const uint32_t* pixels, int w, int h);
    // Puts the texture into the window for the display_scaling and
    // display_shape choices; nothing is presented while the window has no
    // area (minimised).
    void Present(int scaling, int shape);

    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
};

}  // namespace port
