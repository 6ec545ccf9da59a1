// The renderer's colour table: colour RAM as colours by entry in each colour
// RAM mode, brought up to date between lines and only when colour RAM changed.
#include "video/colour_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/endian.h"
#include "video/layer_dots.h"

namespace morvane::video {
namespace {

// Every entry a layer may ask for (any index, and runs into the tail) as the
// per-dot rule gives it, and the zero entry.
void ExpectMatches(const u32* table, const std::vector<u8>& cram, u32 mode) {
    for (u32 i = 0; i < 4096; ++i)
        ASSERT_EQ(table[i & (ColourTable::kEntries - 1)], dots::ColourRamEntry(cram.data(), mode, i))
            << "mode " << mode << " entry " << i;
    for (u32 i = ColourTable::kEntries; i < ColourTable::kEntries + ColourTable::kTail; ++i)
        ASSERT_EQ(table[i], dots::ColourRamEntry(cram.data(), mode, i)) << "mode " << mode << " tail " << i;
    // Past the tail: the entry that stands for no colour stays 0 whatever
    // colour RAM holds.
    ASSERT_EQ(table[ColourTable::kZeroEntry], 0u) << "mode " << mode;
}

std::vector<u8> RandomCram(u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> cram(4096);
    for (u8& b : cram) b = u8(rng());
    return cram;
}

TEST(ColourTable, EntriesMatchColourRamInEachMode) {
    const std::vector<u8> cram = RandomCram(1);
    for (u32 mode : {0u, 1u, 2u}) {
        ColourTable t;
        ExpectMatches(t.Colours(cram.data(), mode), cram, mode);
    }
    // One table through all modes: a mode change is a new table.
    ColourTable t;
    for (u32 mode : {1u, 0u, 2u, 1u}) ExpectMatches(t.Colours(cram.data(), mode), cram, mode);
}

// A word written between lines shows from the next line on, wherever it lies:
// the first entries (repeated in the tail), the last, and in mode 2 the lower
// halves.
TEST(ColourTable, ChangeBetweenLinesIsSeen) {
    struct Case {
        u32 mode, address;
    };
    const Case cases[] = {{0, 0x000}, {0, 0x7FE}, {0, 0x1FE}, {1, 0x000}, {1, 0xFFE},
                          {1, 0x800}, {2, 0x000}, {2, 0x800}, {2, 0xFFE}, {2, 0x7C0}};
    for (const Case& c : cases) {
        std::vector<u8> cram = RandomCram(2);
        ColourTable t;
        t.Colours(cram.data(), c.mode);
        StoreBe16(cram.data() + c.address, u16(~LoadBe16(cram.data() + c.address)));
        t.NewLine();
        ExpectMatches(t.Colours(cram.data(), c.mode), cram, c.mode);
    }
}

TEST(ColourTable, UnchangedColourRamIsNotConvertedAgain) {
    std::vector<u8> cram = RandomCram(3);
    for (u32 mode : {0u, 1u, 2u}) {
        ColourTable t;
        t.Colours(cram.data(), mode);
        const u64 converted = t.Converted(), changes = t.Changes();
        for (int line = 0; line < 4; ++line) {
            t.NewLine();
            t.Colours(cram.data(), mode);
        }
        EXPECT_EQ(t.Converted(), converted) << "mode " << mode;
        EXPECT_EQ(t.Changes(), changes) << "mode " << mode;
        // Mode 0 reads only the first half of colour RAM.
        if (mode == 0) {
            cram[0x900] ^= 0xFF;
            t.NewLine();
            t.Colours(cram.data(), mode);
            EXPECT_EQ(t.Changes(), changes);
        }
        // One word changed: a part of the table is converted, not all of it.
        cram[0x10] ^= 0x7C;
        t.NewLine();
        ExpectMatches(t.Colours(cram.data(), mode), cram, mode);
        EXPECT_EQ(t.Changes(), changes + 1) << "mode " << mode;
        EXPECT_LT(t.Converted() - converted, 1024u) << "mode " << mode;
    }
}

// Lines of random small writes and occasional mode changes: after each line's
// check the table equals colour RAM converted afresh.
TEST(ColourTable, RandomWritesBetweenLines) {
    std::mt19937 rng(4);
    std::vector<u8> cram = RandomCram(5);
    ColourTable t;
    u32 mode = 1;
    for (int line = 0; line < 200; ++line) {
        const u32 writes = rng() % 4;
        for (u32 k = 0; k < writes; ++k) StoreBe16(cram.data() + (rng() % 2048) * 2, u16(rng()));
        if (rng() % 16 == 0) mode = rng() % 3;
        t.NewLine();
        ExpectMatches(t.Colours(cram.data(), mode), cram, mode);
    }
}

}  // namespace
}  // namespace morvane::video
