// Test helper: reads back the PNG files the program writes (8-bit RGB, filter
// 0 on every row, one IDAT chunk) into picture pixels with alpha 255, so that
// pictures compare by their pixels and not by compressed bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvane::test {

struct PngPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::string error;  // empty when read
};

inline uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline PngPicture ReadPng(const std::string& path) {
    PngPicture pic;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    static const uint8_t kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (f.size() < 8 || std::memcmp(f.data(), kSig, 8) != 0) return pic.error = "no PNG signature", pic;
    std::vector<uint8_t> idat;
    bool end = false;
    for (size_t at = 8; at + 12 <= f.size() && !end;) {
        uint32_t len = Be32(&f[at]);
        if (at + 12 + uint64_t{len} > f.size()) return pic.error = "chunk beyond the file", pic;
        std::string type(reinterpret_cast<const char*>(&f[at + 4]), 4);
        const uint8_t* data = &f[at + 8];
        uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, &f[at + 4], 4), data, len));
        if (crc != Be32(data + len)) return pic.error = "bad CRC in " + type, pic;
        if (type == "IHDR") {
            if (len != 13 || data[8] != 8 || data[9] != 2 || data[12] != 0) return pic.error = "not 8-bit RGB", pic;
            pic.width = Be32(data);
            pic.height = Be32(data + 4);
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data, data + len);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + uint64_t{len};
    }
    if (!end || pic.width == 0 || pic.height == 0) return pic.error = "incomplete PNG", pic;
    const uint64_t row = 1 + 3 * uint64_t{pic.width};
    std::vector<uint8_t> raw(row * pic.height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size())
        return pic.error = "image data does not inflate to its size", pic;
    pic.pixels.resize(uint64_t{pic.width} * pic.height);
    for (uint32_t y = 0; y < pic.height; ++y) {
        const uint8_t* r = &raw[y * row];
        if (r[0] != 0) return pic.error = "filtered row", pic;
        for (uint32_t x = 0; x < pic.width; ++x) {
            const uint8_t* p = r + 1 + 3 * x;
            pic.pixels[uint64_t{y} * pic.width + x] = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    }
    return pic;
}

// The share of pixels of two pictures with a colour channel more than 24
// levels apart (1 when their sizes differ): screenshots are compared with
// their goldens by this share.
inline double Differing(const PngPicture& a, const PngPicture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    size_t off = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        for (int s = 0; s < 24; s += 8) {
            const int x = int(a.pixels[i] >> s & 255), y = int(b.pixels[i] >> s & 255);
            if (x - y > 24 || y - x > 24) {
                ++off;
                break;
            }
        }
    }
    return double(off) / double(a.pixels.size());
}

}  // namespace morvane::test
