// SH-2 construction and reset, exception entry, the interrupt controller's
// choice of a pending interrupt, the processor's view of memory outside high
// work RAM, and the processor's save-state section.
#include <cstring>

#include "machine/machine.h"
#include "machine/sh2.h"
#include "machine/sh2_diagnostics.h"

namespace morvane::machine {

u64 g_activity = 0;
u64 g_hardware = 0;
std::vector<HardwareWrite>* g_hardwareWrites = nullptr;
u8* g_codeBase = nullptr;
u64 g_codeSize = 0;
u8* g_codeMap = nullptr;
u64 g_codeEpoch = 1;

namespace {

void ResetModules(SH2& cpu) {
    cpu.frt = SH2::Frt{};
    cpu.frt.tier = 0x01;
    cpu.frt.tocr = 0xE0;
    cpu.frt.ocra = cpu.frt.ocrb = 0xFFFF;
    cpu.wdt = SH2::Wdt{};
    cpu.div = SH2::Divider{};
    cpu.dma[0] = cpu.dma[1] = SH2::DmaChannel{};
    cpu.dmaor = 0;
    cpu.ccr = 0;
}

}  // namespace

SH2::SH2(Machine& m, bool master) : machine(&m), isMaster(master) {
    ResetModules(*this);
    ramHigh_ = m.ramHighData;  // null while the machine is being built; it sets the pointer afterwards
}

void SH2::Reset(bool) {
    for (u32& reg : r) reg = 0;
    pr = gbr = vbr = 0;
    macl = mach = 0;
    cycles = 0;
    resumeBlock = 0;
    sr = 0xF0;
    interruptPending = 0;
    interruptsAllowed = 1;
    inDelaySlot = 0;
    delayTarget = 0;
    stop = idle = sleeping = yield = 0;
    pendingLevel = pendingVector = pendingSource = 0;
    externalLevel = externalVector = 0;
    nmiRequest = 0;
    icr = ipra = iprb = 0;
    vcra = vcrb = vcrc = vcrd = vcrwdt = vcrdiv = 0;
    vcrdma0 = vcrdma1 = 0;
    ResetModules(*this);
    dmaBusy_ = 0;
    ramHigh_ = machine->ramHighData;
    // The reset vector and stack pointer, as two counted reads.
    g_activity += 2;
    g_hardware += 2;
    pc = machine->BusRead32(0);
    r[15] = machine->BusRead32(4);
}

// ---------------------------------------------------------------------------
// Exceptions and interrupts.

void SH2::EnterException(u8 vector, u32 returnPC) {
    r[15] -= 4;
    Write32(r[15], sr);
    r[15] -= 4;
    Write32(r[15], returnPC);
    pc = Read32(vbr + 4 * u32(vector));
}

void SH2::TakeInterrupt() {
    u8 level = pendingLevel;
    u8 vector = pendingVector;
    u8 source = pendingSource;
    r[15] -= 4;
    Write32(r[15], sr);
    r[15] -= 4;
    Write32(r[15], pc);
    pc = Read32(vbr + 4 * u32(vector));
    u32 mask = level > 15 ? 15 : level;  // NMI (16) masks at 15
    sr = (sr & ~0xF0u) | mask << 4;
    if (source == kSourceNmi)
        nmiRequest = 0;
    else if (source == kSourceExternal)
        machine->AcknowledgeExternalInterrupt(*this);
    RecalcInterrupts();
}

void SH2::SetInterruptState(u8 level, u8 vector, u8 source) {
    pendingLevel = level;
    pendingVector = vector;
    pendingSource = source;
    u8 was = interruptPending;
    interruptPending = ((sr >> 4) & 15) < level;
    if (!was && interruptPending) ++g_activity;
}

// The candidates in priority order; on equal levels the earlier one stays.
void SH2::RecalcInterrupts() {
    u8 level = 0, vector = 0, source = kSourceNone;
    auto consider = [&](u32 l, u32 v, u8 s) {
        if (l > level) {
            level = u8(l);
            vector = u8(v);
            source = s;
        }
    };
    if (nmiRequest) consider(16, 11, kSourceNmi);
    consider(externalLevel, externalVector, kSourceExternal);
    if ((div.dvcr & 3) == 3) consider((ipra >> 12) & 15, vcrdiv & 0x7F, kSourceDivider);
    if ((dma[0].chcr & 6) == 6) consider((ipra >> 8) & 15, vcrdma0 & 0x7F, kSourceDma0);
    if ((dma[1].chcr & 6) == 6) consider((ipra >> 8) & 15, vcrdma1 & 0x7F, kSourceDma1);
    u32 frtFlags = frt.ftcsr & frt.tier;
    u32 frtLevel = (iprb >> 8) & 15;
    if (frtFlags & 0x80) consider(frtLevel, (vcrc >> 8) & 0x7F, kSourceInputCapture);
    if (frtFlags & 0x0C) consider(frtLevel, vcrc & 0x7F, kSourceOutputCompare);
    if (frtFlags & 0x02) consider(frtLevel, (vcrd >> 8) & 0x7F, kSourceOverflow);
    if (wdt.enabled && !wdt.watchdogMode && wdt.overflow)
        consider((ipra >> 4) & 15, (vcrwdt >> 8) & 0x7F, kSourceWatchdog);
    SetInterruptState(level, vector, source);
}

void SH2::SetExternalInterrupt(u8 level, u8 vector) {
    externalLevel = level;
    externalVector = vector;
    RecalcInterrupts();
}

void SH2::SetNMI() {
    nmiRequest = 1;
    RecalcInterrupts();
}

// ---------------------------------------------------------------------------
// Memory outside high work RAM. A is aligned to the access size by the caller.

u32 SH2::ReadSlow(u32 a, u32 size) {
    ++g_activity;
    if ((a & 0xC7F00000) != 0x00200000) ++g_hardware;
    switch (a >> 29) {
        case 0:
        case 1:
        case 2: {  // cached, cache-through and associative-purge areas: the bus
            u32 m = a & 0x7FFFFFF;
            if (size == 1) return machine->BusRead8(m);
            if (size == 2) return machine->BusRead16(m);
            return machine->BusRead32(m);
        }
        case 6: {  // cache data array as plain memory
            const u8* p = cacheData + (a & 0xFFF);
            if (size == 1) return *p;
            if (size == 2) return LoadBe16(p);
            return LoadBe32(p);
        }
        case 7:
            if (a >= 0xFFFFFE00) return ReadRegister(a & 0x1FF, size);
            return 0;
        default:  // cache address array and the rest
            return 0;
    }
}

void SH2::WriteSlow(u32 a, u32 size, u32 value) {
    u32 m = a & 0x7FFFFFF;
    if ((a & 0xC7F00000) == 0x00200000) {  // low work RAM: the bus tracks code itself
        if (size == 1)
            machine->BusWrite8(m, u8(value));
        else if (size == 2)
            machine->BusWrite16(m, u16(value));
        else
            machine->BusWrite32(m, value);
        return;
    }
    ++g_hardware;
    if (g_hardwareWrites) g_hardwareWrites->push_back({a, value, size});
    switch (a >> 29) {
        case 0:
        case 1:
            if (size == 1)
                machine->BusWrite8(m, u8(value));
            else if (size == 2)
                machine->BusWrite16(m, u16(value));
            else
                machine->BusWrite32(m, value);
            return;
        case 6: {
            u8* p = cacheData + (a & 0xFFF);
            if (size == 1)
                *p = u8(value);
            else if (size == 2)
                StoreBe16(p, u16(value));
            else
                StoreBe32(p, value);
            return;
        }
        case 7:
            if (a >= 0xFFFFFE00) WriteRegister(a & 0x1FF, size, value);
            return;
        default:  // associative purge and the arrays: nothing is stored
            return;
    }
}

void SH2::WriteChecks(u32 address, u32 size, u32 value) {
    detail::CheckWrite(isMaster, pc, pr, address, size, value);
}

// ---------------------------------------------------------------------------
// Save state: the section's layout is fixed, reserved bytes are written as 0.
// A load reads into a copy and takes it over only when the whole section was
// read under the right tag, so a short or foreign section changes nothing.

void SH2::Serialize(Archive& ar) {
    SH2 copy = *this;
    SH2& s = ar.saving ? *this : copy;
    bool wasOk = ar.ok;
    ar.ok = true;

    ar.Tag(kTagSh2);
    ar.Value(s.r);
    ar.Value(s.pc);
    ar.Value(s.pr);
    ar.Value(s.gbr);
    ar.Value(s.vbr);
    u64 mac = u64(s.mach) << 32 | s.macl;
    ar.Value(mac);
    ar.Value(s.sr);
    u8 flags[2] = {s.interruptPending, s.interruptsAllowed};
    ar.Value(flags);
    ar.Value(s.inDelaySlot);
    ar.Value(s.delayTarget);
    ar.Value(s.lastLoad);
    ar.Value(s.resumeBlock);
    ar.Value(s.stop);
    ar.Value(s.idle);
    ar.Value(s.sleeping);
    ar.Value(s.yield);

    // Interrupt controller (32 bytes).
    ar.Value(s.pendingLevel);
    ar.Value(s.pendingVector);
    ar.Value(s.pendingSource);
    ar.Value(s.externalLevel);
    ar.Value(s.externalVector);
    ar.Value(s.nmiRequest);
    ar.Value(s.icr);
    ar.Value(s.ipra);
    ar.Value(s.iprb);
    ar.Value(s.vcra);
    ar.Value(s.vcrb);
    ar.Value(s.vcrc);
    ar.Value(s.vcrd);
    ar.Value(s.vcrwdt);
    ar.Value(s.vcrdiv);
    ar.Value(s.vcrdma0);
    ar.Value(s.vcrdma1);

    u8 reserved[7] = {};
    // Free-running timer (24 bytes).
    ar.Value(s.frt.tier);
    ar.Value(s.frt.ftcsr);
    ar.Value(s.frt.tcr);
    ar.Value(s.frt.tocr);
    ar.Value(s.frt.frc);
    ar.Value(s.frt.ocra);
    ar.Value(s.frt.ocrb);
    ar.Value(s.frt.ficr);
    ar.Value(s.frt.temp);
    ar.Bytes(reserved, 3);
    ar.Value(s.frt.remainder);

    // Watchdog (24 bytes).
    ar.Value(s.wdt.overflow);
    ar.Value(s.wdt.watchdogMode);
    ar.Value(s.wdt.enabled);
    ar.Value(s.wdt.clockSelect);
    ar.Value(s.wdt.counter);
    ar.Value(s.wdt.rstcsr);
    ar.Value(s.wdt.overflowSeen);
    ar.Bytes(reserved, 1);
    ar.Value(s.wdt.remainder);
    ar.Value(s.wdt.lastSync);

    // Divider (28 bytes).
    ar.Value(s.div.dvsr);
    ar.Value(s.div.dvdnt);
    ar.Value(s.div.dvcr);
    ar.Value(s.div.dvdnth);
    ar.Value(s.div.dvdntl);
    ar.Value(s.div.dvdnthMirror);
    ar.Value(s.div.dvdntlMirror);

    // DMA channels (20 bytes each), DMAOR, CCR, the cache data array.
    for (DmaChannel& c : s.dma) {
        ar.Value(c.sar);
        ar.Value(c.dar);
        ar.Value(c.tcr);
        ar.Value(c.chcr);
        ar.Value(c.drcr);
        ar.Bytes(reserved, 3);
    }
    ar.Value(s.dmaor);
    ar.Value(s.ccr);
    ar.Value(s.cacheData);

    bool sectionOk = ar.ok;
    ar.ok = wasOk && sectionOk;
    if (ar.saving || !sectionOk) return;
    copy.macl = u32(mac);
    copy.mach = u32(mac >> 32);
    copy.interruptPending = flags[0];
    copy.interruptsAllowed = flags[1];
    *this = copy;
}

}  // namespace morvane::machine
