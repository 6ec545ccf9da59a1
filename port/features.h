// The port's own features, the widescreen shape of the GPU picture, and the
// choice of the shader preset.
#pragma once

#include <string>

#include "machine/types.h"

namespace port {

// Appends run_ahead, widescreen, display_scaling, display_shape,
// display_shader and window_size to the game registry, each time it is called.
void RegisterPortFeatures();

// The GPU picture's shape for a picture aspect (width / height) and the
// widescreen switch: the margin in 352-dot columns on each side, the picture
// aspect to show and the output size.
struct WidescreenLayout {
    morvane::i32 margin = 0;
    float pictureAspect = 4.0f / 3.0f;
    morvane::u32 outputWidth = 0;
    morvane::u32 outputHeight = 0;
};
WidescreenLayout LayOutWidescreen(bool on, float aspect, morvane::u32 outputWidth, morvane::u32 outputHeight);

// The preset to draw through: `shader` when set; else the "display_shader"
// choice `value`: 12 the first ".slangp" in the "shaders" folder beside the
// settings file, 1 to 11 a preset under `shadersEnv` (not checked) or under
// the program folder's "shaders" (or a macOS bundle's resources), first that
// exists. Empty for none.
std::string ChooseShaderPreset(const std::string& shader, const std::string& settings, int value,
                               const char* shadersEnv, const std::string& programFolder);

}  // namespace port
