// Save-state archive: one routine per owner serves both directions.
//
// Scalars and fixed records travel as host (little-endian) bytes, byte vectors
// as a u64 count plus the bytes, section tags as a u32 four-character constant
// (first character in the most significant byte, so "MACH" is stored "HCAM").
// A short read leaves its destination unchanged and clears `ok` for good.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "machine/types.h"

namespace morvane {

constexpr u32 FourCC(const char (&s)[5]) {
    return u32(u8(s[0])) << 24 | u32(u8(s[1])) << 16 | u32(u8(s[2])) << 8 | u32(u8(s[3]));
}

// Section tags.
inline constexpr u32 kTagState = FourCC("MVST");    // state file header
inline constexpr u32 kTagMachine = FourCC("MACH");  // machine section
inline constexpr u32 kTagSh2 = FourCC("SH2!");      // one SH-2
inline constexpr u32 kTagM68k = FourCC("M68K");     // 68000
inline constexpr u32 kTagSound = FourCC("SCSP");    // sound chip
inline constexpr u32 kTagVideo = FourCC("VIDE");    // renderer
inline constexpr u32 kTagMachineEnd = FourCC("ENDM");
inline constexpr u32 kTagBios = FourCC("BIOS");   // native BIOS
inline constexpr u32 kTagMusic = FourCC("MUSI");  // CD-audio player
inline constexpr u32 kTagStateEnd = FourCC("ENDS");

// Copies n bytes in 4 KiB pieces, writing only the pieces that differ.
inline void CopyChanged(u8* dst, const u8* src, u64 n) {
    constexpr u64 kPiece = 4096;
    u64 i = 0;
    for (; i + kPiece <= n; i += kPiece)
        if (std::memcmp(dst + i, src + i, kPiece) != 0) std::memcpy(dst + i, src + i, kPiece);
    if (i < n) std::memcpy(dst + i, src + i, n - i);
}

struct Archive {
    std::vector<u8>* data = nullptr;
    u64 pos = 0;
    bool saving = true;
    bool ok = true;
    // Run-ahead's snapshots, where little changes from one to the next: a
    // save writes over the bytes an earlier save left in `data`, from `pos`
    // on (growing it where they run out; the saver trims `data` to `pos`),
    // and both directions write only the 4 KiB pieces that differ.
    bool sparse = false;

    u64 Remaining() const { return pos <= data->size() ? data->size() - pos : 0; }

    void Bytes(void* p, u64 n) {
        if (saving) {
            if (sparse) {
                Put(static_cast<const u8*>(p), n);
            } else if (n) {
                data->insert(data->end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
            }
            return;
        }
        if (Remaining() < n) {
            ok = false;
            return;
        }
        Copy(static_cast<u8*>(p), data->data() + pos, n);
        pos += n;
    }

    // Saving: n zero bytes.
    void Zeros(u64 n) {
        if (sparse && pos + n <= data->size()) {
            std::memset(data->data() + pos, 0, n);
            pos += n;
            return;
        }
        if (sparse) {
            data->resize(pos);
            pos += n;
        }
        data->insert(data->end(), n, 0);
    }

    template <typename T>
    void Value(T& x) {
        static_assert(std::is_trivially_copyable_v<T>, "Value takes scalars and plain records");
        Bytes(&x, sizeof(T));
    }

    void Tag(u32 t) {
        if (saving) {
            Value(t);
            return;
        }
        u32 read = 0;
        if (Remaining() < sizeof read) {
            ok = false;
            return;
        }
        Value(read);
        if (read != t) ok = false;
    }

    // A byte vector whose size the stream decides.
    void Vec(std::vector<u8>& v);

    // A byte vector whose size is fixed (guest memories that others point
    // into): a stored count that differs from v.size() clears `ok` and skips
    // the stored bytes, leaving v and its buffer untouched.
    void FixedVec(std::vector<u8>& v);

  private:
    void VecLoad(std::vector<u8>& v, bool fixedSize);

    void Copy(u8* dst, const u8* src, u64 n) const {
        if (sparse) {
            CopyChanged(dst, src, n);
        } else if (n) {
            std::memcpy(dst, src, n);
        }
    }
    void Put(const u8* p, u64 n) {
        if (pos + n <= data->size()) {
            Copy(data->data() + pos, p, n);
        } else {
            data->resize(pos);
            data->insert(data->end(), p, p + n);
        }
        pos += n;
    }
};

inline void Archive::Vec(std::vector<u8>& v) {
    VecLoad(v, false);
}
inline void Archive::FixedVec(std::vector<u8>& v) {
    VecLoad(v, true);
}

inline void Archive::VecLoad(std::vector<u8>& v, bool fixedSize) {
    if (saving) {
        u64 n = v.size();
        Value(n);
        Bytes(v.data(), n);
        return;
    }
    u64 n = 0;
    if (Remaining() < sizeof n) {
        ok = false;
        return;
    }
    Value(n);
    if (!ok) return;  // length consumed, bytes left alone
    if (Remaining() < n) {
        ok = false;
        return;
    }
    if (n != v.size()) {
        if (fixedSize) {
            pos += n;  // refused: skip the stored bytes, keep v and its buffer
            ok = false;
            return;
        }
        try {
            v.resize(n);
        } catch (const std::bad_alloc&) {
            ok = false;
            return;
        }
    }
    Copy(v.data(), data->data() + pos, n);
    pos += n;
}

}  // namespace morvane
