/*
 * Keeps the note line and paints the HUD into a 32-bit picture with red in the low byte. DrawHud
 * lays down circles, the diagram, the text lines and then the note, so later items cover earlier
 * ones. Positions are fractions of the picture and sizes follow its height, so the same HUD fits
 * any resolution. The serial lets a caller see that something changed without comparing contents.
 */
#include "port/hud.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/game_services.h"
#include "port/text.h"

namespace port {

std::string g_note;
uint64_t g_noteSerial = 0;

void SetHudNote(const std::string& text) {
    // An unchanged text must not move the serial, or setting the same note every pass would look
    // like a change.
    if (text == g_note) return;
    g_note = text;
    ++g_noteSerial;
}

uint64_t HudShownSerial() {
    return morvane::HudSerial() + g_noteSerial;
}

void HudLayerSize(uint32_t outputWidth, uint32_t outputHeight, uint32_t& width, uint32_t& height) {
    height = std::min<uint32_t>(outputHeight, 720);
    // The product is taken in 64 bits so that it cannot overflow. 1920 x 1080 gives 1280 x 720.
    width = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(outputWidth) * height / outputHeight));
}

bool HudShows() {
    return !g_note.empty() || !morvane::Hud().empty() || !morvane::HudCircles().empty() ||
           morvane::TheHudDiagram().width > 0;
}

// Straight-alpha "over" in whole numbers. With both alphas 0 the result has
// no alpha to divide by: the pixel is left as it was.
void BlendOver(uint32_t& pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a > 255) a = 255;
    const uint32_t A = pixel >> 24;
    // The old pixel's weight, scaled by 255. Red 255 with alpha 120 over opaque black gives t =
    // 255 * 135 = 34,425, na = 120 + 135 = 255 and a red of 120.
    const uint32_t t = A * (255 - a);
    const uint32_t na = a + t / 255;
    if (na == 0) return;
    const uint32_t R = (r * a + t * (pixel & 0xFF) / 255) / na;
    const uint32_t G = (g * a + t * (pixel >> 8 & 0xFF) / 255) / na;
    const uint32_t B = (b * a + t * (pixel >> 16 & 0xFF) / 255) / na;
    pixel = na << 24 | B << 16 | G << 8 | R;
}

namespace {

using recomp::text::ClampToInt;

constexpr uint8_t kBoxRed = 20, kBoxGreen = 22, kBoxBlue = 30, kBoxAlpha = 215;

// Half-open: x1 and y1 are the first column and row outside, and a rectangle with x0 >= x1 draws
// nothing.
struct Rect {
    int x0, y0, x1, y1;
};

Rect Clip(float x0, float y0, float x1, float y1, int width, int height) {
    return {ClampToInt(x0, 0, width), ClampToInt(y0, 0, height), ClampToInt(x1, 0, width), ClampToInt(y1, 0, height)};
}

void BlendRect(uint32_t* pixels, int width, Rect r, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    for (int y = r.y0; y < r.y1; ++y) {
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = r.x0; x < r.x1; ++x) BlendOver(p[x], red, green, blue, alpha);
    }
}

// A disc (filled) or a ring of width f around (cx, cy), examined within
// `bounds`. `blend`: lay the colour over with alpha 120, else write it opaque.
void Round(uint32_t* pixels, int width, Rect bounds, float cx, float cy, float radius, float f, bool filled,
           uint32_t red, uint32_t green, uint32_t blue, bool blend) {
    const float inner = radius - f;
    const uint32_t opaque = 0xFF000000u | blue << 16 | green << 8 | red;
    for (int y = bounds.y0; y < bounds.y1; ++y) {
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Distances are measured from the pixel's centre, hence the half.
        const float dy = static_cast<float>(y) + 0.5f - cy;
        for (int x = bounds.x0; x < bounds.x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Written with negations so that a NaN distance skips the pixel. A ring keeps
            // distances from inner to radius; when f exceeds the radius, inner is negative and the
            // ring becomes a full disc.
            if (!(d <= radius) || (!filled && !(inner <= d))) continue;
            if (blend) {
                BlendOver(p[x], red, green, blue, 120);
            } else {
                p[x] = opaque;
            }
        }
    }
}

// A float made a whole number toward zero, NaN as 0, held well inside 64 bits.
int64_t Whole(float v) {
    // Only NaN differs from itself. Converting NaN or an out-of-range float to an integer is
    // undefined in C++, hence this test and the clamp.
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15f, 1e15f));
}

}  // namespace

void DrawHud(uint32_t* pixels, int width, int height) {
    if (pixels == nullptr || width < 1 || height < 1) return;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // Pixels per font dot: 1 up to 240 rows, 3 at 720, where the ring width F is 1.8.
    const float k = std::max(1.0f, H / 240);
    const float F = std::max(1.0f, 0.6f * k);

    for (const morvane::HudCircle& c : morvane::HudCircles()) {
        const float cx = c.x * W, cy = c.y * H;
        // The radius goes by the height alone, so circles stay round in a wide picture; the
        // minimum keeps tiny ones visible.
        const float R = std::max(1.5f, c.radius * H);
        const Rect bounds = Clip(cx - R - 1, cy - R - 1, cx + R + 2, cy + R + 2, width, height);
        Round(pixels, width, bounds, cx, cy, R, F, c.filled != 0, c.red, c.green, c.blue, c.filled != 0);
    }

    const morvane::HudDiagram& d = morvane::TheHudDiagram();
    const int64_t pw = Whole(d.width * H), ph = Whole(d.height * H);
    // A panel larger than the picture is left out, which also keeps width - pw and height - ph
    // below from going negative.
    if (pw > 0 && ph > 0 && pw <= width && ph <= height) {
        const int64_t x0 = Whole(d.x * W);
        // A negative anchor puts x at the panel's left edge, 0 at its middle, a positive one at
        // its right edge. The result is then pushed inside: in a 1280-wide picture a 180-wide
        // panel starts at 1100 at the latest.
        int64_t left = d.anchor < 0 ? x0 : d.anchor == 0 ? x0 - pw / 2 : x0 - pw;
        left = std::min(std::max<int64_t>(left, 0), width - pw);
        const int64_t top = std::min(std::max<int64_t>(Whole(d.y * H), 0), height - ph);
        const Rect panel{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + pw),
                         static_cast<int>(top + ph)};
        BlendRect(pixels, width, panel, kBoxRed, kBoxGreen, kBoxBlue, kBoxAlpha);
        // A range of 0 or less (or NaN) has no scale: the panel stays empty.
        if (d.xRange > 0 && d.yRange > 0) {
            const float xs = static_cast<float>(pw) / d.xRange, ys = static_cast<float>(ph) / d.yRange;
            for (const morvane::HudPoint& p : d.points) {
                // Points count from the panel's lower left corner with y upward. With pw 180 and
                // an xRange of 100, x = 50 lies 90 pixels in; the point's size uses the x scale
                // too.
                const float cx = static_cast<float>(left) + p.x * xs;
                const float cy = static_cast<float>(top + ph) - p.y * ys;
                const float R = std::max(1.0f, p.size * xs);
                Rect b = Clip(cx - R - 1, cy - R - 1, cx + R + 2, cy + R + 2, width, height);
                // Cut to the panel, so points near its edge do not spill over it and points far
                // outside draw nothing.
                b = {std::max(b.x0, panel.x0), std::max(b.y0, panel.y0), std::min(b.x1, panel.x1),
                     std::min(b.y1, panel.y1)};
                Round(pixels, width, b, cx, cy, R, F, p.filled != 0, p.red, p.green, p.blue, false);
            }
        }
    }

    auto box = [&](float x, float y, int32_t anchor, const std::string& text) {
        if (text.empty()) return;
        // Each byte of text takes 6 dots, with 3 dots of margin at either side: six characters at
        // k = 3 give a box 126 wide and 42 high.
        const float bw = 6 * k * static_cast<float>(text.size()) + 6 * k, bh = 14 * k;
        float left = x * W - (anchor > 0 ? bw : anchor == 0 ? bw / 2 : 0);
        float top = y * H;
        if (!(left == left)) left = 0;
        if (!(top == top)) top = 0;
        // A box wider than the picture starts at 0 and is cut off on the right.
        left = left < 0 ? 0 : std::max(0.0f, std::min(left, W - bw));
        top = top < 0 ? 0 : std::max(0.0f, std::min(top, H - bh));
        BlendRect(pixels, width, Clip(left, top, left + bw, top + bh, width, height), kBoxRed, kBoxGreen, kBoxBlue,
                  kBoxAlpha);
        recomp::text::DrawLine(pixels, width, height, left + 3 * k, top + 3 * k, k, text,
                               recomp::text::Color::FromValue(0xFFFFFFFF));
    };
    for (const morvane::HudLine& line : morvane::Hud()) box(line.x, line.y, line.anchor, line.text);
    if (!g_note.empty()) box(0.5f, 0.02f, 0, g_note);
}

}  // namespace port
