// Fitting the picture into a window (display scaling and shape choices), and
// the output size the GPU renders at for a window. Shared by the GPU backend
// and the window front end's other presentation paths.
#pragma once

#include "machine/types.h"

namespace morvane::video {

// display_scaling and display_shape choices.
enum Scaling : i32 { kScalingSharp = 0, kScalingWholePixels = 1, kScalingSmooth = 2 };
enum Shape : i32 { kShapeAspect = 0, kShapeSquarePixels = 1, kShapeFill = 2 };

inline constexpr float kDefaultAspect = 4.0f / 3.0f;

// A rectangle in window pixels.
struct PictureRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

// Where a picture of sourceWidth x sourceHeight with the given aspect
// (width / height) lies in a window of windowWidth x windowHeight.
PictureRect FitPicture(i32 windowWidth, i32 windowHeight, float sourceWidth, float sourceHeight, float aspect,
                       i32 scaling, i32 shape);

// The presentation settings that fitting and output sizing read.
struct FitSettings {
    u32 rowWidth = 0;  // picture size; 0 before the first frame (352 x 224 then)
    u32 rows = 0;
    float aspect = kDefaultAspect;
    i32 scaling = kScalingSharp;
    i32 shape = kShapeAspect;
    bool offscreen = false;  // a shader preset draws the picture
    u32 internalScale = 0;
};

// FitPicture with the settings' source size, aspect and choices.
PictureRect Fit(const FitSettings& settings, i32 windowWidth, i32 windowHeight);

struct OutputSize {
    u32 width = 0;
    u32 height = 0;
};
inline constexpr u32 kMinOutputSide = 16;

// The output size to render at for a window of that size (each side at
// least 16).
OutputSize SizeFor(const FitSettings& settings, i32 windowWidth, i32 windowHeight);

}  // namespace morvane::video
