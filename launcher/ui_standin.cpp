/*
 * Keeps the count of frames still to draw, the interface scale and the dark flag in globals, and
 * passes theme and font changes on to Dear ImGui.
 */
#include "launcher/ui_standin.h"

#include <imgui.h>

namespace ui {

namespace {
int g_frames = 0;
float g_scale = 1.0f;
bool g_dark = true;
}  // namespace

void request_frames(int count) {
    // A shorter request never cuts a longer one: with 5 frames pending, asking for 2 leaves 5.
    if (count > g_frames) g_frames = count;
}

bool animating() {
    return g_frames > 0;
}

float scale() {
    return g_scale;
}

void begin_frame(float) {
    if (g_frames > 0) --g_frames;
}

void set_dark(bool dark) {
    g_dark = dark;
    if (dark) {
        ImGui::StyleColorsDark();
    } else {
        ImGui::StyleColorsLight();
    }
}

void apply_style(float s) {
    g_scale = s > 0 ? s : 1.0f;
    ImGui::GetStyle().FontScaleMain = g_scale;
}

void load_fonts() {
    ImGui::GetIO().Fonts->AddFontDefault();
}

uint32_t background() {
    return g_dark ? 0x16181d : 0xf4f5f7;
}

}  // namespace ui
