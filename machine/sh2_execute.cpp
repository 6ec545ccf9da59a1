// The SH-2 interpreter: the run loop to a cycle deadline, the single step the
// runtime calls, and the instruction semantics. One table lookup and one
// switch per instruction; high work RAM is fetched and accessed inline.
#include <array>
#include <cstdint>

#include "machine/idle_watch.h"
#include "machine/machine.h"
#include "machine/sh2.h"
#include "machine/sh2_diagnostics.h"
#include "machine/sh2_effects.h"

namespace morvane::machine {
namespace {

constexpr u32 kT = 0x001, kS = 0x002, kQ = 0x100, kM = 0x200;
constexpr u32 kSrMask = 0x3F3;  // what LDC, LDC.L and RTE keep

using effect::SignExtend12;
using effect::SignExtend16;
using effect::SignExtend8;

}  // namespace

// The instruction loop. PC, SR and the delay-slot state live in `Hot`, in
// host registers, while instructions run; the processor's own fields are
// brought up to date (Store) before anything out of line can look at them:
// slow memory paths, exceptions, diagnostics, the hook and interrupts. None of
// those changes PC, SR or the slot state except where noted, so nothing needs
// loading back after them.
//
// The flags that stop or divert the run (yield, sleeping, interruptPending)
// change only out of line or in the few instructions that set SR or sleep, so
// the run loop looks at them only after such a step (`check`).
struct Interpreter {
    struct Hot {
        u32 pc;
        u32 sr;  // SR without T, Q and M, which stand apart as 0 or 1
        u32 t, q, m;
        u32 target;  // delay target
        u8 slot;     // the next instruction is a delay slot
        u8 check;    // look at the processor's flags before the next instruction (also set by a write into marked code)
        u8* ram;     // high work RAM
    };

    static void Load(const SH2& c, Hot& h) {
        h.pc = c.pc;
        SetSr(h, c.sr);
        h.target = c.delayTarget;
        h.slot = c.inDelaySlot;
        h.check = 1;
        h.ram = c.ramHigh_;
    }
    static void Store(SH2& c, Hot& h) {
        c.pc = h.pc;
        c.sr = Sr(h);
        c.delayTarget = h.target;
        c.inDelaySlot = h.slot;
        h.check = 1;
    }

    static u32 Sr(const Hot& h) { return h.sr | h.t | h.q << 8 | h.m << 9; }
    static void SetSr(Hot& h, u32 sr) {
        h.sr = sr & ~(kT | kQ | kM);
        h.t = sr & 1;
        h.q = (sr >> 8) & 1;
        h.m = (sr >> 9) & 1;
    }

    static bool High(u32 a) { return (a & 0xC6000000) == 0x06000000; }

    static u16 Fetch(SH2& c, Hot& h) {
        if (High(h.pc)) [[likely]]
            return LoadBe16(h.ram + (h.pc & 0xFFFFE));
        Store(c, h);
        return c.machine->BusRead16(h.pc & 0x7FFFFFE);
    }

    // Data accesses of an instruction: SH2::Read8 to Write32 with the state
    // stored before their slow paths.
    static u8 Read8(SH2& c, Hot& h, u32 a) {
        if (High(a)) return h.ram[a & 0xFFFFF];
        Store(c, h);
        return u8(c.ReadSlow(a, 1));
    }
    static u16 Read16(SH2& c, Hot& h, u32 a) {
        if (High(a)) return LoadBe16(h.ram + (a & 0xFFFFE));
        Store(c, h);
        return u16(c.ReadSlow(a & ~1u, 2));
    }
    static u32 Read32(SH2& c, Hot& h, u32 a) {
        if (High(a)) return LoadBe32(h.ram + (a & 0xFFFFC));
        Store(c, h);
        return c.ReadSlow(a & ~3u, 4);
    }
    static void Write8(SH2& c, Hot& h, u32 a, u8 v) {
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]] {
            Store(c, h);
            c.WriteChecks(a, 1, v);
        }
        if (High(a)) {
            u8* p = h.ram + (a & 0xFFFFF);
            *p = v;
            if (TrackCodeWrite(p)) [[unlikely]]
                h.check = 1;  // code written: the block run looks at the epoch
            return;
        }
        Store(c, h);
        c.WriteSlow(a, 1, v);
    }
    static void Write16(SH2& c, Hot& h, u32 a, u16 v) {
        a &= ~1u;
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]] {
            Store(c, h);
            c.WriteChecks(a, 2, v);
        }
        if (High(a)) {
            u8* p = h.ram + (a & 0xFFFFE);
            StoreBe16(p, v);
            if (TrackCodeWrite(p)) [[unlikely]]
                h.check = 1;  // code written: the block run looks at the epoch
            return;
        }
        Store(c, h);
        c.WriteSlow(a, 2, v);
    }
    static void Write32(SH2& c, Hot& h, u32 a, u32 v) {
        a &= ~3u;
        ++g_activity;
        if (detail::g_writeChecks) [[unlikely]] {
            Store(c, h);
            c.WriteChecks(a, 4, v);
        }
        if (High(a)) {
            u8* p = h.ram + (a & 0xFFFFC);
            StoreBe32(p, v);
            if (TrackCodeWrite(p)) [[unlikely]]
                h.check = 1;  // code written: the block run looks at the epoch
            return;
        }
        Store(c, h);
        c.WriteSlow(a, 4, v);
    }

    template <bool kSlot>
    [[gnu::always_inline]] static void Step(SH2& c, Hot& h, u16 opcode);
    [[gnu::always_inline]] static void Step(SH2& c, Hot& h, u16 opcode) {
        if (h.slot) [[unlikely]]
            Step<true>(c, h, opcode);
        else
            Step<false>(c, h, opcode);
    }

    // SH2::RecompRunBlock with the PC ring on or off.
    template <bool kRing>
    static BlockExit RunBlock(SH2& c, u32 words, u64 deadline, bool selfLoop, BlockChain* chain);
};

void SH2::IllegalInstruction(u16 opcode, bool slot) {
    detail::ReportIllegal(isMaster, opcode, pc, pr, r[15], sr, cycles);
    EnterException(slot ? 6 : 4, pc);
}

// One instruction at PC. In a delay slot the instruction runs with the pending
// branch's target as its PC base (target + 2 stands where PC + 4 would) and
// PC then goes to the target; a branch standing in a slot is no exception: its
// own target becomes the next delay target and the instruction at the first
// target is its slot.
// Instantiated for the common case and, apart, for an instruction standing in
// a slot, so that the common case carries no slot arithmetic.
template <bool kSlot>
[[gnu::always_inline]] inline void Interpreter::Step(SH2& c, Hot& h, u16 opcode) {
    const u32 op = opcode;
    constexpr bool slot = kSlot;
    const u32 target = h.target;
    if constexpr (kSlot) h.slot = 0;
    const u32 n = (op >> 8) & 15;
    const u32 m = (op >> 4) & 15;
    u32* const R = c.r;
    u32& sr = h.sr;
    // PC + 4 of the PC-relative forms, branch displacements and return addresses.
    auto pcBase = [&] { return kSlot ? target + 2 : h.pc + 4; };
    auto branchTo = [&](u32 to) {
        h.target = to;
        h.slot = 1;
    };
    auto Read8 = [&](u32 a) { return Interpreter::Read8(c, h, a); };
    auto Read16 = [&](u32 a) { return Interpreter::Read16(c, h, a); };
    auto Read32 = [&](u32 a) { return Interpreter::Read32(c, h, a); };
    auto Write8 = [&](u32 a, u8 v) { Interpreter::Write8(c, h, a, v); };
    auto Write16 = [&](u32 a, u16 v) { Interpreter::Write16(c, h, a, v); };
    auto Write32 = [&](u32 a, u32 v) { Interpreter::Write32(c, h, a, v); };
    auto updatePending = [&] {
        c.interruptPending = ((sr >> 4) & 15) < c.pendingLevel;
        h.check = 1;
    };
    u32& gbr = c.gbr;
    u32& vbr = c.vbr;
    u32& pr = c.pr;
    u32& macl = c.macl;
    u32& mach = c.mach;
    u8& interruptsAllowed = c.interruptsAllowed;

    switch (Op(g_opKinds[op])) {
        case Op::Nop: break;
        case Op::Sleep:
            // PC stays on the SLEEP; the run loop steps past it when an
            // interrupt wakes the processor (in a slot: onto the branch target).
            c.sleeping = 1;
            h.check = 1;
            if constexpr (kSlot) h.pc = target - 2;
            return;
        case Op::Mov: R[n] = R[m]; break;
        case Op::MovBLoad: R[n] = SignExtend8(Read8(R[m])); break;
        case Op::MovWLoad: R[n] = SignExtend16(Read16(R[m])); break;
        case Op::MovLLoad: R[n] = Read32(R[m]); break;
        case Op::MovBLoadR0: R[n] = SignExtend8(Read8(R[m] + R[0])); break;
        case Op::MovWLoadR0: R[n] = SignExtend16(Read16(R[m] + R[0])); break;
        case Op::MovLLoadR0: R[n] = Read32(R[m] + R[0]); break;
        case Op::MovBLoadDisp: R[0] = SignExtend8(Read8(R[m] + (op & 15))); break;
        case Op::MovWLoadDisp: R[0] = SignExtend16(Read16(R[m] + (op & 15) * 2)); break;
        case Op::MovLLoadDisp: R[n] = Read32(R[m] + (op & 15) * 4); break;
        case Op::MovBLoadGbr: R[0] = SignExtend8(Read8(gbr + (op & 0xFF))); break;
        case Op::MovWLoadGbr: R[0] = SignExtend16(Read16(gbr + (op & 0xFF) * 2)); break;
        case Op::MovLLoadGbr: R[0] = Read32(gbr + (op & 0xFF) * 4); break;
        case Op::MovBStoreDec: {
            u32 v = R[m];
            Write8(R[n] - 1, u8(v));
            R[n] -= 1;
            break;
        }
        case Op::MovWStoreDec: {
            u32 v = R[m];
            Write16(R[n] - 2, u16(v));
            R[n] -= 2;
            break;
        }
        case Op::MovLStoreDec: {
            u32 v = R[m];
            Write32(R[n] - 4, v);
            R[n] -= 4;
            break;
        }
        case Op::MovBLoadInc: {
            u32 v = SignExtend8(Read8(R[m]));
            if (n != m) R[m] += 1;
            R[n] = v;
            break;
        }
        case Op::MovWLoadInc: {
            u32 v = SignExtend16(Read16(R[m]));
            if (n != m) R[m] += 2;
            R[n] = v;
            break;
        }
        case Op::MovLLoadInc: {
            u32 v = Read32(R[m]);
            if (n != m) R[m] += 4;
            R[n] = v;
            break;
        }
        case Op::MovBStore: Write8(R[n], u8(R[m])); break;
        case Op::MovWStore: Write16(R[n], u16(R[m])); break;
        case Op::MovLStore: Write32(R[n], R[m]); break;
        case Op::MovBStoreR0: Write8(R[n] + R[0], u8(R[m])); break;
        case Op::MovWStoreR0: Write16(R[n] + R[0], u16(R[m])); break;
        case Op::MovLStoreR0: Write32(R[n] + R[0], R[m]); break;
        case Op::MovBStoreDisp: Write8(R[m] + (op & 15), u8(R[0])); break;  // register in bits 4-7
        case Op::MovWStoreDisp: Write16(R[m] + (op & 15) * 2, u16(R[0])); break;
        case Op::MovLStoreDisp: Write32(R[n] + (op & 15) * 4, R[m]); break;
        case Op::MovBStoreGbr: Write8(gbr + (op & 0xFF), u8(R[0])); break;
        case Op::MovWStoreGbr: Write16(gbr + (op & 0xFF) * 2, u16(R[0])); break;
        case Op::MovLStoreGbr: Write32(gbr + (op & 0xFF) * 4, R[0]); break;
        case Op::MovImm: R[n] = SignExtend8(op); break;
        case Op::MovWPc: R[n] = SignExtend16(Read16(pcBase() + (op & 0xFF) * 2)); break;
        case Op::MovLPc: R[n] = Read32((pcBase() & ~3u) + (op & 0xFF) * 4); break;
        case Op::Mova: R[0] = (pcBase() & ~3u) + (op & 0xFF) * 4; break;
        case Op::Movt: R[n] = h.t; break;
        case Op::Clrt: h.t = 0; break;
        case Op::Sett: h.t = 1; break;
        case Op::ExtuB: R[n] = R[m] & 0xFF; break;
        case Op::ExtuW: R[n] = R[m] & 0xFFFF; break;
        case Op::ExtsB: R[n] = SignExtend8(R[m]); break;
        case Op::ExtsW: R[n] = SignExtend16(R[m]); break;
        case Op::SwapB: R[n] = effect::SwapB(R[m]); break;
        case Op::SwapW: R[n] = effect::SwapW(R[m]); break;
        case Op::Xtrct: R[n] = effect::Xtrct(R[n], R[m]); break;

        // System register transfers: no interrupt between them and the next instruction.
        case Op::LdcGbr:
            gbr = R[n];
            interruptsAllowed = 0;
            break;
        case Op::LdcSr:
            SetSr(h, R[n] & kSrMask);
            updatePending();
            interruptsAllowed = 0;
            break;
        case Op::LdcVbr:
            vbr = R[n];
            interruptsAllowed = 0;
            break;
        case Op::LdsMach:
            mach = R[n];
            interruptsAllowed = 0;
            break;
        case Op::LdsMacl:
            macl = R[n];
            interruptsAllowed = 0;
            break;
        case Op::LdsPr:
            pr = R[n];
            interruptsAllowed = 0;
            break;
        case Op::StcGbr:
            R[n] = gbr;
            interruptsAllowed = 0;
            break;
        case Op::StcSr:
            R[n] = Sr(h);
            interruptsAllowed = 0;
            break;
        case Op::StcVbr:
            R[n] = vbr;
            interruptsAllowed = 0;
            break;
        case Op::StsMach:
            R[n] = mach;
            interruptsAllowed = 0;
            break;
        case Op::StsMacl:
            R[n] = macl;
            interruptsAllowed = 0;
            break;
        case Op::StsPr:
            R[n] = pr;
            interruptsAllowed = 0;
            break;
        case Op::LdcLGbr:
            gbr = Read32(R[n]);
            R[n] += 4;
            interruptsAllowed = 0;
            break;
        case Op::LdcLSr:
            SetSr(h, Read32(R[n]) & kSrMask);
            R[n] += 4;
            updatePending();
            interruptsAllowed = 0;
            break;
        case Op::LdcLVbr:
            vbr = Read32(R[n]);
            R[n] += 4;
            interruptsAllowed = 0;
            break;
        case Op::LdsLMach:
            mach = Read32(R[n]);
            R[n] += 4;
            interruptsAllowed = 0;
            break;
        case Op::LdsLMacl:
            macl = Read32(R[n]);
            R[n] += 4;
            interruptsAllowed = 0;
            break;
        case Op::LdsLPr:
            pr = Read32(R[n]);
            R[n] += 4;
            interruptsAllowed = 0;
            break;
        case Op::StcLGbr:
            Write32(R[n] - 4, gbr);
            R[n] -= 4;
            interruptsAllowed = 0;
            break;
        case Op::StcLSr:
            Write32(R[n] - 4, Sr(h));
            R[n] -= 4;
            interruptsAllowed = 0;
            break;
        case Op::StcLVbr:
            Write32(R[n] - 4, vbr);
            R[n] -= 4;
            interruptsAllowed = 0;
            break;
        case Op::StsLMach:
            Write32(R[n] - 4, mach);
            R[n] -= 4;
            interruptsAllowed = 0;
            break;
        case Op::StsLMacl:
            Write32(R[n] - 4, macl);
            R[n] -= 4;
            interruptsAllowed = 0;
            break;
        case Op::StsLPr:
            Write32(R[n] - 4, pr);
            R[n] -= 4;
            interruptsAllowed = 0;
            break;

        // Arithmetic and logic.
        case Op::Add: R[n] += R[m]; break;
        case Op::AddImm: R[n] += SignExtend8(op); break;
        case Op::Addc: effect::Addc(R[n], R[m], h.t); break;
        case Op::Addv: effect::Addv(R[n], R[m], h.t); break;
        case Op::And: R[n] &= R[m]; break;
        case Op::AndImm: R[0] &= op & 0xFF; break;
        case Op::AndB: {
            u32 a = gbr + R[0];
            Write8(a, u8(Read8(a) & op));
            break;
        }
        case Op::Neg: R[n] = 0 - R[m]; break;
        case Op::Negc: effect::Negc(R[n], R[m], h.t); break;
        case Op::Not: R[n] = ~R[m]; break;
        case Op::Or: R[n] |= R[m]; break;
        case Op::OrImm: R[0] |= op & 0xFF; break;
        case Op::OrB: {
            u32 a = gbr + R[0];
            Write8(a, u8(Read8(a) | op));
            break;
        }
        case Op::Rotcl: effect::Rotcl(R[n], h.t); break;
        case Op::Rotcr: effect::Rotcr(R[n], h.t); break;
        case Op::Rotl: effect::Rotl(R[n], h.t); break;
        case Op::Rotr: effect::Rotr(R[n], h.t); break;
        case Op::Shal:
        case Op::Shll: effect::Shll(R[n], h.t); break;
        case Op::Shar: effect::Shar(R[n], h.t); break;
        case Op::Shlr: effect::Shlr(R[n], h.t); break;
        case Op::Shll2: R[n] <<= 2; break;
        case Op::Shll8: R[n] <<= 8; break;
        case Op::Shll16: R[n] <<= 16; break;
        case Op::Shlr2: R[n] >>= 2; break;
        case Op::Shlr8: R[n] >>= 8; break;
        case Op::Shlr16: R[n] >>= 16; break;
        case Op::Sub: R[n] -= R[m]; break;
        case Op::Subc: effect::Subc(R[n], R[m], h.t); break;
        case Op::Subv: effect::Subv(R[n], R[m], h.t); break;
        case Op::Xor: R[n] ^= R[m]; break;
        case Op::XorImm: R[0] ^= op & 0xFF; break;
        case Op::XorB: {
            u32 a = gbr + R[0];
            Write8(a, u8(Read8(a) ^ op));
            break;
        }
        case Op::Dt: effect::Dt(R[n], h.t); break;

        // Multiply and accumulate.
        case Op::Clrmac: macl = mach = 0; break;
        case Op::MacW: {
            const u16 a = Read16(R[n]);
            R[n] += 2;
            const u16 b = Read16(R[m]);
            R[m] += 2;
            effect::MacW(a, b, sr & kS, mach, macl);
            break;
        }
        case Op::MacL: {
            const u32 a = Read32(R[n]);
            R[n] += 4;
            const u32 b = Read32(R[m]);
            R[m] += 4;
            effect::MacL(a, b, sr & kS, mach, macl);
            break;
        }
        case Op::MulL: macl = effect::MulL(R[n], R[m]); break;
        case Op::MulsW: macl = effect::MulsW(R[n], R[m]); break;
        case Op::MuluW: macl = effect::MuluW(R[n], R[m]); break;
        case Op::DmulsL: effect::Dmuls(R[n], R[m], mach, macl); break;
        case Op::DmuluL: effect::Dmulu(R[n], R[m], mach, macl); break;

        // Division steps.
        case Op::Div0s: effect::Div0s(R[n], R[m], h.q, h.m, h.t); break;
        case Op::Div0u: h.q = h.m = h.t = 0; break;
        case Op::Div1: effect::Div1(R[n], R[m], h.t, h.q, h.m); break;

        // Comparisons and tests.
        case Op::CmpEqImm: h.t = effect::CmpEq(R[0], SignExtend8(op)); break;
        case Op::CmpEq: h.t = effect::CmpEq(R[n], R[m]); break;
        case Op::CmpGe: h.t = effect::CmpGe(R[n], R[m]); break;
        case Op::CmpGt: h.t = effect::CmpGt(R[n], R[m]); break;
        case Op::CmpHi: h.t = effect::CmpHi(R[n], R[m]); break;
        case Op::CmpHs: h.t = effect::CmpHs(R[n], R[m]); break;
        case Op::CmpPl: h.t = effect::CmpPl(R[n]); break;
        case Op::CmpPz: h.t = effect::CmpPz(R[n]); break;
        case Op::CmpStr: h.t = effect::CmpStr(R[n], R[m]); break;
        case Op::TasB: {
            const u8 v = Read8(R[n]);
            Write8(R[n], effect::Tas(v, h.t));
            break;
        }
        case Op::Tst: h.t = effect::Tst(R[n], R[m]); break;
        case Op::TstImm: h.t = effect::Tst(R[0], op & 0xFF); break;
        case Op::TstB: h.t = effect::Tst(Read8(gbr + R[0]), op & 0xFF); break;

        // Branches. BF and BT have no slot; the others branch after theirs.
        case Op::Bf:
            if (!h.t && !slot) {
                h.pc = pcBase() + SignExtend8(op) * 2;
                return;
            }
            break;
        case Op::Bt:
            if (h.t && !slot) {
                h.pc = pcBase() + SignExtend8(op) * 2;
                return;
            }
            break;
        case Op::BfS:
            if (!h.t) branchTo(pcBase() + SignExtend8(op) * 2);
            break;
        case Op::BtS:
            if (h.t) branchTo(pcBase() + SignExtend8(op) * 2);
            break;
        case Op::Bra: branchTo(pcBase() + SignExtend12(op) * 2); break;
        case Op::Braf: branchTo(pcBase() + R[n]); break;
        case Op::Bsr: {
            u32 to = pcBase() + SignExtend12(op) * 2;
            pr = pcBase();
            branchTo(to);
            if (detail::g_callGraphOn) [[unlikely]]
                detail::CountCall(c.isMaster, h.pc, to);
            break;
        }
        case Op::Bsrf: {
            u32 to = pcBase() + R[n];
            pr = pcBase();
            branchTo(to);
            if (detail::g_callGraphOn) [[unlikely]]
                detail::CountCall(c.isMaster, h.pc, to);
            break;
        }
        case Op::Jmp: branchTo(R[n]); break;
        case Op::Jsr: {
            u32 to = R[n];
            pr = pcBase();
            branchTo(to);
            if (detail::g_callGraphOn) [[unlikely]]
                detail::CountCall(c.isMaster, h.pc, to);
            break;
        }
        case Op::Rts: branchTo(pr); break;
        case Op::Rte: {
            u32 to = Read32(R[15]);
            u32 newSr = Read32(R[15] + 4);
            R[15] += 8;
            SetSr(h, newSr & kSrMask);
            updatePending();
            branchTo(to);
            break;
        }
        // Exceptions set PC through the vector table.
        case Op::Trapa:
            Store(c, h);
            c.EnterException(u8(op), h.pc + 2);
            h.pc = c.pc;
            return;
        case Op::Undefined:
            Store(c, h);
            c.IllegalInstruction(opcode, slot);
            h.pc = c.pc;
            return;
        default: __builtin_unreachable();  // the table holds kinds 0 to 142 only
    }
    h.pc = kSlot ? target : h.pc + 2;
}

void SH2::Execute(u16 opcode) {
    Interpreter::Hot h;
    Interpreter::Load(*this, h);
    Interpreter::Step(*this, h, opcode);
    Interpreter::Store(*this, h);
}

u32 SH2::RecompInterpretNext() {
    if (InterruptAcceptable()) {
        TakeInterrupt();
        return 9;
    }
    if (detail::g_pcRing) [[unlikely]] {
        if (detail::g_pcRing < 0) detail::ReadPcRingSwitch();
        if (detail::g_pcRing > 0) detail::RecordPc(pc);
    }
    Interpreter::Hot h;
    Interpreter::Load(*this, h);
    u16 op = Interpreter::Fetch(*this, h);
    interruptsAllowed = 1;
    Interpreter::Step(*this, h, op);
    Interpreter::Store(*this, h);
    return g_opCycles[op];
}

// How a block run goes on after a branch and its slot, by the branch's kind:
// a call ends the block, BT/S, BF/S and BRA go where they went, the rest stop.
enum : u8 { kSlotStop, kSlotCall, kSlotBranch };
constexpr auto kAfterSlot = [] {
    std::array<u8, 256> t{};
    t[u8(Op::Bsr)] = t[u8(Op::Bsrf)] = t[u8(Op::Jsr)] = kSlotCall;
    t[u8(Op::BtS)] = t[u8(Op::BfS)] = t[u8(Op::Bra)] = kSlotBranch;
    return t;
}();

// The common hand-over of a block chain (BlockChain): the block that follows,
// counted, or null where the runtime must decide. Nothing is changed before
// every check has passed. The idle watch as the dispatcher keeps it: a match
// marks the processor idle, a miss counts a pass. `storeSr` stores SR where
// the registers are compared (PC is left out of the compare).
namespace {
template <typename StoreSr>
[[gnu::always_inline]] inline ChainLink* HandOver(SH2& c, BlockChain& chain, u32 pc, bool call, StoreSr storeSr) {
    ChainLink* const prev = chain.current;
    ChainLink* const e = prev->after[0];
    if (prev->afterPc[0] != pc || !e || e->chainEpoch != g_codeEpoch) [[unlikely]]
        return nullptr;
    const bool refused = call && chain.calls != BlockChain::kCallsPass;
    if (refused && (chain.calls == BlockChain::kCallsDispatcher || e->translated)) [[unlikely]]
        return nullptr;
    IdleSnapshot& idle = *chain.idle;
    if (idle.activity != g_activity) [[unlikely]]
        return nullptr;
    if (pc == idle.regs.words[IdleRegisters::kPc] && (storeSr(), SameRegistersInline(idle.regs, c))) {
        c.idle = 1;
    } else {
        if (idle.count >= IdleSnapshot::kPasses) [[unlikely]]
            return nullptr;
        ++idle.count;
    }
    if (refused) ++*chain.callsRefused;
    ++e->runs;
    chain.current = e;
    chain.start = pc;
    return e;
}
}  // namespace

// The hot state stays in locals for the whole block; `cycles` is written before
// each instruction for the slow paths that read it. The kind that decides how
// the block goes on is that of the opcode executed, not of any copy of it. The
// straight path is followed by address: the block ends where its words end.
template <bool kRing>
[[gnu::flatten]] BlockExit Interpreter::RunBlock(SH2& c, u32 words, u64 deadline, bool selfLoop, BlockChain* chain) {
    u64 epoch = g_codeEpoch;
    Hot h;
    Load(c, h);
    u32 start = h.pc;
    u32 end = start + 2 * words;
    u64 now = c.cycles;
    BlockExit exit;
    for (;;) {
        for (;;) {
            const u32 expected = h.pc + 2;
            if constexpr (kRing) detail::RecordPc(h.pc);
            c.cycles = now;
            const u16 op = Fetch(c, h);
            c.interruptsAllowed = 1;
            Step<false>(c, h, op);
            now += g_opCycles[op];
            // The common case: no slot, nothing to look at, straight on inside
            // the block; each test expected to fail, so that going round is
            // the path laid out straight.
            if (__builtin_expect((h.slot | h.check) == 0, 1) && __builtin_expect(h.pc == expected, 1) &&
                __builtin_expect(expected != end, 1))
                continue;
            if (h.slot) {
                if constexpr (kRing) detail::RecordPc(h.pc);
                c.cycles = now;
                const u16 slotOp = Fetch(c, h);
                c.interruptsAllowed = 1;
                Step<true>(c, h, slotOp);
                now += g_opCycles[slotOp];
                const u8 way = kAfterSlot[g_opKinds[op]];
                if (h.slot || g_codeEpoch != epoch || way == kSlotStop) {
                    exit = BlockExit::Stop;
                    break;
                }
                if (way == kSlotCall) {
                    exit = expected + 2 == end ? BlockExit::Call : BlockExit::Stop;
                    break;
                }
                exit = BlockExit::Branch;
            } else {
                // The epoch and the pending flag move only where `check` is set.
                if (h.check) [[unlikely]] {
                    h.check = 0;
                    if (g_codeEpoch != epoch || c.interruptPending) {
                        exit = BlockExit::Stop;
                        break;
                    }
                }
                if (h.pc == expected) [[likely]] {
                    if (expected != end) [[likely]]
                        continue;
                    exit = BlockExit::End;
                } else {
                    const Op kind = Op(g_opKinds[op]);
                    if (kind != Op::Bf && kind != Op::Bt) {
                        exit = BlockExit::Stop;
                        break;
                    }
                    exit = BlockExit::Branch;
                }
            }
            // Left the block's straight path: round again only for a self loop.
            if (!selfLoop || h.pc != start) break;
            if (c.interruptPending || now >= deadline) {
                exit = BlockExit::Loop;
                goto done;
            }
        }
        // Where the caller would look up the next block at once, the chain does.
        if (!chain || h.slot || c.interruptPending || now >= deadline) break;
        u32 bytes;
        const bool call = exit == BlockExit::Call;
        if (ChainLink* const e = HandOver(c, *chain, h.pc, call, [&] { c.sr = Sr(h); })) [[likely]] {
            bytes = e->length & ~1u;
        } else {
            // What the runtime reads: PC and SR (no slot is pending; the cycle
            // count and the slot fields are stored at the end or before a slow path).
            c.pc = h.pc;
            c.sr = Sr(h);
            bytes = 2 * chain->next(c, chain->context, call);
            if (bytes == 0) break;
        }
        h.check = 0;  // the epoch and the pending flag were looked at just now; the hand-over changes neither
        epoch = g_codeEpoch;
        start = h.pc;
        end = start + bytes;
        selfLoop = true;
    }
done:
    Store(c, h);
    c.cycles = now;
    return exit;
}

BlockExit SH2::RecompRunBlock(u32 words, u64 deadline, bool selfLoop, BlockChain* chain) {
    if (InterruptAcceptable()) {
        TakeInterrupt();
        cycles += 9;
        return BlockExit::Stop;
    }
    if (detail::g_pcRing < 0) [[unlikely]]
        detail::ReadPcRingSwitch();
    if (detail::g_pcRing > 0) [[unlikely]]
        return Interpreter::RunBlock<true>(*this, words, deadline, selfLoop, chain);
    return Interpreter::RunBlock<false>(*this, words, deadline, selfLoop, chain);
}

// The hot state (PC, SR, slot, cycle count) stays in locals; the fields are
// stored before every call that may look at them and loaded again after the
// calls that may change them (the hook and interrupt acceptance).
u64 SH2::Advance(u64 deadline, u64 start) {
    frtSync = start;
    wdt.lastSync = start;
    if (detail::g_pcRing < 0) detail::ReadPcRingSwitch();
    const bool ring = detail::g_pcRing > 0;
    Interpreter::Hot h;
    Interpreter::Load(*this, h);
    u64 now = start;
    // With the hook or the PC ring on, every instruction passes the checks.
    u8 watch = hook || ring;
    while (now < deadline) {
        if (h.check) [[unlikely]] {
            h.check = watch;
            if (yield) {
                yield = 0;
                Interpreter::Store(*this, h);
                RecalcInterrupts();
                break;
            }
            if (sleeping) {
                if (!interruptPending || pendingLevel <= ((h.sr >> 4) & 15)) {
                    now = deadline;
                    break;
                }
                h.pc += 2;  // past the SLEEP
                sleeping = 0;
            }
            if (hook && !h.slot) {
                Interpreter::Store(*this, h);
                cycles = now;
                bool ran = hook(*this, deadline, hookContext);
                Interpreter::Load(*this, h);
                now = cycles;
                watch = hook || ring;
                if (ran) {
                    if (stop) {
                        stop = 0;
                        break;
                    }
                    continue;
                }
            }
            if (interruptPending) {
                Interpreter::Store(*this, h);  // and look again next time
                if (InterruptAcceptable()) {
                    TakeInterrupt();
                    Interpreter::Load(*this, h);
                    now += 9;
                    continue;
                }
            }
            if (ring) detail::RecordPc(h.pc);
        }
        cycles = now;  // for the slow paths that read it
        const u16 op = Interpreter::Fetch(*this, h);
        interruptsAllowed = 1;
        Interpreter::Step(*this, h, op);
        now += g_opCycles[op];
    }
    Interpreter::Store(*this, h);
    cycles = now;
    SyncTimer();
    SyncWdt();
    return cycles;
}

}  // namespace morvane::machine
