// Launcher screenshots against their goldens: at most 0.5% of the pixels may
// differ by more than 24 levels in a channel. With CORVESSA1_WRITE_GOLDENS=1
// (and `mayWrite`) the picture replaces its golden instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/png/png_read.h"

namespace morvane::test {

inline void ExpectLikeGolden(const std::filesystem::path& picture, const std::filesystem::path& golden,
                             bool mayWrite = true) {
    const char* write = std::getenv("CORVESSA1_WRITE_GOLDENS");
    if (mayWrite && write && std::string(write) == "1") {
        std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    const PngPicture got = ReadPng(picture.string()), want = ReadPng(golden.string());
    ASSERT_EQ(got.error, "") << picture;
    ASSERT_EQ(want.error, "") << golden;
    EXPECT_LE(Differing(got, want), 0.005) << golden;
}

}  // namespace morvane::test
