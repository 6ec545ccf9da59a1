// The launcher's two embedded Inter faces.
#pragma once

#include <cstdint>

struct Blob {
    uint64_t size = 0;
    const unsigned char* data = nullptr;
};

// "font_regular" or "font_semibold"; any other name: 0 bytes, null.
Blob blob(const char* name);
