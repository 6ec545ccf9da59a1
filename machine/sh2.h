// One SH-2 processor: registers, interrupt controller, on-chip modules and the
// interpreter. Shared by the interpreter, translated code, the native BIOS and
// the recompilation runtime, which all read and write its fields directly.
#pragma once

#include <vector>

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::machine {

class Machine;
class SH2;

// Called before each instruction outside a delay slot; true when it advanced
// the processor itself, false to let the interpreter step once.
using BlockHook = bool (*)(SH2& cpu, u64 deadline, void* context);

// Process-wide counters and code tracking shared by both processors.
extern u64 g_activity;
extern u64 g_hardware;
struct HardwareWrite {
    u32 address;
    u32 value;
    u32 size;
};
extern std::vector<HardwareWrite>* g_hardwareWrites;
extern u8* g_codeBase;
extern u64 g_codeSize;
extern u8* g_codeMap;
extern u64 g_codeEpoch;

class SH2 {
public:
    enum InterruptSource : u8 {
        kSourceNone = 0,
        kSourceNmi,
        kSourceExternal,
        kSourceDivider,
        kSourceDma0,
        kSourceDma1,
        kSourceInputCapture,
        kSourceOutputCompare,
        kSourceOverflow,
        kSourceWatchdog,
    };

    struct Frt {
        u8 tier, ftcsr, tcr, tocr;
        u16 frc, ocra, ocrb, ficr;
        u8 temp;
        u64 remainder;
    };
    struct Wdt {
        u8 overflow, watchdogMode, enabled, clockSelect, counter, rstcsr, overflowSeen;
        u64 remainder;
        u64 lastSync;
    };
    struct Divider {
        u32 dvsr, dvdnt, dvcr, dvdnth, dvdntl, dvdnthMirror, dvdntlMirror;
    };
    struct DmaChannel {
        u32 sar, dar, tcr, chcr;
        u8 drcr;
    };

    SH2(Machine& machine, bool master);

    void Reset(bool hard);
    u64 Advance(u64 deadline, u64 start);
    u32 RecompInterpretNext();
    void Execute(u16 opcode);
    void Serialize(Archive& ar);

    // Data access on behalf of the processor.
    u8 Read8(u32 address);
    u16 Read16(u32 address);
    u32 Read32(u32 address);
    void Write8(u32 address, u8 value);
    void Write16(u32 address, u16 value);
    void Write32(u32 address, u32 value);

    // Exceptions and interrupts.
    void EnterException(u8 vector, u32 returnPC);
    void TakeInterrupt();
    void RecalcInterrupts();
    void SetExternalInterrupt(u8 level, u8 vector);
    void SetNMI();

    // On-chip modules.
    u32 ReadRegister(u32 offset, u32 size);
    void WriteRegister(u32 offset, u32 size, u32 value);
    void SyncTimer();
    void SyncWdt();
    void TriggerInputCapture();
    void Divide32();
    void Divide64();
    void RunDma(u32 channel);

    u32 r[16] = {};
    u32 pc = 0;
    u32 pr = 0;
    u32 gbr = 0;
    u32 vbr = 0;
    u32 macl = 0;  // MACH follows directly: the pair reads as one little-endian u64
    u32 mach = 0;
    u32 sr = 0;
    u8 interruptPending = 0;
    u8 interruptsAllowed = 1;
    u8 inDelaySlot = 0;
    u32 delayTarget = 0;
    u8 lastLoad = 255;
    u64 cycles = 0;
    u32 resumeBlock = 0;
    u8 stop = 0;
    u8 idle = 0;
    u8 sleeping = 0;
    u8 yield = 0;

    u8 pendingLevel = 0;
    u8 pendingVector = 0;
    u8 pendingSource = 0;
    u8 externalLevel = 0;
    u8 externalVector = 0;
    u8 nmiRequest = 0;
    u16 icr = 0;
    u16 ipra = 0;
    u16 iprb = 0;
    u16 vcra = 0;
    u16 vcrb = 0;
    u16 vcrc = 0;
    u16 vcrd = 0;
    u16 vcrwdt = 0;
    u16 vcrdiv = 0;
    u32 vcrdma0 = 0;
    u32 vcrdma1 = 0;

    Machine* machine;
    u8 isMaster;
    BlockHook hook = nullptr;
    void* hookContext = nullptr;

    Frt frt{};
    Wdt wdt{};
    Divider div{};
    DmaChannel dma[2]{};
    u32 dmaor = 0;
    u8 ccr = 0;
    u64 frtSync = 0;
    u8 cacheData[4096] = {};
};

// Appends pc to the processor's ring of block entries (diagnostics).
void NoteBlockPC(bool master, u32 pc);

}  // namespace morvane::machine
