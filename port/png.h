// Pictures as PNG files: 8-bit RGB, no filter, no interlace, one IDAT chunk.
#pragma once

#include <cstdint>

// Writes `width` x `height` picture pixels (red in bits 0-7, green 8-15, blue
// 16-23; alpha is dropped), row after row from the top, as a PNG file at
// `path`. The file is written whole or not at all: false, and the old file
// (if any) left as it was, when the path or the pixels are null, a side is 0
// or beyond the format's 2^31 - 1, the compressor fails or the file cannot be
// written.
bool WritePng(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height);
