// SCU: interrupt delivery to the master, the three DMA channels and the two
// timers. The DSP is not modelled: its registers are storage only.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"

namespace morvane::machine {
namespace {

// Level of each internal source by status bit (vector 0x40 + bit).
//   0 V-blank in 15, 1 V-blank out 14, 2 H-blank in 13, 3 timer 0 12,
//   4 timer 1 11, 5 DSP end 10, 6 sound request 9, 7 system manager 8,
//   8 pad 8, 9 level-2 DMA end 6, 10 level-1 DMA end 6, 11 level-0 DMA end 5,
//   12 DMA illegal 3, 13 sprite draw end 2.
constexpr u8 kLevels[16] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2, 0, 0};
// Level of A-bus external interrupt n (status bit 16 + n, vector 0x50 + n).
constexpr u8 kExternalLevels[16] = {7, 7, 7, 7, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr u32 kInternalMask = 0x3FFF;
constexpr u32 kImsWritable = 0xBFFF;
constexpr u32 kImsExternal = 0x8000;  // IMS bit 15 lets the A-bus interrupts through

constexpr u32 kCountMask[3] = {0xFFFFF, 0xFFF, 0xFFF};
constexpr u32 kCountMax[3] = {0x100000, 0x1000, 0x1000};
constexpr u32 kAddressMask = 0x7FFFFFF;

// An indirect table without an end marker would walk on through the mirrored
// address space, each entry moving up to 1 MiB. A walk ends once the table
// bytes it read and the bytes it moved pass 16 MiB, more than three times all
// of the machine's memories together: no real table comes near it.
constexpr u64 kIndirectBudget = 16 << 20;

constexpr u8 kFactorStartBit = 7;
constexpr u8 kFactorTimer0 = 3;
constexpr u8 kFactorTimer1 = 4;
constexpr u8 kFactorSound = 5;

bool InScuPage(u32 address) {
    return address >= 0x5FE0000 && address <= 0x5FEFFFF;
}
bool InBBus(u32 address) {
    return address >= 0x5A00000 && address <= 0x5FDFFFF;
}
bool InCaptureRange(u32 address) {
    return address >= 0x1000000 && address <= 0x1FFFFFF;
}

// Diagnostics, switched on by the environment (read once) and capped per run.
bool CdLogOn() {
    static const bool on = std::getenv("MORVANE_CD_LOG") != nullptr;
    return on;
}
bool DmaTraceOn() {
    static const bool on = std::getenv("MORVANE_DMA_TRACE") != nullptr;
    return on;
}
u32 g_externalReports = 0;
u32 g_dmaReports = 0;

}  // namespace

void Machine::ScuReset() {
    scu = ScuState{};
    scu.ims = kImsWritable;
    for (auto& d : scu.dma) {
        d.readAdd = 4;
        d.writeAdd = 2;
        d.factor = kFactorStartBit;
    }
    master.SetExternalInterrupt(0, 0);
    slave.SetExternalInterrupt(0, 0);
}

void Machine::ScuRaise(u32 bit) {
    u32 mask = 1u << (bit & 31);
    if (scu.ist & mask) return;
    scu.ist |= mask;
    ScuUpdateInterrupt();
}

// Chooses the next interrupt for the master. An internal source pre-empts a
// lower-priority internal one in service (whose status bit is set again so it
// comes back later); nothing pre-empts an external interrupt in service.
void Machine::ScuUpdateInterrupt() {
    u32 internal = scu.ist & ~scu.ims & kInternalMask;
    u32 external = (scu.ims & kImsExternal) ? scu.ist >> 16 : 0;
    if (!internal && !external) return;

    u32 n = external ? std::countr_zero(external) : 0;
    u32 externalLevel = external ? kExternalLevels[n] : 1;

    if (internal) {
        u32 i = std::countr_zero(internal);
        u32 level = kLevels[i];
        if (level >= externalLevel) {
            if (scu.inService) {
                u32 current = scu.inService >> 4;
                if (i >= current) return;
                scu.ist |= 1u << current;
            }
            scu.inService = u8((i << 4) | level);
            scu.ist &= ~(1u << i);
            master.SetExternalInterrupt(u8(level), u8(0x40 + i));
            return;
        }
    }

    if (scu.inService) return;
    scu.inService = u8(externalLevel);
    scu.ist &= ~(1u << (16 + n));
    master.SetExternalInterrupt(u8(externalLevel), u8(0x50 + n));
    if (CdLogOn() && g_externalReports < 8) {
        ++g_externalReports;
        std::fprintf(stderr, "scu: external interrupt %u, level %u, vector %02X\n", n, externalLevel, 0x50 + n);
    }
}

void Machine::AcknowledgeExternalInterrupt(SH2& cpu) {
    if (&cpu == &master && scu.inService) {
        scu.inService = 0;
        // Acceptance leaves every internal source masked until IMS is written.
        scu.ims = kImsWritable;
    }
    cpu.SetExternalInterrupt(0, 0);
}

// Register read; offset = address & 0xFC.
u32 Machine::ScuRead(u32 offset) {
    offset &= 0xFC;
    switch (offset) {
        case 0x7C: return 0;  // DMA status: transfers finish inside the access that starts them
        case 0xA0: return scu.ims;
        case 0xA4: return scu.ist;
        case 0xC8: return 4;  // version
        default: return scu.regs[offset / 4];
    }
}

// Register write; offset = address & 0xFC. Every register keeps the value as
// written for reads; these have effects:
//   0x00-0x5F  DMA level offset >> 5: +0 DnR source, +4 DnW destination,
//              +8 DnC count, +C DnAD (bit 8 read add 4, bits 0-2 write add),
//              +10 DnEN (bit 8 enable, bit 0 start), +14 DnMD (bit 24
//              indirect, bit 16 read update, bit 8 write update, bits 0-2 factor)
//   0x90 T0C, 0x94 T1S, 0x98 T1MD (bit 0 enable, bit 8 timer 1 on the match line)
//   0xA0 IMS (& 0xBFFF), 0xA4 IST (AND: writing 0 clears)
void Machine::ScuWrite(u32 offset, u32 value) {
    offset &= 0xFC;
    scu.regs[offset / 4] = value;
    if (offset < 0x60) {
        u32 level = offset >> 5;
        ScuDma& d = scu.dma[level];
        switch (offset & 0x1C) {
            case 0x00: d.source = value & kAddressMask; break;
            case 0x04: d.destination = value & kAddressMask; break;
            case 0x08: d.count = value & kCountMask[level]; break;
            case 0x0C:
                d.readAdd = (value & 0x100) ? 4 : 0;
                d.writeAdd = (value & 7) ? 1u << (value & 7) : 0;
                break;
            case 0x10:
                d.enabled = (value >> 8) & 1;
                if (d.enabled && d.factor == kFactorStartBit && (value & 1)) ScuRunDma(level);
                break;
            case 0x14:
                d.indirect = (value >> 24) & 1;
                d.readUpdate = (value >> 16) & 1;
                d.writeUpdate = (value >> 8) & 1;
                d.factor = value & 7;
                break;
            default: break;
        }
        return;
    }
    switch (offset) {
        case 0x90: scu.timer0Compare = value & 0x3FF; break;
        case 0x94: scu.timer1Reload = value & 0x1FF; break;
        case 0x98:
            scu.timerEnable = value & 1;
            scu.timer1Mode = (value >> 8) & 1;
            break;
        case 0xA0:
            scu.ims = value & kImsWritable;
            ScuUpdateInterrupt();
            break;
        case 0xA4: scu.ist &= value; break;
        default: break;
    }
}

u32 Machine::ScuDmaRead32(u32 address) {
    address &= kAddressMask & ~3u;
    if (InScuPage(address)) return ScuRead(address);
    u32 high = BusRead16(address);
    return high << 16 | BusRead16(address + 2);
}

// Moves `count` bytes. The source is a byte stream read a 32-bit word at a
// time, the next word at the aligned address + readStep (0 repeats one word).
// B-bus destinations take 16-bit units; everything else 32-bit units while
// aligned, bytes otherwise.
Machine::ScuTransferEnd Machine::ScuTransfer(u32 source, u32 destination, u32 count, u32 readStep, u32 writeAdd) {
    u32 word = source & ~3u;
    u32 pos = source & 3;
    u32 data = 0;
    bool loaded = false;
    auto nextByte = [&]() -> u32 {
        if (!loaded) {
            data = ScuDmaRead32(word);
            loaded = true;
        }
        u32 b = (data >> (24 - 8 * pos)) & 0xFF;
        if (++pos == 4) {
            pos = 0;
            word += readStep;
            loaded = false;
        }
        return b;
    };

    u32 dst = destination;
    if (InBBus(destination & kAddressMask)) {
        for (; count >= 2; count -= 2) {
            u32 high = nextByte();
            BusWrite16(dst & kAddressMask, u16(high << 8 | nextByte()));
            dst += writeAdd;
        }
        if (count) {
            BusWrite8(dst & kAddressMask, u8(nextByte()));
            dst += writeAdd;
        }
    } else {
        while (count) {
            u32 a = dst & kAddressMask;
            if (count >= 4 && (a & 3) == 0) {
                u32 v = nextByte() << 24;
                v |= nextByte() << 16;
                v |= nextByte() << 8;
                v |= nextByte();
                if (InScuPage(a)) {
                    ScuWrite(a & 0xFC, v);
                } else if (InCaptureRange(a)) {
                    BusWrite16(a, u16(v));
                } else {
                    BusWrite16(a, u16(v >> 16));
                    BusWrite16(a + 2, u16(v));
                }
                count -= 4;
                if (writeAdd) dst += 4;
            } else {
                BusWrite8(a, u8(nextByte()));
                count -= 1;
                if (writeAdd) dst += 1;
            }
        }
    }
    return {(word + pos) & kAddressMask, dst & kAddressMask};
}

void Machine::ScuRunDma(u32 level) {
    if (level > 2) return;
    // A transfer into the SCU's own registers can write this channel's start
    // bit (or raise its start factor) again: such a nested start is ignored.
    u8 busy = u8(1u << level);
    if (scuDmaActive & busy) return;
    scuDmaActive |= busy;

    ScuDma& d = scu.dma[level];
    auto trace = [&](bool indirect, u32 source, u32 destination, u32 bytes) {
        if (!DmaTraceOn() || g_dmaReports >= 400 || clockHz == 0 || cycles / clockHz <= 59) return;
        ++g_dmaReports;
        std::fprintf(stderr, "dma%u %s %08X -> %08X, %X bytes (+%u/+%u) trigger %u\n", level,
                     indirect ? "indirect" : "direct", source, destination, bytes, d.readAdd, d.writeAdd, d.factor);
    };

    if (!d.indirect) {
        u32 count = d.count & kCountMask[level];
        if (!count) count = kCountMax[level];
        trace(false, d.source, d.destination, count);
        ScuTransferEnd end = ScuTransfer(d.source, d.destination, count, d.readAdd, d.writeAdd);
        if (d.readUpdate) d.source = end.source;
        if (d.writeUpdate) d.destination = end.destination;
    } else {
        u32 table = d.destination;
        u64 spent = 0;
        for (;;) {
            u32 count = ScuDmaRead32(table) & 0xFFFFF;
            u32 destination = ScuDmaRead32(table + 4) & kAddressMask;
            u32 sourceWord = ScuDmaRead32(table + 8);
            table = (table + 12) & kAddressMask;
            if (!count) count = kCountMax[level];
            u32 source = sourceWord & kAddressMask;
            trace(true, source, destination, count);
            ScuTransfer(source, destination, count, 4, d.writeAdd);
            if (sourceWord & 0x80000000) break;
            spent += 12 + count;
            if (spent >= kIndirectBudget) break;
        }
        if (d.writeUpdate) d.destination = table;
    }

    scuDmaActive &= u8(~busy);
    ++g_activity;
    ScuRaise(11 - level);
}

void Machine::ScuTriggerDma(u8 factor) {
    for (u32 level = 0; level < 3; ++level) {
        const ScuDma& d = scu.dma[level];
        if (d.enabled && d.factor == factor) ScuRunDma(level);
    }
}

// The sound chip's main-CPU interrupt line, status bit 6.
void Machine::ScuSoundRequest(bool on) {
    if (on == bool(scu.ist & 0x40)) return;
    if (on)
        scu.ist |= 0x40;
    else
        scu.ist &= ~0x40u;
    ScuUpdateInterrupt();
    if (on) ScuTriggerDma(kFactorSound);
}

// At every H-blank-in: timer 0 counts lines and fires on its compare value;
// timer 1 is scheduled T1S * 4 + 4 cycles into the line.
void Machine::ScuHblankTimers() {
    if (!scu.timerEnable) return;
    scu.timer0Count = (scu.timer0Count + 1) & 0x1FF;
    if (scu.timer0Count == scu.timer0Compare) {
        ScuRaise(3);
        ScuTriggerDma(kFactorTimer0);
    }
    if (scu.timer1Due == 0) scu.timer1Due = cycles + u64(scu.timer1Reload) * 4 + 4;
}

void Machine::ScuVblankOutTimers() {
    scu.timer0Count = 0;
    if (scu.timerEnable && scu.timer0Compare == 0) ScuRaise(3);
}

void Machine::ScuTimer1() {
    scu.timer1Due = 0;
    if (scu.timer1Mode && scu.timer0Count != scu.timer0Compare) return;
    ScuRaise(4);
    ScuTriggerDma(kFactorTimer1);
}

// A record loaded from a state file: addresses and counts are held to their
// register widths, flags to one bit; an in-service value that names no
// internal source, or DMA steps no register write can give, refuse the load.
bool Machine::ScuCheck(ScuState& s) {
    if ((s.inService >> 4) > 13) return false;
    s.ims &= kImsWritable;
    for (u32 level = 0; level < 3; ++level) {
        ScuDma& d = s.dma[level];
        if (d.readAdd != 0 && d.readAdd != 4) return false;
        if (d.writeAdd != 0 && (!std::has_single_bit(d.writeAdd) || d.writeAdd < 2 || d.writeAdd > 128)) return false;
        d.source &= kAddressMask;
        d.destination &= kAddressMask;
        d.count &= kCountMask[level];
        d.enabled &= 1;
        d.indirect &= 1;
        d.readUpdate &= 1;
        d.writeUpdate &= 1;
        d.factor &= 7;
        for (u8& b : d.reserved) b = 0;
    }
    for (u8& b : s.pad0) b = 0;
    s.timerEnable &= 1;
    s.timer1Mode &= 1;
    s.timer0Count &= 0x1FF;
    s.timer0Compare &= 0x3FF;
    s.timer1Reload &= 0x1FF;
    return true;
}

}  // namespace morvane::machine
