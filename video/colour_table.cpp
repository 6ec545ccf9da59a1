#include "video/colour_table.h"

#include <cstring>

#include "video/layer_dots.h"

namespace morvane::video {

namespace {
constexpr u32 kChunkBytes = 64;
constexpr u32 kChunkEntries = kChunkBytes / 2;
}  // namespace

void ColourTable::Convert(u32 first, u32 count) {
    // Modes 0 and 2 hold 1024 entries, repeated in the table's upper half.
    const bool repeat = mode_ != 1;
    for (u32 i = first; i < first + count; ++i) {
        const u32 c = dots::ColourRamEntry(bytes_, mode_, i);
        colour_[i] = c;
        if (repeat) colour_[i + 1024] = c;
    }
    converted_ += count;
}

void ColourTable::Update(const u8* cram, u32 mode) {
    checked_ = true;
    bool low = true;  // entries below kTail changed: the tail is copied again
    if (mode != mode_) {
        mode_ = mode;
        std::memcpy(bytes_, cram, sizeof bytes_);
        Convert(0, mode == 1 ? 2048 : 1024);
    } else {
        // Mode 0 reads the first half of colour RAM only: a change in the
        // other half changes no colour.
        const u32 used = mode == 0 ? sizeof bytes_ / 2 : sizeof bytes_;
        if (std::memcmp(bytes_, cram, used) == 0) return;
        // Mode 1: chunk k holds entries 32k on; modes 0 and 2: the upper
        // halves (mode 2) of entries 32k on for k < 32, their lower halves
        // for the rest (unused in mode 0).
        bool changed = false;
        low = false;
        for (u32 k = 0; k < used / kChunkBytes; ++k) {
            const u32 at = k * kChunkBytes;
            if (std::memcmp(bytes_ + at, cram + at, kChunkBytes) == 0) continue;
            std::memcpy(bytes_ + at, cram + at, kChunkBytes);
            const u32 first = mode == 1 ? k * kChunkEntries : (k & 31) * kChunkEntries;
            Convert(first, kChunkEntries);
            changed = true;
            low |= first < kTail;
        }
        if (!changed) return;
    }
    ++changes_;
    if (low) std::memcpy(colour_ + kEntries, colour_, kTail * sizeof(u32));
}

}  // namespace morvane::video
