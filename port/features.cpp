/*
 * Registers the port's settings with the game and holds the arithmetic and file lookup behind two
 * of them, the widescreen picture and the shader. The two helpers keep no state and take the
 * setting as an argument, so they depend on the registry only through its ids and the order of its
 * choices.
 */
#include "port/features.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/game.h"

namespace port {

namespace {

namespace fs = std::filesystem;

// Presets of "display_shader" choices 1 to 11.
constexpr const char* kShaderPresets[] = {
    "crt/crt-geom-mini.slangp",
    "crt/crt-lottes.slangp",
    "crt/crt-royale.slangp",
    "crt/crt-guest-advanced-fast.slangp",
    "crt/zfast-crt.slangp",
    "scanlines/scanline-fract.slangp",
    "pixel-art-scaling/sharp-bilinear-scanlines.slangp",
    "scanlines/ossc.slangp",
    "scanlines/integer-scaling-scanlines.slangp",
    "edge-smoothing/xbrz/xbrz-freescale-multipass.slangp",
    "edge-smoothing/scalefx/scalefx.slangp",
};

}  // namespace

// Choices are known by their position, so their order is part of the meaning. For display_shader,
// position 0 is Off, 1 to 11 are kShaderPresets[value - 1] and 12 is the player's own; labels,
// table and ChooseShaderPreset must change together.
void RegisterPortFeatures() {
    morvane::Game& game = morvane::TheGame();
    game.AddFeature({"run_ahead",
                     "Game",
                     "Run-ahead",
                     "Shows the game a frame or two further on than it is, so that what you press is seen sooner "
                     "(input lag taken away). The game runs exactly as without it; it takes two or three times the "
                     "processor.",
                     0,
                     {"Off", "1 frame", "2 frames"}});
    game.AddFeature({"widescreen",
                     "Display",
                     "Widescreen",
                     "16:9: fights show more at the sides. The launcher's switch changes with it. Needs high "
                     "resolution.",
                     0x10,
                     {}});
    game.AddFeature({"display_scaling",
                     "Display",
                     "Scaling",
                     "Sharp: as large as fits. Whole pixels: as tall as a whole number of the Saturn's lines fits, a "
                     "border round it. Smooth: with high resolution off, the Saturn's picture softened up to the size "
                     "(with it on, polygons are drawn at the window's size either way).",
                     0,
                     {"Sharp", "Whole pixels", "Smooth"}});
    game.AddFeature({"display_shape",
                     "Display",
                     "Picture shape",
                     "4:3: as a television showed it (16:9 in widescreen). Square pixels: each pixel as wide as it is "
                     "tall, a little wider. Fill: the whole window or screen, stretched to it.",
                     0,
                     {"4:3", "Square pixels", "Fill"}});
    game.AddFeature({"display_shader",
                     "Display",
                     "Shader",
                     "The picture drawn through one of RetroArch's shaders, at the Saturn's own resolution. CRT: a "
                     "curved television. CRT Lottes and CRT Guest: flat screens, sharp and bright. CRT Royale: the "
                     "closest to a real screen's glass and the slowest. CRT Light: lines and a faint mask, for a slow "
                     "computer. Scanlines: the lines alone, light, strong, as an OSSC draws them, or dark. xBRZ and "
                     "ScaleFX: the pixels' edges made smooth lines and curves. Your own: the first .slangp preset in "
                     "the shaders folder beside the game's settings. The picture's shape stays as set.",
                     0,
                     {"Off", "CRT", "CRT Lottes", "CRT Royale", "CRT Guest", "CRT Light", "Scanlines, light",
                      "Scanlines, strong", "Scanlines, OSSC", "Scanlines, dark", "xBRZ", "ScaleFX", "Your own"}});
    // The position is not the factor here: 3x stands first, at 0, and 2x second, at 1.
    game.AddFeature({"window_size",
                     "Display",
                     "Window size",
                     "How large the window opens, in times 240 lines (it can be made any size by dragging its edges; "
                     "full screen is on the launcher's first page and F11).",
                     0,
                     {"3x", "2x", "4x", "5x", "6x"}});
}

WidescreenLayout LayOutWidescreen(bool on, float aspect, morvane::u32 outputWidth, morvane::u32 outputHeight) {
    WidescreenLayout l;
    // An aspect of 4:3 or narrower, 0 included, has no room for margins and is replaced by 16:9.
    const float a = aspect > 1.34f ? aspect : 16.0f / 9.0f;
    morvane::i32 columns = 176;
    if (on) {
        // At 16:9 the picture needs 469.3 columns, 117.3 more than 352; half of that, rounded, is
        // a margin of 59. Then columns, half the full width, is 235 and pictureAspect is 470 / 352
        // * 4 / 3, about 1.780, recomputed from whole columns.
        l.margin = static_cast<morvane::i32>((a * 352.0f * 0.75f - 352.0f) * 0.5f + 0.5f);
        columns = l.margin + 176;
        l.pictureAspect = ((2.0f * static_cast<float>(columns)) / 352.0f) * 4.0f / 3.0f;
    }
    if (l.margin == 0) l.pictureAspect = 4.0f / 3.0f;
    // A width of 0 asks for two output pixels per column: 704 without margins, 940 with a margin
    // of 59. A height of 0 is passed on as it is.
    l.outputWidth = outputWidth != 0 ? outputWidth : static_cast<morvane::u32>(4 * columns);
    l.outputHeight = outputHeight;
    return l;
}

std::string ChooseShaderPreset(const std::string& shader, const std::string& settings, int value,
                               const char* shadersEnv, const std::string& programFolder) {
    if (!shader.empty()) return shader;
    if (value == 12) {
        if (settings.empty()) return {};
        fs::path folder = fs::path(settings).parent_path() / "shaders";
        std::vector<fs::path> presets;
        // With the error code a missing or unreadable folder ends the loop instead of throwing.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension().string() == ".slangp") presets.push_back(it->path());
        }
        if (presets.empty()) return {};
        // Directory order is unspecified, so the smallest path is taken to give the same preset on
        // each run.
        return std::min_element(presets.begin(), presets.end())->string();
    }
    // Guards the table index below; 0, Off, also ends here.
    if (value < 1 || value > 11) return {};
    const char* relative = kShaderPresets[value - 1];
    // Returned even if the file is missing, with no fall back to the program's folders.
    if (shadersEnv) return (fs::path(shadersEnv) / relative).string();
    const fs::path base = programFolder.empty() ? fs::path(".") : fs::path(programFolder);
    for (const fs::path& p : {base / "shaders" / relative, base / ".." / "Resources" / "shaders" / relative}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return p.string();
    }
    return {};
}

}  // namespace port
