// One SH-2 processor: registers, interrupt controller, on-chip modules and the
// interpreter. Shared by the interpreter, translated code, the native BIOS and
// the recompilation runtime, which all read and write its fields directly.
//
// Sources: sh2_decode.cpp (decode tables), sh2_execute.cpp (interpreter and run
// loop), sh2_cpu.cpp (construction, reset, exceptions, interrupts, bus access,
// save state), sh2_onchip.cpp (timers, divider, DMA, register map),
// sh2_diagnostics.cpp (MORVANE_ switches and reports).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/endian.h"
#include "machine/state.h"
#include "machine/types.h"

namespace morvane::machine {

class Machine;
class SH2;
struct IdleSnapshot;

// Called before each instruction outside a delay slot; true when it advanced
// the processor itself, false to let the interpreter step once.
using BlockHook = bool (*)(SH2& cpu, u64 deadline, void* context);

// How an interpreted block run for the runtime ended (SH2::RecompRunBlock).
enum class BlockExit : u8 {
    End,     // the block's last instruction ran; PC is the instruction after it
    Branch,  // a taken BF or BT, or BT/S, BF/S or BRA with its slot: PC is where it went
    Call,    // BSR, BSRF or JSR with its slot as the block's last two instructions
    Loop,    // back at the block's own start with an interrupt pending or the deadline reached
    Stop,    // anything else (return, jump, interrupt pending, code written, a branch in a slot)
};

// One block as a block chain sees it: the part of the runtime's record of a
// block that a hand-over reads and counts, so that the common hand-over is
// made here without a call.
struct ChainLink {
    u64 runs = 0;
    u64 comparedEpoch = 0;  // g_codeEpoch at the last comparison with guest memory; 0: never compared
    bool valid = false;     // the result of that comparison
    // A block the dispatcher runs as one interpreted block at its first
    // instruction (no lift, routine, later index, single step, sync point or
    // translation to run), with nothing but later instructions of other
    // blocks ever put in front of it in its slot, so that the lookup always
    // tries it first: what a block chain may go on to.
    bool plain = false;
    bool translated = false;  // a translation exists (a guest call to it is not refused)
    // g_codeEpoch when a chained dispatch last found the block fit to go on
    // to (plain, compared equal in that epoch, run before); 0: never. Reset
    // where any of that ends.
    u64 chainEpoch = 0;
    u16 length = 0;  // bytes of guest code
    // The plain blocks that chained runs of this one went on to, the latest
    // first, with the PCs they began at: a hand-over from here tries them
    // before the slot lookup.
    u32 afterPc[2] = {1, 1};
    ChainLink* after[2] = {};
};

// How the runtime lets an interpreted block run go on to the next block without
// returning (SH2::RecompRunBlock). Where a block ended other than by a self
// loop's stop, outside a delay slot, with no interrupt pending and before the
// deadline, the run hands over to the next block. The common case it makes
// itself: the block remembered first after `current` begins at PC, is fit in
// this code epoch (chainEpoch), the call rule lets it through and the idle
// watch needs no new snapshot; then it counts the run, the refused call and
// the watch's pass or match as the dispatcher would. Every other case goes
// to `next`, with the registers, PC and SR up to date (not `cycles` or the
// slot fields); `call` says the block ended with a call. `next` returns the
// instruction count of the block to run from PC, or 0 to end the run with
// the block's exit; it changes no register, PC, SR or slot state, and keeps
// `current` and `start` up to date as the hand-over does.
struct BlockChain {
    enum Calls : u8 {
        kCallsPass,        // a call goes on like any other block end
        kCallsRefused,     // the guest call would be refused: counted, then on
        kCallsDispatcher,  // the dispatcher makes the call
    };
    u32 (*next)(SH2& cpu, void* context, bool call);
    void* context;
    ChainLink* current;  // the block running
    u32 start;           // its address
    Calls calls;         // fixed for the whole chain
    u64* callsRefused;
    IdleSnapshot* idle;  // the dispatcher's idle watch for the processor
};

// ---------------------------------------------------------------------------
// Decoding. The kind numbers are shared with the runtime, the decode-table
// file and the external generator: never reorder.
// clang-format off
enum class Op : u8 {
    Nop, Sleep, Mov, MovBLoad, MovWLoad, MovLLoad, MovBLoadR0, MovWLoadR0, MovLLoadR0,
    MovBLoadDisp, MovWLoadDisp, MovLLoadDisp, MovBLoadGbr, MovWLoadGbr, MovLLoadGbr,
    MovBStoreDec, MovWStoreDec, MovLStoreDec, MovBLoadInc, MovWLoadInc, MovLLoadInc,
    MovBStore, MovWStore, MovLStore, MovBStoreR0, MovWStoreR0, MovLStoreR0,
    MovBStoreDisp, MovWStoreDisp, MovLStoreDisp, MovBStoreGbr, MovWStoreGbr, MovLStoreGbr,
    MovImm, MovWPc, MovLPc, Mova, Movt, Clrt, Sett, ExtuB, ExtuW, ExtsB, ExtsW, SwapB, SwapW, Xtrct,
    LdcGbr, LdcSr, LdcVbr, LdsMach, LdsMacl, LdsPr, StcGbr, StcSr, StcVbr, StsMach, StsMacl, StsPr,
    LdcLGbr, LdcLSr, LdcLVbr, LdsLMach, LdsLMacl, LdsLPr, StcLGbr, StcLSr, StcLVbr, StsLMach, StsLMacl, StsLPr,
    Add, AddImm, Addc, Addv, And, AndImm, AndB, Neg, Negc, Not, Or, OrImm, OrB,
    Rotcl, Rotcr, Rotl, Rotr, Shal, Shar, Shll, Shll2, Shll8, Shll16, Shlr, Shlr2, Shlr8, Shlr16,
    Sub, Subc, Subv, Xor, XorImm, XorB, Dt, Clrmac, MacW, MacL, MulL, MulsW, MuluW, DmulsL, DmuluL,
    Div0s, Div0u, Div1, CmpEqImm, CmpEq, CmpGe, CmpGt, CmpHi, CmpHs, CmpPl, CmpPz, CmpStr, TasB, Tst, TstImm,
    TstB, Bf, BfS, Bt, BtS, Bra, Braf, Bsr, Bsrf, Jmp, Jsr, Trapa, Rte, Rts,
    Undefined,
};
// clang-format on
inline constexpr u32 kOpKindCount = 143;
static_assert(u8(Op::Add) == 71 && u8(Op::Bf) == 129 && u8(Op::Rts) == 141 && u8(Op::Undefined) == 142);

struct OpPattern {
    Op kind;
    u16 mask;   // 1 for every fixed bit of the encoding
    u16 match;  // the fixed bits
};

// One record per kind 0 to 141, in kind order; no two records match the same opcode.
// clang-format off
inline constexpr OpPattern kOpPatterns[142] = {
    {Op::Nop, 0xFFFF, 0x0009},          {Op::Sleep, 0xFFFF, 0x001B},        {Op::Mov, 0xF00F, 0x6003},
    {Op::MovBLoad, 0xF00F, 0x6000},     {Op::MovWLoad, 0xF00F, 0x6001},     {Op::MovLLoad, 0xF00F, 0x6002},
    {Op::MovBLoadR0, 0xF00F, 0x000C},   {Op::MovWLoadR0, 0xF00F, 0x000D},   {Op::MovLLoadR0, 0xF00F, 0x000E},
    {Op::MovBLoadDisp, 0xFF00, 0x8400}, {Op::MovWLoadDisp, 0xFF00, 0x8500}, {Op::MovLLoadDisp, 0xF000, 0x5000},
    {Op::MovBLoadGbr, 0xFF00, 0xC400},  {Op::MovWLoadGbr, 0xFF00, 0xC500},  {Op::MovLLoadGbr, 0xFF00, 0xC600},
    {Op::MovBStoreDec, 0xF00F, 0x2004}, {Op::MovWStoreDec, 0xF00F, 0x2005}, {Op::MovLStoreDec, 0xF00F, 0x2006},
    {Op::MovBLoadInc, 0xF00F, 0x6004},  {Op::MovWLoadInc, 0xF00F, 0x6005},  {Op::MovLLoadInc, 0xF00F, 0x6006},
    {Op::MovBStore, 0xF00F, 0x2000},    {Op::MovWStore, 0xF00F, 0x2001},    {Op::MovLStore, 0xF00F, 0x2002},
    {Op::MovBStoreR0, 0xF00F, 0x0004},  {Op::MovWStoreR0, 0xF00F, 0x0005},  {Op::MovLStoreR0, 0xF00F, 0x0006},
    {Op::MovBStoreDisp, 0xFF00, 0x8000}, {Op::MovWStoreDisp, 0xFF00, 0x8100}, {Op::MovLStoreDisp, 0xF000, 0x1000},
    {Op::MovBStoreGbr, 0xFF00, 0xC000}, {Op::MovWStoreGbr, 0xFF00, 0xC100}, {Op::MovLStoreGbr, 0xFF00, 0xC200},
    {Op::MovImm, 0xF000, 0xE000},       {Op::MovWPc, 0xF000, 0x9000},       {Op::MovLPc, 0xF000, 0xD000},
    {Op::Mova, 0xFF00, 0xC700},         {Op::Movt, 0xF0FF, 0x0029},         {Op::Clrt, 0xFFFF, 0x0008},
    {Op::Sett, 0xFFFF, 0x0018},         {Op::ExtuB, 0xF00F, 0x600C},        {Op::ExtuW, 0xF00F, 0x600D},
    {Op::ExtsB, 0xF00F, 0x600E},        {Op::ExtsW, 0xF00F, 0x600F},        {Op::SwapB, 0xF00F, 0x6008},
    {Op::SwapW, 0xF00F, 0x6009},        {Op::Xtrct, 0xF00F, 0x200D},        {Op::LdcGbr, 0xF0FF, 0x401E},
    {Op::LdcSr, 0xF0FF, 0x400E},        {Op::LdcVbr, 0xF0FF, 0x402E},       {Op::LdsMach, 0xF0FF, 0x400A},
    {Op::LdsMacl, 0xF0FF, 0x401A},      {Op::LdsPr, 0xF0FF, 0x402A},        {Op::StcGbr, 0xF0FF, 0x0012},
    {Op::StcSr, 0xF0FF, 0x0002},        {Op::StcVbr, 0xF0FF, 0x0022},       {Op::StsMach, 0xF0FF, 0x000A},
    {Op::StsMacl, 0xF0FF, 0x001A},      {Op::StsPr, 0xF0FF, 0x002A},        {Op::LdcLGbr, 0xF0FF, 0x4017},
    {Op::LdcLSr, 0xF0FF, 0x4007},       {Op::LdcLVbr, 0xF0FF, 0x4027},      {Op::LdsLMach, 0xF0FF, 0x4006},
    {Op::LdsLMacl, 0xF0FF, 0x4016},     {Op::LdsLPr, 0xF0FF, 0x4026},       {Op::StcLGbr, 0xF0FF, 0x4013},
    {Op::StcLSr, 0xF0FF, 0x4003},       {Op::StcLVbr, 0xF0FF, 0x4023},      {Op::StsLMach, 0xF0FF, 0x4002},
    {Op::StsLMacl, 0xF0FF, 0x4012},     {Op::StsLPr, 0xF0FF, 0x4022},       {Op::Add, 0xF00F, 0x300C},
    {Op::AddImm, 0xF000, 0x7000},       {Op::Addc, 0xF00F, 0x300E},         {Op::Addv, 0xF00F, 0x300F},
    {Op::And, 0xF00F, 0x2009},          {Op::AndImm, 0xFF00, 0xC900},       {Op::AndB, 0xFF00, 0xCD00},
    {Op::Neg, 0xF00F, 0x600B},          {Op::Negc, 0xF00F, 0x600A},         {Op::Not, 0xF00F, 0x6007},
    {Op::Or, 0xF00F, 0x200B},           {Op::OrImm, 0xFF00, 0xCB00},        {Op::OrB, 0xFF00, 0xCF00},
    {Op::Rotcl, 0xF0FF, 0x4024},        {Op::Rotcr, 0xF0FF, 0x4025},        {Op::Rotl, 0xF0FF, 0x4004},
    {Op::Rotr, 0xF0FF, 0x4005},         {Op::Shal, 0xF0FF, 0x4020},         {Op::Shar, 0xF0FF, 0x4021},
    {Op::Shll, 0xF0FF, 0x4000},         {Op::Shll2, 0xF0FF, 0x4008},        {Op::Shll8, 0xF0FF, 0x4018},
    {Op::Shll16, 0xF0FF, 0x4028},       {Op::Shlr, 0xF0FF, 0x4001},         {Op::Shlr2, 0xF0FF, 0x4009},
    {Op::Shlr8, 0xF0FF, 0x4019},        {Op::Shlr16, 0xF0FF, 0x4029},       {Op::Sub, 0xF00F, 0x3008},
    {Op::Subc, 0xF00F, 0x300A},         {Op::Subv, 0xF00F, 0x300B},         {Op::Xor, 0xF00F, 0x200A},
    {Op::XorImm, 0xFF00, 0xCA00},       {Op::XorB, 0xFF00, 0xCE00},         {Op::Dt, 0xF0FF, 0x4010},
    {Op::Clrmac, 0xFFFF, 0x0028},       {Op::MacW, 0xF00F, 0x400F},         {Op::MacL, 0xF00F, 0x000F},
    {Op::MulL, 0xF00F, 0x0007},         {Op::MulsW, 0xF00F, 0x200F},        {Op::MuluW, 0xF00F, 0x200E},
    {Op::DmulsL, 0xF00F, 0x300D},       {Op::DmuluL, 0xF00F, 0x3005},       {Op::Div0s, 0xF00F, 0x2007},
    {Op::Div0u, 0xFFFF, 0x0019},        {Op::Div1, 0xF00F, 0x3004},         {Op::CmpEqImm, 0xFF00, 0x8800},
    {Op::CmpEq, 0xF00F, 0x3000},        {Op::CmpGe, 0xF00F, 0x3003},        {Op::CmpGt, 0xF00F, 0x3007},
    {Op::CmpHi, 0xF00F, 0x3006},        {Op::CmpHs, 0xF00F, 0x3002},        {Op::CmpPl, 0xF0FF, 0x4015},
    {Op::CmpPz, 0xF0FF, 0x4011},        {Op::CmpStr, 0xF00F, 0x200C},       {Op::TasB, 0xF0FF, 0x401B},
    {Op::Tst, 0xF00F, 0x2008},          {Op::TstImm, 0xFF00, 0xC800},       {Op::TstB, 0xFF00, 0xCC00},
    {Op::Bf, 0xFF00, 0x8B00},           {Op::BfS, 0xFF00, 0x8F00},          {Op::Bt, 0xFF00, 0x8900},
    {Op::BtS, 0xFF00, 0x8D00},          {Op::Bra, 0xF000, 0xA000},          {Op::Braf, 0xF0FF, 0x0023},
    {Op::Bsr, 0xF000, 0xB000},          {Op::Bsrf, 0xF0FF, 0x0003},         {Op::Jmp, 0xF0FF, 0x402B},
    {Op::Jsr, 0xF0FF, 0x400B},          {Op::Trapa, 0xFF00, 0xC300},        {Op::Rte, 0xFFFF, 0x002B},
    {Op::Rts, 0xFFFF, 0x000B},
};
// clang-format on

// Fixed cost in cycles of one instruction of the kind; taken or not, any memory area.
constexpr u8 OpCost(Op kind) {
    // clang-format off
    switch (kind) {
        case Op::TasB:
        case Op::Rte: return 4;
        case Op::LdcLGbr: case Op::LdcLSr: case Op::LdcLVbr:
        case Op::StcLGbr: case Op::StcLSr: case Op::StcLVbr:
        case Op::AndB: case Op::OrB: case Op::XorB: case Op::TstB:
        case Op::MacW: case Op::MacL: return 3;
        case Op::MulL: case Op::DmulsL: case Op::DmuluL:
        case Op::Bf: case Op::BfS: case Op::Bt: case Op::BtS: case Op::Bra: case Op::Braf:
        case Op::Bsr: case Op::Bsrf: case Op::Jmp: case Op::Jsr: case Op::Rts: return 2;
        default: return 1;
    }
    // clang-format on
}

// Kinds that may not stand in a delay slot: branches, TRAPA, RTE and undefined
// opcodes. The runtime's block scanner uses it; the interpreter does not.
constexpr bool IllegalInSlot(Op kind) {
    return u8(kind) >= u8(Op::Bf);
}

// Kind and cost of every 16-bit opcode, built at compile time.
struct OpTables {
    u8 kinds[65536];
    u8 cycles[65536];
};
extern const OpTables g_opTables;
inline constexpr const u8 (&g_opKinds)[65536] = g_opTables.kinds;
inline constexpr const u8 (&g_opCycles)[65536] = g_opTables.cycles;

// ---------------------------------------------------------------------------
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

// Advances the code epoch when the host byte at p lies in a 64-byte line that
// the runtime's code map marks, and says whether it did. Host addresses
// compare as integers.
inline bool TrackCodeWrite(const u8* p) {
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(g_codeBase);
    if (offset < g_codeSize && g_codeMap[offset >> 6]) [[unlikely]] {
        ++g_codeEpoch;
        return true;
    }
    return false;
}

// Diagnostic rings (process-wide): the last interpreted PCs of both
// processors, and each processor's last block entries (0 master, 1 slave).
extern u32 g_recentInstructions[16];
extern u32 g_recentInstructionPos;
extern u32 g_recentInstructionCount;
extern u32 g_recentBlocks[2][64];
extern u32 g_recentBlockPos[2];

namespace detail {
// Set while a write diagnostic (watched address, writer counts) is on, and
// before the first write has read its switch: the one check on the write path.
extern bool g_writeChecks;
}  // namespace detail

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

    // Free-running timer.
    //   TIER  (0x10) bit 7 ICIE, 3 OCIAE, 2 OCIBE, 1 OVIE; bit 0 reads 1. Reset 0x01.
    //   FTCSR (0x11) bit 7 ICF, 3 OCFA, 2 OCFB, 1 OVF: cleared by writing 0; bit 0 CCLRA.
    //   FRC (0x12), OCRA/OCRB (0x14, TOCR bit 4 selects B), FICR (0x18): 16 bits
    //   through the byte buffer `temp`. TCR (0x16) bits 0-1 clock. TOCR (0x17) reset 0xE0.
    struct Frt {
        u8 tier, ftcsr, tcr, tocr;
        u16 frc, ocra, ocrb, ficr;
        u8 temp;
        u64 remainder;
    };
    // Watchdog. WTCSR (0x80/0x88) bit 7 OVF, 6 WT/IT, 5 TME, 2-0 CKS; written only
    // with the key 0xA5 in a 16-bit write. WTCNT (0x81/0x89), key 0x5A.
    // RSTCSR (0x82/0x8A) bit 7 WOVF, reads with bits 0-4 set.
    struct Wdt {
        u8 overflow, watchdogMode, enabled, clockSelect, counter, rstcsr, overflowSeen;
        u64 remainder;
        u64 lastSync;
    };
    // Division unit (0x100-0x13F, mirrored at +0x20). DVCR bit 0 OVF, bit 1 OVFIE.
    struct Divider {
        u32 dvsr, dvdnt, dvcr, dvdnth, dvdntl, dvdnthMirror, dvdntlMirror;
    };
    // DMA channel (0x180 + 0x10 × channel). CHCR bits 15-14 destination mode,
    // 13-12 source mode, 11-10 unit, 2 IE, 1 TE (cleared only by writing 0), 0 DE.
    struct DmaChannel {
        u32 sar, dar, tcr, chcr;
        u8 drcr;
    };

    SH2(Machine& machine, bool master);

    void Reset(bool hard);
    u64 Advance(u64 deadline, u64 start);
    u32 RecompInterpretNext();
    // The runtime's interpreted block: up to `words` instructions from PC, each
    // charged its own cost into `cycles`, with PC, SR and the slot state kept in
    // host registers throughout. Ends at the first boundary outside a delay
    // slot after g_codeEpoch moved. With `selfLoop`, a branch back to the
    // block's start runs it again until an interrupt is pending or `deadline`
    // is reached. With `chain`, the run goes on through the blocks it hands
    // out; the exit is then the last block's.
    BlockExit RecompRunBlock(u32 words, u64 deadline, bool selfLoop, BlockChain* chain = nullptr);
    void Execute(u16 opcode);
    void Serialize(Archive& ar);

    // Data access on behalf of the processor. High work RAM is served inline;
    // everything else goes out of line through the counters and the bus.
    u8 Read8(u32 address) {
        if ((address & 0xC6000000) == 0x06000000) return ramHigh_[address & 0xFFFFF];
        return u8(ReadSlow(address, 1));
    }
    u16 Read16(u32 address) {
        if ((address & 0xC6000000) == 0x06000000) return LoadBe16(ramHigh_ + (address & 0xFFFFE));
        return u16(ReadSlow(address & ~1u, 2));
    }
    u32 Read32(u32 address) {
        if ((address & 0xC6000000) == 0x06000000) return LoadBe32(ramHigh_ + (address & 0xFFFFC));
        return ReadSlow(address & ~3u, 4);
    }
    void Write8(u32 address, u8 value) {
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]]
            WriteChecks(address, 1, value);
        if ((address & 0xC6000000) == 0x06000000) {
            u8* p = ramHigh_ + (address & 0xFFFFF);
            *p = value;
            TrackCodeWrite(p);
            return;
        }
        WriteSlow(address, 1, value);
    }
    void Write16(u32 address, u16 value) {
        address &= ~1u;
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]]
            WriteChecks(address, 2, value);
        if ((address & 0xC6000000) == 0x06000000) {
            u8* p = ramHigh_ + (address & 0xFFFFE);
            StoreBe16(p, value);
            TrackCodeWrite(p);
            return;
        }
        WriteSlow(address, 2, value);
    }
    void Write32(u32 address, u32 value) {
        address &= ~3u;
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]]
            WriteChecks(address, 4, value);
        if ((address & 0xC6000000) == 0x06000000) {
            u8* p = ramHigh_ + (address & 0xFFFFC);
            StoreBe32(p, value);
            TrackCodeWrite(p);
            return;
        }
        WriteSlow(address, 4, value);
    }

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

  private:
    friend class Machine;  // hands over the high-work-RAM pointer once the buffer exists

    // Interrupt acceptance at an instruction boundary: a chosen source really
    // lies above SR.I (the flag alone may have been forced by the machine).
    bool InterruptAcceptable() const {
        return interruptPending && interruptsAllowed && !inDelaySlot && pendingLevel > ((sr >> 4) & 15);
    }
    friend struct Interpreter;  // the instruction loop, with PC and SR held in host registers
    void IllegalInstruction(u16 opcode, bool slot);

    u32 ReadSlow(u32 address, u32 size);
    void WriteSlow(u32 address, u32 size, u32 value);
    void WriteChecks(u32 address, u32 size, u32 value);
    void SetInterruptState(u8 level, u8 vector, u8 source);
    void UpdatePendingFromMask() { interruptPending = ((sr >> 4) & 15) < pendingLevel; }

    u8 ReadByteRegister(u32 offset);
    void WriteByteRegister(u32 offset, u8 value);
    void WriteWatchdog(u16 value);

    u8* ramHigh_ = nullptr;  // the machine's high work RAM buffer
    u8 dmaBusy_ = 0;         // bit per channel while its transfer runs: no re-entry
};

// Appends pc to the processor's ring of block entries (diagnostics).
void NoteBlockPC(bool master, u32 pc);

}  // namespace morvane::machine
