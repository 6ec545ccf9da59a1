// Colour RAM as the renderer's colour words, by entry, for the colour RAM
// mode in use: one table all layers of a line read.
#pragma once

#include "machine/types.h"

namespace morvane::video {

class ColourTable {
  public:
    static constexpr u32 kEntries = 2048;
    // Entries past kEntries repeating the first ones, so that a run of up to
    // 256 entries from any index below kEntries needs no wrap.
    static constexpr u32 kTail = 256;
    // An entry past the tail that is always 0: a look-up that must give
    // nothing reads it in place of a branch or mask per dot.
    static constexpr u32 kZeroEntry = kEntries + kTail;

    // A display line begins: the next Colours call compares colour RAM again.
    // Colour RAM may change between lines, never within one.
    void NewLine() { checked_ = false; }

    // The colours of colour RAM `cram` in mode `mode`: entry i (colour base
    // included, any u32) at [i & (kEntries - 1)], as ColourRamEntry gives it.
    // Colour RAM is compared with the copy the table was made from once per
    // line (and when the mode changes); only the changed parts are converted.
    [[gnu::always_inline]] const u32* Colours(const u8* cram, u32 mode) {
        if (!checked_ || mode != mode_) [[unlikely]]
            Update(cram, mode);
        return colour_;
    }

    // Counts of changes seen and entries converted since construction: a
    // cache made from the table stays valid while Changes() stays the same.
    u64 Changes() const { return changes_; }
    u64 Converted() const { return converted_; }

  private:
    void Update(const u8* cram, u32 mode);
    // Converts entries [first, first + count) from the saved colour RAM.
    void Convert(u32 first, u32 count);

    bool checked_ = false;
    u32 mode_ = ~0u;
    u64 changes_ = 0;
    u64 converted_ = 0;
    alignas(16) u8 bytes_[4096] = {};
    alignas(16) u32 colour_[kZeroEntry + 1] = {};
};

}  // namespace morvane::video
