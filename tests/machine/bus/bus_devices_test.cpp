// The device rows of the SH-2 memory map: SMPC writes, the sound chip's
// registers, VDP1 and VDP2 registers, the SCU and the CD block, at 8, 16 and
// 32 bits, at base, inside and at a mirror. Each access goes through the
// real machine's bus; its effect is read from the device's own state and,
// for the VDP registers, from the renderer's call log.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

using video::RendererCall;

// One VDP register write as the renderer receives it.
struct RegWrite {
    RendererCall::Kind kind;
    u32 offset;
    u16 value;
    bool operator==(const RegWrite&) const = default;
};
constexpr RendererCall::Kind kVdp1 = RendererCall::kWriteVdp1Reg;
constexpr RendererCall::Kind kVdp2 = RendererCall::kWriteVdp2Reg;

std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
    return os << (w.kind == kVdp1 ? "VDP1 " : "VDP2 ") << std::hex << w.offset << " = " << w.value;
}

// One access. A read expects `value`; a write hands it to the bus. `setup`
// prepares the device before the access, `check` looks at its state after
// it, and `vdpWrites` are the register writes the renderer must receive.
struct Row {
    const char* name;
    u32 address;
    int width;
    bool write;
    u32 value;
    void (*setup)(Machine&) = nullptr;
    void (*check)(Machine&) = nullptr;
    std::vector<RegWrite> vdpWrites = {};
};

constexpr bool R = false;
constexpr bool W = true;

class BusDevices : public ::testing::Test {
  protected:
    BusDevices() { m->Reset(true); }

    void Run(const Row& row) {
        SCOPED_TRACE(testing::Message() << row.name << " (" << std::hex << row.address << ", " << std::dec << row.width
                                        << " bits)");
        m = std::make_unique<Machine>();
        m->Reset(true);
        if (row.setup) row.setup(*m);
        std::vector<RendererCall> calls;
        m->renderer->calls = &calls;
        if (row.write) {
            if (row.width == 8)
                m->BusWrite8(row.address, u8(row.value));
            else if (row.width == 16)
                m->BusWrite16(row.address, u16(row.value));
            else
                m->BusWrite32(row.address, row.value);
        } else {
            u32 got = row.width == 8    ? m->BusRead8(row.address)
                      : row.width == 16 ? m->BusRead16(row.address)
                                        : m->BusRead32(row.address);
            EXPECT_EQ(got, row.value) << std::hex << got;
        }
        m->renderer->calls = nullptr;
        if (row.check) row.check(*m);
        std::vector<RegWrite> writes;
        for (const RendererCall& c : calls)
            if (c.kind == kVdp1 || c.kind == kVdp2) writes.push_back({c.kind, u32(c.a), u16(c.b)});
        EXPECT_EQ(writes, row.vdpWrites);
    }
    void RunAll(const std::vector<Row>& rows) {
        for (const Row& row : rows) Run(row);
    }

    std::unique_ptr<Machine> m = std::make_unique<Machine>();
};

// --- SMPC -------------------------------------------------------------------
// A byte access names register address & 0x7F; a 16-bit access register
// (address & 0x7E) | 1 with the low byte. Mirrored every 128 bytes up to
// 0x017FFFF; nothing above.

TEST_F(BusDevices, SmpcWrites) {
    RunAll({
        {"IREG0, byte", 0x0100001, 8, W, 0x12, nullptr, [](Machine& m) { EXPECT_EQ(m.smpc.ireg[0], 0x12); }},
        {"an even register writes the IREG below it", 0x0100004, 8, W, 0x34, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.smpc.ireg[1], 0x34);
             EXPECT_EQ(m.smpc.ireg[2], 0);
         }},
        {"16 bits: register 0x0D takes the low byte", 0x010000C, 16, W, 0xAB56, nullptr,
         [](Machine& m) { EXPECT_EQ(m.smpc.ireg[6], 0x56); }},
        {"COMREG by a 16-bit write at a mirror", 0x017FF9E, 16, W, 0x0019, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.smpc.comreg, 0x19);
             EXPECT_EQ(m.smpc.commandDue, m.cycles + 240);
             EXPECT_EQ(m.smpcCommandCounts[0x19], 1u);
         }},
        {"32 bits: two 16-bit writes, registers 0x01 and 0x03", 0x0100000, 32, W, 0x11223344, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.smpc.ireg[0], 0x22);
             EXPECT_EQ(m.smpc.ireg[1], 0x44);
         }},
        {"SF is set by any write", 0x0100062, 16, W, 0, nullptr, [](Machine& m) { EXPECT_EQ(m.smpc.sf, 1); }},
        {"PDR1 by a 16-bit write", 0x0100074, 16, W, 0xFFC3, nullptr, [](Machine& m) { EXPECT_EQ(m.smpc.pdr1, 0xC3); }},
        {"EXLE by a byte at a mirror", 0x01400FF, 8, W, 0x5A, nullptr,
         [](Machine& m) { EXPECT_EQ(m.smpc.exle, 0x5A); }},
        {"above 0x017FFFF a byte write is ignored", 0x0180001, 8, W, 0x12, nullptr,
         [](Machine& m) { EXPECT_EQ(m.smpc.ireg[0], 0); }},
        {"above 0x017FFFF a COMREG write is ignored", 0x01FFF9E, 16, W, 0x0019, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.smpc.commandDue, 0u);
             EXPECT_EQ(m.smpcCommandCounts[0x19], 0u);
         }},
    });
}

// --- Sound chip registers -----------------------------------------------------
// The 4 KiB window mirrored through 0x5B00000-0x5BFFFFF. A byte covers bits
// 8-15 at an even offset and bits 0-7 at an odd one.

TEST_F(BusDevices, SoundChipRegisters) {
    RunAll({
        {"master volume and memory size, word", 0x5B00400, 16, W, 0x020F, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.chip->masterVolume, 15u);
             EXPECT_TRUE(m.chip->mem4mb);
             EXPECT_FALSE(m.chip->wideOutput);
         }},
        {"byte at the odd offset: the low half alone", 0x5B00401, 8, W, 0x0A,
         [](Machine& m) { m.chip->Write(0x400, 0x010F, true); },
         [](Machine& m) {
             EXPECT_EQ(m.chip->masterVolume, 10u);
             EXPECT_TRUE(m.chip->wideOutput);
         }},
        {"byte at the even offset: the high half alone", 0x5B00400, 8, W, 0x01,
         [](Machine& m) { m.chip->Write(0x400, 0x0005, true); },
         [](Machine& m) {
             EXPECT_EQ(m.chip->masterVolume, 5u);
             EXPECT_TRUE(m.chip->wideOutput);
         }},
        {"slot register inside the window, word", 0x5B00022, 16, W, 0x1234, nullptr,
         [](Machine& m) { EXPECT_EQ(m.chip->slots[1].regs[1], 0x1234); }},
        {"slot register at a mirror, byte merged into the register", 0x5BFF023, 8, W, 0x56,
         [](Machine& m) { m.chip->Write(0x022, 0x1234, true); },
         [](Machine& m) { EXPECT_EQ(m.chip->slots[1].regs[1], 0x1256); }},
        {"32 bits: two word writes", 0x5B00020, 32, W, 0x00201234, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.chip->slots[1].regs[0], 0x0020);
             EXPECT_EQ(m.chip->slots[1].regs[1], 0x1234);
         }},
        {"SCU-side pending bit 5 raises the sound request (SCU status bit 6)", 0x5B0042C, 16, W, 0x0020,
         [](Machine& m) { m.chip->Write(0x42A, 0x0020, true); },
         [](Machine& m) {
             EXPECT_EQ(m.chip->mainIrqPending, 0x20);
             EXPECT_EQ(m.scu.ist, 0x40u);  // held by the reset mask
         }},
        {"byte clear of bit 5 at 0x42F lowers the request", 0x5B0042F, 8, W, 0x20,
         [](Machine& m) {
             m.chip->Write(0x42A, 0x0020, true);
             m.chip->Write(0x42C, 0x0020, true);
         },
         [](Machine& m) {
             EXPECT_EQ(m.chip->mainIrqPending, 0);
             EXPECT_EQ(m.scu.ist, 0u);
         }},
        {"byte clear at 0x42E: the high half", 0x5B0042E, 8, W, 0x01,
         [](Machine& m) { m.chip->mainIrqPending = 0x0120; },
         [](Machine& m) { EXPECT_EQ(m.chip->mainIrqPending, 0x0020); }},
        {"byte at 0x41F merges into the 68000-side enable and sets the level", 0x5B0041F, 8, W, 0x40,
         [](Machine& m) {
             m.chip->Write(0x424, 0x0040, true);  // timer A: level bit 0
             m.chip->Write(0x41E, 0x0400, true);
             m.chip->soundIrqPending = 0x0040;
         },
         [](Machine& m) {
             EXPECT_EQ(m.chip->soundIrqEnable, 0x0440);
             EXPECT_EQ(m.m68k.pendingLevel, 1);
         }},
        {"0x404, word", 0x5B00404, 16, R, 0x0900},
        {"0x404, even byte", 0x5B00404, 8, R, 0x09},
        {"0x405, odd byte", 0x5B00405, 8, R, 0x00},
        {"0x404, 32 bits: 0x404 then 0x406", 0x5B00404, 32, R, 0x09000000},
        {"0x404 at a mirror", 0x5BFF404, 16, R, 0x0900},
        {"slot register 0 reads its kept bits", 0x5B00040, 16, R, 0x0123,
         [](Machine& m) { m.chip->slots[2].regs[0] = 0xF123; }},
        {"0x41E, even byte", 0x5B0041E, 8, R, 0x07, [](Machine& m) { m.chip->soundIrqEnable = 0x07FF; }},
    });
}

// --- VDP1 registers -----------------------------------------------------------
// Offset address & 0x1E through 0x5D00000-0x5DFFFFF. Every write reaches the
// renderer; only EDSR, LOPR, COPR and MODR read back.

void Vdp1ReadState(Machine& m) {
    m.vdp.drawEnded = 1;
    m.vdp.drawEndedBefore = 0;
    m.vdp.latchedCommandAddress = 0x40;
    m.vdp.commandAddress = 0x7FFE0;
    m.vdp.fbcr = 0x3;
    m.vdp.tvmr = 0xB;
}

TEST_F(BusDevices, Vdp1Registers) {
    RunAll({
        {"TVMR, word",
         0x5D00000,
         16,
         W,
         0x0008,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.tvmr, 8);
             EXPECT_EQ(m.vdp.vblankErase, 1);
         },
         {{kVdp1, 0x00, 0x0008}}},
        {"FBCR inside the range",
         0x5D12342,
         16,
         W,
         0x0003,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.fbcr, 3);
             EXPECT_EQ(m.vdp.changeRequest, 1);
             EXPECT_EQ(m.vdp.changeManual, 1);
             EXPECT_EQ(m.vdp.fbcrWritten, 1);
         },
         {{kVdp1, 0x02, 0x0003}}},
        {"EWDR at a mirror",
         0x5DFFFE6,
         16,
         W,
         0x8000,
         nullptr,
         [](Machine& m) { EXPECT_EQ(m.vdp.ewdr, 0x8000); },
         {{kVdp1, 0x06, 0x8000}}},
        // The merge uses the register's read, and EWDR reads 0.
        {"byte: the 16-bit read merged with the byte",
         0x5D00007,
         8,
         W,
         0x34,
         [](Machine& m) { m.vdp.ewdr = 0x1200; },
         [](Machine& m) { EXPECT_EQ(m.vdp.ewdr, 0x0034); },
         {{kVdp1, 0x06, 0x0034}}},
        {"byte: FBCR from its odd address",
         0x5D00003,
         8,
         W,
         0x02,
         nullptr,
         [](Machine& m) { EXPECT_EQ(m.vdp.changeManual, 1); },
         {{kVdp1, 0x02, 0x0002}}},
        {"32 bits: the high half at the address, then the low half",
         0x5D00008,
         32,
         W,
         0x11112222,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.ewlr, 0x1111);
             EXPECT_EQ(m.vdp.ewrr, 0x2222);
         },
         {{kVdp1, 0x08, 0x1111}, {kVdp1, 0x0A, 0x2222}}},
        {"PTMR 1 walks the list at once",
         0x5D00004,
         16,
         W,
         0x0001,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.ptmr, 1);
             EXPECT_EQ(m.vdp.drawEnd, m.cycles + 2000);  // the list starts with an end command
         },
         {{kVdp1, 0x04, 0x0001}}},
        {"EDSR, word", 0x5D00010, 16, R, 0x0002, Vdp1ReadState},
        {"EDSR, odd byte", 0x5D00011, 8, R, 0x02, Vdp1ReadState},
        {"EDSR, even byte", 0x5D00010, 8, R, 0x00, Vdp1ReadState},
        {"EDSR and LOPR, 32 bits", 0x5D00010, 32, R, 0x00020008, Vdp1ReadState},
        {"COPR at a mirror", 0x5DFFFF4, 16, R, 0xFFFC, Vdp1ReadState},
        {"MODR inside the range", 0x5D12356, 16, R, 0x101B, Vdp1ReadState},
        {"TVMR reads 0", 0x5D00000, 16, R, 0x0000, Vdp1ReadState},
    });
}

// --- VDP2 registers -----------------------------------------------------------
// Offset address & 0x1FE through 0x5F80000-0x5FDFFFF. TVMD, EXTEN, VRSIZE and
// RAMCTL read back; TVSTAT and VCNT come from the timing; the rest read 0.

void Vdp2ReadState(Machine& m) {
    m.vdp.line = 0x64;
    m.vdp.vblank = 1;
    m.vdp.hblank = 1;
    m.vdp.field = 0;
    m.Vdp2WriteRegister(0x00, 0x8000);
    m.Vdp2WriteRegister(0x02, 0x0200);
    m.Vdp2WriteRegister(0x06, 0x8000);
    m.Vdp2WriteRegister(0x0E, 0x1300);
    m.Vdp2WriteRegister(0x20, 0x001F);
}

TEST_F(BusDevices, Vdp2Registers) {
    RunAll({
        {"TVMD, word",
         0x5F80000,
         16,
         W,
         0x8010,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.regs[0], 0x8010);
             EXPECT_EQ(m.vdp.modeDirty, 1);
             EXPECT_EQ(m.renderer->vdp2Raw[0], 0x8010);
         },
         {{kVdp2, 0x00, 0x8010}}},
        {"RAMCTL inside the range",
         0x5FA340E,
         16,
         W,
         0x3000,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.regs[7], 0x3000);
             EXPECT_EQ(m.renderer->vdp2.colourRamMode, 3);
         },
         {{kVdp2, 0x0E, 0x3000}}},
        {"EXTEN at a mirror",
         0x5FDFE02,
         16,
         W,
         0x0200,
         nullptr,
         [](Machine& m) { EXPECT_EQ(m.vdp.regs[1], 0x0200); },
         {{kVdp2, 0x02, 0x0200}}},
        {"byte at the odd address: only the low byte changes",
         0x5F8000F,
         8,
         W,
         0xAB,
         [](Machine& m) { m.Vdp2WriteRegister(0x0E, 0x1234); },
         [](Machine& m) {
             EXPECT_EQ(m.vdp.regs[7], 0x12AB);
             EXPECT_EQ(m.renderer->vdp2Raw[7], 0x12AB);
         },
         {{kVdp2, 0x0E, 0x12AB}}},
        {"byte at the even address: only the high byte changes",
         0x5F80000,
         8,
         W,
         0x80,
         [](Machine& m) {
             m.Vdp2WriteRegister(0x00, 0x0010);
             m.vdp.modeDirty = 0;
         },
         [](Machine& m) {
             EXPECT_EQ(m.vdp.regs[0], 0x8010);
             EXPECT_EQ(m.vdp.modeDirty, 1);
         },
         {{kVdp2, 0x00, 0x8010}}},
        {"32 bits: two register writes, high half first",
         0x5F80020,
         32,
         W,
         0x001F0003,
         nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.vdp.regs[0x10], 0x001F);
             EXPECT_EQ(m.vdp.regs[0x11], 0x0003);
         },
         {{kVdp2, 0x20, 0x001F}, {kVdp2, 0x22, 0x0003}}},
        {"TVSTAT", 0x5F80004, 16, R, 0x020C, Vdp2ReadState},
        {"TVSTAT, odd byte", 0x5F80005, 8, R, 0x0C, Vdp2ReadState},
        {"VCNT at a mirror", 0x5FDFE0A, 16, R, 0x0064, Vdp2ReadState},
        {"HCNT and VCNT, 32 bits", 0x5F80008, 32, R, 0x00000064, Vdp2ReadState},
        {"TVMD and EXTEN, 32 bits", 0x5F80000, 32, R, 0x80000200, Vdp2ReadState},
        {"VRSIZE inside the range", 0x5FA3406, 16, R, 0x8000, Vdp2ReadState},
        {"RAMCTL, even byte", 0x5F8000E, 8, R, 0x13, Vdp2ReadState},
        {"BGON reads 0", 0x5F80020, 16, R, 0x0000, Vdp2ReadState},
    });
}

// --- SCU registers ------------------------------------------------------------
// Offset address & 0xFC through 0x5FE0000-0x5FFFFFF. A 16-bit write merges
// into the register as read; a 32-bit write on the 0x5FE page is one register
// write, on the 0x5FF page two (high half merged first).

void PendingVblankIn(Machine& m) {
    m.ScuRaise(0);  // held by the reset mask
}

TEST_F(BusDevices, ScuRegistersReadAndInterruptMask) {
    RunAll({
        {"IMS whole on the 0x5FE page", 0x5FE00A0, 32, R, 0x0000BFFF},
        {"IMS whole on the 0x5FF page: two halves", 0x5FF00A0, 32, R, 0x0000BFFF},
        {"IMS high half", 0x5FE00A0, 16, R, 0x0000},
        {"IMS low half", 0x5FE00A2, 16, R, 0xBFFF},
        {"IMS, byte 2", 0x5FE00A2, 8, R, 0xBF},
        {"IMS, byte 3 at a mirror", 0x5FF2AA3, 8, R, 0xFF},
        {"stored value through a mirror, 32 bits", 0x5FF2300, 32, R, 0x02345678,
         [](Machine& m) { m.ScuWrite(0x00, 0x02345678); }},
        {"stored value, low half", 0x5FE0102, 16, R, 0x5678, [](Machine& m) { m.ScuWrite(0x00, 0x02345678); }},
        {"stored value, byte 1", 0x5FE0001, 8, R, 0x34, [](Machine& m) { m.ScuWrite(0x00, 0x02345678); }},
        {"version", 0x5FE00C8, 32, R, 4},
        {"DMA status reads 0 whatever was written", 0x5FE007C, 32, R, 0,
         [](Machine& m) { m.ScuWrite(0x7C, 0xFFFFFFFF); }},
        {"IMS low half written: the pending V-blank in is delivered", 0x5FE00A2, 16, W, 0xFFFE, PendingVblankIn,
         [](Machine& m) {
             EXPECT_EQ(m.scu.ims, 0xBFFEu);
             EXPECT_EQ(m.scu.regs[0xA0 / 4], 0x0000FFFEu);  // the merged value as written
             EXPECT_EQ(m.master.externalLevel, 15);
             EXPECT_EQ(m.master.externalVector, 0x40);
             EXPECT_EQ(m.scu.ist, 0u);
         }},
        {"IMS by a byte: read, merge, 16-bit write, 32-bit merge", 0x5FE00A3, 8, W, 0xFB,
         [](Machine& m) { m.ScuRaise(2); },
         [](Machine& m) {
             EXPECT_EQ(m.scu.ims, 0xBFFBu);
             EXPECT_EQ(m.master.externalLevel, 13);
             EXPECT_EQ(m.master.externalVector, 0x42);
         }},
        {"IST by 32 bits on the 0x5FF page", 0x5FF00A4, 32, W, 0xFFFFFFFE, [](Machine& m) { m.scu.ist = 0x00010005; },
         [](Machine& m) { EXPECT_EQ(m.scu.ist, 0x00010004u); }},
    });
}

// Channel 0 moves 4 bytes from high to high work RAM at the start bit and
// keeps its final destination, so every run moves the destination on by 4:
// the number of runs counts the register writes that carried the start bit.
constexpr u32 kRunBase = 0x06010000;

struct EnableRow {
    const char* name;
    u32 before;  // D0EN as last written
    u32 address;
    int width;
    u32 value;
    u32 after;  // D0EN as stored
    u32 runs;
};

TEST_F(BusDevices, ScuRegisterWritesMergeAndCount) {
    const EnableRow rows[] = {
        {"16-bit low half merges under the high half", 0xABCD0000, 0x5FE0012, 16, 0x0101, 0xABCD0101, 1},
        {"16-bit high half keeps the low half, start bit and all", 0x00000101, 0x5FE0010, 16, 0x0000, 0x00000101, 1},
        {"16-bit high half at a mirror", 0x00000100, 0x5FFFF10, 16, 0x1234, 0x12340100, 0},
        {"32 bits on the 0x5FE page: one write of the whole value", 0x00000101, 0x5FE0010, 32, 0x00000100, 0x00000100,
         0},
        {"32 bits on the 0x5FE page at a mirror, with the start bit", 0x00000101, 0x5FE0110, 32, 0x00000101, 0x00000101,
         1},
        {"32 bits on the 0x5FF page: the high half merged first", 0x00000101, 0x5FF0010, 32, 0x00000100, 0x00000100, 1},
        {"32 bits on the 0x5FF page with the start bit: two runs", 0x00000101, 0x5FF0010, 32, 0x00000101, 0x00000101,
         2},
        {"32 bits on the 0x5FF page, start bit only in the new value", 0x00000000, 0x5FFAB10, 32, 0x00000101,
         0x00000101, 1},
        {"byte 3: merged into the low half, then into the register", 0x12340100, 0x5FE0013, 8, 0x01, 0x12340101, 1},
        {"byte 0: merged into the high half; the low half still starts", 0x12340101, 0x5FE0010, 8, 0xAB, 0xAB340101, 1},
        {"byte 2 without the start bit", 0x00000000, 0x5FE0012, 8, 0x01, 0x00000100, 0},
    };
    for (const EnableRow& row : rows) {
        SCOPED_TRACE(row.name);
        m = std::make_unique<Machine>();
        m->Reset(true);
        m->ScuWrite(0x00, 0x06000000);
        m->ScuWrite(0x04, kRunBase);
        m->ScuWrite(0x08, 4);
        m->ScuWrite(0x0C, 0x101);
        m->ScuWrite(0x14, 0x00000107);  // write update, start factor 7
        m->scu.regs[0x10 / 4] = row.before;
        if (row.width == 8)
            m->BusWrite8(row.address, u8(row.value));
        else if (row.width == 16)
            m->BusWrite16(row.address, u16(row.value));
        else
            m->BusWrite32(row.address, row.value);
        EXPECT_EQ(m->scu.regs[0x10 / 4], row.after);
        EXPECT_EQ(m->scu.dma[0].destination, kRunBase + 4 * row.runs);
        EXPECT_EQ(m->scu.dma[0].enabled, (row.after >> 8) & 1);
    }
}

// --- CD block -----------------------------------------------------------------
// Offset address & 0xFFFFF through 0x5800000-0x58FFFFF. In 0x90000-0x97FFF the
// registers repeat every 64 bytes (offset & 0x3C); 0x95000-0x95FFF is the
// auxiliary window; everything else is the data port, one word per read.

void CdStatusCommand(Machine& m) {
    for (u16& r : m.cd.request) r = 0;  // command 0x00: status
}

TEST_F(BusDevices, CdRegisters) {
    RunAll({
        {"HIRQ after reset", 0x5890008, 16, R, 0x0BE1},
        {"HIRQ, even byte", 0x5890008, 8, R, 0x0B},
        {"HIRQ, odd byte", 0x5890009, 8, R, 0xE1},
        {"CR1 at a mirror", 0x5897FD8, 16, R, 0x0043},
        {"CR2 inside the window", 0x589345C, 16, R, 0x4442},
        {"CR3, 32 bits: two reads, both decoded as CR3", 0x5890020, 32, R, 0x4C4F4C4F},
        {"reading CR4 frees the answer for the periodic report", 0x5890024, 16, R, 0x434B,
         [](Machine& m) { m.cd.reportReady = 0; }, [](Machine& m) { EXPECT_EQ(m.cd.reportReady, 1); }},
        {"an unused register offset reads 0", 0x5890010, 16, R, 0x0000},
        {"HIRQ mask, word: a masked flag raises A-bus interrupt 0", 0x589000C, 16, W, 0x0001, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.cd.hirqMask, 0x0001);
             EXPECT_EQ(m.master.externalLevel, 7);
             EXPECT_EQ(m.master.externalVector, 0x50);
         }},
        {"HIRQ acknowledge by the odd byte: read, merge, write", 0x5890009, 8, W, 0xFE, nullptr,
         [](Machine& m) { EXPECT_EQ(m.cd.hirq, 0x0BE0); }},
        {"HIRQ acknowledge by the even byte", 0x5890008, 8, W, 0x00, nullptr,
         [](Machine& m) { EXPECT_EQ(m.cd.hirq, 0x00E1); }},
        {"CR1 by a byte: the answer read is merged, the request written", 0x5890019, 8, W, 0x12, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.cd.request[0], 0x0012);  // the high byte of the answer 0x0043 kept
             EXPECT_EQ(m.cd.answer[0], 0x0043);
         }},
        {"CR3, 32 bits: the high half, then the low half, into one register", 0x5890020, 32, W, 0x12345678, nullptr,
         [](Machine& m) { EXPECT_EQ(m.cd.request[2], 0x5678); }},
        {"CR4 at a mirror starts a command", 0x5897FE4, 16, W, 0x0000, CdStatusCommand,
         [](Machine& m) {
             EXPECT_EQ(m.cdCommandCounts[0x00], 1u);
             EXPECT_EQ(m.cd.answer[0], 0x0180);  // paused, standard report
             EXPECT_EQ(m.cd.reportReady, 0);
         }},
        {"CR4, 32 bits: two writes, two commands", 0x5890024, 32, W, 0x00000000, CdStatusCommand,
         [](Machine& m) { EXPECT_EQ(m.cdCommandCounts[0x00], 2u); }},
        {"auxiliary window: a word at an even offset keeps its low byte", 0x5895010, 16, W, 0x1234, nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.cd.aux[0x10], 0x34);
             EXPECT_EQ(m.BusRead16(0x5895010), 0x3434);
         }},
        {"auxiliary window, 32 bits: two words", 0x5895FF8, 32, R, 0xAAAABBBB,
         [](Machine& m) {
             m.cd.aux[0xFF8] = 0xAA;
             m.cd.aux[0xFFA] = 0xBB;
         }},
    });
}

// The table of contents of a one-track disc through the data port: a 32-bit
// read takes two words, a byte read one whole word.
TEST_F(BusDevices, CdDataPortWordsPerAccess) {
    m->tracks = {{1, 4, 150, 999}};
    m->leadOut = 1000;
    m->BusWrite16(0x5890018, 0x0200);  // command 0x02: table of contents
    m->BusWrite16(0x589001C, 0);
    m->BusWrite16(0x5890020, 0);
    m->BusWrite16(0x5890024, 0);
    ASSERT_EQ(m->cd.transferWords, 204u);

    EXPECT_EQ(m->BusRead32(0x5800000), 0x41000096u);  // track 1: data, FAD 150
    EXPECT_EQ(m->cd.transferPos, 2u);
    EXPECT_EQ(m->BusRead16(0x5818000), 0xFFFFu);  // track 2: none
    EXPECT_EQ(m->BusRead8(0x58FFFFF), 0xFFu);
    EXPECT_EQ(m->cd.transferPos, 4u);
    for (u32 word = 4; word < 198; word += 2) ASSERT_EQ(m->BusRead32(0x5800000), 0xFFFFFFFFu) << word;
    EXPECT_EQ(m->BusRead32(0x5800000), 0x41010000u);  // first track
    EXPECT_EQ(m->BusRead8(0x5800001), 0x01u);         // last track 0x4101 0000: the low byte of 0x4101
    EXPECT_EQ(m->BusRead8(0x5800000), 0x00u);         // then the high byte of 0x0000
    EXPECT_EQ(m->BusRead32(0x5800000), 0x410003E8u);  // lead-out FAD 1000
    EXPECT_EQ(m->cd.transferPos, 204u);
    EXPECT_EQ(m->BusRead32(0x5800000), 0xFFFFFFFFu);  // past the end
    EXPECT_EQ(m->cd.transferPos, 204u);
}

// An indirect table that never sets the end marker walks on through the
// mirrored map (high work RAM repeats up to 0x7FFFFFF). The walk ends once the
// table bytes read and the bytes moved pass 16 MiB; the channel then finishes
// as after a marked entry: write update, end interrupt.
struct EndlessTable {
    const char* name;
    u32 level;
    u32 word;     // every word of high work RAM
    u32 entries;  // entries read before the budget runs out
};

TEST_F(BusDevices, IndirectTableWithoutEndMarkerStops) {
    const EndlessTable rows[] = {
        // Count 0 is 1 MiB at level 0, from ROM to ROM (writes ignored):
        // 16 x (12 + 1,048,576) first reaches 16,777,216.
        {"zeros: every entry moves 1 MiB", 0, 0x00000000, 16},
        // Count 2, source and destination 0x6000002: two bytes copied onto
        // themselves; 14 bytes an entry, 16,777,216 / 14 rounded up.
        {"2-byte entries through the mirrors", 2, 0x06000002, 1198373},
    };
    for (const EndlessTable& row : rows) {
        SCOPED_TRACE(row.name);
        m = std::make_unique<Machine>();
        m->Reset(true);
        for (u32 i = 0; i < m->ramHigh.size(); i += 4)
            for (u32 b = 0; b < 4; ++b) m->ramHigh[i + b] = u8(row.word >> (24 - 8 * b));
        const std::vector<u8> before = m->ramHigh;
        const u32 base = row.level * 0x20;
        m->ScuWrite(base + 0x04, 0x06000000);
        m->ScuWrite(base + 0x0C, 0x101);
        m->ScuWrite(base + 0x14, 0x01000107);  // indirect, write update, start factor 7
        m->ScuWrite(base + 0x10, 0x101);
        EXPECT_EQ(m->scu.dma[row.level].destination, 0x06000000 + 12 * row.entries);
        EXPECT_EQ(m->scu.ist, 1u << (11 - row.level));
        EXPECT_TRUE(m->ramHigh == before);
    }
}

}  // namespace
}  // namespace morvane::machine
