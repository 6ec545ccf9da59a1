// The assembler pipeline turns guest sources into the expected bytes.
#include <gtest/gtest.h>

#include <vector>

#include "guest/sample_m68k.h"
#include "guest/sample_sh2.h"

namespace {

std::vector<int> Bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// 0xAFFC at offset 4 branches by -4 words from offset 8, so its target is offset 0; the NOP fills
// its delay slot.
TEST(GuestPrograms, Sh2Encodings) {
    EXPECT_EQ(Bytes(morvane::guest::sample_sh2), (std::vector<int>{0xE0, 0x01, 0x31, 0x0C, 0xAF, 0xFC, 0x00, 0x09,
                                                                    0x12, 0x34, 0x56, 0x78}));
}

// 0x60FA at offset 4 branches by -6 from offset 6, again to offset 0.
TEST(GuestPrograms, M68kEncodings) {
    EXPECT_EQ(Bytes(morvane::guest::sample_m68k),
              (std::vector<int>{0x70, 0x01, 0xD2, 0x40, 0x60, 0xFA, 0x4E, 0x71, 0x4E, 0x75}));
}

}  // namespace
