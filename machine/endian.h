// Guest memory is big-endian: 16- and 32-bit values are byte-swapped on access.
#pragma once

#include <cstring>

#include "machine/types.h"

namespace morvane {

inline u16 LoadBe16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
inline u32 LoadBe32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void StoreBe16(u8* p, u16 v) {
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void StoreBe32(u8* p, u32 v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

}  // namespace morvane
