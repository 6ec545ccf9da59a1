// VDP2 register decode and the VRAM access-cycle results.
#include "video/regs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace morvane::video {
namespace {

// A record decoded from a raw register array the way a reset leaves it.
struct Decoded {
    u16 raw[256] = {};
    Vdp2Regs v{};
    Decoded() { Set(0, 0); }
    Decoded& Set(u32 offset, u16 value) {
        raw[offset / 2] = value;
        v.ResetDefaults();
        v.Decode(raw);
        return *this;
    }
};

template <size_t N>
std::array<bool, N> Flags(const bool (&f)[N]) {
    std::array<bool, N> a;
    for (size_t i = 0; i < N; ++i) a[i] = f[i];
    return a;
}
using Banks = std::array<bool, 4>;

TEST(Vdp2Decode, AllRegistersZero) {
    Decoded d;
    EXPECT_EQ(d.v.nbg[0].zoomX, 0u);
    EXPECT_EQ(d.v.nbg[1].zoomY, 0u);
    EXPECT_EQ(d.v.nbg[2].zoomX, 256u);
    EXPECT_EQ(d.v.nbg[3].zoomY, 256u);
    EXPECT_EQ(d.v.rbg0.zoomX, 256u);
    EXPECT_EQ(d.v.nbg[0].bitmapWidth, 512u);
    EXPECT_EQ(d.v.nbg[0].bitmapHeight, 256u);
    EXPECT_EQ(d.v.mosaicWidth, 1u);
    EXPECT_EQ(d.v.mosaicHeight, 1u);
    const LayerRegs* layers[5] = {&d.v.rbg0, &d.v.nbg[0], &d.v.nbg[1], &d.v.nbg[2], &d.v.nbg[3]};
    for (const LayerRegs* l : layers) {
        EXPECT_EQ(Flags(l->pnRead), Banks{});
        EXPECT_EQ(Flags(l->cgRead), Banks{});
    }
    EXPECT_EQ(Flags(d.v.layerShown), (std::array<bool, 6>{1, 0, 0, 0, 0, 0}));
}

TEST(Vdp2Decode, LayerShownByEnablesAndColourCounts) {
    struct Row {
        u16 bgon, chctla;
        std::array<bool, 6> shown;
    };
    const Row rows[] = {
        {0x000F, 0x0000, {1, 0, 1, 1, 1, 1}},  //
        {0x000F, 0x0040, {1, 0, 1, 0, 0, 0}},  // NBG0 with 16,777,216 colours
        {0x000F, 0x0010, {1, 0, 1, 1, 1, 1}},  // NBG0 256 colours
        {0x000F, 0x0020, {1, 0, 1, 1, 0, 1}},  // NBG0 2,048 colours: NBG2 gives way
        {0x000F, 0x1000, {1, 0, 1, 1, 1, 1}},  // NBG1 256 colours
        {0x000F, 0x2000, {1, 0, 1, 1, 1, 0}},  // NBG1 2,048 colours: NBG3 gives way
        {0x0030, 0x0000, {1, 1, 1, 0, 0, 0}},  // RBG0 and RBG1
        {0x003F, 0x0000, {1, 1, 1, 0, 0, 0}}, {0x0020, 0x0000, {1, 0, 1, 0, 0, 0}},  // RBG1 shows in NBG0's slot
        {0x0010, 0x0000, {1, 1, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        Decoded d;
        d.Set(0x28, row.chctla).Set(0x20, row.bgon);
        EXPECT_EQ(Flags(d.v.layerShown), row.shown) << std::hex << row.bgon << " " << row.chctla;
    }
}

TEST(Vdp2Decode, PlaneAddressesFollowTheMapMasks) {
    // Map register value 0x16B: map offset 5, map number 0x2B.
    struct Row {
        u16 chsz, twoWords, plsz;
        u32 address;
    };
    const Row rows[] = {
        {0, 0, 0, 0xD6000},  // mask 0x7F, 8 KiB pages
        {0, 0, 1, 0xD4000},  // 0x7E
        {0, 0, 3, 0xD0000},  // 0x7C
        {0, 1, 0, 0xAC000},  // 0x3F, 16 KiB pages
        {1, 0, 0, 0xB5800},  // 0x1FF, 2 KiB pages
        {1, 0, 3, 0xB4000},  // 0x1FC
        {1, 1, 1, 0x6A000},  // 0xFE, 4 KiB pages
    };
    for (const Row& row : rows) {
        Decoded d;
        d.Set(0x3C, 0x0005).Set(0x40, 0x2B2B).Set(0x42, 0x2B2B);
        d.Set(0x28, row.chsz).Set(0x30, row.twoWords ? 0x0000 : 0x8000).Set(0x3A, row.plsz);
        EXPECT_EQ(d.v.nbg[0].maps[0], 0x16B);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(d.v.nbg[0].planeAddress[j], row.address) << row.chsz << row.plsz;
        const u32 i = row.chsz * 2 + row.twoWords;
        EXPECT_EQ(row.address, (0x16Bu & kMapIndexMasks[i * 4 + row.plsz]) << kPageShift[i]);
    }
}

TEST(Vdp2Decode, RotationPlanesWithEachCharacterSetting) {
    Decoded d;
    d.Set(0x3E, 0x0002).Set(0x50, 0x0100);  // set A: offset 2, planes A = 0, B = 1
    d.Set(0x2A, 0x0100).Set(0x38, 0x8000);  // RBG0 2x2 one-word
    d.Set(0x28, 0x0000).Set(0x30, 0x0000);  // NBG0 1x1 two-word
    EXPECT_EQ(d.v.rotationPlanes[0][1], u32((0x81 & 0x1FF) << 11));
    EXPECT_EQ(d.v.rotationPlanes[1][1], u32((0x81 & 0x3F) << 14));
    EXPECT_EQ(d.v.rotation[0].mapOffsetBase, 2u << 17);
}

TEST(Vdp2Decode, ColourOffsetsKeepNineBits) {
    Decoded d;
    d.Set(0x114, 0xFFFF).Set(0x11A, 0xFE00);
    EXPECT_EQ(d.v.colourOffsetA[0], 0x1FF);
    EXPECT_TRUE(d.v.colourOffsetANonZero);
    EXPECT_EQ(d.v.colourOffsetB[0], 0);
    EXPECT_FALSE(d.v.colourOffsetBNonZero);
}

TEST(Vdp2Decode, CoefficientTablesAndBanks) {
    struct Row {
        u16 ramctl;
        bool tables;
        Banks banks;
    };
    const Row rows[] = {
        {0x0000, 0, {0, 0, 0, 0}}, {0x8000, 1, {0, 0, 0, 0}},
        {0x0001, 1, {1, 1, 0, 0}}, {0x0004, 0, {0, 0, 0, 0}},  // RDBSA1 without a partitioned VRAM A
        {0x0104, 1, {0, 1, 0, 0}}, {0x0010, 1, {0, 0, 1, 1}},
        {0x0040, 0, {0, 0, 0, 0}}, {0x0240, 1, {0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        Decoded d;
        d.Set(0x0E, row.ramctl);
        EXPECT_EQ(d.v.coefficientTables, row.tables) << std::hex << row.ramctl;
        EXPECT_EQ(Flags(d.v.coefficientBank), row.banks) << std::hex << row.ramctl;
    }
}

// Cycle patterns: every slot 0xF unless set.
Decoded Cycles(u16 a0l, u16 a0u, u16 b0l, u16 b0u, u16 tvmd = 0, u16 ramctl = 0) {
    Decoded d;
    d.Set(0x00, tvmd).Set(0x0E, ramctl);
    const u16 codes[8] = {a0l, a0u, 0xFFFF, 0xFFFF, b0l, b0u, 0xFFFF, 0xFFFF};
    for (u32 i = 0; i < 8; ++i) d.Set(0x10 + 2 * i, codes[i]);
    return d;
}

TEST(Vdp2AccessCycle, NamesAndCharactersInTheirBanks) {
    Decoded d = Cycles(0x04FF, 0xFFFF, 0xFFFF, 0xFFFF);
    d.Set(0x20, 0x0001);
    EXPECT_EQ(Flags(d.v.nbg[0].pnRead), (Banks{1, 1, 0, 0}));  // A1 reads as A0 while A is one bank
    EXPECT_EQ(Flags(d.v.nbg[0].cgRead), (Banks{1, 1, 0, 0}));
    EXPECT_EQ(Flags(d.v.nbg[0].lateNames), Banks{});  // a name slot at T0
    d.Set(0x20, 0x0000);
    EXPECT_EQ(Flags(d.v.nbg[0].pnRead), Banks{});  // not enabled
}

TEST(Vdp2AccessCycle, HiResIgnoresSlotsFourToSeven) {
    Decoded low = Cycles(0xFFFF, 0x04FF, 0xFFFF, 0xFFFF);
    low.Set(0x20, 0x0001);
    EXPECT_EQ(Flags(low.v.nbg[0].cgRead), (Banks{1, 1, 0, 0}));
    Decoded high = Cycles(0xFFFF, 0x04FF, 0xFFFF, 0xFFFF, 0x0002);
    high.Set(0x20, 0x0001);
    EXPECT_EQ(Flags(high.v.nbg[0].pnRead), Banks{});
    EXPECT_EQ(Flags(high.v.nbg[0].cgRead), Banks{});
}

TEST(Vdp2AccessCycle, BitmapDotShiftInFourSlotModesOnly) {
    // Bitmap NBG0: first character slot T0 in B0, A0's at T2; both halves partitioned.
    for (u16 tvmd : {u16(0x0002), u16(0x0000)}) {
        Decoded d = Cycles(0xFF4F, 0xFFFF, 0x4FFF, 0xFFFF, tvmd, 0x0300);
        d.Set(0x28, 0x0002).Set(0x20, 0x0001);
        const u32 shift = tvmd ? 8 : 0;
        EXPECT_EQ(d.v.nbg[0].dotShift[0], shift);
        EXPECT_EQ(d.v.nbg[0].dotShift[1], 0u);
        EXPECT_EQ(d.v.nbg[0].dotShift[2], 0u);
        EXPECT_EQ(d.v.nbg[0].dotShift[3], 0u);
    }
}

TEST(Vdp2AccessCycle, LateNamesForOneByOneCharactersOnly) {
    // NBG2: names at T1 in A0, characters at T4 in B0 (outside the in-time slots of T1).
    for (u16 chsz : {u16(0), u16(1)}) {
        Decoded d = Cycles(0xF2FF, 0xFFFF, 0xFFFF, 0x6FFF);
        d.Set(0x2A, chsz).Set(0x20, 0x0004);
        const bool late = chsz == 0;
        EXPECT_EQ(Flags(d.v.nbg[2].lateNames), (Banks{late, late, late, late})) << chsz;
        EXPECT_EQ(Flags(d.v.nbg[2].pnRead), (Banks{1, 1, 0, 0}));
        EXPECT_EQ(Flags(d.v.nbg[2].cgRead), (Banks{0, 0, 1, 1}));
    }
}

TEST(Vdp2AccessCycle, Rbg1ReadsNamesFromB1AndCharactersFromB0) {
    Decoded split = Cycles(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0x0200);
    split.Set(0x20, 0x0020);
    EXPECT_EQ(Flags(split.v.nbg[0].pnRead), (Banks{0, 0, 0, 1}));
    EXPECT_EQ(Flags(split.v.nbg[0].cgRead), (Banks{0, 0, 1, 0}));
    Decoded whole = Cycles(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    whole.Set(0x20, 0x0020);
    EXPECT_EQ(Flags(whole.v.nbg[0].pnRead), Banks{});  // B1 reads as B0
    EXPECT_EQ(Flags(whole.v.nbg[0].cgRead), (Banks{0, 0, 1, 1}));
}

TEST(Vdp2AccessCycle, RotationBanksForRbg0) {
    Decoded d;
    d.Set(0x0E, 0x033E).Set(0x20, 0x0010);  // A0 names, A1 characters, B0 characters (both split)
    EXPECT_EQ(Flags(d.v.rbg0.pnRead), (Banks{1, 0, 0, 0}));
    EXPECT_EQ(Flags(d.v.rbg0.cgRead), (Banks{0, 1, 1, 0}));
}

// Decoding after every write of a random sequence gives what one decode of
// the final registers gives.
TEST(Vdp2Decode, IncrementalEqualsFresh) {
    std::mt19937 rng(1234);
    const u32 hot[] = {0x00, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x28, 0x2A, 0x30, 0x3A};
    for (int round = 0; round < 50; ++round) {
        u16 raw[256] = {};
        Vdp2Regs running{};
        running.ResetDefaults();
        running.Decode(raw);
        for (int i = 0; i < 200; ++i) {
            const u32 offset = (rng() & 1) ? hot[rng() % std::size(hot)] : (rng() % 256) * 2;
            if (offset == 0xB2) continue;  // the renderer's read flags
            raw[offset / 2] = u16(rng());
            running.Decode(raw);
        }
        Vdp2Regs fresh{};
        fresh.ResetDefaults();
        fresh.Decode(raw);
        ASSERT_EQ(std::memcmp(&running, &fresh, sizeof fresh), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace morvane::video
