// Process-wide services the game program offers a game module: HUD content
// drawn over the picture, the look input, the picture aspect, the run-ahead
// flag and direct views of the emulated work RAM. All on the main thread.
#pragma once

#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane {

// Anchors: below 0 starts at x, 0 centres on x, above 0 ends at x.
struct HudLine {
    float x = 0;  // fraction of the picture width
    float y = 0;  // top, fraction of the picture height
    i32 anchor = 0;
    std::string text;  // built-in font; bytes outside 32..126 draw as "?"
    bool operator==(const HudLine&) const = default;
};

struct HudCircle {
    float x = 0, y = 0;  // centre, fractions of width and height
    float radius = 0;    // fraction of the picture height
    u8 red = 0, green = 0, blue = 0;
    u8 filled = 0;  // non-zero: translucent disc; 0: ring
    bool operator==(const HudCircle&) const = default;
};

struct HudPoint {
    float x = 0, y = 0;  // diagram units
    float size = 0;      // radius in diagram x units
    u8 red = 0, green = 0, blue = 0;
    u8 filled = 0;
    bool operator==(const HudPoint&) const = default;
};

struct HudDiagram {
    float x = 0, y = 0;  // anchor edge (fraction of width) and top (fraction of height)
    i32 anchor = 0;
    float width = 0, height = 0;   // fractions of the picture height; width <= 0: no diagram
    float xRange = 1, yRange = 1;  // diagram units across the panel; y points up
    std::vector<HudPoint> points;
    bool operator==(const HudDiagram&) const = default;
};

// Each setter replaces the content only when it differs (floats compare as
// floats, so NaN always differs), and then raises the serial by one.
void SetHud(std::vector<HudLine> lines);
const std::vector<HudLine>& Hud();
void SetHudCircles(std::vector<HudCircle> circles);
const std::vector<HudCircle>& HudCircles();
void SetHudDiagram(HudDiagram diagram);
const HudDiagram& TheHudDiagram();
u64 HudSerial();  // effective changes of all three since start

// Look input written by the window front end once a pass, each -1..1.
struct LookInput {
    float x = 0, y = 0, z = 0;
};
LookInput& Look();

// Width-to-height ratio of the picture as shown; 4/3 until the shell sets it.
float PictureAspect();
void SetPictureAspect(float aspect);

// Set while the hidden frames of run-ahead run.
bool RunningAhead();
void SetRunningAhead(bool on);

// Host pointer to a guest address in high or low work RAM (guest byte order),
// null elsewhere and before the runtime is attached.
u8* Ram(u32 address);

}  // namespace morvane
