// The machine's construction, reset and ROM.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace morvane::machine {
namespace {

// An empty vector also passes, so Construction checks the sizes before it relies on this.
bool All(const std::vector<u8>& v, u8 value) {
    return std::all_of(v.begin(), v.end(), [value](u8 b) { return b == value; });
}

TEST(MachineTest, Construction) {
    auto m = std::make_unique<Machine>();
    EXPECT_EQ(m->ramHigh.size(), 1u << 20);
    EXPECT_EQ(m->ramLow.size(), 1u << 20);
    EXPECT_EQ(m->rom.size(), 512u << 10);
    EXPECT_EQ(m->soundRam.size(), 512u << 10);
    EXPECT_EQ(m->vdp1Ram.size(), 512u << 10);
    EXPECT_EQ(m->framebuffer[0].size(), 256u << 10);
    EXPECT_EQ(m->framebuffer[1].size(), 256u << 10);
    EXPECT_EQ(m->vdp2Ram.size(), 512u << 10);
    EXPECT_EQ(m->colorRam.size(), 4096u);
    EXPECT_TRUE(All(m->rom, 0xFF));
    EXPECT_TRUE(All(m->ramHigh, 0) && All(m->ramLow, 0) && All(m->vdp1Ram, 0));
    // These raw pointers alias the vectors' own storage. Code that refills a memory has to write
    // in place, since a reallocation would leave them dangling.
    EXPECT_EQ(m->ramHighData, m->ramHigh.data());
    EXPECT_EQ(m->ramLowData, m->ramLow.data());
    EXPECT_EQ(m->romData, m->rom.data());
    EXPECT_EQ(m->master.isMaster, 1u);
    EXPECT_EQ(m->slave.isMaster, 0u);
    EXPECT_EQ(m->master.machine, m.get());
    EXPECT_EQ(m->master.sr, 0u);
    EXPECT_EQ(m->master.interruptsAllowed, 1u);
    EXPECT_EQ(m->master.lastLoad, 255u);
    EXPECT_EQ(m->master.frt.tier, 0x01u);
    EXPECT_EQ(m->master.frt.tocr, 0xE0u);
    EXPECT_EQ(m->master.frt.ocra, 0xFFFFu);
    EXPECT_FALSE(m->slaveRunning);
    EXPECT_EQ(m->clockHz, 26846591u);
    EXPECT_FALSE(m->mode352);
    EXPECT_EQ(m->cycles, 0u);
    EXPECT_EQ(m->interleave, 0u);
    EXPECT_EQ(m->smpc.sr, 0x80u);
    EXPECT_EQ(m->smpc.resetDisabled, 1u);
    EXPECT_EQ(m->scu.ims, 0xBFFFu);
    EXPECT_EQ(m->vdp.nextEvent, 0u);
    EXPECT_EQ(m->m68k.bus != nullptr, true);
    EXPECT_NE(m->renderer, nullptr);
    EXPECT_NE(m->chip, nullptr);
    EXPECT_FALSE(m->padReader);
    EXPECT_FALSE(m->clockSource);
}

TEST(MachineTest, HardResetClearsMemoriesAndFillsVdp1WithEndCommands) {
    auto m = std::make_unique<Machine>();
    // Two big-endian longwords: the PC 0x00000600, then the stack pointer 0x060FF000. Both
    // processors are expected to start from this same pair.
    const u8 vectors[] = {0x00, 0x00, 0x06, 0x00, 0x06, 0x0F, 0xF0, 0x00};
    m->LoadRom(vectors, sizeof vectors);
    // 0x77 is neither the cleared value nor the ROM's 0xFF, so zeros found later must come from
    // the reset. VDP1 RAM is left out because it gets a pattern instead of zeros.
    for (auto* mem :
         {&m->ramHigh, &m->ramLow, &m->soundRam, &m->vdp2Ram, &m->colorRam, &m->framebuffer[0], &m->framebuffer[1]})
        std::fill(mem->begin(), mem->end(), 0x77);
    m->cycles = 5000;
    m->interleave = 123;
    m->mode352 = true;
    m->clockHz = 28636364;
    m->Reset(true);
    EXPECT_TRUE(All(m->ramHigh, 0) && All(m->ramLow, 0) && All(m->soundRam, 0) && All(m->vdp2Ram, 0) &&
                All(m->colorRam, 0) && All(m->framebuffer[0], 0) && All(m->framebuffer[1], 0));
    // Reads the first word of each of the 16384 32-byte blocks through the bus; ASSERT stops at
    // the first bad one instead of printing thousands.
    for (u32 a = 0; a < (512u << 10); a += 32) ASSERT_EQ(m->BusRead16(0x5C00000 + a), 0x8000u) << a;
    const u8 block[32] = {0x80, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55,
                          0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA,
                          0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55};
    // 0x7FFE0 is 0x80000 - 32, the last block, so the fill must reach the very end of the memory
    // with all 32 bytes right.
    EXPECT_TRUE(std::equal(block, block + 32, m->vdp1Ram.begin() + 0x7FFE0));
    EXPECT_EQ(m->rom[2], 0x06u);  // the ROM is never cleared
    EXPECT_EQ(m->master.pc, 0x00000600u);
    EXPECT_EQ(m->master.r[15], 0x060FF000u);
    EXPECT_EQ(m->slave.pc, 0x00000600u);
    EXPECT_EQ(m->master.sr, 0xF0u);
    EXPECT_FALSE(m->mode352);
    EXPECT_EQ(m->clockHz, 26846591u);
    EXPECT_EQ(m->cycles, 5000u);  // kept
    EXPECT_EQ(m->interleave, 123u);
    // The sample deadline counts from the kept cycle counter and uses the restored clock: 26846591
    // / 44100 truncates to 608, giving 5608. The 28636364 set above would have given 5649.
    EXPECT_EQ(m->nextSample, 5000u + 26846591u / 44100u);
    EXPECT_FALSE(m->slaveRunning);
}

TEST(MachineTest, SoftResetKeepsTheMemories) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    m->ramHigh[10] = 1;
    m->ramLow[20] = 2;
    // A hard reset would put 0x80 in this byte, so finding 0x12 afterwards shows the fill was
    // skipped.
    m->vdp1Ram[0] = 0x12;
    m->master.r[3] = 9;
    m->slaveRunning = true;
    m->Reset(false);
    EXPECT_EQ(m->ramHigh[10], 1u);
    EXPECT_EQ(m->ramLow[20], 2u);
    EXPECT_EQ(m->vdp1Ram[0], 0x12u);
    // Unlike the memories, the processor's registers are cleared by a soft reset too.
    EXPECT_EQ(m->master.r[3], 0u);
    EXPECT_FALSE(m->slaveRunning);
}

TEST(MachineTest, ResetCountsTheVectorReads) {
    auto m = std::make_unique<Machine>();
    // The counters are globals that outlive a single test, so only their growth across the reset
    // is compared.
    u64 activity = g_activity, hardware = g_hardware;
    m->Reset(true);
    EXPECT_EQ(g_activity - activity, 4u);  // two reads for each processor
    EXPECT_EQ(g_hardware - hardware, 4u);
}

TEST(MachineTest, LoadRomLongerAndShorterThanTheRom) {
    auto m = std::make_unique<Machine>();
    std::vector<u8> big((512 << 10) + 100, 0x11);
    // Marks the last byte that fits; finding it at the end of the ROM shows the copy is cut
    // exactly at 512 KB, dropping the 100 extra bytes.
    big[(512 << 10) - 1] = 0x22;
    m->LoadRom(big.data(), big.size());
    EXPECT_TRUE(std::all_of(m->rom.begin(), m->rom.end() - 1, [](u8 b) { return b == 0x11; }));
    EXPECT_EQ(m->rom.back(), 0x22u);
    EXPECT_EQ(m->rom.size(), 512u << 10);

    // Needs a new machine, because the first one's ROM is already full and could not show 0xFF
    // after a short image.
    auto n = std::make_unique<Machine>();
    const u8 small[] = {1, 2, 3};
    n->LoadRom(small, 3);
    EXPECT_EQ(n->rom[0], 1u);
    EXPECT_EQ(n->rom[2], 3u);
    EXPECT_TRUE(std::all_of(n->rom.begin() + 3, n->rom.end(), [](u8 b) { return b == 0xFF; }));
    n->Reset(true);
    // The ROM repeats every 0x80000 bytes, so 0x80001 reads offset 1, the second byte of the small
    // image.
    EXPECT_EQ(n->BusRead8(0x0080001), 2u);  // after a hard reset, through the mirror
}

}  // namespace
}  // namespace morvane::machine
