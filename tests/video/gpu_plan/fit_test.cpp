// Fitting the picture into a window and the output size asked for a window.
#include "video/fit.h"

#include <gtest/gtest.h>

namespace morvane::video {
namespace {

TEST(FitPicture, Rows) {
    struct Case {
        const char* name;
        i32 W, H;
        float sw, sh, aspect;
        // Going by the rows below, scaling 0 is sharp, 1 whole pixels and 2 smooth. Shape 0 keeps
        // the given aspect, 1 takes sw / sh instead and 2 fills the window.
        i32 scaling, shape;
        PictureRect rect;
    };
    const float a43 = kDefaultAspect;
    // Sizes round to the nearest pixel and offsets round down. In 1080 lines four units of 224
    // fit, so the height is 896, the width 896 * 4 / 3 = 1194.67 becomes 1195, x is 725 / 2 = 362
    // and y is 92. Where not even one unit fits, as in a window 200 high, whole pixels falls back
    // to the plain fit instead of an empty picture.
    const Case cases[] = {
        {"sharp 4:3 in 1080p", 1920, 1080, 352, 224, a43, 0, 0, {240, 0, 1440, 1080}},
        {"smooth fits alike", 1920, 1080, 352, 224, a43, 2, 0, {240, 0, 1440, 1080}},
        {"whole pixels", 1920, 1080, 352, 224, a43, 1, 0, {362, 92, 1195, 896}},
        {"whole pixels, 448 lines in units of 224", 320, 240, 320, 448, a43, 1, 0, {10, 8, 299, 224}},
        {"whole pixels lower than a unit", 640, 200, 352, 224, a43, 1, 0, {186, 0, 267, 200}},
        {"fill", 1920, 1080, 352, 224, a43, 0, 2, {0, 0, 1920, 1080}},
        {"fill, whole pixels", 1920, 1080, 352, 224, a43, 1, 2, {0, 92, 1920, 896}},
        {"square pixels", 1920, 1080, 352, 224, a43, 0, 1, {111, 0, 1697, 1080}},
        {"height 0", 640, 0, 352, 224, a43, 1, 0, {320, 0, 0, 0}},
        {"narrow window", 100, 1000, 352, 224, a43, 0, 0, {0, 462, 100, 75}},
        {"whole pixels, no unit fits the width", 100, 1000, 352, 224, a43, 1, 0, {0, 462, 100, 75}},
    };
    for (const Case& c : cases) {
        const PictureRect r = FitPicture(c.W, c.H, c.sw, c.sh, c.aspect, c.scaling, c.shape);
        EXPECT_EQ(r.x, c.rect.x) << c.name;
        EXPECT_EQ(r.y, c.rect.y) << c.name;
        EXPECT_EQ(r.w, c.rect.w) << c.name;
        EXPECT_EQ(r.h, c.rect.h) << c.name;
    }
}

// A rows or rowWidth of 0 is taken as 224 or 352. Once rows is 240 the unit follows it, so 1080
// lines hold 4 * 240 = 960.
TEST(FitPicture, SourceDefaultsBeforeTheFirstFrame) {
    FitSettings s;
    s.scaling = kScalingWholePixels;
    const PictureRect none = Fit(s, 1920, 1080);
    EXPECT_EQ(none.h, 896.0f);  // units of 224 lines
    s.rowWidth = 320;
    s.rows = 448;
    EXPECT_EQ(Fit(s, 1920, 1080).h, 896.0f);  // still 224-line units
    s.rows = 240;
    EXPECT_EQ(Fit(s, 1920, 1080).h, 960.0f);
    s.shape = kShapeSquarePixels;
    s.scaling = kScalingSharp;
    s.rows = 0;
    s.rowWidth = 0;
    EXPECT_EQ(Fit(s, 1920, 1080).w, 1697.0f);  // 352 / 224
}

TEST(SizeFor, Rows) {
    struct Case {
        const char* name;
        FitSettings settings;
        i32 W, H;
        u32 width, height;
    };
    auto with = [](u32 rows, bool offscreen, i32 scaling, u32 internalScale) {
        FitSettings s;
        s.rowWidth = 320;
        s.rows = rows;
        s.offscreen = offscreen;
        s.scaling = scaling;
        s.internalScale = internalScale;
        return s;
    };
    // With an internal scale the width is rounded before it is multiplied: 224 rows give 299, and
    // 299 * 12 = 3588, where 2688 * 4 / 3 would give 3584. Offscreen and scaled smooth sizes
    // ignore the window, and sharp ignores the scale. Each side is raised to at least 16, so a
    // window of height 0 still yields a usable size.
    const Case cases[] = {
        {"offscreen, 224 rows", with(224, true, 0, 0), 1920, 1080, 299, 224},
        {"offscreen before the first frame", with(0, true, 0, 0), 1920, 1080, 299, 224},
        {"smooth, scale 3, 240 rows", with(240, false, 2, 3), 100, 100, 960, 720},
        {"smooth, scale 12", with(224, false, 2, 12), 640, 480, 3588, 2688},
        {"smooth without a scale follows the window", with(224, false, 2, 0), 1920, 1080, 1440, 1080},
        {"sharp follows the window", with(224, false, 0, 5), 1920, 1080, 1440, 1080},
        {"whole pixels", with(224, false, 1, 0), 1920, 1080, 1195, 896},
        {"a tiny window asks for 16 x 16", with(224, false, 0, 0), 8, 8, 16, 16},
        {"a window of height 0", with(224, false, 0, 0), 640, 0, 16, 16},
    };
    for (const Case& c : cases) {
        const OutputSize size = SizeFor(c.settings, c.W, c.H);
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
}

}  // namespace
}  // namespace morvane::video
