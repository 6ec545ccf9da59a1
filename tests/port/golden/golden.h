// Test helper: compares a picture with a golden PNG under tests/ by its
// decoded pixels. With MORVANE_WRITE_GOLDEN set the golden is written instead
// (then looked at once by eye before it is committed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "port/png.h"
#include "port/png/png_read.h"

namespace morvane::test {

inline void ExpectGolden(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width,
                         uint32_t height) {
    if (std::getenv("MORVANE_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(WritePng(path.c_str(), pixels.data(), width, height)) << path;
        GTEST_SKIP() << "wrote " << path;
    }
    PngPicture golden = ReadPng(path);
    ASSERT_EQ(golden.error, "") << path;
    ASSERT_EQ(golden.width, width) << path;
    ASSERT_EQ(golden.height, height) << path;
    size_t differ = 0, firstAt = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if ((pixels[i] | 0xFF000000u) != golden.pixels[i]) {
            if (differ++ == 0) firstAt = i;
        }
    }
    EXPECT_EQ(differ, 0u) << path << ": first difference at x " << firstAt % width << ", y " << firstAt / width;
}

// A fixed picture to draw over: red across, green down, blue diagonal.
inline std::vector<uint32_t> Gradient(int width, int height) {
    std::vector<uint32_t> p(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xFF000000u | static_cast<uint32_t>((x + y) * 255 / (width + height)) << 16 |
                static_cast<uint32_t>(y * 255 / height) << 8 | static_cast<uint32_t>(x * 255 / width);
    return p;
}

}  // namespace morvane::test
