/*
 * Places the picture in a window and derives the render size from that placement. Fit fills in a
 * missing source size and passes it to FitPicture, which tries whole multiples of the line count
 * first if asked, then the largest fit. SizeFor either scales the source rows by a factor or takes
 * the rectangle from Fit. No state is kept between calls.
 */
#include "video/fit.h"

#include <algorithm>
#include <cmath>

namespace morvane::video {
namespace {

// Nearest whole number, halves away from zero.
float Rnd(float v) {
    return std::round(v);
}

// floor for values a float can still hold a fraction of.
float FloorSmall(float v) {
    return std::fabs(v) < 8388608.0f ? std::floor(v) : v;
}

// A line count as a whole number of lines, for any float (NaN counts as 0).
i32 WholeLines(float v) {
    // The negated test also catches NaN, and the cap keeps the cast within i32.
    if (!(v >= 1.0f)) return 0;
    return v < 1073741824.0f ? i32(v) : 1073741824;
}

// A size as a whole number of pixels (below zero or NaN: 0).
u64 WholeSide(float v) {
    if (!(v >= 1.0f)) return 0;
    return v < 4294967296.0f ? u64(v) : 0xFFFFFFFFull;
}

}  // namespace

PictureRect FitPicture(i32 windowWidth, i32 windowHeight, float sw, float sh, float a0, i32 scaling, i32 shape) {
    const float W = float(windowWidth), H = float(windowHeight);
    const float wa = windowHeight > 0 ? W / H : a0;
    const float a = shape == kShapeSquarePixels ? sw / sh : shape == kShapeFill ? wa : a0;
    float w = 0, h = 0;
    bool fitted = false;
    if (scaling == kScalingWholePixels) {
        // Above 300 lines the step is half the height, so 448 lines scale in steps of 224.
        const i32 unit = WholeLines(sh > 300 ? sh * 0.5f : sh);
        const i32 n = windowHeight / std::max(unit, 1);
        if (n > 0) {
            if (shape == kShapeFill) {
                w = W;
                h = float(n * unit);
                fitted = true;
            } else {
                // Takes the largest multiple whose width fits: 448 lines at 4:3 in 1000 x 1080
                // reject 1195 x 896 and take 896 x 672.
                for (i32 k = n; k >= 1 && !fitted; --k) {
                    const float kh = float(k * unit);
                    const float kw = Rnd(kh * a);
                    if (kw <= W) {
                        w = kw;
                        h = kh;
                        fitted = true;
                    }
                }
            }
        }
    }
    if (!fitted) {
        // Also reached when no multiple fits; the width is limited first and the height follows
        // from it.
        w = std::min(Rnd(a * H), W);
        h = shape == kShapeFill ? H : Rnd(w / a);
    }
    return {FloorSmall((W - w) * 0.5f), FloorSmall((H - h) * 0.5f), w, h};
}

PictureRect Fit(const FitSettings& s, i32 windowWidth, i32 windowHeight) {
    const float sw = s.rowWidth ? float(s.rowWidth) : 352.0f;
    const float sh = s.rows ? float(s.rows) : 224.0f;
    return FitPicture(windowWidth, windowHeight, sw, sh, s.aspect, s.scaling, s.shape);
}

OutputSize SizeFor(const FitSettings& s, i32 windowWidth, i32 windowHeight) {
    u64 factor = 0;
    if (s.offscreen)
        factor = 1;
    else if (s.scaling == kScalingSmooth && s.internalScale != 0)
        factor = s.internalScale;
    u64 w, h;
    if (factor) {
        const u64 r = s.rows ? s.rows : 224;
        // Rounded before scaling, so the width stays a multiple of factor: 224 rows at 4:3 and
        // factor 2 give 598 x 448.
        w = factor * WholeSide(float(r) * s.aspect + 0.5f);
        h = factor * r;
    } else {
        const PictureRect rect = Fit(s, windowWidth, windowHeight);
        w = WholeSide(rect.w);
        h = WholeSide(rect.h);
    }
    constexpr u64 kMax = 0xFFFFFFFFull;
    return {u32(std::clamp<u64>(w, kMinOutputSide, kMax)), u32(std::clamp<u64>(h, kMinOutputSide, kMax))};
}

}  // namespace morvane::video
