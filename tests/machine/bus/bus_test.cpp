// The SH-2 side of the bus: the memory map's rows at every width, mirrors,
// unmapped areas, SMPC reads, the framebuffer the bus reaches, colour-RAM
// modes, the input-capture signal and code tracking of bus writes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

// The fixture gives a test its own machine. The member initializer builds it before the
// constructor body runs, so Reset has an object to work on and no memory contents carry over from
// an earlier test.
struct Bus : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    Bus() { m->Reset(true); }

    u32 Read(u32 a, int width) { return width == 8 ? m->BusRead8(a) : width == 16 ? m->BusRead16(a) : m->BusRead32(a); }
    // Narrower widths keep just the low bits of v, so callers may pass a full 32-bit value.
    void Write(u32 a, int width, u32 v) {
        if (width == 8)
            m->BusWrite8(a, u8(v));
        else if (width == 16)
            m->BusWrite16(a, u16(v));
        else
            m->BusWrite32(a, v);
    }
    // Returns copies, not references, so a result taken before some writes stays a snapshot to
    // compare with a later call.
    std::vector<std::vector<u8>> Memories() {
        return {m->rom,     m->ramLow,  m->ramHigh, m->soundRam, m->vdp1Ram, m->framebuffer[0], m->framebuffer[1],
                m->vdp2Ram, m->colorRam};
    }
};

// A value of the access width, big-endian in memory.
u32 Value(int width) {
    // The bytes within a value all differ, so a swapped byte or half-word order cannot go
    // unnoticed.
    return width == 8 ? 0xA5 : width == 16 ? 0xA55A : 0xA55A1234;
}
// Assembles the value byte by byte, which makes the expectation independent of the host's byte
// order and of the bus code: bytes 11 22 give 0x1122. The caller must keep offset + width / 8
// within mem.
u32 BigEndianAt(const std::vector<u8>& mem, u32 offset, int width) {
    u32 v = 0;
    for (int i = 0; i < width / 8; ++i) v = v << 8 | mem[offset + i];
    return v;
}

struct MemoryRow {
    const char* name;
    // inside and mirror must name the same offset under mask; for sound RAM both 0x5A12344 and
    // 0x5A92344 give 0x12344.
    u32 base, inside, mirror;  // mirror 0: none
    u32 mask;                  // offset = address & mask
    // A function rather than a pointer to the memory, because the table is static while the
    // machine is created per test. The lambdas spell out a reference return type; without it they
    // would return a copy.
    std::vector<u8>& (*memory)(Machine&);
};

const MemoryRow kMemoryRows[] = {
    {"low work RAM", 0x0200000, 0x0212344, 0, 0xFFFFF, [](Machine& m) -> std::vector<u8>& { return m.ramLow; }},
    {"sound RAM", 0x5A00000, 0x5A12344, 0x5A92344, 0x7FFFF, [](Machine& m) -> std::vector<u8>& { return m.soundRam; }},
    {"VDP1 VRAM", 0x5C00000, 0x5C12344, 0, 0x7FFFF, [](Machine& m) -> std::vector<u8>& { return m.vdp1Ram; }},
    {"VDP1 draw framebuffer", 0x5C80000, 0x5C92344, 0x5CD2344, 0x3FFFF,
     [](Machine& m) -> std::vector<u8>& { return m.framebuffer[1]; }},  // framebuffer 0 is displayed
    {"VDP2 VRAM", 0x5E00000, 0x5E12344, 0x5E92344, 0x7FFFF, [](Machine& m) -> std::vector<u8>& { return m.vdp2Ram; }},
    {"colour RAM", 0x5F00000, 0x5F00344, 0x5F7F344, 0xFFF, [](Machine& m) -> std::vector<u8>& { return m.colorRam; }},
    {"high work RAM", 0x6000000, 0x6012344, 0x7F12344, 0xFFFFF,
     [](Machine& m) -> std::vector<u8>& { return m.ramHigh; }},
};

TEST_F(Bus, MemoryRowsAtEveryWidthBaseInsideAndMirror) {
    // Buffer 0 on display leaves framebuffer 1 to the bus, which is the one the framebuffer row
    // looks at.
    m->renderer->displayedBuffer = 0;
    for (const MemoryRow& row : kMemoryRows) {
        for (int width : {8, 16, 32}) {
            for (u32 address : {row.base, row.inside, row.mirror}) {
                if (!address) continue;
                SCOPED_TRACE(testing::Message() << row.name << " width " << width << " at " << std::hex << address);
                // Mixing in the address makes base and inside differ: at 8 bits 0xA5 ^ 0x00 = 0xA5
                // and 0xA5 ^ 0x44 = 0xE1.
                u32 v = Value(width) ^ address;
                // Width 32 needs its own case, since shifting a 32-bit one by 32 is undefined.
                v &= width == 32 ? 0xFFFFFFFF : (1u << width) - 1;
                Write(address, width, v);
                EXPECT_EQ(BigEndianAt(row.memory(*m), address & row.mask, width), v);
                EXPECT_EQ(Read(address, width), v);
                // Checked before the loop writes through the mirror itself, so a match here can
                // come only from the write at inside.
                if (row.mirror && address == row.inside) {
                    EXPECT_EQ(Read(row.mirror, width), v);
                }
            }
        }
    }
}

TEST_F(Bus, RomReadsMirrorTwiceAndIgnoresWrites) {
    std::vector<u8> image(512 << 10);
    // i * 13 alone would repeat every 256 bytes; adding i >> 8 shifts the pattern from page to
    // page, so byte 0 is 0 and byte 0x100 is 1.
    for (u32 i = 0; i < image.size(); ++i) image[i] = u8(i * 13 + (i >> 8));
    m->LoadRom(image.data(), image.size());
    for (int width : {8, 16, 32}) {
        // 0x0092344 lies in the second copy: masked with 0x7FFFF it is 0x12344 again.
        for (u32 address : {0x0000000u, 0x0012344u, 0x0092344u}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " at " << std::hex << address);
            EXPECT_EQ(Read(address, width), BigEndianAt(image, address & 0x7FFFF, width));
            Write(address, width, 0);
        }
    }
    EXPECT_EQ(m->rom, image);
    EXPECT_EQ(m->BusRead8(0x0080000), m->BusRead8(0x0000000));
}

TEST_F(Bus, HighWorkRamMirrorReadsTheSameByte) {
    m->ramHigh[0] = 0x5C;
    EXPECT_EQ(m->BusRead8(0x6100000), 0x5Cu);
    EXPECT_EQ(m->BusRead8(0x7F00000), 0x5Cu);
}

TEST_F(Bus, UnmappedAreasReadAllOnesAndIgnoreWrites) {
    // The addresses come in pairs, the first and the last 32-bit word of a gap in the map, so an
    // area that reaches too far on either side shows up.
    const u32 unmapped[] = {0x0180000, 0x01FFFFC, 0x0300000, 0x0FFFFFC, 0x1000000,
                            0x1FFFFFC, 0x2000000, 0x57FFFFC, 0x5900000, 0x59FFFFC};
    auto before = Memories();
    for (u32 a : unmapped) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        EXPECT_EQ(m->BusRead8(a), 0xFFu);
        EXPECT_EQ(m->BusRead8(a + 1), 0xFFu);
        EXPECT_EQ(m->BusRead16(a), 0xFFFFu);
        EXPECT_EQ(m->BusRead32(a), 0xFFFFFFFFu);
        if (a >= 0x1000000 && a < 0x2000000) continue;  // writes there are the input-capture signal
        m->BusWrite8(a, 1);
        m->BusWrite16(a, 2);
        m->BusWrite32(a, 3);
    }
    EXPECT_TRUE(Memories() == before);
}

TEST_F(Bus, SmpcRegistersReadFromTheRecord) {
    // Distinct values tell neighbouring registers apart. The index is (register - 0x21) >> 1, so
    // 0x21 and 0x22 both read OREG0 and 0x5F reads OREG31.
    for (u32 i = 0; i < 32; ++i) m->smpc.oreg[i] = u8(0x40 + i);
    m->smpc.sr = 0x8F;
    m->smpc.sf = 1;
    EXPECT_EQ(m->BusRead16(0x0100021), 0xFF40u);  // OREG0
    // A 16-bit read at an even address takes the odd register above it, here 0x21, under a high
    // byte of 0xFF. A byte read of 0x20 itself gives 0xFF, as checked below.
    EXPECT_EQ(m->BusRead16(0x0100020), 0xFF40u);
    EXPECT_EQ(m->BusRead8(0x0100021), 0x40u);
    EXPECT_EQ(m->BusRead8(0x0100022), 0x40u);  // an even register reads the OREG below it
    EXPECT_EQ(m->BusRead8(0x010005F), 0x5Fu);  // OREG31
    EXPECT_EQ(m->BusRead8(0x010005E), 0x5Eu);
    EXPECT_EQ(m->BusRead8(0x0100060), 0xFFu);
    EXPECT_EQ(m->BusRead8(0x0100061), 0x8Fu);  // SR
    EXPECT_EQ(m->BusRead8(0x0100063), 0x01u);  // SF
    EXPECT_EQ(m->BusRead16(0x0100062), 0xFF01u);
    EXPECT_EQ(m->BusRead8(0x0100020), 0xFFu);
    EXPECT_EQ(m->BusRead8(0x0100001), 0xFFu);  // IREG0 is write-only
    EXPECT_EQ(m->BusRead16(0x0100000), 0xFFFFu);
    EXPECT_EQ(m->BusRead8(0x01000A1), 0x40u);  // mirrored every 128 bytes
    EXPECT_EQ(m->BusRead8(0x017FFA1), 0x40u);
    EXPECT_EQ(m->BusRead32(0x0100020), 0xFF40FF41u);
    EXPECT_EQ(m->BusRead8(0x0180021), 0xFFu);  // above 0x017FFFF: unmapped
    // SmpcRead takes the register number, not a bus address.
    EXPECT_EQ(m->SmpcRead(0x23), 0x41u);
}

TEST_F(Bus, TheBusReachesTheFramebufferThatIsNotDisplayed) {
    m->renderer->displayedBuffer = 0;
    m->BusWrite16(0x5C80010, 0x1111);
    m->renderer->displayedBuffer = 1;
    m->BusWrite16(0x5C80010, 0x2222);
    EXPECT_EQ(BigEndianAt(m->framebuffer[1], 0x10, 16), 0x1111u);
    EXPECT_EQ(BigEndianAt(m->framebuffer[0], 0x10, 16), 0x2222u);
    EXPECT_EQ(m->BusRead16(0x5CC0010), 0x2222u);
    m->renderer->displayedBuffer = 0;
    // Back on framebuffer 1: its first half-word survived the swap, and the second is still zero
    // because nothing has written it.
    EXPECT_EQ(m->BusRead32(0x5C80010), 0x11110000u);
}

// In colour-RAM modes 2 and 3 address bit 1 picks the upper 2 KiB.
TEST_F(Bus, ColourRamModes) {
    for (u8 mode : {2, 3}) {
        SCOPED_TRACE(int(mode));
        // Cleared so that mode 3 cannot pass on bytes left behind by mode 2.
        std::fill(m->colorRam.begin(), m->colorRam.end(), 0);
        m->renderer->vdp2.colourRamMode = mode;
        // Colour 5 sits at address 0x14. Its high half goes to 5 * 2 = 10 and its low half, with
        // address bit 1 set, to 0x800 + 10.
        m->BusWrite32(0x5F00000 + 4 * 5, 0x11223344);
        EXPECT_EQ(BigEndianAt(m->colorRam, 10, 16), 0x1122u);
        EXPECT_EQ(BigEndianAt(m->colorRam, 0x800 + 10, 16), 0x3344u);
        EXPECT_EQ(m->BusRead32(0x5F00014), 0x11223344u);
        EXPECT_EQ(m->BusRead8(0x5F00015), 0x22u);
        EXPECT_EQ(m->BusRead8(0x5F00017), 0x44u);
        m->BusWrite8(0x5F00017, 0x99);
        EXPECT_EQ(m->colorRam[0x800 + 11], 0x99u);
        // Masked with 0xFFF the address is 0xFFE: colour 1023, low half, hence 0x800 + 1023 * 2 =
        // 0xFFE.
        m->BusWrite16(0x5F01FFE, 0xABCD);  // the last colour's low half, through the mirror
        EXPECT_EQ(BigEndianAt(m->colorRam, 0xFFE, 16), 0xABCDu);
    }
    // Mode 1 is linear, so the same address now fills four adjacent bytes from 0x14.
    m->renderer->vdp2.colourRamMode = 1;
    m->BusWrite32(0x5F00014, 0x55667788);
    EXPECT_EQ(BigEndianAt(m->colorRam, 0x14, 32), 0x55667788u);
}

struct CaptureRow {
    u32 address;
    int width;
    bool slave;  // whose input capture
};

TEST_F(Bus, InputCaptureSignal) {
    const CaptureRow rows[] = {
        {0x1000000, 8, true},   {0x1000000, 16, true}, {0x1000000, 32, true},
        {0x17FFFFC, 32, true},  {0x1800000, 8, false}, {0x1800000, 16, false},
        {0x1FFFFFC, 32, false}, {0x17FFFFE, 32, true},  // one 16-bit write at the address: never the master's range
    };
    for (const CaptureRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address << " width " << std::dec << row.width);
        // The rows share one machine, and the checks below need the capture flag and yield state
        // of the previous row gone.
        m->Reset(false);
        // Starts from zero so that the 20000 expected below must come from the write.
        m->interleave = 0;
        SH2& target = row.slave ? m->slave : m->master;
        SH2& other = row.slave ? m->master : m->slave;
        // A recognisable counter value, which the capture must copy into ficr.
        target.frt.frc = 0x1234;
        // Counts are compared as differences, so the test does not depend on Reset clearing them.
        // Index 0 counts the slave's captures, index 1 the master's.
        const u64 before[2] = {m->inputCaptureCounts[0], m->inputCaptureCounts[1]};
        Write(row.address, row.width, 0);
        // Exactly one signal, whatever the width.
        EXPECT_EQ(m->inputCaptureCounts[row.slave ? 0 : 1] - before[row.slave ? 0 : 1], 1u);
        EXPECT_EQ(m->inputCaptureCounts[row.slave ? 1 : 0], before[row.slave ? 1 : 0]);
        EXPECT_EQ(target.frt.ftcsr & 0x80, 0x80u);
        EXPECT_EQ(target.frt.ficr, 0x1234u);
        EXPECT_EQ(other.frt.ftcsr & 0x80, 0u);
        // The CPU that was not signalled is the one made to yield.
        EXPECT_TRUE(other.yield);
        EXPECT_TRUE(other.interruptPending);
        EXPECT_FALSE(target.yield);
        EXPECT_EQ(m->interleave, 20000u);
    }
}

TEST_F(Bus, CodeTrackingOfWorkRamWrites) {
    // One byte per 64-byte line: 1 << 14 lines cover the 1 MiB given as g_codeSize. The marked
    // line is number 4, offsets 0x100 to 0x13F.
    std::vector<u8> lines(1 << 14, 0);
    lines[0x100 / 64] = 1;
    u64 epoch = g_codeEpoch;
    m->BusWrite32(0x0200100, 1);  // before the runtime attaches: nothing
    EXPECT_EQ(g_codeEpoch, epoch);

    g_codeBase = m->ramLowData;
    g_codeSize = 1 << 20;
    g_codeMap = lines.data();
    m->BusWrite32(0x0200100, 1);  // each 16-bit half counts
    EXPECT_EQ(g_codeEpoch, epoch + 2);
    m->BusWrite8(0x020013F, 1);
    EXPECT_EQ(g_codeEpoch, epoch + 3);
    m->BusWrite16(0x0200140, 1);  // the next line
    m->BusWrite32(0x6000100, 1);  // high work RAM is outside this area
    m->BusWrite16(0x5A00100, 1);  // sound RAM is never tracked
    EXPECT_EQ(g_codeEpoch, epoch + 3);
    // These globals outlive the test, while lines and the machine's memory do not, so they must be
    // detached before either is destroyed.
    g_codeBase = nullptr;
    g_codeSize = 0;
    g_codeMap = nullptr;
}

}  // namespace
}  // namespace morvane::machine
