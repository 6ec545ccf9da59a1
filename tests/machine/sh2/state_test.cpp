// The processor's save-state section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

// The archive starts at position 0 with its saving flag set and ok true; the loading tests clear
// only that flag.
std::vector<u8> Save(SH2& cpu) {
    std::vector<u8> data;
    Archive ar{&data, 0, true, true};
    cpu.Serialize(ar);
    return data;
}

// memcpy lets the offset be unaligned, as 99 is. The bytes are taken in host order, so the
// comparisons hold on a little-endian host, matching the stream.
u32 At32(const std::vector<u8>& d, size_t o) {
    u32 v;
    std::memcpy(&v, d.data() + o, 4);
    return v;
}

// Mostly distinct values, so a field that is skipped, swapped or stored at the wrong width shows
// in the bytes.
void Fill(SH2& c) {
    for (u32 i = 0; i < 16; ++i) c.r[i] = 0x1000 + i;
    c.pc = 0x06004000;
    c.pr = 0x06004100;
    c.gbr = 0x200;
    c.vbr = 0x06000000;
    c.macl = 0x11111111;
    c.mach = 0x22222222;
    c.sr = 0x3F3;
    c.interruptPending = 1;
    c.interruptsAllowed = 0;
    c.inDelaySlot = 1;
    c.delayTarget = 0x06005000;
    c.lastLoad = 7;
    c.resumeBlock = 42;
    c.stop = c.idle = c.sleeping = c.yield = 1;
    c.pendingLevel = 5;
    c.pendingVector = 0x41;
    c.pendingSource = 2;
    c.externalLevel = 5;
    c.externalVector = 0x41;
    c.nmiRequest = 1;
    c.icr = 0x100;
    c.ipra = 0x1234;
    c.iprb = 0x5600;
    c.vcra = 1;
    c.vcrb = 2;
    c.vcrc = 3;
    c.vcrd = 4;
    c.vcrwdt = 5;
    c.vcrdiv = 6;
    c.vcrdma0 = 7;
    c.vcrdma1 = 8;
    // Filled in declaration order, so moving a member of the struct shifts these values: 0x8F is
    // TIER, 0x1234 FRC, 0x55 the byte buffer and 77 the tick remainder.
    c.frt = {0x8F, 0x0E, 0x02, 0xF3, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x55, 77};
    c.wdt = {1, 0, 1, 7, 0x80, 0x40, 1, 99, 12345};
    c.div = {1, 2, 3, 4, 5, 6, 7};
    c.dma[0] = {0x06000000, 0x06010000, 16, 0x5805, 1};
    c.dma[1] = {0x06020000, 0x06030000, 32, 0x5806, 2};
    c.dmaor = 9;
    c.ccr = 0x0F;
    // The factor is odd, so any 256 neighbouring bytes differ and a shifted copy is noticed; the
    // last one is 28665 & 0xFF = 0xF9.
    for (u32 i = 0; i < 4096; ++i) c.cacheData[i] = u8(i * 7);
}

TEST(Sh2State, SectionLayout) {
    Rig rig;
    Fill(rig.cpu);
    std::vector<u8> d = Save(rig.cpu);
    // The cache data begins at 265 and ends the section: 265 + 4096 = 4361.
    ASSERT_EQ(d.size(), 4361u);
    // The tag is "SH2!" with its bytes reversed, as a little-endian word stores it.
    EXPECT_EQ(std::memcmp(d.data(), "!2HS", 4), 0);
    EXPECT_EQ(At32(d, 4), 0x1000u);
    EXPECT_EQ(At32(d, 64), 0x100Fu);
    EXPECT_EQ(At32(d, 68), 0x06004000u);
    EXPECT_EQ(At32(d, 80), 0x06000000u);
    EXPECT_EQ(At32(d, 84), 0x11111111u);  // MACL, then MACH
    EXPECT_EQ(At32(d, 88), 0x22222222u);
    EXPECT_EQ(At32(d, 92), 0x3F3u);
    EXPECT_EQ(d[96], 1);
    EXPECT_EQ(d[97], 0);
    EXPECT_EQ(At32(d, 99), 0x06005000u);
    EXPECT_EQ(d[103], 7);
    EXPECT_EQ(At32(d, 104), 42u);
    EXPECT_EQ(d[112], 5);     // pending level
    EXPECT_EQ(d[117], 1);     // NMI request
    EXPECT_EQ(d[118], 0x00);  // ICR low byte
    EXPECT_EQ(d[119], 0x01);
    EXPECT_EQ(At32(d, 136), 7u);             // VCRDMA0
    EXPECT_EQ(d[144], 0x8F);                 // TIER
    EXPECT_EQ(d[148], 0x34);                 // FRC
    EXPECT_EQ(d[156], 0x55);                 // byte buffer
    EXPECT_EQ(d[157] | d[158] | d[159], 0);  // reserved
    EXPECT_EQ(d[160], 77);                   // tick remainder
    EXPECT_EQ(d[168 + 3], 7);                // CKS
    EXPECT_EQ(d[168 + 7], 0);                // reserved
    EXPECT_EQ(d[168 + 8], 99);
    EXPECT_EQ(At32(d, 168 + 16), 12345u);
    EXPECT_EQ(At32(d, 192), 1u);  // DVSR
    EXPECT_EQ(At32(d, 216), 7u);  // DVDNTL mirror
    // A DMA channel takes 20 bytes: four words, one byte and three reserved zeros. The second
    // therefore starts at 240 and DMAOR follows at 260.
    EXPECT_EQ(At32(d, 220 + 12), 0x5805u);
    EXPECT_EQ(d[220 + 16], 1);
    EXPECT_EQ(d[220 + 17] | d[220 + 18] | d[220 + 19], 0);
    EXPECT_EQ(At32(d, 240), 0x06020000u);
    EXPECT_EQ(At32(d, 260), 9u);
    EXPECT_EQ(d[264], 0x0F);
    EXPECT_EQ(d[265 + 1], 7);
    EXPECT_EQ(d[4360], u8(4095 * 7));
}

TEST(Sh2State, SaveLoadIntoAFreshProcessorAndSaveAgainIsIdentical) {
    Rig rig;
    Fill(rig.cpu);
    rig.cpu.cycles = 1234;
    std::vector<u8> first = Save(rig.cpu);

    Rig other;
    // The master's section goes into a slave, so the checks below can tell state that is carried
    // over from identity that is not.
    SH2& fresh = other.machine->slave;
    fresh.cycles = 99;
    Archive load{&first, 0, false, true};
    fresh.Serialize(load);
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.pos, first.size());
    EXPECT_EQ(Save(fresh), first);
    EXPECT_EQ(fresh.cycles, 99u);  // not part of the section
    EXPECT_EQ(fresh.isMaster, 0u);
    // BCR1 has bit 15 set on a slave: 0x8000 | 0x03F0.
    EXPECT_EQ(fresh.Read32(0xFFFFFFE0), 0x83F0u);
}

TEST(Sh2State, CutStreamClearsOkAndChangesNothing) {
    Rig rig;
    Fill(rig.cpu);
    std::vector<u8> full = Save(rig.cpu);
    Rig other;
    std::vector<u8> before = Save(other.cpu);
    // Cut before the tag, inside it, among the divider registers (192 to 219) and one byte short
    // of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(200), size_t(4360)}) {
        std::vector<u8> part(full.begin(), full.begin() + cut);
        Archive load{&part, 0, false, true};
        other.cpu.Serialize(load);
        EXPECT_FALSE(load.ok) << cut;
        // Even the last cut must leave no field half loaded, which also keeps this processor fit
        // for the next round.
        EXPECT_EQ(Save(other.cpu), before) << cut;
    }
}

TEST(Sh2State, WrongTagClearsOk) {
    Rig rig;
    std::vector<u8> data = Save(rig.cpu);
    std::memcpy(data.data(), "SH2!", 4);
    Archive load{&data, 0, false, true};
    // Changed after saving, so a load that went on past the bad tag would overwrite it.
    rig.cpu.pc = 0x1234;
    rig.cpu.Serialize(load);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(rig.cpu.pc, 0x1234u);
}

}  // namespace
}  // namespace morvane::machine::test
