#include "port/png.h"

#include <zlib.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "common/file_write.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kMaxSide = 0x7FFFFFFF;  // PNG sides are 31-bit

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data, then the CRC-32 of type and data. zlib's crc32 takes at
// most 4 GiB - 1 per call, so long data is fed in pieces.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, uint64_t size) {
    Put32(out, static_cast<uint32_t>(size));
    const auto* t = reinterpret_cast<const Bytef*>(type);
    out.insert(out.end(), t, t + 4);
    uLong crc = crc32(0, t, 4);
    for (uint64_t done = 0; done < size;) {
        uint64_t piece = size - done;
        if (piece > 0x40000000) piece = 0x40000000;
        crc = crc32(crc, data + done, static_cast<uInt>(piece));
        done += piece;
    }
    out.insert(out.end(), data, data + size);
    Put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool WritePng(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    if (path == nullptr || pixels == nullptr || width == 0 || height == 0) return false;
    if (width > kMaxSide || height > kMaxSide) return false;

    // The image data: per row a filter byte 0, then red, green, blue per pixel.
    const uint64_t rowBytes = 1 + 3 * uint64_t{width};
    const uint64_t rawSize = rowBytes * height;  // below 2^64: both factors are below 2^33
    if (rawSize > std::numeric_limits<uLong>::max() || rawSize > std::numeric_limits<size_t>::max()) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(rawSize));
    uint8_t* dst = raw.data();
    const uint32_t* src = pixels;
    for (uint32_t y = 0; y < height; ++y) {
        *dst++ = 0;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = *src++;
            dst[0] = static_cast<uint8_t>(p);
            dst[1] = static_cast<uint8_t>(p >> 8);
            dst[2] = static_cast<uint8_t>(p >> 16);
            dst += 3;
        }
    }

    uLongf packedSize = compressBound(static_cast<uLong>(rawSize));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(rawSize), 6) != Z_OK) return false;
    if (packedSize > 0x7FFFFFFF) return false;  // a chunk length is 31-bit too
    raw = {};

    std::vector<uint8_t> file;
    file.reserve(static_cast<size_t>(packedSize) + 64);
    file.insert(file.end(), kSignature, kSignature + 8);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering (every row uses filter 0)
    header[12] = 0;  // no interlace
    PutChunk(file, "IHDR", header, sizeof header);
    PutChunk(file, "IDAT", packed.data(), packedSize);
    PutChunk(file, "IEND", nullptr, 0);
    return static_cast<bool>(recomp::WriteWholeFile(path, std::span<const uint8_t>(file), recomp::LinkRule::Replace));
}
