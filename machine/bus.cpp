// The SH-2 side of the bus: the memory map over 27-bit addresses.
//
// Megabyte regions (address >> 20):
//   0x00        ROM, 512 KiB mirrored twice; writes ignored
//   0x01        SMPC registers below 0x0180000, mirrored every 128 bytes
//   0x02        low work RAM (code-tracked)
//   0x10-0x17   writes trigger the slave's input capture
//   0x18-0x1F   writes trigger the master's input capture
//   0x58        CD block
//   0x5A        sound RAM, mirrored twice
//   0x5B        sound-chip registers
//   0x5C        VDP1 VRAM, then the framebuffer VDP1 draws into (not displayed)
//   0x5D        VDP1 registers
//   0x5E        VDP2 VRAM, mirrored twice
//   0x5F        colour RAM, VDP2 registers from 0x5F80000, SCU from 0x5FE0000
//   0x60-0x7F   high work RAM, mirrored (code-tracked)
// Everything else reads all ones and ignores writes.
#include <cstring>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

// In colour-RAM modes 2 and 3 bit 1 of the address selects the upper 2 KiB:
// the high halfword of 32-bit colour n lies at 2n, its low halfword at 0x800 + 2n.
inline u32 ColorRamIndex(u32 offset, u8 mode) {
    if (!(mode & 2)) return offset;
    return ((offset << 10) & 0x800) | ((offset >> 1) & 0x7FE) | (offset & 1);
}

inline u16 MergeByte(u16 word, u32 address, u8 value) {
    return (address & 1) ? u16((word & 0xFF00) | value) : u16((word & 0x00FF) | value << 8);
}

bool IsScuPage(u32 address) {
    return (address >> 16) == 0x5FE;
}
bool IsInputCapture(u32 address) {
    return (address >> 24) == 0x01;
}

}  // namespace

// SMPC register reads, served from the record: OREG0-31 at the odd registers
// 0x21-0x5F (an even register 0x22-0x5E reads the OREG below it), SR at 0x61,
// SF at 0x63, 0xFF elsewhere.
u8 Machine::SmpcRead(u32 reg) {
    reg &= 0x7F;
    if (reg >= 0x21 && reg <= 0x5F) return smpc.oreg[(reg - 0x21) >> 1];
    if (reg == 0x61) return smpc.sr;
    if (reg == 0x63) return smpc.sf;
    return 0xFF;
}

// Flat memory behind an aligned 32-bit access, or null where the access needs
// routing (registers, colour RAM, unmapped). ROM is included: callers that
// write check for it.
static u8* FlatMemory(Machine& m, u32 a) {
    switch (a >> 20) {
        case 0x00: return m.rom.data() + (a & 0x7FFFF);
        case 0x02: return m.ramLow.data() + (a & 0xFFFFF);
        case 0x5A: return m.soundRam.data() + (a & 0x7FFFF);
        case 0x5C:
            if (a < 0x5C80000) return m.vdp1Ram.data() + (a & 0x7FFFF);
            return m.framebuffer[(m.renderer->displayedBuffer & 1) ^ 1].data() + (a & 0x3FFFF);
        case 0x5E: return m.vdp2Ram.data() + (a & 0x7FFFF);
        default:
            if (a >= 0x6000000) return m.ramHigh.data() + (a & 0xFFFFF);
            return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Reads.

u16 Machine::BusRead16(u32 a) {
    a &= 0x7FFFFFE;
    switch (a >> 20) {
        case 0x00: return LoadBe16(rom.data() + (a & 0x7FFFE));
        case 0x01:
            if (a & 0x80000) return 0xFFFF;
            return u16(0xFF00 | SmpcRead((a & 0x7E) | 1));
        case 0x02: return LoadBe16(ramLow.data() + (a & 0xFFFFE));
        case 0x58: return CdRead(a & 0xFFFFE);
        case 0x5A: return LoadBe16(soundRam.data() + (a & 0x7FFFE));
        case 0x5B: return chip->Read(a & 0xFFE, true);
        case 0x5C:
            if (a < 0x5C80000) return LoadBe16(vdp1Ram.data() + (a & 0x7FFFE));
            return LoadBe16(framebuffer[(renderer->displayedBuffer & 1) ^ 1].data() + (a & 0x3FFFE));
        case 0x5D: return Vdp1ReadRegister(a & 0x1E);
        case 0x5E: return LoadBe16(vdp2Ram.data() + (a & 0x7FFFE));
        case 0x5F:
            if (a < 0x5F80000)
                return LoadBe16(colorRam.data() + ColorRamIndex(a & 0xFFE, renderer->vdp2.colourRamMode));
            if (a < 0x5FE0000) return Vdp2ReadRegister(a & 0x1FE);
            {
                u32 reg = ScuRead(a & 0xFC);
                return u16((a & 2) ? reg : reg >> 16);
            }
        default:
            if (a >= 0x6000000) return LoadBe16(ramHigh.data() + (a & 0xFFFFE));
            return 0xFFFF;
    }
}

u8 Machine::BusRead8(u32 a) {
    a &= 0x7FFFFFF;
    switch (a >> 20) {
        case 0x00: return rom[a & 0x7FFFF];
        case 0x01:
            if (a & 0x80000) return 0xFF;
            return SmpcRead(a & 0x7F);
        case 0x02: return ramLow[a & 0xFFFFF];
        case 0x5A: return soundRam[a & 0x7FFFF];
        case 0x5B: return u8(chip->Read(a & 0xFFF, false));
        case 0x5C:
            if (a < 0x5C80000) return vdp1Ram[a & 0x7FFFF];
            return framebuffer[(renderer->displayedBuffer & 1) ^ 1][a & 0x3FFFF];
        case 0x5E: return vdp2Ram[a & 0x7FFFF];
        case 0x5F:
            if (a < 0x5F80000) return colorRam[ColorRamIndex(a & 0xFFF, renderer->vdp2.colourRamMode)];
            break;
        default:
            if (a >= 0x6000000) return ramHigh[a & 0xFFFFF];
            break;
    }
    // Registers and unmapped areas: the byte of the 16-bit read.
    u16 word = BusRead16(a & ~1u);
    return u8((a & 1) ? word : word >> 8);
}

u32 Machine::BusRead32(u32 a) {
    a &= 0x7FFFFFF;
    if (IsScuPage(a)) return ScuRead(a & 0xFC);
    if (!(a & 3))
        if (const u8* p = FlatMemory(*this, a)) return LoadBe32(p);
    u32 high = BusRead16(a);
    return u32(high) << 16 | BusRead16(a + 2);
}

// ---------------------------------------------------------------------------
// Writes.

// Any write into 0x1000000-0x1FFFFFF: the target's free-running timer captures,
// and the other processor leaves its run slice at its next check.
static void SignalInputCapture(Machine& m, u32 a) {
    bool toSlave = a < 0x1800000;
    SH2& target = toSlave ? m.slave : m.master;
    SH2& other = toSlave ? m.master : m.slave;
    target.TriggerInputCapture();
    ++m.inputCaptureCounts[toSlave ? 0 : 1];
    other.yield = 1;
    other.interruptPending = 1;
    m.interleave = 20000;
}

void Machine::BusWrite16(u32 a, u16 v) {
    a &= 0x7FFFFFE;
    if (IsInputCapture(a)) {
        SignalInputCapture(*this, a);
        return;
    }
    switch (a >> 20) {
        case 0x01:
            if (!(a & 0x80000)) SmpcWrite((a & 0x7E) | 1, u8(v));
            return;
        case 0x02: {
            u8* p = ramLow.data() + (a & 0xFFFFE);
            StoreBe16(p, v);
            TrackCodeWrite(p);
            return;
        }
        case 0x58: CdWrite(a & 0xFFFFE, v); return;
        case 0x5A: StoreBe16(soundRam.data() + (a & 0x7FFFE), v); return;
        case 0x5B: chip->Write(a & 0xFFE, v, true); return;
        case 0x5C:
            if (a < 0x5C80000)
                StoreBe16(vdp1Ram.data() + (a & 0x7FFFE), v);
            else
                StoreBe16(framebuffer[(renderer->displayedBuffer & 1) ^ 1].data() + (a & 0x3FFFE), v);
            return;
        case 0x5D: Vdp1WriteRegister(a & 0x1E, v); return;
        case 0x5E: StoreBe16(vdp2Ram.data() + (a & 0x7FFFE), v); return;
        case 0x5F:
            if (a < 0x5F80000) {
                StoreBe16(colorRam.data() + ColorRamIndex(a & 0xFFE, renderer->vdp2.colourRamMode), v);
            } else if (a < 0x5FE0000) {
                Vdp2WriteRegister(a & 0x1FE, v);
            } else {
                // One half of a 32-bit register, merged into the whole.
                u32 offset = a & 0xFC;
                u32 reg = ScuRead(offset);
                reg = (a & 2) ? (reg & 0xFFFF0000) | v : (reg & 0x0000FFFF) | u32(v) << 16;
                ScuWrite(offset, reg);
            }
            return;
        default:
            if (a >= 0x6000000) {
                u8* p = ramHigh.data() + (a & 0xFFFFE);
                StoreBe16(p, v);
                TrackCodeWrite(p);
            }
            return;  // ROM and unmapped areas ignore writes
    }
}

void Machine::BusWrite8(u32 a, u8 v) {
    a &= 0x7FFFFFF;
    switch (a >> 20) {
        case 0x00: return;
        case 0x01:
            if (!(a & 0x80000)) SmpcWrite(a & 0x7F, v);
            return;
        case 0x02: {
            u8* p = ramLow.data() + (a & 0xFFFFF);
            *p = v;
            TrackCodeWrite(p);
            return;
        }
        case 0x5A: soundRam[a & 0x7FFFF] = v; return;
        case 0x5B: chip->Write(a & 0xFFF, v, false); return;
        case 0x5C:
            if (a < 0x5C80000)
                vdp1Ram[a & 0x7FFFF] = v;
            else
                framebuffer[(renderer->displayedBuffer & 1) ^ 1][a & 0x3FFFF] = v;
            return;
        case 0x5E: vdp2Ram[a & 0x7FFFF] = v; return;
        case 0x58:
        case 0x5D: BusWrite16(a & ~1u, MergeByte(BusRead16(a & ~1u), a, v)); return;
        case 0x5F:
            if (a < 0x5F80000)
                colorRam[ColorRamIndex(a & 0xFFF, renderer->vdp2.colourRamMode)] = v;
            else
                BusWrite16(a & ~1u, MergeByte(BusRead16(a & ~1u), a, v));
            return;
        default:
            if (IsInputCapture(a)) {
                BusWrite16(a & ~1u, v);
            } else if (a >= 0x6000000) {
                u8* p = ramHigh.data() + (a & 0xFFFFF);
                *p = v;
                TrackCodeWrite(p);
            }
            return;
    }
}

void Machine::BusWrite32(u32 a, u32 v) {
    a &= 0x7FFFFFF;
    if (IsScuPage(a)) {
        ScuWrite(a & 0xFC, v);
        return;
    }
    if (IsInputCapture(a)) {
        BusWrite16(a, u16(v));  // one signal
        return;
    }
    if (!(a & 3) && a >= 0x0100000) {
        if (u8* p = FlatMemory(*this, a)) {
            StoreBe32(p, v);
            if ((a >> 20) == 0x02 || a >= 0x6000000) {
                TrackCodeWrite(p);
                TrackCodeWrite(p + 2);
            }
            return;
        }
    }
    BusWrite16(a, u16(v >> 16));
    BusWrite16(a + 2, u16(v));
}

}  // namespace morvane::machine
