/*
 * Shows a picture through SDL's 2D renderer. Create comes first; Upload then stores a picture in
 * the texture, and Present can draw that texture again and again without a new upload.
 */
#include "port/frontend_sdl_view.h"

#include "video/fit.h"

namespace port {

bool RenderedView::Create(SDL_Window* window) {
    renderer = SDL_CreateRenderer(window, nullptr);
    if (!renderer) return false;
    SDL_SetRenderVSync(renderer, 0);
    return true;
}

// The texture goes first because destroying the renderer frees its textures as well. Clearing the
// pointers makes a second call, such as the destructor's, do nothing.
void RenderedView::Destroy() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    texture = nullptr;
    renderer = nullptr;
    width = height = 0;
}

void RenderedView::Upload(const uint32_t* pixels, int w, int h) {
    if (!renderer || w <= 0 || h <= 0) return;
    if (!HasSize(w, h)) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // After a failure the size is 0 and the texture null, so the next Upload tries again.
        width = texture ? w : 0;
        height = texture ? h : 0;
        if (!texture) return;
    }
    // The rows must be packed without gaps, 4 bytes a pixel.
    SDL_UpdateTexture(texture, nullptr, pixels, w * 4);
}

void RenderedView::Present(int scaling, int shape) {
    if (!renderer) return;
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) return;  // minimised: nothing to fit the picture into
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) {
        // Set at every present, so a changed scaling choice takes effect without a new texture.
        SDL_SetTextureScaleMode(
            texture, scaling == morvane::video::kScalingSmooth ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
        const morvane::video::PictureRect r =
            morvane::video::FitPicture(w, h, static_cast<float>(width), static_cast<float>(height),
                                       morvane::video::kDefaultAspect, scaling, shape);
        const SDL_FRect dst{r.x, r.y, r.w, r.h};
        SDL_RenderTexture(renderer, texture, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
}

}  // namespace port
