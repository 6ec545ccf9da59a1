// The pictures the shell hands out: the one the menu is drawn over, the GPU's
// HUD layer, and screenshots. With a GPU the picture is read back from it;
// in software it is the Port's own copy, the HUD drawn into a copy of it.
#include <algorithm>
#include <cstdio>

#include "port/hud.h"
#include "port/png.h"
#include "port/port.h"

namespace port {

namespace {

// Failed screenshots are named on standard error, up to this many per run.
constexpr int kShotFailuresShown = 8;

void ShotFailed(const std::string& path) {
    static int failures = 0;
    ++failures;
    if (failures <= kShotFailuresShown) {
        // The name is cut, so that one line stays one line.
        std::fprintf(stderr, "Cannot write the screenshot '%.300s'%s\n", path.c_str(),
                     failures == kShotFailuresShown ? " (further failures are not shown)" : "");
    }
}

}  // namespace

bool Port::MenuPicture(std::vector<u32>& out, u32& width, u32& height) {
    if (gpu) {
        if (!gpu->Read(out)) return false;
        const u32 w = gpu->OutputWidth(), h = gpu->OutputHeight();
        if (w == 0 || h == 0 || out.size() < static_cast<size_t>(w) * h) return false;
        width = w;
        height = h;
        return true;
    }
    std::lock_guard<std::mutex> lock(pictureMutex);
    out = picture;
    width = pictureWidth;
    height = pictureHeight;
    return width != 0 && height != 0 && out.size() >= static_cast<size_t>(width) * height;
}

void Port::UpdateHud() {
    if (!gpu) return;
    // Kept for the whole run: the layer is redrawn only when the HUD or the
    // output size changed.
    static u64 serial = ~u64{0};
    static u32 outputWidth = 0, outputHeight = 0;
    static std::vector<u32> layer;
    const u64 now = HudShownSerial();
    const u32 w = gpu->OutputWidth(), h = gpu->OutputHeight();
    if (now == serial && w == outputWidth && h == outputHeight) return;
    serial = now;
    outputWidth = w;
    outputHeight = h;
    if (HudShows() && w != 0 && h != 0) {
        u32 lw = 0, lh = 0;
        HudLayerSize(w, h, lw, lh);
        layer.assign(static_cast<size_t>(lw) * lh, 0);
        DrawHud(layer.data(), static_cast<int>(lw), static_cast<int>(lh));
        gpu->SetHudLayer(layer.data(), lw, lh);
    } else {
        gpu->ClearHudLayer();
    }
}

bool Port::SaveShot(const std::string& path) {
    if (gpu) {
        std::vector<u32> shown;
        if (gpu->ReadShown(shown) && shown.size() >= static_cast<size_t>(gpu->OutputWidth()) * gpu->OutputHeight()) {
            const bool written = WritePng(path.c_str(), shown.data(), gpu->OutputWidth(), gpu->OutputHeight());
            if (!written) ShotFailed(path);
            return written;
        }
    }
    std::lock_guard<std::mutex> lock(pictureMutex);
    if (pictureWidth == 0 || pictureHeight == 0) return false;
    std::vector<u32> copy = picture;
    DrawHud(copy.data(), static_cast<int>(pictureWidth), static_cast<int>(pictureHeight));
    const bool written = WritePng(path.c_str(), copy.data(), pictureWidth, pictureHeight);
    if (!written) ShotFailed(path);
    return written;
}

}  // namespace port
