// Golden pictures of the software renderer: each scene is built by one
// function, rendered for two frames, and its picture checked by CRC-32. With
// MORVANE_GOLDEN_PNG set to a folder each picture is also written there as a
// PNG for review by eye.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/file_write.h"
#include "tests/video/goldens/golden_scenes.h"
#include "video/renderer.h"

namespace morvane::video {
namespace {

constexpr std::array<u32, 256> kCrcTable = [] {
    std::array<u32, 256> t{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

u32 Crc32(const u8* p, size_t n, u32 crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// An RGB PNG with stored (uncompressed) deflate blocks.
std::vector<u8> Png(const u32* pixels, u32 w, u32 h) {
    std::vector<u8> raw;
    for (u32 y = 0; y < h; ++y) {
        raw.push_back(0);
        for (u32 x = 0; x < w; ++x) {
            const u32 p = pixels[y * w + x];
            raw.insert(raw.end(), {u8(p), u8(p >> 8), u8(p >> 16)});
        }
    }
    std::vector<u8> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.insert(z.end(), {u8(last), u8(n), u8(n >> 8), u8(~n), u8(~n >> 8)});
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (last) break;
    }
    u32 a = 1, b = 0;
    for (u8 c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    const u32 adler = (b << 16) | a;
    z.insert(z.end(), {u8(adler >> 24), u8(adler >> 16), u8(adler >> 8), u8(adler)});
    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<u8>& data) {
        const u32 n = u32(data.size());
        out.insert(out.end(), {u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n)});
        std::vector<u8> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const u32 c = Crc32(body.data(), body.size());
        out.insert(out.end(), {u8(c >> 24), u8(c >> 16), u8(c >> 8), u8(c)});
    };
    chunk("IHDR",
          {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w), u8(h >> 24), u8(h >> 16), u8(h >> 8), u8(h), 8, 2, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

u32 Check(golden::Rig& g, const char* name) {
    const u32 n = g.r->width * g.r->height;
    std::vector<u8> bytes;
    for (u32 i = 0; i < n; ++i) {
        const u32 p = g.r->picture[i];
        bytes.insert(bytes.end(), {u8(p), u8(p >> 8), u8(p >> 16), u8(p >> 24)});
    }
    if (const char* dir = std::getenv("MORVANE_GOLDEN_PNG")) {
        const std::vector<u8> png = Png(g.r->picture.data(), g.r->width, g.r->height);
        const auto written = recomp::WriteWholeFile(std::string(dir) + "/" + name + ".png", png);
        EXPECT_TRUE(written.ok) << written.error;
    }
    return Crc32(bytes.data(), bytes.size());
}

// Each picture was reviewed once by eye from its PNG.
TEST(GoldenTest, Scenes) {
    {
        golden::Rig g;
        SceneA(g);
        EXPECT_EQ(Check(g, "scene_a"), 3170428131u);
    }
    {
        golden::Rig g;
        SceneB(g);
        EXPECT_EQ(Check(g, "scene_b"), 3446704366u);
    }
    // With the sprite layer alone, types 9-11 and 12-15 differ only in their priority
    // fields, which decide nothing here.
    const u32 typeCrcs[8] = {2884517258u, 2521358006u, 2521358006u, 2521358006u,
                             1334995053u, 1334995053u, 1334995053u, 1334995053u};
    for (u16 type = 8; type < 16; ++type) {
        golden::Rig g;
        SceneC(g, type);
        EXPECT_EQ(Check(g, ("scene_c" + std::to_string(type)).c_str()), typeCrcs[type - 8]) << type;
    }
}

}  // namespace
}  // namespace morvane::video
