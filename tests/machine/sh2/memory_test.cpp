// The processor's view of memory: routing by address, the activity and
// hardware counters, the hardware-write log and code tracking.
#include <gtest/gtest.h>

#include <vector>

#include "sh2_rig.h"

namespace morvane::machine::test {
namespace {

// Puts the process-wide code-tracking globals back after a test.
struct CodeTracking {
    // These initializers run before the constructor body, so each field captures the global's old
    // value before the body overwrites it.
    u8* base = g_codeBase;
    u64 size = g_codeSize;
    u8* map = g_codeMap;
    // One byte per line: 16,384 entries times 64 bytes cover the 1 MiB that g_codeSize is set to.
    // A nonzero entry marks its line as tracked. g_codeMap points into this vector, so it must not
    // be resized while the object lives.
    std::vector<u8> lines = std::vector<u8>(1 << 14, 0);  // 1 MiB in 64-byte lines
    CodeTracking(u8* area) {
        g_codeBase = area;
        g_codeSize = 1 << 20;
        g_codeMap = lines.data();
    }
    // The body runs before the members are destroyed, so g_codeMap stops pointing at the vector
    // before that is freed. Declare the object after the Rig, so that the globals also leave the
    // rig's memory before it goes away.
    ~CodeTracking() {
        g_codeBase = base;
        g_codeSize = size;
        g_codeMap = map;
    }
};

// The counters are process-wide and keep growing from test to test, so only differences mean
// anything. Construct this after the setup to leave the setup's own accesses out.
struct Counters {
    u64 activity = g_activity;
    u64 hardware = g_hardware;
    u64 Activity() const { return g_activity - activity; }
    u64 Hardware() const { return g_hardware - hardware; }
};

// All four addresses share the low 20 bits of the stored long or of a byte within it. Memory is
// big-endian: offset 2 gives the half 0x3344 and offset 1 the byte 0x22.
TEST(ProcessorMemory, HighWorkRamAndItsMirrorsTouchNoCounter) {
    Rig rig;
    rig.Put32(0x06001000, 0x11223344);
    Counters c;
    EXPECT_EQ(rig.cpu.Read32(0x26001000), 0x11223344u);
    EXPECT_EQ(rig.cpu.Read32(0x06101000), 0x11223344u);
    EXPECT_EQ(rig.cpu.Read16(0x07F01002), 0x3344u);
    EXPECT_EQ(rig.cpu.Read8(0x0E001001), 0x22u);
    EXPECT_EQ(c.Activity(), 0u);
    EXPECT_EQ(c.Hardware(), 0u);
}

TEST(ProcessorMemory, LowWorkRamCountsActivityOnly) {
    Rig rig;
    const u8 bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Filled directly in the array, so the setup passes through no processor access.
    std::copy(bytes, bytes + 4, rig.machine->ramLow.begin() + 0x1000);
    Counters c;
    EXPECT_EQ(rig.cpu.Read32(0x20201000), 0xDEADBEEFu);
    EXPECT_EQ(rig.cpu.Read32(0x00201000), 0xDEADBEEFu);
    EXPECT_EQ(c.Activity(), 2u);
    EXPECT_EQ(c.Hardware(), 0u);
    rig.cpu.Write16(0x20201002, 0x1234);
    EXPECT_EQ(rig.machine->ramLow[0x1002], 0x12u);
    EXPECT_EQ(c.Activity(), 3u);
    EXPECT_EQ(c.Hardware(), 0u);
}

// A long at ...003 is read from ...000, a word at ...003 from ...002, hence 0xC3D4. The final
// check also relies on the untouched half of the long being zero in a new rig.
TEST(ProcessorMemory, WordAndLongAccessesDropTheLowAddressBits) {
    Rig rig;
    rig.Put32(0x06000000, 0xA1B2C3D4);
    EXPECT_EQ(rig.cpu.Read32(0x06000003), 0xA1B2C3D4u);
    EXPECT_EQ(rig.cpu.Read16(0x06000003), 0xC3D4u);
    rig.cpu.Write32(0x06000102, 0x01020304);
    EXPECT_EQ(rig.Get32(0x06000100), 0x01020304u);
    rig.cpu.Write16(0x06000105, 0xAABB);
    EXPECT_EQ(rig.Get32(0x06000104), 0xAABB0000u);
}

TEST(ProcessorMemory, PurgeAreaWritesStoreNothingAndReadsSeeTheBus) {
    Rig rig;
    const u8 rom[] = {0x12, 0x34, 0x56, 0x78};
    rig.machine->LoadRom(rom, 4);
    Counters c;
    rig.cpu.Write32(0x45E00000, 0xFFFFFFFF);  // would be VDP2 VRAM through the bus
    EXPECT_EQ(rig.machine->vdp2Ram[0], 0u);
    EXPECT_EQ(c.Activity(), 1u);
    EXPECT_EQ(c.Hardware(), 1u);
    // The same area that swallowed the write reads through to the ROM.
    EXPECT_EQ(rig.cpu.Read32(0x40000000), 0x12345678u);
    EXPECT_EQ(rig.cpu.Read16(0x20000002), 0x5678u);  // cache-through
    EXPECT_EQ(c.Activity(), 3u);
    EXPECT_EQ(c.Hardware(), 3u);
}

TEST(ProcessorMemory, OnChipRegistersCacheArraysAndTheRest) {
    Rig rig;
    Counters c;
    EXPECT_EQ(rig.cpu.Read8(0xFFFFFE10), 0x01u);  // TIER
    EXPECT_EQ(rig.cpu.Read32(0xE0000000), 0u);
    EXPECT_EQ(rig.cpu.Read32(0x60000000), 0u);  // cache address array
    EXPECT_EQ(c.Activity(), 3u);
    EXPECT_EQ(c.Hardware(), 3u);

    // The array repeats every 4 KiB: 0xC0001FFC reaches offset 0xFFC again, and 0xDFFFFFFF its
    // last byte, 0x0D.
    rig.cpu.Write32(0xC0000FFC, 0xCAFEF00D);  // cache data array
    EXPECT_EQ(rig.cpu.cacheData[0xFFC], 0xCAu);
    EXPECT_EQ(rig.cpu.Read32(0xC0001FFC), 0xCAFEF00Du);
    EXPECT_EQ(rig.cpu.Read8(0xDFFFFFFF), 0x0Du);
    // An ignored write still counts: three earlier reads plus these five accesses make 8.
    rig.cpu.Write32(0xE0000000, 1);  // ignored
    rig.cpu.Write32(0x80000000, 1);  // ignored
    EXPECT_EQ(c.Activity(), 8u);
    EXPECT_EQ(c.Hardware(), 8u);
}

TEST(ProcessorMemory, HardwareWriteLogRecordsWritesOutsideWorkRam) {
    Rig rig;
    std::vector<HardwareWrite> log;
    g_hardwareWrites = &log;
    rig.cpu.Write16(0x25E00003, 0xABCD);
    rig.cpu.Write8(0xFFFFFE92, 0x41);
    rig.cpu.Write32(0x06000000, 1);
    rig.cpu.Write32(0x00200000, 2);
    rig.cpu.Write32(0x40000004, 3);
    // Detach before the ASSERT, which returns from the test on failure and would leave the global
    // pointing at a destroyed vector.
    g_hardwareWrites = nullptr;
    ASSERT_EQ(log.size(), 3u);
    // The log holds the aligned address, not the odd one passed in. The write to 0x40000004 is
    // logged although that area stores nothing.
    EXPECT_EQ(log[0].address, 0x25E00002u);
    EXPECT_EQ(log[0].value, 0xABCDu);
    EXPECT_EQ(log[0].size, 2u);
    EXPECT_EQ(log[1].address, 0xFFFFFE92u);
    EXPECT_EQ(log[1].value, 0x41u);
    EXPECT_EQ(log[1].size, 1u);
    EXPECT_EQ(log[2].address, 0x40000004u);
    EXPECT_EQ(log[2].size, 4u);
    EXPECT_EQ(rig.machine->vdp2Ram[2], 0xABu);
    EXPECT_EQ(rig.cpu.ccr, 0x41u);
}

TEST(ProcessorMemory, CodeTrackingInHighWorkRam) {
    Rig rig;
    CodeTracking tracking(rig.machine->ramHighData);
    // Entry 64 covers offsets 0x1000 to 0x103F, so 0x1040 falls in entry 65 while 0x103E is still
    // inside.
    tracking.lines[0x1000 / 64] = 1;
    u64 epoch = g_codeEpoch;
    rig.cpu.Write8(0x06001000, 1);
    EXPECT_EQ(g_codeEpoch, epoch + 1);
    rig.cpu.Write32(0x06001040, 1);  // the next line is not marked
    EXPECT_EQ(g_codeEpoch, epoch + 1);
    rig.cpu.Write16(0x2610103E, 1);  // a mirror, into the marked line
    EXPECT_EQ(g_codeEpoch, epoch + 2);
    g_codeSize = 0;  // nothing attached: nothing tracked
    rig.cpu.Write8(0x06001000, 1);
    EXPECT_EQ(g_codeEpoch, epoch + 2);
}

TEST(ProcessorMemory, CodeTrackingInLowWorkRamCountsEachHalf) {
    Rig rig;
    CodeTracking tracking(rig.machine->ramLowData);
    tracking.lines[0x2000 / 64] = 1;
    u64 epoch = g_codeEpoch;
    rig.cpu.Write32(0x00202000, 1);
    // One long write raises the epoch by two here, against one per write in high work RAM.
    EXPECT_EQ(g_codeEpoch, epoch + 2);
    rig.cpu.Write8(0x00202041, 1);
    EXPECT_EQ(g_codeEpoch, epoch + 2);
}

// The tracked area is compared as host addresses: a write into a buffer that
// the area does not cover never counts, wherever the two buffers lie.
TEST(ProcessorMemory, CodeTrackingIgnoresBuffersOutsideTheArea) {
    Rig rig;
    CodeTracking tracking(rig.machine->ramLowData);
    // With every line marked, any write wrongly matched to the area would show up in the epoch.
    std::fill(tracking.lines.begin(), tracking.lines.end(), 1);
    u64 epoch = g_codeEpoch;
    for (u32 a = 0x06000000; a < 0x06100000; a += 0x10000) rig.cpu.Write32(a, 1);
    // Repeats the check through the machine's own bus write instead of the processor's.
    rig.machine->BusWrite32(0x6000000, 1);
    EXPECT_EQ(g_codeEpoch, epoch);
}

}  // namespace
}  // namespace morvane::machine::test
