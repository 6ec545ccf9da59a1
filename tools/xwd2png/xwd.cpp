/*
 * Turns the bytes of a window dump into packed 32-bit pixels. Decode reads the header as
 * big-endian words, rejects forms and sizes it does not handle, then assembles each pixel in the
 * dump's byte order and takes its colours out through the header's masks. The size checks must
 * come before the pixel loops, which do no bounds checks of their own.
 */
#include "tools/xwd2png/xwd.h"

#include <bit>

namespace morvane::xwd {

namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A channel's 8-bit value from a pixel under its mask.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t v = (pixel & mask) >> shift;
    // Wider masks keep their top eight bits; narrower ones are scaled so that a full channel gives
    // 255: a five-bit 16 becomes 16 * 255 / 31 = 131.
    return bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1);
}

}  // namespace

bool Decode(const std::vector<uint8_t>& bytes, Picture& out, std::string& error) {
    constexpr size_t kHeaderWords = 25;
    if (bytes.size() < kHeaderWords * 4) {
        error = "too short for a window dump";
        return false;
    }
    uint32_t h[kHeaderWords];
    for (size_t i = 0; i < kHeaderWords; ++i) h[i] = Be32(bytes, i * 4);
    const uint32_t headerSize = h[0], version = h[1], format = h[2], width = h[4], height = h[5];
    const uint32_t byteOrder = h[7], bitsPerPixel = h[11], bytesPerLine = h[12];
    const uint32_t redMask = h[14], greenMask = h[15], blueMask = h[16], colours = h[19];
    if (version != 7 || format != 2) {
        error = "not a version 7 Z-pixmap window dump";
        return false;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        error = "only 24 or 32 bits per pixel are read";
        return false;
    }
    const uint64_t bytesPerPixel = bitsPerPixel / 8;
    // The product is 64-bit, so it cannot wrap. Passing this test also makes bytesPerLine
    // non-zero, which the division below relies on.
    if (width == 0 || height == 0 || width > 65536 || height > 65536 || bytesPerLine < width * bytesPerPixel) {
        error = "bad picture size";
        return false;
    }
    const uint64_t start = uint64_t(headerSize) + uint64_t(colours) * 12;
    // Testing start first keeps the unsigned subtraction from wrapping.
    if (start > bytes.size() || (bytes.size() - start) / bytesPerLine < height) {
        error = "the pixels are cut short";
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes.data() + start + uint64_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytesPerPixel;
            uint32_t v = 0;
            // For 24 bits, the bytes 11 22 33 (hex) give 0x332211 in byte order 0 and 0x112233
            // otherwise.
            for (uint64_t k = 0; k < bytesPerPixel; ++k) {
                // byte order 0: least significant byte first
                v |= uint32_t(p[k]) << (8 * (byteOrder == 0 ? k : bytesPerPixel - 1 - k));
            }
            out.pixels[size_t(y) * width + x] =
                Channel(v, redMask) | Channel(v, greenMask) << 8 | Channel(v, blueMask) << 16 | 0xFF000000u;
        }
    }
    return true;
}

}  // namespace morvane::xwd
