// The HUD: the note line the window front end shows for short notices, and
// the drawing of everything on the HUD (the game module's text lines, circles
// and point diagram, then the note) into a picture with the built-in font.
// All on the game program's main thread.
#pragma once

#include <cstdint>
#include <string>

namespace port {

extern std::string g_note;     // empty: no note
extern uint64_t g_noteSerial;  // how often the note changed

// Replaces the note when `text` differs from it; empty removes it.
void SetHudNote(const std::string& text);
// Grows whenever anything the HUD shows changes (wrapping sum).
uint64_t HudShownSerial();
bool HudShows();
// Lays (r, g, b) with alpha a over the pixel (straight alpha, whole
// numbers). With both alphas 0 the pixel stays as it was.
void BlendOver(uint32_t& pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
// The GPU HUD layer's size for an output size (both non-zero): at most 720
// rows, the output's shape, at least one column.
void HudLayerSize(uint32_t outputWidth, uint32_t outputHeight, uint32_t& width, uint32_t& height);
// Draws the HUD into an opaque picture or a transparent layer.
void DrawHud(uint32_t* pixels, int width, int height);

}  // namespace port
