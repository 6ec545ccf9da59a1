/*
 * Performs the console's BIOS services natively. Install loads a ROM whose vectors lead to stub
 * address 0x1000, and Run turns a stub address into a service that works on registers and guest
 * memory, sets the next PC and charges cycles. The master goes from Reset through repeated
 * BootPoll calls to StartProgram, which fills the BIOS tables and enters the game. Interrupts
 * enter by ScuEntry and leave by HandlerEnd, whose stack orders must mirror each other.
 * ClockChange hands over to ClockChangeEnd through saved state when the NMI arrives.
 */
#include "hle/hle_bios.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hle/backup.h"
#include "hle/backup_library.h"
#include "machine/endian.h"
#include "machine/machine.h"

namespace morvane::hle {

BiosState g;

namespace {

using machine::SH2;

// Service stubs 0x1000 + 4n; the routine id is 0x1000 + n.
constexpr u32 kStubBase = 0x1000;
// The last aligned stub is 0x10F8, number 62, which is SCU entry 31; a larger limit would index
// past the 32 handler slots.
constexpr u32 kStubEnd = 0x10FB;
// A pointer at offset 0x268 of the BIOS area holds 0x2268, from which Run recovers the address it
// names in its message.
constexpr u32 kUnimplementedBase = 0x2000;
constexpr u32 kUnimplementedEnd = 0x23FF;

constexpr u32 kReturnFromException = 0x1004;
constexpr u32 kExceptionStop = 0x1008;
constexpr u32 kNmi = 0x100C;
constexpr u32 kReturn = 0x1010;
constexpr u32 kSlaveIdle = 0x1014;
constexpr u32 kHandlerEnd = 0x1018;
constexpr u32 kClockIdle = 0x101C;
constexpr u32 kBootPoll = 0x1020;
// Stub number 21, so entry k arrives in Run as n = 21 + k.
constexpr u32 kBupEntries = 0x1054;
// Stub number 31; entry j belongs to vector 64 + j.
constexpr u32 kScuEntries = 0x107C;

// Guest words of the BIOS area.
constexpr u32 kMaskMirror = 0x06000348;
constexpr u32 kClockModeWord = 0x06000324;
constexpr u32 kBupTable = 0x06000354;
constexpr u32 kHandlerSlots = 0x06000A00;  // vector v at 0x06000900 + 4v
constexpr u32 kLevelTable = 0x06000A80;
constexpr u32 kSemaphores = 0x06000B00;
constexpr u32 kSlaveReady = 0x06000244;
constexpr u32 kSlaveEntryWord = 0x06000250;
constexpr u32 kSlaveStackWord = 0x060002AC;
constexpr u32 kFldKnlWord = 0x06002270;

// SCU and CD block registers as the processor addresses them.
constexpr u32 kIms = 0x25FE00A0;
constexpr u32 kIst = 0x25FE00A4;
constexpr u32 kAiack = 0x25FE00A8;
constexpr u32 kAref = 0x25FE00B8;
constexpr u32 kHirq = 0x25890008;
constexpr u32 kCr1 = 0x25890018;
constexpr u32 kCr2 = 0x2589001C;
constexpr u32 kCr3 = 0x25890020;
constexpr u32 kCr4 = 0x25890024;

// Boot poll numbers: the seek, the first test of the drive, the last wait.
constexpr u32 kSeekPoll = 9000;
constexpr u32 kFirstTestPoll = 12001;
constexpr u32 kLastWaitPoll = 60000;

constexpr u32 kEntryDefault = 0x06002E00;
constexpr u32 kSystemAreaMax = 32768;
constexpr u64 kFldKnlMax = 1 << 20;  // low work RAM

// The entries this BIOS does not perform, as offsets of their pointers.
constexpr u32 kUnimplementedEntries[18] = {0x268, 0x26C, 0x270, 0x274, 0x284, 0x288, 0x28C, 0x298, 0x29C,
                                           0x2C8, 0x2CC, 0x2D0, 0x2D4, 0x2D8, 0x2DC, 0x328, 0x32C, 0x35C};
// SCU level table entries 0-8: SR for the handler (upper half), mask bits added (lower half).
constexpr u32 kMasks[9] = {0x00F0FFFF, 0x00E0FFFE, 0x00D0FFFC, 0x00C0FFF8, 0x00B0FFF0,
                           0x00A0FFE0, 0x0090FFC0, 0x0080FF80, 0x0080FF80};

u8 g_rom[512 << 10];

// Vector 66 gives 0x1084, which is stub 33 and so SCU entry 2. Vectors 78 and 79 have no SCU entry
// and simply return.
u32 DefaultVector(u32 v) {
    if (v == 4 || v == 6 || v == 9 || v == 10) return kExceptionStop;
    if (v == 11) return kNmi;
    if ((v >= 64 && v <= 77) || (v >= 80 && v <= 95)) return kScuEntries + 4 * (v - 64);
    return kReturnFromException;
}

// Changes of the interrupt level go through here: the pending flag depends on the level in bits 4
// to 7 and would be stale after a plain write to `sr`. With 0xF0, levels up to 15 stay blocked.
void SetSr(SH2& cpu, u32 sr) {
    cpu.sr = sr & 0x3F3;
    cpu.interruptPending = cpu.pendingLevel > ((cpu.sr >> 4) & 15);
}

void Push(SH2& cpu, u32 value) {
    cpu.r[15] -= 4;
    cpu.Write32(cpu.r[15], value);
}
u32 Pop(SH2& cpu) {
    u32 v = cpu.Read32(cpu.r[15]);
    cpu.r[15] += 4;
    return v;
}

// Carries bit 15 into the upper half, so a table entry of 0xFE00 becomes 0xFFFFFE00 and covers the
// upper mask bits too.
u32 SignExtend16(u32 v) {
    return u32(i32(i16(u16(v))));
}

// The mirror in work RAM must match the SCU's mask register, because later changes start from the
// mirror. `v` chooses the status bits to keep, and the A-bus is acknowledged only if its bit 15 is
// clear.
void MaskUpdate(SH2& cpu, u32 m, u32 v) {
    cpu.Write32(kMaskMirror, m);
    cpu.Write32(kIms, m);
    cpu.Write32(kIst, SignExtend16(v));
    if (!(v & 0x8000)) cpu.Write32(kAiack, 1);
}

// The BIOS area of high work RAM, written straight into the buffer.
void BootMaster(machine::Machine& m) {
    u8* ram = m.ramHigh.data();
    // Keeps the low 20 bits of the address as an offset and stores big-endian, the guest's byte
    // order.
    auto word = [ram](u32 address, u32 value) { StoreBe32(ram + (address & 0xFFFFF), value); };
    for (u32 v = 0; v < 128; ++v) word(0x06000000 + 4 * v, DefaultVector(v));
    // Has to precede the single words below, which fill parts of the cleared range.
    std::memset(ram + 0x200, 0, 0x200);
    word(0x06000234, 0x000002AC);
    word(0x06000238, 0x000002BC);
    word(0x0600023C, 0x00000350);
    word(0x06000240, 0x32524459);  // "2RDY"
    word(0x06000248, 0x00002000);
    // The slave jumps to whatever this word holds when it is reset, so it idles until a program
    // stores its own entry.
    word(kSlaveEntryWord, kSlaveIdle);
    word(0x06000254, 0x06002100);
    word(0x06000258, kReturn);
    word(0x0600025C, kReturn);
    word(0x06000260, 0x06000D00);
    for (u32 offset : kUnimplementedEntries) word(0x06000000 + offset, kUnimplementedBase + offset);
    word(0x06000280, 0x00001038);
    word(0x06000290, 0x00000003);
    word(0x060002A0, 0x00008000);
    word(kSlaveStackWord, 0);
    word(0x060002B0, g.image.loadAddress);
    word(0x060002C4, 0x06001120);
    // Gives the whole range a harmless return first; the lines after it replace single words,
    // including three unimplemented entries that this loop has just overwritten.
    for (u32 a = 0x06000300; a < 0x06000380; a += 4) word(a, kReturn);
    word(0x06000300, 0x00001024);
    word(0x06000304, 0x00001028);
    word(0x06000310, 0x0000102C);
    word(0x06000314, 0x00001030);
    word(0x06000320, 0x00001034);
    word(kClockModeWord, 0);
    word(0x06000328, kUnimplementedBase + 0x328);
    word(0x0600032C, kUnimplementedBase + 0x32C);
    word(0x06000330, 0x0000103C);
    word(0x06000334, 0x00001040);
    word(0x06000340, 0x00001044);
    word(0x06000344, 0x00001048);
    // All sources masked, in step with the value StartProgram writes to the SCU.
    word(kMaskMirror, 0xFFFFFFFF);
    word(0x0600034C, 0x0000104C);
    word(0x06000350, 0);
    word(kBupTable, 0);
    word(0x06000358, 0x00001050);
    word(0x0600035C, kUnimplementedBase + 0x35C);
    // The slave's vector table, which Reset selects through VBR. It has no SCU entries, and its
    // NMI vector just returns.
    for (u32 v = 0; v < 128; ++v) {
        bool stop = v == 4 || v == 6 || v == 9 || v == 10;
        word(0x06000400 + 4 * v, stop ? kExceptionStop : kReturnFromException);
    }
    for (u32 j = 0; j < 32; ++j) {
        word(kHandlerSlots + 4 * j, kReturn);
        // The handler slots all start as plain returns, so an interrupt nobody claimed passes
        // through ScuEntry and HandlerEnd without effect.
        word(kLevelTable + 4 * j, j < 9 ? kMasks[j] : 0x0070FE00);
    }
    std::memset(ram + 0xB00, 0, 0x100);
}

bool BiosLog() {
    // The environment is read once, at the first call; later changes to it aren't seen.
    static const bool on = std::getenv("MORVANE_BIOS_LOG") != nullptr;
    return on;
}
u32 g_biosCalls = 0;
constexpr u32 kBiosLogCap = 300;

void Reset(SH2& cpu) {
    // The master only starts polling here; its registers and tables are set up in StartProgram
    // once the drive is ready or the wait is over.
    if (cpu.isMaster) {
        g.bootPolls = 0;
        SetSr(cpu, 0xF0);
        cpu.pc = kBootPoll;
        return;
    }
    InitOnChip(cpu, false);
    cpu.Write32(kSlaveReady, 0x32524453);  // "2RDS"
    for (u32& r : cpu.r) r = 0;
    cpu.pr = cpu.gbr = 0;
    cpu.vbr = 0x06000400;
    cpu.macl = cpu.mach = 0;
    SetSr(cpu, 0);
    // Read after the registers are cleared. A zero word, as BootMaster leaves it, selects the
    // default stack.
    u32 stack = cpu.Read32(kSlaveStackWord);
    cpu.r[15] = stack ? stack : 0x06001000;
    cpu.pc = cpu.Read32(kSlaveEntryWord);
}

void ClockChange(SH2& cpu) {
    g.clockMode = cpu.r[4] & 1;
    // The return address, SR and pending flag are stored before the command is issued, since the
    // NMI that ends it finds its way back only through them.
    g.clockReturn = cpu.pr;
    g.clockSr = cpu.sr;
    g.clockChangePending = 1;
    SetSr(cpu, 0xF0);
    cpu.Write32(kClockModeWord, g.clockMode);
    cpu.Write32(kAiack, 0);
    cpu.Write32(kAref, 0);
    cpu.Write8(0x20100063, 1);                          // SF
    cpu.Write8(0x2010001F, g.clockMode ? 0x0E : 0x0F);  // COMREG: the clock change, ending with an NMI
    // The processor waits on this stub until the NMI comes; service 3 then sees the pending flag
    // and calls ClockChangeEnd.
    cpu.pc = kClockIdle;
}

void ClockChangeEnd(SH2& cpu) {
    // That frame points into the idle stub, so it is dropped and the caller's saved address is
    // used instead.
    cpu.r[15] += 8;  // drop the PC and SR the NMI pushed
    g.clockChangePending = 0;
    cpu.Write16(0xFFFFFEE0, 1);  // ICR
    cpu.Write32(0x25FE00C4, 1);
    cpu.Write16(0x25F80000, u16(g.clockMode));  // TVMD
    cpu.Write8(0xFFFFFE10, 0x81);               // TIER
    InitScu(cpu);
    cpu.vbr = 0x06000000;
    // InitScu leaves the interrupt mask alone, so it is put back from the mirror, which kept the
    // game's last setting.
    u32 mask = cpu.Read32(kMaskMirror);
    MaskUpdate(cpu, mask, mask);
    SetSr(cpu, g.clockSr);
    cpu.pc = g.clockReturn;
}

void StartProgram(SH2& cpu) {
    machine::Machine& m = *g.machine;
    const BootImage& image = g.image;
    (void)cpu.Read16(kCr4);  // the answer counts as collected
    cpu.Write16(kHirq, 0xFFDF);
    BootMaster(m);

    const u32 o = image.loadAddress & 0xFFFFF;
    // The mask ignores bit 29, the cache-through bit, so 0x26004000 counts as high work RAM just
    // like 0x06004000.
    const bool inHighRam = (image.loadAddress & 0xDFF00000) == 0x06000000;
    // Only a message: the program still goes to the low 20 bits of its address within high work
    // RAM.
    if (!inHighRam || o < 0xC00) {
        std::fprintf(stderr, "morvane: the start-up program's load address %08X %s; it is placed at %08X\n",
                     image.loadAddress, inHighRam ? "lies over the BIOS area" : "lies outside high work RAM",
                     0x06000000 + o);
    }
    // Ends the copy at the top of the 1 MiB buffer; at offset 0x4000 at most 0xFC000 bytes fit.
    const u64 n = std::min<u64>(image.program.size(), 0x100000 - o);
    u8* ram = m.ramHigh.data();
    if (o != 0) {
        // Copied before the program, which may overlap it. The system area can fill 0x2000 to
        // 0x9FFF, so a program at 0x4000 replaces its upper part.
        std::copy_n(image.systemArea.begin(), std::min<u64>(image.systemArea.size(), kSystemAreaMax), ram + 0x2000);
        std::copy_n(image.program.begin(), n, ram + o);
        if (!image.fldKnl.empty()) {
            const u64 count = std::min<u64>(image.fldKnl.size(), kFldKnlMax);
            for (u64 i = 0; i < count; ++i) cpu.Write8(u32(0x00200000 + i), image.fldKnl[i]);
            if (count < image.fldKnl.size()) {
                std::fprintf(stderr, "morvane: FLD_KNL.BIN holds %zu bytes; only the first %llu fit low work RAM\n",
                             image.fldKnl.size(), static_cast<unsigned long long>(count));
            }
            // Must follow the system-area copy, because this word lies inside the range that copy
            // fills.
            StoreBe32(ram + (kFldKnlWord & 0xFFFFF), 0x00200000);
        }
    } else {
        std::copy_n(image.program.begin(), n, ram);
        // A program at offset 0 has just covered the BIOS tables, so they are written again over
        // its start.
        BootMaster(m);
    }
    // The start-up program is new code (the runtime's CodeChanged, without depending on the runtime).
    ++machine::g_codeEpoch;

    InitOnChip(cpu, true);
    InitScu(cpu);
    cpu.Write32(kIms, 0xFFFFFFFF);
    g.clockChangePending = 0;
    for (u32 i = 0; i < 15; ++i) cpu.r[i] = 0;
    // The stack grows down from the start of the system area, above the BIOS tables.
    cpu.r[15] = 0x06002000;
    cpu.pr = cpu.gbr = 0;
    cpu.vbr = 0x06000000;
    cpu.macl = cpu.mach = 0;
    SetSr(cpu, 0);
    // Without an entry of its own the image starts at 0x06002E00, which is byte 0xE00 of the
    // system area copied to 0x06002000.
    cpu.pc = image.entry ? image.entry : kEntryDefault;
}

// Runs once per pass through the stub. PC stays put while it waits, so the processor comes back
// here, and each pass costs 4096 cycles: the first test, at poll 12001, falls after about 49
// million cycles.
void BootPoll(SH2& cpu) {
    const u32 p = ++g.bootPolls;
    if (p == kSeekPoll) {  // seek to FAD 150 (CD command 0x11)
        cpu.Write16(kHirq, 0xFFFE);
        cpu.Write16(kCr1, 0x1180);
        cpu.Write16(kCr2, 0x0096);
        cpu.Write16(kCr3, 0);
        cpu.Write16(kCr4, 0);
    }
    if (p < kFirstTestPoll) return;
    const u16 cr1 = g.machine->BusRead16(0x05890018);
    const u16 cr2 = g.machine->BusRead16(0x0589001C);
    // Ready means the drive reports status 1, pause, and a track number other than 0xFF. Bits
    // outside the two masks are ignored.
    const bool ready = (cr1 & 0x0F00) == 0x0100 && (cr2 & 0x00FF) != 0x00FF;
    if (!ready) {
        // Poll 60000 still waits; poll 60001 starts the program whatever the drive says, so the
        // boot can't hang.
        if (p <= kLastWaitPoll) return;
        std::fprintf(stderr, "morvane: the CD drive did not get ready (status %04X %04X); starting anyway\n", cr1, cr2);
    }
    StartProgram(cpu);
}

// Enters a handler on top of the PC and SR the exception has already pushed. For j = 2 the table
// word 0x00D0FFFC sets SR to 0xD0, adds 0xFFFFFFFC to the mask, and the handler comes from slot
// 0x06000A08.
void ScuEntry(SH2& cpu, u32 j) {
    const u32 old = cpu.Read32(kMaskMirror);
    const u32 e = cpu.Read32(kLevelTable + 4 * j);
    Push(cpu, cpu.r[0]);
    Push(cpu, cpu.r[1]);
    Push(cpu, cpu.r[2]);
    Push(cpu, cpu.r[3]);
    Push(cpu, old);
    Push(cpu, cpu.r[4]);
    Push(cpu, cpu.r[5]);
    SetSr(cpu, e >> 16);
    // Bits are only added, so sources the interrupted code had masked stay masked during the
    // handler.
    const u32 mask = old | SignExtend16(e);
    cpu.Write32(kMaskMirror, mask);
    cpu.Write32(kIms, mask);
    Push(cpu, cpu.r[6]);
    Push(cpu, cpu.r[7]);
    Push(cpu, cpu.pr);
    Push(cpu, cpu.gbr);
    // The handler's ordinary return lands on the HandlerEnd stub, which undoes the pushes above.
    cpu.pr = kHandlerEnd;
    // The byte offset of the vector: 0x108 for j = 2.
    cpu.r[0] = 4 * (0x40 + j);
    cpu.pc = cpu.Read32(kHandlerSlots + 4 * j);
}

// Pops in the exact reverse of ScuEntry's order; a push added or moved there needs the same change
// here. The old mask is written back from the stack, so mask changes the handler made don't
// outlive it.
void HandlerEnd(SH2& cpu) {
    cpu.gbr = Pop(cpu);
    cpu.pr = Pop(cpu);
    cpu.r[7] = Pop(cpu);
    cpu.r[6] = Pop(cpu);
    cpu.r[5] = Pop(cpu);
    cpu.r[4] = Pop(cpu);
    const u32 mask = Pop(cpu);
    cpu.Write32(kMaskMirror, mask);
    cpu.Write32(kIms, mask);
    cpu.r[3] = Pop(cpu);
    cpu.r[2] = Pop(cpu);
    cpu.r[1] = Pop(cpu);
    cpu.r[0] = Pop(cpu);
    cpu.pc = Pop(cpu);
    // PC lies on top of the exception frame and SR above it, so they must be popped in this order.
    SetSr(cpu, Pop(cpu));
}

void ReturnFromException(SH2& cpu) {
    cpu.pc = Pop(cpu);
    SetSr(cpu, Pop(cpu));
}

void BackupInit(SH2& cpu) {
    const u32 table = cpu.r[5];
    cpu.Write32(kBupTable, table);
    cpu.Write32(table, cpu.r[4]);
    // Word 0 of the table keeps the library address from R4 and the ten entries follow. Entry 3 is
    // 0x1060, stub 24, and reaches Bup as function 3, the write.
    for (u32 k = 0; k < 10; ++k) cpu.Write32(table + 4 + 4 * k, kBupEntries + 4 * k);
    static constexpr u16 kConfig[6] = {1, 1, 0, 0, 0, 0};
    for (u32 i = 0; i < 6; ++i) cpu.Write16(cpu.r[6] + 2 * i, kConfig[i]);
    cpu.r[0] = 0;
    cpu.pc = cpu.pr;
}

// Services 1-20; the cycles they cost.
u32 Service(SH2& cpu, u32 n) {
    // A case that leaves PC unchanged keeps the processor on the same stub: the exception stop,
    // the two idle stubs and the boot poll while it waits. The others must set PC themselves, or
    // the service would run again.
    switch (n) {
        case 1: ReturnFromException(cpu); return 8;
        case 2: {
            // One key per processor, so each stop is printed once although the stub keeps running.
            // Neither key collides with the unimplemented addresses kept in the same set.
            const u32 key = cpu.isMaster ? 0x1002 : 0x11002;
            if (g.reported.insert(key).second) {
                std::fprintf(stderr, "morvane: %s CPU stopped by an exception (stack %08X)\n",
                             cpu.isMaster ? "master" : "slave", cpu.r[15]);
            }
            SetSr(cpu, 0xF0);
            return 256;
        }
        case 3:
            // The same NMI stub serves both uses: the pending flag tells the end of a clock change
            // from an ordinary NMI.
            if (g.clockChangePending) {
                ClockChangeEnd(cpu);
                return 400;
            }
            ReturnFromException(cpu);
            return 8;
        case 4: cpu.pc = cpu.pr; return 8;
        case 5: return 64;
        case 6: HandlerEnd(cpu); return 40;
        case 7: return 64;
        case 8: BootPoll(cpu); return 4096;
        case 9:
            // The base is for vector 0, so vector 0x40 lands in the first slot ScuEntry reads. A
            // null handler restores the plain return.
            cpu.Write32(0x06000900 + 4 * cpu.r[4], cpu.r[5] ? cpu.r[5] : kReturn);
            cpu.pc = cpu.pr;
            return 8;
        case 10:
            cpu.r[0] = cpu.Read32(0x06000900 + 4 * cpu.r[4]);
            cpu.pc = cpu.pr;
            return 8;
        case 11:
            // Works on the calling processor's own table through VBR; a null handler restores the
            // default stub for that vector.
            cpu.Write32(cpu.vbr + 4 * cpu.r[4], cpu.r[5] ? cpu.r[5] : DefaultVector(cpu.r[4]));
            cpu.pc = cpu.pr;
            return 8;
        case 12:
            cpu.r[0] = cpu.Read32(cpu.vbr + 4 * cpu.r[4]);
            cpu.pc = cpu.pr;
            return 8;
        case 13: ClockChange(cpu); return 8;
        case 14:
            for (u32 k = 0; k < 32; ++k) cpu.Write32(kLevelTable + 4 * k, cpu.Read32(cpu.r[4] + 4 * k));
            cpu.pc = cpu.pr;
            return 200;
        case 15: {
            const u32 address = kSemaphores + cpu.r[4];
            const u8 b = cpu.Read8(address);
            cpu.Write8(address, b | 0x80);
            const bool was = b == 0;
            // Test and set: a zero byte means the semaphore was free, and T and R0 become 1. If it
            // was taken, both are 0. SR is written directly because its interrupt level doesn't
            // change.
            cpu.sr = (cpu.sr & ~1u) | (was ? 1u : 0u);
            cpu.r[0] = was ? 1 : 0;
            cpu.pc = cpu.pr;
            return 8;
        }
        case 16:
            cpu.Write8(kSemaphores + cpu.r[4], 0);
            cpu.pc = cpu.pr;
            return 8;
        case 17:
            MaskUpdate(cpu, cpu.r[4], cpu.r[4]);
            cpu.pc = cpu.pr;
            return 8;
        case 18:
            // AND first, then OR, so a bit in both R4 and R5 ends up masked. From a mirror of
            // 0xFFFFFFFF, R4 = 0xFFFFFFFE and R5 = 0 unmask bit 0 alone; bit 15 stays set, so the
            // A-bus isn't acknowledged.
            MaskUpdate(cpu, (cpu.Read32(kMaskMirror) & cpu.r[4]) | cpu.r[5], cpu.r[4] | cpu.r[5]);
            cpu.pc = cpu.pr;
            return 8;
        case 19:
            cpu.Write32(kIst, cpu.r[4]);
            cpu.Write32(kAiack, 1);
            cpu.r[0] = cpu.Read32(kAiack);
            cpu.pc = cpu.pr;
            return 8;
        case 20: BackupInit(cpu); return 2000;
        default: return 0;
    }
}

}  // namespace

void Install(machine::Machine& machine, BootImage image) {
    // Clears the saved clock state, poll count and already printed messages of an earlier run.
    g = BiosState{};
    g.image = std::move(image);
    g.machine = &machine;
    std::memset(g_rom, 0xFF, sizeof g_rom);
    // The SH-2 takes PC and stack pointer for power-on reset from the first two words and for
    // manual reset from the next two; both lead to stub 0.
    static constexpr u32 kVectors[4] = {kStubBase, 0x06002000, kStubBase, 0x06002000};
    for (u32 i = 0; i < 4; ++i) StoreBe32(g_rom + 4 * i, kVectors[i]);
    machine.LoadRom(g_rom, sizeof g_rom);
}

bool Active() {
    return g.machine != nullptr;
}

// Returns false, with the processor untouched, for addresses that aren't stubs. Otherwise the
// service has run completely and its cycles are charged.
bool Run(machine::SH2& cpu, u32 address) {
    if (!g.machine) return false;
    if (address >= kUnimplementedBase && address <= kUnimplementedEnd) {
        if (g.reported.insert(address).second) {
            std::fprintf(stderr, "morvane: BIOS service at 0x%08X is not implemented (called from %08X)\n",
                         0x06000000 + (address - kUnimplementedBase), cpu.pr);
        }
        // The caller gets 0 and goes on, so a game can survive a service that does nothing.
        cpu.r[0] = 0;
        cpu.pc = cpu.pr;
        cpu.cycles += 8;
        return true;
    }
    if (address < kStubBase || (address & 3) || address > kStubEnd) return false;
    const u32 n = (address - kStubBase) / 4;
    const u32 routine = kStubBase + n;
    // Routine 0x1008 is the boot poll at address 0x1020; its thousands of calls would use up the
    // log's limit.
    if (routine != 0x1008 && BiosLog() && g_biosCalls < kBiosLogCap) {
        ++g_biosCalls;
        std::fprintf(stderr, "bios %04X (routine %04X) from %08X r4=%08X r5=%08X\n", address, routine, cpu.pr, cpu.r[4],
                     cpu.r[5]);
    }
    if (n >= 31) {
        ScuEntry(cpu, n - 31);
        cpu.cycles += 40;
    } else if (n >= 21) {
        Bup(cpu, n - 21);
        // Bup leaves PC alone, so the return to the caller is made here for all ten functions.
        cpu.pc = cpu.pr;
        cpu.cycles += 200;
    } else if (n == 0) {
        Reset(cpu);
        cpu.cycles += 1000;
    } else {
        cpu.cycles += Service(cpu, n);
    }
    return true;
}

// A state is outside input: the section is read into a copy and applied only
// when it was read whole and holds values the BIOS itself leaves (flags 0 or
// 1, an SR with only its defined bits, an even return address).
void Serialize(Archive& archive) {
    struct Section {
        u8 clockChangePending;
        u32 clockMode;
        u32 clockReturn;
        u32 clockSr;
        u32 bootPolls;
    } s{g.clockChangePending, g.clockMode, g.clockReturn, g.clockSr, g.bootPolls};
    const bool before = archive.ok;
    // Lets this section be judged by itself, even when an earlier one has failed; the earlier
    // result is combined again below.
    archive.ok = true;
    archive.Tag(kTagBios);
    archive.Value(s.clockChangePending);
    archive.Value(s.clockMode);
    archive.Value(s.clockReturn);
    archive.Value(s.clockSr);
    archive.Value(s.bootPolls);
    if (archive.saving) {
        archive.ok = before;
        return;
    }
    // One bad value rejects the whole section and leaves the running state as it was. The poll
    // count is accepted at any value.
    const bool accepted = archive.ok && s.clockChangePending <= 1 && s.clockMode <= 1 && (s.clockSr & ~0x3F3u) == 0 &&
                          (s.clockReturn & 1) == 0;
    archive.ok = before && accepted;
    if (!accepted) return;
    g.clockChangePending = s.clockChangePending;
    g.clockMode = s.clockMode;
    g.clockReturn = s.clockReturn;
    g.clockSr = s.clockSr;
    g.bootPolls = s.bootPolls;
}

void OpenBackup(const std::string& path) {
    bup::g_backup.Open(path, 32768);
}

// The on-chip vectors 0x60 to 0x6E lie beyond the SCU entries, so their default just returns. IPRB
// gives the free-running timer level 15 and TIER enables its input capture, which arrives at
// vector 0x64.
void InitOnChip(machine::SH2& cpu, bool externalVectors) {
    cpu.Write16(0xFFFFFEE0, externalVectors ? 1 : 0);  // ICR
    cpu.Write16(0xFFFFFEE2, 0);                        // IPRA
    cpu.Write16(0xFFFFFE60, 0x0F00);                   // IPRB
    cpu.Write16(0xFFFFFE62, 0x6061);                   // VCRA
    cpu.Write16(0xFFFFFE64, 0x6263);                   // VCRB
    cpu.Write16(0xFFFFFE66, 0x6465);                   // VCRC
    cpu.Write16(0xFFFFFE68, 0x6600);                   // VCRD
    cpu.Write16(0xFFFFFEE4, 0x6869);                   // VCRWDT
    cpu.Write32(0xFFFFFFA8, 0x6C);                     // VCRDMA1
    cpu.Write32(0xFFFFFFA0, 0x6D);                     // VCRDMA0
    cpu.Write32(0xFFFFFF0C, 0x6E);                     // VCRDIV
    cpu.Write8(0xFFFFFE10, 0x81);                      // TIER
}

// Stops the three DMA levels, whose registers lie 0x20 bytes apart, and sets start factor 7, a
// start by the enable bit alone. The interrupt mask isn't touched; callers set it afterwards.
void InitScu(machine::SH2& cpu) {
    for (u32 level = 0; level < 3; ++level) {
        const u32 base = 0x25FE0000 + 0x20 * level;
        for (u32 off : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x10u}) cpu.Write32(base + off, 0);
        cpu.Write32(base + 0x14, 7);
    }
    cpu.Write32(0x25FE0060, 0);
    cpu.Write32(0x25FE0080, 0);
    cpu.Write32(0x25FE00B0, 0x1FF01FF0);  // ASR0
    cpu.Write32(0x25FE00B4, 0x1FF01FF0);  // ASR1
    cpu.Write32(kAref, 0x1F);
    cpu.Write32(kAiack, 1);
    cpu.Write32(0x25FE0090, 0x3FF);  // T0C
    cpu.Write32(0x25FE0094, 0x1FF);  // T1S
    cpu.Write32(0x25FE0098, 0);      // T1MD
}

}  // namespace morvane::hle
