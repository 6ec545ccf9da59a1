// The translations and the files. Each instruction becomes a few lines on the
// processor record through the inline helpers of blocks/translation.h; every
// address that depends on where code stands is the run's base plus a
// constant. A block's code ends in a transfer to one of the function's own
// blocks (a goto) or an exit that stores what the runtime reads.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "machine/sh2.h"
#include "machine/sh2_effects.h"
#include "tools/blockgen/blockgen.h"

namespace morvane::blockgen {

using machine::Op;

namespace {

// Formats one piece of generated text. The buffer holds 511 characters and vsnprintf cuts what is
// longer, so text without a bound, such as byte arrays and the register exchange, is joined with +
// instead of passing through one call.
std::string F(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

using machine::effect::SignExtend12;
using machine::effect::SignExtend8;

// The run's base plus a byte distance (a negative one wraps in 32 bits).
std::string At(i32 offset) {
    // Offset 0 gives the bare base; an offset of -4 gives (x.base + 0xFFFFFFFCu), which wraps to
    // base - 4. The brackets let callers place the result inside a larger expression.
    return offset == 0 ? std::string("x.base") : F("(x.base + 0x%Xu)", u32(offset));
}

// A range test over the enumeration: it holds as long as the kinds that move GBR, SR, VBR, MACH,
// MACL and PR stay together between LdcGbr and StsLPr. The SH-2 takes no interrupt right after
// such an instruction, so EmitBlock sets x.allowed to 0 behind it.
bool SystemRegister(Op k) {
    return u8(k) >= u8(Op::LdcGbr) && u8(k) <= u8(Op::StsLPr);
}

// The branches that run the following instruction before control moves. BT and BF are left out
// because they have no delay slot; EmitBlock handles them on its ordinary path.
bool Delayed(Op k) {
    switch (k) {
        case Op::BfS:
        case Op::BtS:
        case Op::Bra:
        case Op::Braf:
        case Op::Bsr:
        case Op::Bsrf:
        case Op::Jmp:
        case Op::Jsr:
        case Op::Rts:
        case Op::Rte: return true;
        default: return false;
    }
}

// One ordinary instruction: its lines, whether it may move the interrupt flag
// or the code epoch (memory access or SR write), the register it loads.
struct Body {
    // May hold several statements on one line. Each memory access ends in the marker "now@", which
    // MarkDirty and then PassRegisters turn into real arguments.
    std::string text;
    // When set, EmitBlock follows the text with a test that can leave the translation.
    bool check = false;
    // 0 to 15 name a general register, 16 stands for PR and 255 means no load. It is handed to the
    // runtime with an exit.
    u8 lastLoad = 255;
};

// `pcBase` is what stands for PC + 4 in PC-relative forms.
Body Instruction(u16 op, Op kind, const std::string& pcBase) {
    // The operand fields at their usual places: 0x6512 (MOV.L @R1,R5) has n = 5 and m = 1 and
    // becomes R[5] = x.Read32(R[1], now@). Forms that use the fields otherwise pick the right one
    // in their own case.
    const u32 n = (op >> 8) & 15, m = (op >> 4) & 15, i = op & 0xFF, d = op & 15;
    Body b;
    // The destination and the exit check go together, so a load written through this helper cannot
    // miss either.
    auto load = [&](u32 reg, const std::string& value) {
        b.text = F("R[%u] = %s;", reg, value.c_str());
        b.check = true;
        b.lastLoad = u8(reg);
    };
    // A store leaves lastLoad at 255 but still needs the check, since a write may reach code or a
    // device.
    auto store = [&](const char* size, const std::string& address, const std::string& value) {
        b.text = F("x.Write%s(%s, %s, now@);", size, address.c_str(), value.c_str());
        b.check = true;
    };
    auto t = [&](const std::string& value) { b.text = "x.t = " + value + ";"; };
    switch (kind) {
        case Op::Nop: break;
        case Op::Mov: b.text = F("R[%u] = R[%u];", n, m); break;
        case Op::MovBLoad: load(n, F("tr::SignExtend8(x.Read8(R[%u], now@))", m)); break;
        case Op::MovWLoad: load(n, F("tr::SignExtend16(x.Read16(R[%u], now@))", m)); break;
        case Op::MovLLoad: load(n, F("x.Read32(R[%u], now@)", m)); break;
        case Op::MovBLoadR0: load(n, F("tr::SignExtend8(x.Read8(R[%u] + R[0], now@))", m)); break;
        case Op::MovWLoadR0: load(n, F("tr::SignExtend16(x.Read16(R[%u] + R[0], now@))", m)); break;
        case Op::MovLLoadR0: load(n, F("x.Read32(R[%u] + R[0], now@)", m)); break;
        // In the byte and word displacement forms the base register sits in the m field and the
        // destination is fixed as R0. The displacement counts units of the access size, hence d, d
        // * 2 and d * 4; 0x8453 reads the byte at R5 + 3.
        case Op::MovBLoadDisp: load(0, F("tr::SignExtend8(x.Read8(R[%u] + %uu, now@))", m, d)); break;
        case Op::MovWLoadDisp: load(0, F("tr::SignExtend16(x.Read16(R[%u] + %uu, now@))", m, d * 2)); break;
        case Op::MovLLoadDisp: load(n, F("x.Read32(R[%u] + %uu, now@)", m, d * 4)); break;
        case Op::MovBLoadGbr: load(0, F("tr::SignExtend8(x.Read8(cpu.gbr + %uu, now@))", i)); break;
        case Op::MovWLoadGbr: load(0, F("tr::SignExtend16(x.Read16(cpu.gbr + %uu, now@))", i * 2)); break;
        case Op::MovLLoadGbr: load(0, F("x.Read32(cpu.gbr + %uu, now@)", i * 4)); break;
        case Op::MovBStoreDec:
        case Op::MovWStoreDec:
        case Op::MovLStoreDec: {
            const u32 size = kind == Op::MovBStoreDec ? 1 : kind == Op::MovWStoreDec ? 2 : 4;
            const char* type = size == 1 ? "u8" : size == 2 ? "u16" : "u32";
            // The register goes down after the write has used R[n] - size. With n == m the value
            // stored is therefore the one from before the decrement.
            b.text = F("{ const u32 v = R[%u]; x.Write%u(R[%u] - %uu, %s(v), now@); R[%u] -= %uu; }", m, size * 8, n,
                       size, type, n, size);
            b.check = true;
            break;
        }
        case Op::MovBLoadInc:
        case Op::MovWLoadInc:
        case Op::MovLLoadInc: {
            const u32 size = kind == Op::MovBLoadInc ? 1 : kind == Op::MovWLoadInc ? 2 : 4;
            // The read is built on its own because it is placed in a temporary: the increment has
            // to come between the read and the assignment.
            const std::string read = size == 1   ? F("tr::SignExtend8(x.Read8(R[%u], now@))", m)
                                     : size == 2 ? F("tr::SignExtend16(x.Read16(R[%u], now@))", m)
                                                 : F("x.Read32(R[%u], now@)", m);
            // For MOV.L @R3+,R3 the loaded value wins over the increment, so the increment is
            // dropped when n == m. Otherwise Rm steps by the access size and Rn takes v.
            b.text =
                "{ const u32 v = " + read + ";" + (n != m ? F(" R[%u] += %uu;", m, size) : "") + F(" R[%u] = v; }", n);
            b.check = true;
            b.lastLoad = u8(n);
            break;
        }
        case Op::MovBStore: store("8", F("R[%u]", n), F("u8(R[%u])", m)); break;
        case Op::MovWStore: store("16", F("R[%u]", n), F("u16(R[%u])", m)); break;
        case Op::MovLStore: store("32", F("R[%u]", n), F("R[%u]", m)); break;
        case Op::MovBStoreR0: store("8", F("R[%u] + R[0]", n), F("u8(R[%u])", m)); break;
        case Op::MovWStoreR0: store("16", F("R[%u] + R[0]", n), F("u16(R[%u])", m)); break;
        case Op::MovLStoreR0: store("32", F("R[%u] + R[0]", n), F("R[%u]", m)); break;
        // As with the loads, the byte and word forms keep the base in the m field and store R0,
        // while the long form has its base in n and its source in m.
        case Op::MovBStoreDisp: store("8", F("R[%u] + %uu", m, d), "u8(R[0])"); break;
        case Op::MovWStoreDisp: store("16", F("R[%u] + %uu", m, d * 2), "u16(R[0])"); break;
        case Op::MovLStoreDisp: store("32", F("R[%u] + %uu", n, d * 4), F("R[%u]", m)); break;
        case Op::MovBStoreGbr: store("8", F("cpu.gbr + %uu", i), "u8(R[0])"); break;
        case Op::MovWStoreGbr: store("16", F("cpu.gbr + %uu", i * 2), "u16(R[0])"); break;
        case Op::MovLStoreGbr: store("32", F("cpu.gbr + %uu", i * 4), "R[0]"); break;
        // The immediate is extended here, at generation time: 0xE3FF becomes R[3] = 0xFFFFFFFFu.
        case Op::MovImm: b.text = F("R[%u] = 0x%Xu;", n, SignExtend8(op)); break;
        // In the body of a block pcBase is the instruction's address plus 4; in a delay slot it is
        // the branch target plus 2, since the branch has already changed PC.
        case Op::MovWPc: load(n, F("tr::SignExtend16(x.Read16(%s + %uu, now@))", pcBase.c_str(), i * 2)); break;
        // Long forms clear the low two bits of PC + 4 before adding. At address 0x1002 with i = 3
        // that is (0x1006 & ~3) + 12 = 0x1010; without the mask the read would be misaligned.
        case Op::MovLPc: load(n, F("x.Read32((%s & ~3u) + %uu, now@)", pcBase.c_str(), i * 4)); break;
        case Op::Mova: b.text = F("R[0] = (%s & ~3u) + %uu;", pcBase.c_str(), i * 4); break;
        case Op::Movt: b.text = F("R[%u] = x.t;", n); break;
        case Op::Clrt: b.text = "x.t = 0;"; break;
        case Op::Sett: b.text = "x.t = 1;"; break;
        case Op::ExtuB: b.text = F("R[%u] = R[%u] & 0xFFu;", n, m); break;
        case Op::ExtuW: b.text = F("R[%u] = R[%u] & 0xFFFFu;", n, m); break;
        case Op::ExtsB: b.text = F("R[%u] = tr::SignExtend8(R[%u]);", n, m); break;
        case Op::ExtsW: b.text = F("R[%u] = tr::SignExtend16(R[%u]);", n, m); break;
        case Op::SwapB: b.text = F("R[%u] = fx::SwapB(R[%u]);", n, m); break;
        case Op::SwapW: b.text = F("R[%u] = fx::SwapW(R[%u]);", n, m); break;
        case Op::Xtrct: b.text = F("R[%u] = fx::Xtrct(R[%u], R[%u]);", n, n, m); break;
        case Op::LdcGbr: b.text = F("cpu.gbr = R[%u];", n); break;
        case Op::LdcSr:
            // T, Q and M have fields of their own on x, so SR is written with SetSr and read with
            // Sr() instead of through cpu.sr. Writing it may admit a waiting interrupt, hence the
            // check.
            b.text = F("x.SetSr(R[%u]);", n);
            b.check = true;
            break;
        case Op::LdcVbr: b.text = F("cpu.vbr = R[%u];", n); break;
        case Op::LdsMach: b.text = F("cpu.mach = R[%u];", n); break;
        case Op::LdsMacl: b.text = F("cpu.macl = R[%u];", n); break;
        case Op::LdsPr: b.text = F("cpu.pr = R[%u];", n); break;
        case Op::StcGbr: b.text = F("R[%u] = cpu.gbr;", n); break;
        case Op::StcSr: b.text = F("R[%u] = x.Sr();", n); break;
        case Op::StcVbr: b.text = F("R[%u] = cpu.vbr;", n); break;
        case Op::StsMach: b.text = F("R[%u] = cpu.mach;", n); break;
        case Op::StsMacl: b.text = F("R[%u] = cpu.macl;", n); break;
        case Op::StsPr: b.text = F("R[%u] = cpu.pr;", n); break;
        case Op::LdcLGbr:
        case Op::LdcLVbr:
        case Op::LdsLMach:
        case Op::LdsLMacl:
        case Op::LdsLPr: {
            const char* field = kind == Op::LdcLGbr    ? "gbr"
                                : kind == Op::LdcLVbr  ? "vbr"
                                : kind == Op::LdsLMach ? "mach"
                                : kind == Op::LdsLMacl ? "macl"
                                                       : "pr";
            // The address register steps after the read. The value goes straight to the processor
            // record, as these registers have no local variable.
            b.text = F("cpu.%s = x.Read32(R[%u], now@); R[%u] += 4u;", field, n, n);
            b.check = true;
            // PR is reported as register 16, one past R15. Loads of the other system registers in
            // this group leave lastLoad at 255.
            if (kind == Op::LdsLPr) b.lastLoad = 16;
            break;
        }
        case Op::LdcLSr:
            // The value waits in v so that Rn has been stepped before the new SR takes effect.
            b.text = F("{ const u32 v = x.Read32(R[%u], now@); R[%u] += 4u; x.SetSr(v); }", n, n);
            b.check = true;
            break;
        case Op::StcLGbr:
        case Op::StcLSr:
        case Op::StcLVbr:
        case Op::StsLMach:
        case Op::StsLMacl:
        case Op::StsLPr: {
            const char* value = kind == Op::StcLGbr    ? "cpu.gbr"
                                : kind == Op::StcLSr   ? "x.Sr()"
                                : kind == Op::StcLVbr  ? "cpu.vbr"
                                : kind == Op::StsLMach ? "cpu.mach"
                                : kind == Op::StsLMacl ? "cpu.macl"
                                                       : "cpu.pr";
            // The write goes to R[n] - 4 first and the register follows, the same order as in the
            // predecrement stores above.
            b.text = F("x.Write32(R[%u] - 4u, %s, now@); R[%u] -= 4u;", n, value, n);
            b.check = true;
            break;
        }
        case Op::Add: b.text = F("R[%u] += R[%u];", n, m); break;
        // A negative immediate becomes a large unsigned one and the addition wraps: 0x7FFF (ADD
        // #-1,R15) adds 0xFFFFFFFF.
        case Op::AddImm: b.text = F("R[%u] += 0x%Xu;", n, SignExtend8(op)); break;
        case Op::Addc: b.text = F("tr::Addc(x, R[%u], R[%u]);", n, m); break;
        case Op::Addv: b.text = F("tr::Addv(x, R[%u], R[%u]);", n, m); break;
        case Op::And: b.text = F("R[%u] &= R[%u];", n, m); break;
        // The logical immediates are zero-extended, so the low byte is used as it is, unlike ADD,
        // MOV and CMP/EQ, which extend the sign.
        case Op::AndImm: b.text = F("R[0] &= 0x%Xu;", i); break;
        case Op::AndB:
        case Op::OrB:
        case Op::XorB: {
            const char* how = kind == Op::AndB ? "&" : kind == Op::OrB ? "|" : "^";
            // The address is taken once into a, so the read and the write back go to the same
            // byte.
            b.text =
                F("{ const u32 a = cpu.gbr + R[0]; x.Write8(a, u8(x.Read8(a, now@) %s 0x%Xu), now@); }", how, i);
            b.check = true;
            break;
        }
        case Op::Neg: b.text = F("R[%u] = 0u - R[%u];", n, m); break;
        case Op::Negc: b.text = F("tr::Negc(x, R[%u], R[%u]);", n, m); break;
        case Op::Not: b.text = F("R[%u] = ~R[%u];", n, m); break;
        case Op::Or: b.text = F("R[%u] |= R[%u];", n, m); break;
        case Op::OrImm: b.text = F("R[0] |= 0x%Xu;", i); break;
        case Op::Rotcl: b.text = F("tr::Rotcl(x, R[%u]);", n); break;
        case Op::Rotcr: b.text = F("tr::Rotcr(x, R[%u]);", n); break;
        case Op::Rotl: b.text = F("fx::Rotl(R[%u], x.t);", n); break;
        case Op::Rotr: b.text = F("fx::Rotr(R[%u], x.t);", n); break;
        case Op::Shal:
        // SHAL and SHLL share one translation because both shift left by one and move the old top
        // bit into T.
        case Op::Shll: b.text = F("fx::Shll(R[%u], x.t);", n); break;
        case Op::Shar: b.text = F("fx::Shar(R[%u], x.t);", n); break;
        case Op::Shlr: b.text = F("fx::Shlr(R[%u], x.t);", n); break;
        case Op::Shll2: b.text = F("R[%u] <<= 2;", n); break;
        case Op::Shll8: b.text = F("R[%u] <<= 8;", n); break;
        case Op::Shll16: b.text = F("R[%u] <<= 16;", n); break;
        case Op::Shlr2: b.text = F("R[%u] >>= 2;", n); break;
        case Op::Shlr8: b.text = F("R[%u] >>= 8;", n); break;
        case Op::Shlr16: b.text = F("R[%u] >>= 16;", n); break;
        case Op::Sub: b.text = F("R[%u] -= R[%u];", n, m); break;
        case Op::Subc: b.text = F("tr::Subc(x, R[%u], R[%u]);", n, m); break;
        case Op::Subv: b.text = F("tr::Subv(x, R[%u], R[%u]);", n, m); break;
        case Op::Xor: b.text = F("R[%u] ^= R[%u];", n, m); break;
        case Op::XorImm: b.text = F("R[0] ^= 0x%Xu;", i); break;
        case Op::Dt: b.text = F("fx::Dt(R[%u], x.t);", n); break;
        case Op::Clrmac: b.text = "cpu.macl = cpu.mach = 0;"; break;
        case Op::MacW:
            // The operand at Rn is read first and Rn stepped before Rm is used. With n == m and
            // the register at 0x100, the reads go to 0x100 and 0x102 and the register ends at
            // 0x104. Bit 1 of SR is the S flag, which selects saturation.
            b.text = F("{ const u16 a = x.Read16(R[%u], now@); R[%u] += 2u; const u16 b = x.Read16(R[%u], now@); "
                       "R[%u] += 2u; fx::MacW(a, b, cpu.sr & 2, cpu.mach, cpu.macl); }",
                       n, n, m, m);
            b.check = true;
            break;
        case Op::MacL:
            b.text = F("{ const u32 a = x.Read32(R[%u], now@); R[%u] += 4u; const u32 b = x.Read32(R[%u], now@); "
                       "R[%u] += 4u; fx::MacL(a, b, cpu.sr & 2, cpu.mach, cpu.macl); }",
                       n, n, m, m);
            b.check = true;
            break;
        case Op::MulL: b.text = F("cpu.macl = fx::MulL(R[%u], R[%u]);", n, m); break;
        case Op::MulsW: b.text = F("cpu.macl = fx::MulsW(R[%u], R[%u]);", n, m); break;
        case Op::MuluW: b.text = F("cpu.macl = fx::MuluW(R[%u], R[%u]);", n, m); break;
        case Op::DmulsL: b.text = F("tr::Dmuls(cpu, R[%u], R[%u]);", n, m); break;
        case Op::DmuluL: b.text = F("tr::Dmulu(cpu, R[%u], R[%u]);", n, m); break;
        case Op::Div0s: b.text = F("tr::Div0s(x, R[%u], R[%u]);", n, m); break;
        case Op::Div0u: b.text = "x.q = x.m = x.t = 0;"; break;
        case Op::Div1: b.text = F("tr::Div1(x, R[%u], R[%u]);", n, m); break;
        case Op::CmpEqImm: t(F("fx::CmpEq(R[0], 0x%Xu)", SignExtend8(op))); break;
        case Op::CmpEq: t(F("fx::CmpEq(R[%u], R[%u])", n, m)); break;
        case Op::CmpGe: t(F("fx::CmpGe(R[%u], R[%u])", n, m)); break;
        case Op::CmpGt: t(F("fx::CmpGt(R[%u], R[%u])", n, m)); break;
        case Op::CmpHi: t(F("fx::CmpHi(R[%u], R[%u])", n, m)); break;
        case Op::CmpHs: t(F("fx::CmpHs(R[%u], R[%u])", n, m)); break;
        case Op::CmpPl: t(F("fx::CmpPl(R[%u])", n)); break;
        case Op::CmpPz: t(F("fx::CmpPz(R[%u])", n)); break;
        case Op::CmpStr: t(F("fx::CmpStr(R[%u], R[%u])", n, m)); break;
        case Op::TasB:
            // Read and write back name the same address, and T is set by the helper from the value
            // read.
            b.text = F("{ const u8 v = x.Read8(R[%u], now@); x.Write8(R[%u], fx::Tas(v, x.t), now@); }", n, n);
            b.check = true;
            break;
        case Op::Tst: t(F("fx::Tst(R[%u], R[%u])", n, m)); break;
        case Op::TstImm: t(F("fx::Tst(R[0], 0x%Xu)", i)); break;
        case Op::TstB:
            // The one flag test that reads memory, so it needs the check the other tests do
            // without.
            t(F("fx::Tst(x.Read8(cpu.gbr + R[0], now@), 0x%Xu)", i));
            b.check = true;
            break;
        // Reached for a kind with no case above, for example a BT when EmitBlock asks about a
        // block's last word. The result then has no check and lastLoad 255.
        default: b.text = "/* no such instruction in a block */"; break;
    }
    return b;
}

// The guest registers an instruction may write, as a mask: what a translation
// stores back into the record before a slow-path access or an exit. A kind not
// named here counts as writing all sixteen.
u32 WrittenRegisters(u16 op, Op kind) {
    // Here n and m are single-bit masks, not register numbers: for 0x6512 they are 0x20 and 0x02.
    // The answer must cover each R register that Instruction changes for the same word, because a
    // change missing from the mask would not be stored back into the record.
    const u32 n = 1u << ((op >> 8) & 15), m = 1u << ((op >> 4) & 15);
    switch (kind) {
        // This group leaves R0 to R15 alone. Those that write do so to memory, flags or system
        // registers, which live outside the local register variables.
        case Op::Nop:
        case Op::Sleep:
        case Op::MovBStore:
        case Op::MovWStore:
        case Op::MovLStore:
        case Op::MovBStoreR0:
        case Op::MovWStoreR0:
        case Op::MovLStoreR0:
        case Op::MovBStoreDisp:
        case Op::MovWStoreDisp:
        case Op::MovLStoreDisp:
        case Op::MovBStoreGbr:
        case Op::MovWStoreGbr:
        case Op::MovLStoreGbr:
        case Op::Clrt:
        case Op::Sett:
        case Op::LdcGbr:
        case Op::LdcSr:
        case Op::LdcVbr:
        case Op::LdsMach:
        case Op::LdsMacl:
        case Op::LdsPr:
        case Op::AndB:
        case Op::OrB:
        case Op::XorB:
        case Op::TstB:
        case Op::TasB:
        case Op::Clrmac:
        case Op::MulL:
        case Op::MulsW:
        case Op::MuluW:
        case Op::DmulsL:
        case Op::DmuluL:
        case Op::Div0s:
        case Op::Div0u:
        case Op::CmpEqImm:
        case Op::CmpEq:
        case Op::CmpGe:
        case Op::CmpGt:
        case Op::CmpHi:
        case Op::CmpHs:
        case Op::CmpPl:
        case Op::CmpPz:
        case Op::CmpStr:
        case Op::Tst:
        case Op::TstImm:
        case Op::Bf:
        case Op::BfS:
        case Op::Bt:
        case Op::BtS:
        case Op::Bra:
        case Op::Braf:
        case Op::Bsr:
        case Op::Bsrf:
        case Op::Jmp:
        case Op::Jsr:
        case Op::Rts: return 0;
        // These forms have R0 as a fixed destination, whatever their operand fields contain.
        case Op::MovBLoadDisp:
        case Op::MovWLoadDisp:
        case Op::MovBLoadGbr:
        case Op::MovWLoadGbr:
        case Op::MovLLoadGbr:
        case Op::Mova:
        case Op::AndImm:
        case Op::OrImm:
        case Op::XorImm: return 1;
        // A postincrement load changes both its destination and its address register, and MAC
        // steps both of its pointers. MOV.L @R1+,R3 gives 0x8 | 0x2 = 0xA.
        case Op::MovBLoadInc:
        case Op::MovWLoadInc:
        case Op::MovLLoadInc:
        case Op::MacW:
        case Op::MacL: return n | m;
        // RTE pops PC and SR, so the stack pointer R15 moves.
        case Op::Rte: return 1u << 15;
        case Op::Mov:
        case Op::MovBLoad:
        case Op::MovWLoad:
        case Op::MovLLoad:
        case Op::MovBLoadR0:
        case Op::MovWLoadR0:
        case Op::MovLLoadR0:
        case Op::MovLLoadDisp:
        // For the predecrement stores n is the address register being lowered; the register whose
        // value is stored stays unchanged.
        case Op::MovBStoreDec:
        case Op::MovWStoreDec:
        case Op::MovLStoreDec:
        case Op::MovImm:
        case Op::MovWPc:
        case Op::MovLPc:
        case Op::Movt:
        case Op::ExtuB:
        case Op::ExtuW:
        case Op::ExtsB:
        case Op::ExtsW:
        case Op::SwapB:
        case Op::SwapW:
        case Op::Xtrct:
        case Op::StcGbr:
        case Op::StcSr:
        case Op::StcVbr:
        case Op::StsMach:
        case Op::StsMacl:
        case Op::StsPr:
        case Op::LdcLGbr:
        case Op::LdcLSr:
        case Op::LdcLVbr:
        case Op::LdsLMach:
        case Op::LdsLMacl:
        case Op::LdsLPr:
        case Op::StcLGbr:
        case Op::StcLSr:
        case Op::StcLVbr:
        case Op::StsLMach:
        case Op::StsLMacl:
        case Op::StsLPr:
        case Op::Add:
        case Op::AddImm:
        case Op::Addc:
        case Op::Addv:
        case Op::And:
        case Op::Neg:
        case Op::Negc:
        case Op::Not:
        case Op::Or:
        case Op::Rotcl:
        case Op::Rotcr:
        case Op::Rotl:
        case Op::Rotr:
        case Op::Shal:
        case Op::Shar:
        case Op::Shll:
        case Op::Shll2:
        case Op::Shll8:
        case Op::Shll16:
        case Op::Shlr:
        case Op::Shlr2:
        case Op::Shlr8:
        case Op::Shlr16:
        case Op::Sub:
        case Op::Subc:
        case Op::Subv:
        case Op::Xor:
        case Op::Dt:
        case Op::Div1: return n;
        // Naming too many registers costs some extra stores, while naming too few would lose a
        // value, so the fallback is the full mask.
        default: return 0xFFFF;
    }
}

// An instruction's accesses ("now@" in its text) marked with the registers in
// `dirty`: those that may differ from the record there.
std::string MarkDirty(const std::string& text, u32 dirty) {
    // With dirty = 0x28 (R3 and R5) an access becomes "now@28@". PassRegisters looks for that
    // closing sign, so text holding an access must pass through here before it is emitted.
    const std::string marked = F("now@%X@", dirty);
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find("now@", from)) != std::string::npos; from = at + 4)
        out += text.substr(from, at - from) + marked;
    return out + text.substr(from);
}

// The function being written: a single-block translation or a routine.
class Function {
  public:
    // The table, the block list and the routine are kept by reference or pointer and must outlive
    // this object. A null routine selects the single-block form, and `single` is read in that form
    // alone.
    Function(const DecodeTable& t, const std::vector<Block>& blocks, const Routine* routine, size_t single,
             const std::vector<u32>& syncPoints)
        : t_(t), blocks_(blocks), routine_(routine) {
        if (routine) {
            // Byte offsets from the run's base map to positions in the routine, which also serve
            // as label numbers and entry numbers.
            for (size_t j = 0; j < routine->blocks.size(); ++j) offsets_[routine->offsets[j]] = u32(j);
            selfLoop_ = true;
        } else {
            offsets_[0] = 0;
            // A block at a sync point does not run again by itself.
            const u32 a = blocks[single].address;
            // With this false, BlockAt does not find even the block's own start, so a branch back
            // to it leaves through the runtime instead of looping inside the translation.
            selfLoop_ = std::find(syncPoints.begin(), syncPoints.end(), a) == syncPoints.end();
        }
    }

    // The code of function block j (block record `b` at byte offset `off0`).
    void EmitBlock(u32 j, const Block& b, i32 off0);

    // Labels are written just for blocks that something jumps to, which keeps unused labels out of
    // the output. It is meant to be called after the emission rounds, when used_ is complete.
    std::string Text(const std::vector<u32>& blockOrder) const {
        std::string s;
        for (u32 j : blockOrder) {
            if (used_.count(j)) s += F("B%u:\n", j);
            s += code_.at(j);
        }
        return s;
    }
    // A routine's entry switch jumps to each of its blocks, so they all need labels even where no
    // branch inside reaches them.
    void UseAll(u32 count) {
        for (u32 j = 0; j < count; ++j) used_.insert(j);
    }
    // Tells the caller whether the generated parameter is used or must be silenced with a cast to
    // void.
    bool UsesDeadline() const { return deadline_; }
    // Gathered over all blocks emitted, so one store list serves any exit of the function.
    u32 Written() const { return written_; }
    // The registers that may differ from the record at each block's start, as
    // the transfers of the last emission found them; the blocks are emitted
    // again until these settle.
    bool SettleDirty() {
        // Compares the masks this round assumed with those it produced. If a loop's back edge
        // carries 0x6, round one assumed nothing and is unsettled; round two starts from 0x6 and
        // finds 0x6 again, so its text is valid. An edge with mask 0 still adds an entry and costs
        // one more round.
        const bool settled = edgeDirty_ == dirtyIn_;
        dirtyIn_ = edgeDirty_;
        edgeDirty_.clear();
        return settled;
    }

  private:
    // Function block at byte offset `off`, or -1.
    int BlockAt(i32 off) const {
        auto f = offsets_.find(off);
        if (f == offsets_.end()) return -1;
        // A single-block translation knows offset 0 alone, and may jump there only if it is
        // allowed to repeat itself.
        if (!routine_ && !selfLoop_) return -1;
        return int(f->second);
    }
    void Line(const std::string& s) { out_ += "    " + s + "\n"; }
    // A transfer to function block j with the registers in `dirty` not yet in
    // the record.
    void Edge(u32 j, u32 dirty) {
        // Several transfers can reach one block, so their masks are joined: a register dirty on
        // one path has to be treated as dirty on arrival.
        edgeDirty_[j] |= dirty;
        used_.insert(j);
    }
    void Transfer(i32 to, i32 off0, u8 lastLoad, u32 pollCost);
    // Writes the assignment just when the value changes. The tracking is of generated code, so it
    // has to be reset wherever control can arrive from elsewhere.
    void Allowed(int value) {
        if (allowed_ != value) Line(F("x.allowed = %d;", value));
        allowed_ = value;
    }
    u32 PollingCost(const Block& b, u32 branch) const;

    const DecodeTable& t_;
    const std::vector<Block>& blocks_;
    const Routine* routine_;
    std::map<i32, u32> offsets_;
    bool selfLoop_ = true;
    std::set<u32> used_;
    std::map<u32, std::string> code_;
    std::string out_;
    // The value x.allowed holds at the point being emitted, or -1 at a block's start, where it
    // depends on the way in.
    int allowed_ = -1;
    bool deadline_ = false;
    u32 written_ = 0;
    // The registers whose variables may differ from the record at the point being emitted. It
    // grows along a block and is narrowed again only for the untaken side of a conditional branch.
    u32 dirty_ = 0;
    // What the previous round found for each block's start, and what the current round is
    // collecting.
    std::map<u32, u32> dirtyIn_, edgeDirty_;
};

// A transfer of control to base + `to` from code of the block at `off0`.
void Function::Transfer(i32 to, i32 off0, u8 lastLoad, u32 pollCost) {
    const int j = BlockAt(to);
    // The target is outside this function, so the exit records its address and the last loaded
    // register, then joins the common ending at `out`.
    if (j < 0) {
        Line(F("x.To(%s, %u);", At(to).c_str(), lastLoad));
        Line("goto out;");
        return;
    }
    // Leaving at a known block also passes its number j along with the address.
    const std::string leave = F("{ x.ToBlock(%s, %u, %d); goto out; }", At(to).c_str(), lastLoad, j);
    Line("if (cpu.interruptPending) " + leave);
    // A cycle needs at least one transfer that does not go forward, so testing the deadline on
    // these edges bounds every loop while forward branches stay cheap. A branch to the block's own
    // start counts as backward.
    if (to <= off0) {
        deadline_ = true;
        // A polling pass that read nothing through the slow path changes
        // nothing but the count: skip to the first pass boundary at or after
        // the deadline.
        if (pollCost)
            Line(F("if (!x.slowSeen && now < deadline) now += %uu * ((deadline - now + %uu) / %uu);", pollCost,
                   pollCost - 1, pollCost));
        // With now = 100, deadline = 150 and a pass of 8, the skip adds 8 * ((50 + 7) / 8) = 56.
        // The count becomes 156, as if seven passes had run, and this test then leaves.
        Line("if (now >= deadline) " + leave);
    }
    Line(F("goto B%d;", j));
    Edge(u32(j), dirty_);
}

// A polling pass: a load into R0 from @Rm or @(disp,Rm) (Rm not R0), a test
// of R0, and BT or BF at `branch` back to the load. Its cost, else 0.
u32 Function::PollingCost(const Block& b, u32 branch) const {
    // Besides the load at word 0, the pattern has one or two instructions before the branch, so
    // the branch can stand at word 2 or 3. Whether it really goes back to the load is for the
    // caller to check.
    if (branch < 2 || branch > 3 || b.words <= branch) return 0;
    const u16 load = b.Word(0);
    const Op k0 = Op(t_.Kind(load));
    const u32 n = (load >> 8) & 15, m = (load >> 4) & 15;
    // The address register must differ from R0: the load overwrites R0, and the next pass would
    // then read a different address and could not be skipped as identical.
    const bool loads = ((k0 == Op::MovBLoad || k0 == Op::MovWLoad) && n == 0 && m != 0) ||
                       (k0 == Op::MovLLoadDisp && n == 0 && m != 0);
    if (!loads) return 0;
    const Op k1 = Op(t_.Kind(b.Word(1)));
    // The short form is load, TST #imm, branch. The long form is load, AND #imm, then TST R0,R0 or
    // CMP/EQ #imm, then branch.
    if (branch == 2) {
        if (k1 != Op::TstImm) return 0;
    } else {
        const u16 second = b.Word(2);
        const Op k2 = Op(t_.Kind(second));
        // The mask covers both register fields, so zero there means TST R0,R0. CMP/EQ with an
        // immediate works on R0 by definition.
        const bool test = (k2 == Op::Tst && (second & 0x0FF0) == 0) || k2 == Op::CmpEqImm;
        if (k1 != Op::AndImm || !test) return 0;
    }
    // The branch's own cost is included, so the sum is the distance between two pass boundaries.
    u32 cost = 0;
    for (u32 i = 0; i <= branch; ++i) cost += t_.Cost(b.Word(i));
    return cost;
}

// Writes the block word by word into out_ while tracking which registers are dirty and what
// x.allowed holds. It runs again for each round of masks, so state tied to one block is reset
// first; written_ and used_ keep growing across calls.
void Function::EmitBlock(u32 j, const Block& b, i32 off0) {
    out_.clear();
    // Delay slots are words of the block too, so they are covered by this pass.
    for (u32 i = 0; i < b.words; ++i) written_ |= WrittenRegisters(b.Word(i), Op(t_.Kind(b.Word(i))));
    allowed_ = -1;
    const auto in = dirtyIn_.find(j);
    // No entry means no transfer inside the function has been seen to arrive here. Entry from
    // outside reads the registers from the record, so they start out equal to it.
    dirty_ = in == dirtyIn_.end() ? 0 : in->second;
    bool ended = false;
    // Polling loops start a pass at the block's start.
    bool polling = false;
    // The same two branch positions as in PollingCost. For a branch at word 2 the displacement
    // must be -4: 4 + 4 - 8 brings it back to the start.
    for (u32 br = 2; br <= 3 && br < b.words; ++br) {
        const Op k = Op(t_.Kind(b.Word(br)));
        if ((k == Op::Bt || k == Op::Bf) && off0 + 2 * i32(br) + 4 + i32(SignExtend8(b.Word(br))) * 2 == off0 &&
            PollingCost(b, br) && BlockAt(off0) >= 0)
            polling = true;
    }
    // Cleared at the head of each pass, so at the branch the flag speaks for that pass alone; a
    // slow read in it stops the skip.
    if (polling) Line("x.slowSeen = false;");
    for (u32 i = 0; i < b.words && !ended; ++i) {
        const u16 op = b.Word(i);
        const Op kind = Op(t_.Kind(op));
        const i32 off = off0 + 2 * i32(i);
        Line(F("// %08X %04X", b.address + 2 * i, op));
        if (!Delayed(kind)) {
            // This ends the effect of a system register instruction before it, which held for just
            // one instruction boundary.
            Allowed(1);
            if (kind == Op::Bt || kind == Op::Bf) {
                // The displacement counts words from PC + 4. At offset 6 with a low byte of 0xFB
                // (-5) the target is 6 + 4 - 10 = 0.
                const i32 to = off + 4 + i32(SignExtend8(op)) * 2;
                // Charged before the test, so the deadline comparison and any exit inside the
                // taken arm see the branch included.
                Line(F("now += %uu;", t_.Cost(op)));
                out_ += F("    if (%sx.t) {\n", kind == Op::Bf ? "!" : "");
                // A branch loads nothing, hence 255. The pass cost is offered only for a jump to
                // the block's own start, where the polling pattern begins.
                Transfer(to, off0, 255, to == off0 ? PollingCost(b, i) : 0);
                out_ += "    }\n";
                continue;
            }
            // A delay loop: DT Rn at the block's start and BF back to it.
            if (kind == Op::Dt && i == 0 && b.words > 1 && Op(t_.Kind(b.Word(1))) == Op::Bf &&
                off + 2 + 4 + i32(SignExtend8(b.Word(1))) * 2 == off0 && BlockAt(off0) >= 0) {
                const u32 n = (op >> 8) & 15;
                // The DT and the BF together make one pass. The BF is still emitted by the next
                // turn of this loop.
                const u32 pass = t_.Cost(op) + t_.Cost(b.Word(1));
                deadline_ = true;
                Line(F("R[%u] -= 1u;", n));
                // Passes are skipped while they end before the deadline and the counter lasts.
                // With R = 10, now = 0, deadline = 21 and a pass of 4, the first decrement leaves
                // 9, k = 20 / 4 = 5 gives R = 4 and now = 20, and finishing the pass reaches 24.
                // Six single passes would give the same.
                Line(
                    F("if (now < deadline) { u64 k = (deadline - 1 - now) / %uu; if (k > R[%u]) k = R[%u]; "
                      "R[%u] -= u32(k); now += %uu * k; }",
                      pass, n, n, n, pass));
                // T is derived after the skip, from the final counter. If k used the counter up, T
                // is set and the BF falls through.
                Line(F("x.SetT(R[%u] == 0);", n));
                Line(F("now += %uu;", t_.Cost(op)));
                dirty_ |= 1u << n;
                continue;
            }
            const Body body = Instruction(op, kind, At(off + 4));
            // MAC steps a register between its two reads.
            const u32 written = WrittenRegisters(op, kind);
            if (!body.text.empty())
                Line(MarkDirty(body.text, dirty_ | (kind == Op::MacW || kind == Op::MacL ? written : 0)));
            // The bits stay set after an access, because an access that takes the fast path stores
            // nothing into the record.
            dirty_ |= written;
            // Comes before the check below, so x.Leave() sees that this boundary may not take an
            // interrupt.
            if (SystemRegister(kind)) Allowed(0);
            // Added before the check so an exit there carries the full cost of this instruction.
            // The exit resumes at the next word, off + 2.
            Line(F("now += %uu;", t_.Cost(op)));
            if (body.check)
                Line(F("if (x.check && x.Leave()) { x.To(%s, %u); goto out; }", At(off + 2).c_str(), body.lastLoad));
            continue;
        }

        // A delayed branch and its slot.
        const u16 slotOp = b.Word(i + 1);
        const Op slotKind = Op(t_.Kind(slotOp));
        const bool conditional = kind == Op::BtS || kind == Op::BfS;
        Allowed(1);
        if (conditional) out_ += F("    if (%sx.t) {\n", kind == Op::BfS ? "!" : "");
        // The braces give each branch its own scope for the constant `target`, so one function can
        // hold many of them.
        Line("{");
        // What the taken arm does to the tracking must not leak into the untaken path, so both
        // values are saved here.
        const int saved = allowed_;
        const u32 savedDirty = dirty_;
        std::string target;
        i32 staticTarget = 0;
        bool isStatic = false;
        switch (kind) {
            case Op::BfS:
            case Op::BtS:
                staticTarget = off + 4 + i32(SignExtend8(op)) * 2;
                isStatic = true;
                break;
            case Op::Bra:
            case Op::Bsr:
                // A 12-bit displacement in words from PC + 4: 0xAFFE holds -2, so the branch goes
                // to off + 4 - 4, its own address.
                staticTarget = off + 4 + i32(SignExtend12(op)) * 2;
                isStatic = true;
                break;
            default: break;
        }
        const u32 rn = (op >> 8) & 15;
        // The target is fixed in a constant before the slot runs, because the slot may change Rn
        // or PR and the branch must use the old value.
        if (isStatic)
            target = At(staticTarget);
        else if (kind == Op::Braf || kind == Op::Bsrf)
            target = F("%s + R[%u]", At(off + 4).c_str(), rn);
        else if (kind == Op::Jmp || kind == Op::Jsr)
            target = F("R[%u]", rn);
        else if (kind == Op::Rts)
            target = "cpu.pr";
        // PC comes from R15 and SR from R15 + 4. R15 moves up by 8 after both reads, so their
        // masks need not include its change; it becomes dirty afterwards.
        if (kind == Op::Rte) {
            Line(MarkDirty("const u32 target = x.Read32(R[15], now@);", dirty_));
            Line(MarkDirty("{ const u32 sr = x.Read32(R[15] + 4u, now@); R[15] += 8u; x.SetSr(sr); }", dirty_));
            dirty_ |= 1u << 15;
        } else {
            Line("const u32 target = " + target + ";");
        }
        // Set after the target has been read and before the slot, which may read PR. For a BSR at
        // offset 0x10 it is base + 0x14, the word after the slot.
        if (kind == Op::Bsr || kind == Op::Bsrf || kind == Op::Jsr) Line(F("cpu.pr = %s;", At(off + 4).c_str()));
        // The slot's accesses run with the branch target and the slot flag on record. The flag is
        // lowered once the slot's cost has been added.
        Line("x.delayTarget = target;");
        Line("x.slot = 1;");
        Line(F("now += %uu;", t_.Cost(op)));
        // Where the slot uses PC-relative addressing, PC already follows the target, so PC + 4 is
        // replaced by target + 2.
        const Body slot = Instruction(slotOp, slotKind, "(target + 2u)");
        Line(F("// %08X %04X", b.address + 2 * (i + 1), slotOp));
        const u32 slotWritten = WrittenRegisters(slotOp, slotKind);
        if (!slot.text.empty())
            Line(MarkDirty(slot.text, dirty_ | (slotKind == Op::MacW || slotKind == Op::MacL ? slotWritten : 0)));
        dirty_ |= slotWritten;
        if (SystemRegister(slotKind)) Allowed(0);
        Line(F("now += %uu;", t_.Cost(slotOp)));
        Line("x.slot = 0;");
        // An exit here goes to the target, as branch and slot are both complete. RTE needs the
        // test whatever its slot is, because it has itself read memory and written SR.
        if (slot.check || kind == Op::Rte)
            Line(F("if (x.check && x.CodeMoved()) { x.To(target, %u); goto out; }",
                   slot.lastLoad));
        switch (kind) {
            case Op::BfS:
            case Op::BtS:
            // The targets known at generation time can stay inside the function. Polling passes
            // are recognised for BT and BF alone, so the pass cost is 0.
            case Op::Bra: Transfer(staticTarget, off0, slot.lastLoad, 0); break;
            case Op::Bsr:
            case Op::Bsrf:
            case Op::Jsr: {
                const i32 ret = off + 4;
                // The state for the callee is put in the record before the call, and io(false)
                // then adds the registers.
                Line(F("x.Exit(target, now, %u);", slot.lastLoad));
                // A single-block translation has no block to come back to, so it hands over -1 and
                // returns.
                const int rj = routine_ ? BlockAt(ret) : -1;
                deadline_ = true;
                if (rj >= 0) {
                    Line("io(false);");
                    // On false the function returns directly instead of going to `out`, because
                    // the ending there would write these old variables over a record the callee
                    // has changed.
                    Line(F("if (!Call(cpu, deadline, %d, %s)) return;", rj, At(ret).c_str()));
                    Line("x.Resumed(now);");
                    // The callee may have changed any register, including those this function
                    // merely reads, so they are all read back before going on.
                    Line("io(true);");
                    Line(F("goto B%d;", rj));
                    Edge(u32(rj), 0);  // the registers were read back
                } else {
                    Line("io(false);");
                    Line(F("Call(cpu, deadline, -1, %s);", At(ret).c_str()));
                    Line("return;");
                }
                break;
            }
            // The remaining targets come from a register, PR or the stack and are known only at
            // run time, so these branches leave the function.
            default:
                Line(F("x.To(target, %u);", slot.lastLoad));
                Line("goto out;");
                break;
        }
        Line("}");
        if (conditional) {
            out_ += "    }\n";
            // The untaken path goes on as if the arm had not been there, with the tracking from
            // before it. The branch's cost is added again below because the one inside the arm was
            // not executed.
            allowed_ = saved;
            dirty_ = savedDirty;
            Line(F("now += %uu;", t_.Cost(op)));
            continue;  // not taken: the slot runs as the next instruction
        }
        // An unconditional branch closes the block; the extra step passes over the slot already
        // written above.
        ended = true;
        ++i;
    }
    if (!ended) {
        // The block ends without a branch: on at the next address.
        const i32 end = off0 + 2 * i32(b.words);
        // Falling through goes forward, so it needs no deadline test. The jump is written out
        // because the following block need not come next in the text.
        const int next = routine_ ? BlockAt(end) : -1;
        if (next >= 0) {
            Line(F("goto B%d;", next));
            Edge(u32(next), dirty_);
        } else {
            // Asked only for its lastLoad, so the PC text "0u" has no effect. A block ending in
            // MOV.L @R1,R3 leaves with register 3.
            const Body last = Instruction(b.Word(b.words - 1), Op(t_.Kind(b.Word(b.words - 1))), "0u");
            const Op lastKind = Op(t_.Kind(b.Word(b.words - 1)));
            const u8 lastLoad = (lastKind == Op::Bt || lastKind == Op::Bf) ? 255 : last.lastLoad;
            Line(F("x.To(%s, %u);", At(end).c_str(), lastLoad));
            Line("goto out;");
        }
    }
    // Replaces the text of the previous round.
    code_[j] = out_;
}

// The guest registers as the translation's own variables: every "R[n]" of
// the text becomes "rn". Returns the mask of the registers named.
u32 Localise(std::string& text) {
    // R[12] becomes r12 and sets bit 12 of the result. Record accesses are written cpu.r[n] in
    // lower case and so do not match.
    std::string out;
    out.reserve(text.size());
    u32 used = 0;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "R[") == 0) {
            size_t j = i + 2;
            u32 n = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + u32(text[j++] - '0');
            // Anything but a complete decimal index below 16 is copied through character by
            // character.
            if (j > i + 2 && j < text.size() && text[j] == ']' && n < 16) {
                out += F("r%u", n);
                used |= 1u << n;
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    text = std::move(out);
    return used;
}

// The registers for the slow path of each access ("now@DIRTY@" in the text):
// the mask of those that may differ from the record there and their
// variables, which the access stores out of line.
void PassRegisters(std::string& code, u32 used) {
    // With used = 0x2E, "now@28@" becomes "now, 0x28u, r3, r5"; an empty mask becomes plain "now".
    // The code must already have been through Localise, which supplies `used`.
    std::string out;
    size_t from = 0;
    for (size_t at; (at = code.find("now@", from)) != std::string::npos;) {
        const size_t end = code.find('@', at + 4);
        // A register absent from the text has no variable to pass, so it is masked out.
        const u32 dirty = u32(std::strtoul(code.substr(at + 4, end - at - 4).c_str(), nullptr, 16)) & used;
        std::string regs;
        // Ascending order, so the variables line up with the set bits of the mask from the lowest
        // up.
        for (u32 n = 0; n < 16; ++n)
            if (dirty >> n & 1) regs += F(", r%u", n);
        out += code.substr(from, at - from) + (dirty ? F("now, 0x%Xu", dirty) + regs : std::string("now"));
        from = end + 1;
    }
    code = out + code.substr(from);
}

// The variables of the registers in `used`, read from the record at entry, and
// `io`, the exchange with the record around an exit or a guest call:
// io(false) stores those of them the function may write, io(true) reads them
// all back.
std::string RegisterVariables(u32 used, u32 written) {
    // The three lists are built side by side: one declaration, the stores and the loads.
    std::string declare, store, load;
    for (u32 n = 0; n < 16; ++n) {
        if (!(used >> n & 1)) continue;
        declare += F(declare.empty() ? "    u32 r%u = cpu.r[%u]" : ", r%u = cpu.r[%u]", n, n);
        // A register that is just read still equals the record, so storing it would be wasted
        // work. It is still read back, because a callee may have changed it.
        if (written >> n & 1) store += F(" cpu.r[%u] = r%u;", n, n);
        load += F(" r%u = cpu.r[%u];", n, n);
    }
    // Without registers io does nothing, but it must exist since the exits and calls name it.
    if (used == 0) return "    [[maybe_unused]] const auto io = [](bool) __attribute__((always_inline)) {};\n";
    return declare + ";\n    [[maybe_unused]] const auto io = [&](bool in) __attribute__((always_inline)) {\n" +
           "        if (in) {" + load + " } else {" + store + " }\n    };\n";
}

std::string Hex(const std::vector<u8>& code) {
    std::string s;
    // No comma follows the last byte, and an empty vector gives an empty string.
    for (size_t i = 0; i < code.size(); ++i) s += F(i + 1 < code.size() ? "0x%02X, " : "0x%02X", code[i]);
    return s;
}

// Writes one set as a source file: the struct with its functions declared, the code bytes, the
// function bodies, then the tables that point at both. Block numbers in routines count over the
// whole list, so `first` is subtracted to get a position in this set.
std::string SetFile(const DecodeTable& t, const std::vector<Block>& blocks, size_t first, size_t count,
                    const std::vector<Routine>& routines, u32 set, const Options& options) {
    // An empty set still defines its struct and four symbols, because the index file names those
    // of each set.
    if (count == 0) {
        return F(
            "// Block set %u of the translated game code. This build carries no\n"
            "// translations: the set is empty.\n"
            "#include \"blocks/block_tables.h\"\n"
            "\n"
            "namespace morvane {\n"
            "\n"
            "template <>\n"
            "struct BlockSet<%u> {};\n"
            "\n"
            "extern const BlockRecord* const g_blocks_%u = nullptr;\n"
            "extern const u64 g_blocks_%u_count = 0;\n"
            "extern const FunctionRecord* const g_functions_%u = nullptr;\n"
            "extern const u64 g_functions_%u_count = 0;\n"
            "\n"
            "}  // namespace morvane\n",
            set, set, set, set, set, set);
    }
    // Several records can share one address with different code, so the position in the set is
    // added to keep names unique: 06001000_5 for the sixth block.
    auto name = [&](size_t k) { return F("%08X_%zu", blocks[first + k].address, k); };
    std::string s =
        F("// Block set %u of the translated game code, written by blockgen from a\n"
          "// block database and a decode table.\n"
          "#include \"blocks/translation.h\"\n"
          "\n"
          "namespace morvane {\n"
          "\n"
          "template <>\n"
          "struct BlockSet<%u> {\n",
          set, set);
    for (size_t k = 0; k < count; ++k)
        s += F("    static void n%s(machine::SH2& cpu, u64 deadline, u32 entryBlock);\n", name(k).c_str());
    for (const Routine& r : routines)
        s += F("    static void f%s(machine::SH2& cpu, u64 deadline, u32 entryBlock);\n",
               name(r.blocks[0] - first).c_str());
    s += "};\n\nnamespace {\n";
    for (size_t k = 0; k < count; ++k)
        s += F("const u8 code_b%s[] = {", name(k).c_str()) + Hex(blocks[first + k].code) + "};\n";
    for (const Routine& r : routines) {
        const std::string rn = name(r.blocks[0] - first);
        // Block 0 reuses its own record's array. The others get copies, since they may belong to
        // another set, whose arrays are private to its file.
        for (size_t j = 1; j < r.blocks.size(); ++j)
            s += F("const u8 fcode_b%s_%zu[] = {", rn.c_str(), j) + Hex(blocks[r.blocks[j]].code) + "};\n";
        s += F("const FunctionBlock fblocks_b%s[] = {\n", rn.c_str());
        for (size_t j = 0; j < r.blocks.size(); ++j)
            s += F("    {%d, %u, %s},\n", r.offsets[j], u32(blocks[r.blocks[j]].code.size()),
                   j == 0 ? F("code_b%s", rn.c_str()).c_str() : F("fcode_b%s_%zu", rn.c_str(), j).c_str());
        s += "};\n";
    }
    s += "}  // namespace\n\nusing tr::Run;\nnamespace fx = machine::effect;\n\n";

    // Builds the inside of one function: emit until settled, then the entry code, the register
    // variables, the blocks and the common ending.
    auto body = [&](const Routine* r, size_t k) {
        Function fn(t, blocks, r, first + k, options.syncPoints);
        std::vector<u32> order;
        // Emitted until the registers dirty at each block's start settle (the
        // masks only grow, so a few rounds).
        do {
            // The order is refilled each round; otherwise the blocks would be written once per
            // round.
            order.clear();
            if (r) {
                for (size_t j = 0; j < r->blocks.size(); ++j) {
                    fn.EmitBlock(u32(j), blocks[r->blocks[j]], r->offsets[j]);
                    order.push_back(u32(j));
                }
            } else {
                fn.EmitBlock(0, blocks[first + k], 0);
                order.push_back(0);
            }
        } while (!fn.SettleDirty());
        // Has to come before Text, which decides by used_ where labels go.
        if (r) fn.UseAll(u32(r->blocks.size()));
        std::string text;
        if (r) {
            text += F("    static const u32 kBlockAt[%zu] = {", r->blocks.size());
            for (size_t j = 0; j < r->blocks.size(); ++j)
                text += F(j + 1 < r->blocks.size() ? "0x%Xu, " : "0x%Xu", u32(r->offsets[j]));
            text += "};\n";
            // The generated code turns an out-of-range entry number into block 0. The base is then
            // the PC less that block's offset: entering at offset 0x10 with PC 0x1010 gives
            // 0x1000.
            text += F("    if (entryBlock >= %zu) entryBlock = 0;\n", r->blocks.size());
            text += "    Run x(cpu, cpu.pc - kBlockAt[entryBlock]);\n";
        } else {
            text += "    (void)entryBlock;\n";
            text += "    Run x(cpu, cpu.pc);\n";
        }
        if (!fn.UsesDeadline()) text += "    (void)deadline;\n";
        std::string code = fn.Text(order);
        // The order matters: Localise finds the registers in use, PassRegisters needs that mask
        // and adds no new ones, and the declarations are made from the same mask.
        const u32 used = Localise(code);
        PassRegisters(code, used);
        text += RegisterVariables(used, fn.Written());
        // The cycle count lives in a local variable while the function runs; exits hand it back.
        text += "    u64 now = cpu.cycles;\n";
        if (r) {
            text += "    switch (entryBlock) {\n";
            for (size_t j = 0; j < r->blocks.size(); ++j) text += F("        case %zu: goto B%zu;\n", j, j);
            text += "        default: goto B0;\n    }\n";
        }
        // Every exit but a guest call's names its PC and stores the record and
        // the registers here, once for the function.
        if (code.find("goto out;") != std::string::npos) code += "out:\n    x.Exit(now);\n    io(false);\n";
        return text + code;
    };
    for (size_t k = 0; k < count; ++k)
        s += F("void BlockSet<%u>::n%s(machine::SH2& cpu, u64 deadline, u32 entryBlock) {\n", set, name(k).c_str()) +
             body(nullptr, k) + "}\n\n";
    for (const Routine& r : routines)
        s += F("void BlockSet<%u>::f%s(machine::SH2& cpu, u64 deadline, u32 entryBlock) {\n", set,
               name(r.blocks[0] - first).c_str()) +
             body(&r, r.blocks[0] - first) + "}\n\n";

    s += "namespace {\nconst BlockRecord kBlocks[] = {\n";
    // One entry per block in list order, so the table keeps the order of the input blocks.
    for (size_t k = 0; k < count; ++k)
        s += F("    {0x%08Xu, %u, code_b%s, nullptr, &BlockSet<%u>::n%s},\n", blocks[first + k].address,
               blocks[first + k].words, name(k).c_str(), set, name(k).c_str());
    s += "};\n";
    // Without routines no array is written, since C++ has no empty arrays, and the pointer below
    // is null with a count of 0.
    if (!routines.empty()) {
        s += "const FunctionRecord kFunctions[] = {\n";
        for (const Routine& r : routines) {
            const std::string rn = name(r.blocks[0] - first);
            s += F("    {0x%08Xu, &BlockSet<%u>::f%s, fblocks_b%s, %zu},\n", blocks[r.blocks[0]].address, set,
                   rn.c_str(), rn.c_str(), r.blocks.size());
        }
        s += "};\n";
    }
    s += "}  // namespace\n\n";
    // A constant at namespace scope is private to its file unless declared extern, and the index
    // file has to reach these.
    s += F("extern const BlockRecord* const g_blocks_%u = kBlocks;\n", set);
    s += F("extern const u64 g_blocks_%u_count = %zu;\n", set, count);
    s += F("extern const FunctionRecord* const g_functions_%u = %s;\n", set,
           routines.empty() ? "nullptr" : "kFunctions");
    s += F("extern const u64 g_functions_%u_count = %zu;\n", set, routines.size());
    s += "\n}  // namespace morvane\n";
    return s;
}

// Writes the file that gathers the sets' tables. The number of sets must be at least 1, as the
// arrays take it as their size; Generate ensures that.
std::string IndexFile(u32 sets) {
    std::string s =
        "// The index of the block sets. The sets' tables and counts are constants of\n"
        "// other source files, so the index is filled by its static initialiser, before\n"
        "// main starts; nothing writes it afterwards.\n"
        "#include \"blocks/block_tables.h\"\n"
        "\n"
        "namespace morvane {\n"
        "\n";
    for (u32 k = 0; k < sets; ++k) {
        s += F("extern const BlockRecord* const g_blocks_%u;\n", k);
        s += F("extern const u64 g_blocks_%u_count;\n", k);
        s += F("extern const FunctionRecord* const g_functions_%u;\n", k);
        s += F("extern const u64 g_functions_%u_count;\n", k);
    }
    s += F("\nBlockTable g_blockTables[%u] = {};\n", sets);
    s += F("extern const u64 g_blockTableCount = %u;\n", sets);
    // The result of the lambda exists just to make the copy run during initialisation. The values
    // it reads are constants in their own files and are ready before any such code runs.
    s += "\nnamespace {\nconst bool g_indexFilled = [] {\n";
    s += F("    const BlockTable sets[%u] = {\n", sets);
    for (u32 k = 0; k < sets; ++k)
        s += F("        {g_blocks_%u, g_blocks_%u_count, g_functions_%u, g_functions_%u_count},\n", k, k, k, k);
    s += "    };\n";
    s += F("    for (u64 k = 0; k < %u; ++k) g_blockTables[k] = sets[k];\n", sets);
    s += "    return true;\n}();\n}  // namespace\n\n}  // namespace morvane\n";
    return s;
}

}  // namespace

// Writes one file per set and then the index into `files`. A refused request returns before
// `files` is cleared, so its old contents survive; the reason goes into `error`.
bool Generate(const DecodeTable& t, const std::vector<Block>& blocks, const Options& options,
              std::vector<OutputFile>& files, std::string& error) {
    // With at most 1000 sets the numbers run to 999 and fit the three digits of the file names.
    if (options.sets == 0 || options.sets > 1000 || options.perSet == 0) {
        error = "the number of sets must lie between 1 and 1000, and a set must hold at least one block";
        return false;
    }
    const std::vector<Routine> routines = options.routines ? FormRoutines(t, blocks) : std::vector<Routine>{};
    files.clear();
    size_t first = 0;
    for (u32 set = 0; set < options.sets; ++set) {
        const size_t rest = blocks.size() - first;
        // The last set takes what is left, whatever perSet says. Ten blocks at four per set become
        // 4 and 6 with two sets, or 4, 4, 2 and 0 with four.
        size_t count = set + 1 < options.sets ? std::min<size_t>(rest, options.perSet) : rest;
        // The records of one address stay in one set.
        while (count > 0 && count < rest && blocks[first + count].address == blocks[first + count - 1].address) ++count;
        std::vector<Routine> mine;
        // A routine belongs to the set that holds its first block, so it is written once even if
        // later blocks lie in other sets.
        for (const Routine& r : routines)
            if (r.blocks[0] >= first && r.blocks[0] < first + count) mine.push_back(r);
        files.push_back({F("blocks_%03u.cpp", set), SetFile(t, blocks, first, count, mine, set, options)});
        first += count;
    }
    files.push_back({"blocks_index.cpp", IndexFile(options.sets)});
    return true;
}

}  // namespace morvane::blockgen
