// Presenting the game picture through a slang shader preset with librashader
// on an OpenGL context of the game window. librashader is loaded at run time
// ("librashader.so" beside the program, then in "../lib/", then by the
// system's search), once per process, the first time a preset is asked for,
// and only its C entry points are used. Main thread only.
#pragma once

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace port {

class Shading {
  public:
    Shading() = default;
    ~Shading();
    Shading(const Shading&) = delete;
    Shading& operator=(const Shading&) = delete;

    // Whether librashader is loaded and usable (loading it on the first call);
    // `why` gets the reason when not, else it is emptied.
    static bool Available(std::string& why);
    // Window attributes an OpenGL window for shading needs; call before
    // creating it. No alpha channel: blits copy the picture's alpha byte.
    static void PrepareWindow();

    bool Open(SDL_Window* window, std::string& error);
    bool Load(const std::string& path, std::string& error);
    // Shows a picture (red in the low byte) in `rect` (window pixels, top
    // left origin): through the preset when `shade`, else only scaled.
    void Show(const uint32_t* pixels, int width, int height, const SDL_FRect& rect, bool shade);
    // The window as last shown, top row first; false before any kept frame.
    bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) const;
    void Size(int& width, int& height) const;
    void Keep();
    void Close();

    bool keep = false;  // read every shown frame back for ReadBack
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    void* chain = nullptr;
    std::string preset;
    uint32_t sourceTexture = 0, outputTexture = 0;
    uint32_t sourceFramebuffer = 0, outputFramebuffer = 0;
    int sourceWidth = 0, sourceHeight = 0;
    int outputWidth = 0, outputHeight = 0;
    uint64_t frameCount = 0;
    std::vector<uint32_t> kept;
    int keptWidth = 0, keptHeight = 0;
    int glslVersion = 0;  // what the context's OpenGL version can compile
};

}  // namespace port
