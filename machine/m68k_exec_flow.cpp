// 68000 program flow and system control: Bcc, BRA, BSR, DBcc, JMP, JSR, RTS,
// RTR, RTE, TRAP, TRAPV, STOP, RESET, NOP and the moves to and from the
// status register.
#include "machine/m68k_core.h"

namespace morvane::sound {
namespace {

// Bcc, BRA (CC 0) and BSR (CC 1). Displacements count from the word after the
// opcode; a byte displacement of 0 means a word displacement follows.
template <u32 CC>
struct Branch {
    static void Run(M68K& m, u32 op) {
        const u32 base = m.pc;
        u32 displacement = u32(i8(op));
        const bool word = displacement == 0;
        if (word) displacement = u32(i16(m.Fetch()));
        if constexpr (CC == 1) {
            m.Push32(m.pc);
            m.pc = base + displacement;
            m.cycles += 18;
        } else if (m.Condition(CC)) {
            m.pc = base + displacement;
            m.cycles += 10;
        } else {
            m.cycles += word ? 12 : 8;
        }
    }
};

template <u32 CC>
struct DecrementBranch {
    static void Run(M68K& m, u32 op) {
        const u32 base = m.pc;
        const u32 displacement = u32(i16(m.Fetch()));
        if (m.Condition(CC)) {
            m.cycles += 12;
            return;
        }
        u32& r = m.d[RegLow(op)];
        const u32 count = (r - 1) & 0xFFFF;
        r = (r & 0xFFFF0000) | count;
        if (count != 0xFFFF) {
            m.pc = base + displacement;
            m.cycles += 10;
        } else {
            m.cycles += 14;
        }
    }
};

// JMP (Link 0) and JSR (Link 1); JSR pushes the address after the extension words.
template <u32 Link, u32 MI>
struct Jump {
    static void Run(M68K& m, u32 op) {
        const u32 target = LocateMI<MI>(m, RegLow(op), 2).value;
        if (Link) m.Push32(m.pc);
        m.pc = target;
        m.cycles += M68K::kJump[MI] + (Link ? 8 : 0);
    }
};

void Rts(M68K& m, u32) {
    m.pc = m.Pop32();
    m.cycles += 16;
}

void Rtr(M68K& m, u32) {
    const u16 ccr = m.Pop16();
    m.pc = m.Pop32();
    m.SetSR((m.SR() & 0xFF00) | (ccr & 0x1F));
    m.cycles += 20;
}

// Both words come off the supervisor stack before the new SR may swap stacks.
void Rte(M68K& m, u32) {
    const u16 sr = m.Pop16();
    const u32 pc = m.Pop32();
    m.SetSR(sr & 0xA71F);
    m.pc = pc;
    m.cycles += 20;
}

void Trap(M68K& m, u32 op) {
    m.Exception(32 + (op & 15), m.pc, -1);
    m.cycles += 38;
}

void Trapv(M68K& m, u32) {
    if (m.v) {
        m.Exception(7, m.pc, -1);
        m.cycles += 34;
    } else {
        m.cycles += 4;
    }
}

void Stop(M68K& m, u32) {
    m.SetSR(m.Fetch() & 0xA71F);
    m.stopped = 1;
    m.cycles += 4;
}

// RESET drives the reset line of the devices; nothing here has one.
void Reset(M68K& m, u32) {
    m.cycles += 132;
}

void Nop(M68K& m, u32) {
    m.cycles += 4;
}

template <u32 MI>
struct MoveFromSr {
    static void Run(M68K& m, u32 op) {
        m.Store(LocateMI<MI>(m, RegLow(op), 1), 1, m.SR());
        m.cycles += MI == 0 ? 6 : 8 + kEA<1, MI>;
    }
};

// MOVE to CCR (ToSr 0) keeps the upper byte; MOVE to SR (ToSr 1) takes it all.
template <u32 ToSr, u32 MI>
struct MoveToSr {
    static void Run(M68K& m, u32 op) {
        const u32 value = m.Load(LocateMI<MI>(m, RegLow(op), 1), 1);
        m.SetSR(ToSr ? value & 0xA71F : (m.SR() & 0xFF00) | (value & 0x1F));
        m.cycles += 12 + kEA<1, MI>;
    }
};

}  // namespace

Handler DecodeFlow(u32 op) {
    const u32 mi = ModeIndex(op);
    switch (op >> 12) {
        case 4:
            switch (op) {
                case 0x4E70: return Reset;
                case 0x4E71: return Nop;
                case 0x4E72: return Stop;
                case 0x4E73: return Rte;
                case 0x4E75: return Rts;
                case 0x4E76: return Trapv;
                case 0x4E77: return Rtr;
                default: break;
            }
            if ((op & 0xFFF0) == 0x4E40) return Trap;
            if ((op & 0xFF80) == 0x4E80 && Allows(kControl, mi)) return Pick<Jump, 2, 12>(op & 0x40 ? 0 : 1, mi);
            if ((op & 0xFFC0) == 0x40C0 && Allows(kDataAlt, mi)) return Pick<MoveFromSr, 12>(mi);
            if ((op & 0xFFC0) == 0x44C0 && Allows(kData, mi)) return Pick<MoveToSr, 2, 12>(0, mi);
            if ((op & 0xFFC0) == 0x46C0 && Allows(kData, mi)) return Pick<MoveToSr, 2, 12>(1, mi);
            return nullptr;
        case 5:
            if ((op & 0xF0F8) == 0x50C8) return Pick<DecrementBranch, 16>((op >> 8) & 15);
            return nullptr;
        case 6: return Pick<Branch, 16>((op >> 8) & 15);
        default: return nullptr;
    }
}

}  // namespace morvane::sound
