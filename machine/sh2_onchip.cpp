// SH-2 on-chip modules: the register area 0xFFFFFE00-0xFFFFFFFF, the
// free-running timer, the watchdog, the division unit and the DMA controller.
#include "machine/machine.h"
#include "machine/sh2.h"

namespace morvane::machine {
namespace {

constexpr u32 kFrtShift[4] = {3, 5, 7, 3};  // TCR bits 0-1; external clock counts like 0
constexpr u32 kWdtShift[8] = {1, 6, 7, 8, 9, 10, 12, 13};
constexpr u32 kDmaUnit[4] = {1, 2, 4, 4};  // CHCR TS; the 16-byte setting moves longs

}  // namespace

// ---------------------------------------------------------------------------
// Register area. Offsets from 0xFFFFFE00; below 0x100 byte registers, from
// 0x100 on 32-bit registers.
//
//   0x10 TIER   0x11 FTCSR  0x12/13 FRC  0x14/15 OCRA/B  0x16 TCR  0x17 TOCR
//   0x18/19 FICR  0x60/61 IPRB  0x62-0x69 VCRA-VCRD  0x71/72 DRCR0/1
//   0x80/88 WTCSR  0x81/89 WTCNT  0x82/8A RSTCSR  0x92 CCR
//   0xE0 ICR  0xE2 IPRA  0xE4 VCRWDT
//   0x100 DVSR  0x104 DVDNT  0x108 DVCR  0x10C VCRDIV  0x110 DVDNTH  0x114 DVDNTL
//   0x118/11C mirrors (all again at +0x20)
//   0x180 SAR0  0x184 DAR0  0x188 TCR0  0x18C CHCR0  (channel 1 at +0x10)
//   0x1A0 VCRDMA0  0x1A8 VCRDMA1  0x1B0 DMAOR  0x1E0 BCR1

u8 SH2::ReadByteRegister(u32 o) {
    switch (o) {
        case 0x10: return frt.tier;
        case 0x11: SyncTimer(); return frt.ftcsr;
        case 0x12:
            SyncTimer();
            frt.temp = u8(frt.frc);
            return u8(frt.frc >> 8);
        case 0x13: return frt.temp;
        case 0x14: return u8(((frt.tocr & 0x10) ? frt.ocrb : frt.ocra) >> 8);
        case 0x15: return u8((frt.tocr & 0x10) ? frt.ocrb : frt.ocra);
        case 0x16: return frt.tcr;
        case 0x17: return frt.tocr;
        case 0x18: frt.temp = u8(frt.ficr); return u8(frt.ficr >> 8);
        case 0x19: return frt.temp;
        case 0x60: return u8(iprb >> 8);
        case 0x61: return u8(iprb);
        case 0x62: return u8(vcra >> 8);
        case 0x63: return u8(vcra);
        case 0x64: return u8(vcrb >> 8);
        case 0x65: return u8(vcrb);
        case 0x66: return u8(vcrc >> 8);
        case 0x67: return u8(vcrc);
        case 0x68: return u8(vcrd >> 8);
        case 0x69: return u8(vcrd);
        case 0x71: return dma[0].drcr;
        case 0x72: return dma[1].drcr;
        case 0x80:
        case 0x88:
            SyncWdt();
            wdt.overflowSeen = wdt.overflow;
            return u8((wdt.overflow ? 0x80 : 0) | (wdt.watchdogMode ? 0x40 : 0) | (wdt.enabled ? 0x20 : 0) | 0x18 |
                      (wdt.clockSelect & 7));
        case 0x81:
        case 0x89: SyncWdt(); return wdt.counter;
        case 0x82:
        case 0x8A: return wdt.rstcsr | 0x1F;
        case 0x92: return ccr;
        case 0xE0: return u8(icr >> 8);
        case 0xE1: return u8(icr);
        case 0xE2: return u8(ipra >> 8);
        case 0xE3: return u8(ipra);
        case 0xE4: return u8(vcrwdt >> 8);
        case 0xE5: return u8(vcrwdt);
        default: return 0;
    }
}

void SH2::WriteByteRegister(u32 o, u8 v) {
    switch (o) {
        case 0x10:
            frt.tier = (v & 0x8E) | 0x01;
            RecalcInterrupts();
            return;
        case 0x11:
            SyncTimer();
            frt.ftcsr = (v & 0x01) | (frt.ftcsr & v & 0x8E);  // flags are only cleared
            RecalcInterrupts();
            return;
        case 0x12:
        case 0x14: frt.temp = v; return;
        case 0x13:
            SyncTimer();
            frt.frc = u16(frt.temp << 8 | v);
            return;
        case 0x15: ((frt.tocr & 0x10) ? frt.ocrb : frt.ocra) = u16(frt.temp << 8 | v); return;
        case 0x16:
            SyncTimer();  // at the old rate
            frt.tcr = v & 0x83;
            return;
        case 0x17: frt.tocr = (v & 0x13) | 0xE0; return;
        case 0x60:
            iprb = u16((iprb & 0x00FF) | v << 8);
            RecalcInterrupts();
            return;
        case 0x62: vcra = u16((vcra & 0x00FF) | v << 8); return;
        case 0x63: vcra = u16((vcra & 0xFF00) | v); return;
        case 0x64: vcrb = u16((vcrb & 0x00FF) | v << 8); return;
        case 0x65: vcrb = u16((vcrb & 0xFF00) | v); return;
        case 0x66: vcrc = u16((vcrc & 0x00FF) | v << 8); return;
        case 0x67: vcrc = u16((vcrc & 0xFF00) | v); return;
        case 0x68: vcrd = u16((vcrd & 0x00FF) | v << 8); return;
        case 0x71: dma[0].drcr = v & 3; return;
        case 0x72: dma[1].drcr = v & 3; return;
        case 0x82:
        case 0x8A: wdt.rstcsr = v & 0xE0; return;
        case 0x92: ccr = v & 0xCF; return;
        case 0xE0: icr = u16((icr & 0x00FF) | v << 8); return;
        case 0xE1: icr = u16((icr & 0xFF00) | v); return;
        case 0xE2:
            ipra = u16((ipra & 0x00FF) | v << 8);
            RecalcInterrupts();
            return;
        case 0xE3:
            ipra = u16((ipra & 0xFF00) | v);
            RecalcInterrupts();
            return;
        case 0xE4: vcrwdt = u16((vcrwdt & 0x00FF) | v << 8); return;
        case 0xE5: vcrwdt = u16((vcrwdt & 0xFF00) | v); return;
        default: return;  // WTCSR and WTCNT take only keyed 16-bit writes
    }
}

// A 16-bit write at WTCSR/WTCNT: the upper byte is the key.
void SH2::WriteWatchdog(u16 value) {
    u8 key = u8(value >> 8);
    u8 low = u8(value);
    if (key == 0xA5) {
        SyncWdt();  // with the old settings
        if (wdt.overflow && !(low & 0x80)) wdt.overflow = !wdt.overflowSeen;
        wdt.watchdogMode = (low >> 6) & 1;
        wdt.clockSelect = low & 7;
        wdt.enabled = (low >> 5) & 1;
        if (!wdt.enabled) {
            wdt.counter = 0;
            wdt.overflow = 0;
        }
        wdt.remainder = 0;
        RecalcInterrupts();
    } else if (key == 0x5A) {
        if (wdt.enabled) wdt.counter = low;
    }
}

u32 SH2::ReadRegister(u32 offset, u32 size) {
    if (offset < 0x100) {
        u32 v = 0;
        for (u32 i = 0; i < size; ++i) v = v << 8 | ReadByteRegister(offset + i);
        return v;
    }
    u32 reg = 0;
    u32 o = offset & ~3u;
    if (o < 0x140) {
        switch (o & 0x1C) {
            case 0x00: reg = div.dvsr; break;
            case 0x04: reg = div.dvdnt; break;
            case 0x08: reg = div.dvcr; break;
            case 0x0C: reg = vcrdiv; break;
            case 0x10: reg = div.dvdnth; break;
            case 0x14: reg = div.dvdntl; break;
            case 0x18: reg = div.dvdnthMirror; break;
            case 0x1C: reg = div.dvdntlMirror; break;
        }
    } else if (o >= 0x180 && o < 0x1A0) {
        const DmaChannel& c = dma[(o >> 4) & 1];
        switch (o & 0xC) {
            case 0x0: reg = c.sar; break;
            case 0x4: reg = c.dar; break;
            case 0x8: reg = c.tcr; break;
            case 0xC: reg = c.chcr; break;
        }
    } else if (o == 0x1A0) {
        reg = vcrdma0;
    } else if (o == 0x1A8) {
        reg = vcrdma1;
    } else if (o == 0x1B0) {
        reg = dmaor;
    } else if (o == 0x1E0) {
        reg = isMaster ? 0x03F0 : 0x83F0;  // bit 15 tells the slave
    }
    if (size == 4) return reg;
    if (size == 2) return (offset & 2) ? reg & 0xFFFF : reg >> 16;
    return (reg >> (8 * (3 - (offset & 3)))) & 0xFF;
}

void SH2::WriteRegister(u32 offset, u32 size, u32 value) {
    if (offset < 0x100) {
        if (size == 2 && (offset == 0x80 || offset == 0x88)) {
            WriteWatchdog(u16(value));
            return;
        }
        for (u32 i = 0; i < size; ++i) WriteByteRegister(offset + i, u8(value >> (8 * (size - 1 - i))));
        return;
    }
    u32 o = offset & ~3u;  // the whole register takes the value, whatever the size
    if (o < 0x140) {
        switch (o & 0x1C) {
            case 0x00: div.dvsr = value; return;
            case 0x04:
                div.dvdnt = value;
                Divide32();
                return;
            case 0x08:
                div.dvcr = value & 3;
                RecalcInterrupts();
                return;
            case 0x0C: vcrdiv = u16(value); return;
            case 0x10: div.dvdnth = value; return;
            case 0x14:
                div.dvdntl = value;
                Divide64();
                return;
            case 0x18: div.dvdnthMirror = value; return;
            case 0x1C: div.dvdntlMirror = value; return;
        }
    }
    if (o >= 0x180 && o < 0x1A0) {
        u32 ch = (o >> 4) & 1;
        DmaChannel& c = dma[ch];
        switch (o & 0xC) {
            case 0x0: c.sar = value; return;
            case 0x4: c.dar = value; return;
            case 0x8: c.tcr = value & 0xFFFFFF; return;
            case 0xC:
                c.chcr = (value & 0xFFFD) | (c.chcr & value & 2);  // TE is only cleared
                RunDma(ch);
                RecalcInterrupts();
                return;
        }
    }
    if (o == 0x1A0) {
        vcrdma0 = value & 0xFF;
    } else if (o == 0x1A8) {
        vcrdma1 = value & 0xFF;
    } else if (o == 0x1B0) {
        dmaor = (value & 9) | (dmaor & value & 6);  // DME and PR written, NMIF and AE only cleared
        RunDma(0);
        RunDma(1);
        RecalcInterrupts();
    }
}

// ---------------------------------------------------------------------------
// Free-running timer: whole ticks of 8, 32 or 128 cycles, brought up to date
// at the end of each run and around its register accesses.

void SH2::SyncTimer() {
    if (frtSync >= cycles) return;
    u64 elapsed = cycles - frtSync;
    frtSync = cycles;
    u32 shift = kFrtShift[frt.tcr & 3];
    u64 total = frt.remainder + elapsed;
    u64 ticks = total >> shift;
    frt.remainder = total & ((u64(1) << shift) - 1);
    if (ticks == 0) return;
    u64 from = frt.frc;
    u64 to = from + ticks;
    u8 flags = 0;
    if (from < frt.ocra && frt.ocra <= to) flags |= 0x08;
    if (from < frt.ocrb && frt.ocrb <= to) flags |= 0x04;
    if (to > 0xFFFF) flags |= 0x02;
    // A compare match clears the counter once, however many ticks passed.
    frt.frc = u16(((flags & 0x08) && (frt.ftcsr & 0x01)) ? to - frt.ocra : to);
    if (flags & ~frt.ftcsr) {
        frt.ftcsr |= flags;
        if (frt.tier & flags) RecalcInterrupts();
    }
}

void SH2::TriggerInputCapture() {
    SyncTimer();
    frt.ficr = frt.frc;
    frt.ftcsr |= 0x80;
    RecalcInterrupts();
}

// ---------------------------------------------------------------------------
// Watchdog: in interval mode an overflow sets OVF (an interrupt source); in
// watchdog mode it only sets WOVF, the processor is not reset.

void SH2::SyncWdt() {
    if (wdt.lastSync >= cycles) return;
    u64 elapsed = cycles - wdt.lastSync;
    wdt.lastSync = cycles;
    if (!wdt.enabled) {
        wdt.remainder = 0;
        return;
    }
    u32 shift = kWdtShift[wdt.clockSelect & 7];  // the field may come from a state file
    u64 total = wdt.remainder + elapsed;
    u64 ticks = total >> shift;
    wdt.remainder = total & ((u64(1) << shift) - 1);
    if (ticks == 0) return;
    u64 v = wdt.counter + ticks;
    if (v > 255) {
        if (wdt.watchdogMode) {
            wdt.rstcsr |= 0x80;
        } else {
            wdt.overflow = 1;
            RecalcInterrupts();
        }
    }
    wdt.counter = u8(v);
}

// ---------------------------------------------------------------------------
// Division unit: answers at once. Signed quantities are carried in unsigned
// types and compared through their sign bits, so no step can overflow.

void SH2::Divide32() {
    u32 n = div.dvdnt;
    u32 d = div.dvsr;
    if (d == 0) {
        div.dvdnth = u32(i32(n) >> 29);  // the top three bits, sign-extended
        bool negative = n >> 31;
        if (div.dvcr & 2)
            div.dvdnt = div.dvdntl = (n << 3) | (negative ? 0 : 1);
        else
            div.dvdnt = div.dvdntl = negative ? 0x80000000 : 0x7FFFFFFF;
        div.dvcr |= 1;
    } else if (n == 0x80000000 && d == 0xFFFFFFFF) {
        div.dvdnt = div.dvdntl = 0x80000000;
        div.dvdnth = 0;
    } else {
        i32 q = i32(n) / i32(d);
        div.dvdnt = div.dvdntl = u32(q);
        div.dvdnth = n - u32(q) * d;
    }
    div.dvdnthMirror = div.dvdnth;
    div.dvdntlMirror = div.dvdntl;
    if (d == 0) RecalcInterrupts();
}

void SH2::Divide64() {
    const u64 dividend = u64(div.dvdnth) << 32 | div.dvdntl;
    const u32 d = div.dvsr;
    const i64 sd = i32(d);
    bool overflow = false;
    if (d == 0 || (dividend == 0x8000000000000000ull && d == 0xFFFFFFFF)) {
        overflow = true;
    } else if (dividend == 0xFFFFFFFF80000000ull && (d == 1 || d == 0xFFFFFFFF)) {
        div.dvdnt = div.dvdntl = 0x80000000;
        div.dvdnth = 0;
    } else {
        i64 n = i64(dividend);  // within range: the one overflowing pair is excluded above
        i64 q = n / sd;
        i64 r = n - q * sd;
        if ((q == -0x80000000ll && sd > 0) || (q == 0x80000000ll && sd < 0)) {
            if (r == 0) {
                div.dvdnt = div.dvdntl = 0x80000000;
                div.dvdnth = 0;
            } else {
                overflow = true;
            }
        } else if (q < -0x7FFFFFFFll || q > 0x7FFFFFFFll) {
            overflow = true;
        } else {
            div.dvdnt = div.dvdntl = u32(q);
            div.dvdnth = u32(r);
        }
    }
    if (overflow) {
        // Three steps of the hardware's non-restoring division, as it stands
        // when it detects the overflow.
        const u64 big = u64(d) << 32;
        const u64 sign = d >> 31;
        u64 x = dividend;
        x = (x >> 63) != sign ? x + big : x - big;
        for (int i = 0; i < 2; ++i) {
            u64 q = (x >> 63) == sign;
            x = (x << 1) + q;
            x = q ? x - big : x + big;
        }
        u64 q = (x >> 63) == sign;
        x = (x << 1) + q;
        u32 oldHigh = div.dvdnth;
        div.dvdnth = u32(x >> 32);
        if (div.dvcr & 2)
            div.dvdnt = div.dvdntl = u32(x);
        else
            div.dvdnt = div.dvdntl = ((oldHigh ^ d) >> 31) == 0 ? 0x7FFFFFFF : 0x80000000;
        div.dvcr |= 1;
    }
    div.dvdnthMirror = div.dvdnth;
    div.dvdntlMirror = div.dvdntl;
    if (overflow) RecalcInterrupts();
}

// ---------------------------------------------------------------------------
// DMA controller: a transfer runs whole inside the register write that starts
// it, through the processor's own accesses. A transfer that writes its own
// channel's registers cannot start that channel again while it runs.

void SH2::RunDma(u32 channel) {
    DmaChannel& c = dma[channel];
    if (!(c.chcr & 1) || (c.chcr & 2) || (dmaor & 7) != 1) return;
    const u8 bit = u8(1 << channel);
    if (dmaBusy_ & bit) return;
    dmaBusy_ |= bit;
    const u32 unit = kDmaUnit[(c.chcr >> 10) & 3];
    const u32 sourceMode = (c.chcr >> 12) & 3;
    const u32 destMode = (c.chcr >> 14) & 3;
    const u32 sourceStep = sourceMode == 1 ? unit : sourceMode == 2 ? 0u - unit : 0;
    const u32 destStep = destMode == 1 ? unit : destMode == 2 ? 0u - unit : 0;
    u32 count = c.tcr & 0xFFFFFF;
    if (count == 0) count = 0x1000000;
    for (u32 i = 0; i < count; ++i) {
        switch (unit) {
            case 1: Write8(c.dar, Read8(c.sar)); break;
            case 2: Write16(c.dar, Read16(c.sar)); break;
            default: Write32(c.dar, Read32(c.sar)); break;
        }
        c.sar += sourceStep;
        c.dar += destStep;
    }
    c.chcr |= 2;
    c.tcr = 0;
    dmaBusy_ &= u8(~bit);
}

}  // namespace morvane::machine
