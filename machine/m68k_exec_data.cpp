// 68000 data movement: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, SWAP,
// EXT, LINK, UNLK, MOVE USP, CLR, Scc, TST and TAS.
#include "machine/m68k_core.h"

namespace morvane::sound {
namespace {

// MOVE and MOVEA; DMI is the destination's mode index (1: MOVEA).
template <u32 S, u32 SMI, u32 DMI>
struct Move {
    static void Run(M68K& m, u32 op) {
        // The source is located and loaded before the destination is located, so its extension
        // words leave the instruction stream first and MOVE (A0)+,(A0)+ writes through the already
        // stepped A0.
        u32 value = m.Load(LocateMI<SMI>(m, RegLow(op), S), S);
        if constexpr (DMI == 1) {
            // All 32 bits of An are replaced, so a word of 0x8000 becomes 0xFFFF8000. Flags stay
            // as they were, hence no Logic call on this path.
            m.a[RegHigh(op)] = S == 1 ? u32(i16(value)) : value;
            m.cycles += 4 + kEA<S, SMI>;
        } else {
            m.Store(LocateMI<DMI>(m, RegHigh(op), S), S, value);
            m.Logic(value, S);
            m.cycles += 4 + kEA<S, SMI> + kEA<S, DMI>;
        }
    }
};

void Moveq(M68K& m, u32 op) {
    // The cast keeps the opcode's low byte and extends its sign: 0x70FF loads 0xFFFFFFFF into D0.
    u32 value = u32(i8(op));
    m.d[RegHigh(op)] = value;
    m.Logic(value, 2);
    m.cycles += 4;
}

M68K_INLINE u32& Register(M68K& m, u32 i) {
    return i < 8 ? m.d[i] : m.a[i - 8];
}

// MOVEM: S 1 word, 2 long. Mask bit i names register i (D0-D7, A0-A7), except
// with -(An), where bit i names register 15 - i.
template <u32 S, u32 MI, u32 ToMemory>
struct Movem {
    static void Run(M68K& m, u32 op) {
        // The mask word precedes any extension words of the address, so it must be fetched before
        // LocateMI runs.
        const u32 list = m.Fetch();
        const u32 reg = RegLow(op);
        const u32 bytes = M68K::kBytes[S];
        u32 count = 0;
        if constexpr (ToMemory && MI == 4) {
            u32 address = m.a[reg];  // stored values are those before the instruction
            // Bit 0 is A7 here, so D0 still lands lowest, as in the ascending forms. With A0 at
            // 0x1000, a word list of 0x0003 puts A7 at 0x0FFE and A6 at 0x0FFC, where A0 ends.
            for (u32 i = 0; i < 16; ++i) {
                if (!(list >> i & 1)) continue;
                address -= bytes;
                m.Write(address, S, Register(m, 15 - i));
                ++count;
            }
            m.a[reg] = address;
            m.cycles += 8 + count * (S == 2 ? 8 : 4);
        } else if constexpr (ToMemory) {
            u32 address = LocateMI<MI>(m, reg, S).value;
            for (u32 i = 0; i < 16; ++i) {
                if (!(list >> i & 1)) continue;
                m.Write(address, S, Register(m, i));
                address += bytes;
                ++count;
            }
            m.cycles += M68K::kToMemory[MI] + count * (S == 2 ? 8 : 4);
        } else {
            // (An)+ starts from An directly because the step to apply is the length of the whole
            // list, not of one operand.
            u32 address = MI == 3 ? m.a[reg] : LocateMI<MI>(m, reg, S).value;
            for (u32 i = 0; i < 16; ++i) {
                if (!(list >> i & 1)) continue;
                u32 value = m.Read(address, S);
                // A word load fills the whole register, data registers included, unlike MOVE.W to
                // Dn, which keeps the upper half.
                Register(m, i) = S == 1 ? u32(i16(value)) : value;
                address += bytes;
                ++count;
            }
            // Written after the loop, so the final address wins when An is itself in the list:
            // MOVEM.L (A0)+,D0/A0 from 0x1000 leaves A0 at 0x1008.
            if (MI == 3) m.a[reg] = address;
            m.cycles += M68K::kToRegisters[MI] + count * (S == 2 ? 8 : 4);
        }
    }
};

// MOVEP by opmode - 4: word to register, long to register, word to memory,
// long to memory. Bytes go to every other address, most significant first.
template <u32 Kind>
struct Movep {
    static void Run(M68K& m, u32 op) {
        u32 address = m.a[RegLow(op)] + u32(i16(m.Fetch()));
        u32& r = m.d[RegHigh(op)];
        // Bit 0 of Kind selects long over word and bit 1 selects the direction. No flag changes
        // either way.
        const u32 bytes = Kind & 1 ? 4 : 2;
        if constexpr (Kind < 2) {
            u32 value = 0;
            for (u32 i = 0; i < bytes; ++i) value = value << 8 | m.Read(address + 2 * i, 0);
            r = bytes == 4 ? value : (r & 0xFFFF0000) | value;
        } else {
            // A long goes out with shifts 24, 16, 8 and 0, to offsets 0, 2, 4 and 6.
            for (u32 i = 0; i < bytes; ++i) m.Write(address + 2 * i, 0, r >> (8 * (bytes - 1 - i)));
        }
        m.cycles += bytes == 4 ? 24 : 16;
    }
};

template <u32 MI>
struct Lea {
    static void Run(M68K& m, u32 op) {
        m.a[RegHigh(op)] = LocateMI<MI>(m, RegLow(op), 2).value;
        m.cycles += M68K::kLea[MI];
    }
};

template <u32 MI>
struct Pea {
    static void Run(M68K& m, u32 op) {
        // The address is worked out before the push moves A7, so PEA (A7) pushes the old A7.
        m.Push32(LocateMI<MI>(m, RegLow(op), 2).value);
        m.cycles += M68K::kPea[MI];
    }
};

// EXG Dx,Dy (0), Ax,Ay (1), Dx,Ay (2).
template <u32 Kind>
struct Exg {
    static void Run(M68K& m, u32 op) {
        u32& rx = Kind == 1 ? m.a[RegHigh(op)] : m.d[RegHigh(op)];
        u32& ry = Kind == 0 ? m.d[RegLow(op)] : m.a[RegLow(op)];
        u32 value = rx;
        rx = ry;
        ry = value;
        m.cycles += 6;
    }
};

void Swap(M68K& m, u32 op) {
    u32& r = m.d[RegLow(op)];
    r = r >> 16 | r << 16;
    // N follows the new bit 31, which was bit 15: 0x12348000 becomes 0x80001234 and sets N.
    m.Logic(r, 2);
    m.cycles += 4;
}

template <u32 S>
struct Ext {
    static void Run(M68K& m, u32 op) {
        u32& r = m.d[RegLow(op)];
        if constexpr (S == 1) {
            // Byte to word leaves the upper half alone: 0x12340080 becomes 0x1234FF80.
            r = (r & 0xFFFF0000) | (u32(i8(r)) & 0xFFFF);
        } else {
            r = u32(i16(r));
        }
        m.Logic(r, S);
        m.cycles += 4;
    }
};

void Link(M68K& m, u32 op) {
    const u32 reg = RegLow(op);
    u32 displacement = u32(i16(m.Fetch()));
    m.Push32(m.a[reg]);  // LINK A7 stores A7 as it was before the push
    // For LINK A6,#-8 with A7 at 0x1000, the old A6 is saved at 0x0FFC, A6 becomes 0x0FFC and A7
    // ends at 0x0FF4.
    m.a[reg] = m.a[7];
    m.a[7] += displacement;
    m.cycles += 16;
}

void Unlk(M68K& m, u32 op) {
    const u32 reg = RegLow(op);
    m.a[7] = m.a[reg];
    // The popped value is assigned last, so UNLK A7 ends with the value read from the stack, not
    // the incremented pointer.
    m.a[reg] = m.Pop32();
    m.cycles += 12;
}

template <bool ToUsp>
struct MoveUsp {
    static void Run(M68K& m, u32 op) {
        if constexpr (ToUsp) {
            m.otherSp = m.a[RegLow(op)];
        } else {
            m.a[RegLow(op)] = m.otherSp;
        }
        m.cycles += 4;
    }
};

// CLR writes without reading first.
template <u32 S, u32 MI>
struct Clr {
    static void Run(M68K& m, u32 op) {
        m.Store(LocateMI<MI>(m, RegLow(op), S), S, 0);
        // X is left alone.
        m.n = 0, m.z = 1, m.v = 0, m.c = 0;
        m.cycles += MI == 0 ? (S == 2 ? 6 : 4) : (S == 2 ? 12 : 8) + kEA<S, MI>;
    }
};

template <u32 CC, u32 MI>
struct Scc {
    static void Run(M68K& m, u32 op) {
        bool holds = m.Condition(CC);
        m.Store(LocateMI<MI>(m, RegLow(op), 0), 0, holds ? 0xFF : 0);
        m.cycles += MI == 0 ? (holds ? 6 : 4) : 8 + kEA<0, MI>;
    }
};

template <u32 S, u32 MI>
struct Tst {
    static void Run(M68K& m, u32 op) {
        m.Logic(m.Load(LocateMI<MI>(m, RegLow(op), S), S), S);
        m.cycles += 4 + kEA<S, MI>;
    }
};

// TAS: one ordinary read and one ordinary write.
template <u32 MI>
struct Tas {
    static void Run(M68K& m, u32 op) {
        // One located operand serves both the read and the write, so (An)+ and -(An) step only
        // once.
        M68K::Operand o = LocateMI<MI>(m, RegLow(op), 0);
        u32 value = m.Load(o, 0);
        // Flags describe the byte before bit 7 is set; taken afterwards, N would always be 1 and Z
        // always 0.
        m.Logic(value, 0);
        m.Store(o, 0, value | 0x80);
        m.cycles += MI == 0 ? 4 : 10 + kEA<0, MI>;
    }
};

}  // namespace

// Returns nullptr for opcodes outside this group, some of which other decoders accept. Arguments
// to Pick follow the handler's template parameters in order, and each must stay below its matching
// bound.
Handler DecodeData(u32 op) {
    const u32 mi = ModeIndex(op);
    const u32 size = (op >> 6) & 3;
    switch (op >> 12) {
        case 0:
            // The mask requires bit 8, so the opmode is 4 to 7 and Kind 0 to 3: 0x0188 has opmode
            // 6, giving Kind 2, word to memory.
            if ((op & 0x138) == 0x108) return Pick<Movep, 4>(((op >> 6) & 7) - 4);
            return nullptr;
        case 1:
        case 2:
        case 3: {
            // MOVE has its own size code: 1 is byte, 3 word and 2 long.
            const u32 s = op >> 12 == 1 ? 0 : op >> 12 == 3 ? 1 : 2;
            // The destination field has register and mode the other way round from the source:
            // 0x2240 is mode 1, register 1, so MOVEA.L D0,A1.
            const u32 dmi = ModeIndex((op >> 6) & 7, RegHigh(op));
            if (!Allows(kAll, mi) || (s == 0 && (mi == 1 || dmi == 1))) return nullptr;
            if (dmi != 1 && !Allows(kDataAlt, dmi)) return nullptr;
            return Pick<Move, 3, 12, 9>(s, mi, dmi);
        }
        case 4:
            if ((op & 0xFF00) == 0x4200 && size < 3 && Allows(kDataAlt, mi)) return Pick<Clr, 3, 12>(size, mi);
            if ((op & 0xFF00) == 0x4A00 && size < 3 && Allows(kDataAlt, mi)) return Pick<Tst, 3, 12>(size, mi);
            if ((op & 0xFFC0) == 0x4AC0 && Allows(kDataAlt, mi)) return Pick<Tas, 12>(mi);
            if ((op & 0xFFF8) == 0x4840) return Swap;
            if ((op & 0xFFC0) == 0x4840 && Allows(kControl, mi)) return Pick<Pea, 12>(mi);
            if ((op & 0xFFB8) == 0x4880) return Pick<Ext, 3>(op & 0x40 ? 2 : 1);
            // The limit of 9 drops the PC-relative modes, which can be read from but not stored
            // to.
            if ((op & 0xFF80) == 0x4880 && (Allows(kControl, mi) || mi == 4) && mi < 9) {
                return op & 0x40 ? Pick<Movem, 3, 12, 2>(2, mi, 1) : Pick<Movem, 3, 12, 2>(1, mi, 1);
            }
            if ((op & 0xFF80) == 0x4C80 && (Allows(kControl, mi) || mi == 3)) {
                return op & 0x40 ? Pick<Movem, 3, 12, 2>(2, mi, 0) : Pick<Movem, 3, 12, 2>(1, mi, 0);
            }
            if ((op & 0xF1C0) == 0x41C0 && Allows(kControl, mi)) return Pick<Lea, 12>(mi);
            if ((op & 0xFFF8) == 0x4E50) return Link;
            if ((op & 0xFFF8) == 0x4E58) return Unlk;
            if ((op & 0xFFF8) == 0x4E60) return MoveUsp<true>::Run;
            if ((op & 0xFFF8) == 0x4E68) return MoveUsp<false>::Run;
            return nullptr;
        case 5:
            // Size 3 separates Scc from ADDQ and SUBQ; mode 1 is left to DBcc in DecodeFlow.
            if (size == 3 && mi != 1 && Allows(kDataAlt, mi)) return Pick<Scc, 16, 12>((op >> 8) & 15, mi);
            return nullptr;
        case 7: return op & 0x100 ? nullptr : Moveq;
        case 0xC:
            // These patterns have register modes that AND Dn,<ea> does not accept, so the two
            // decoders do not compete for them.
            if ((op & 0xF1F8) == 0xC140) return Exg<0>::Run;
            if ((op & 0xF1F8) == 0xC148) return Exg<1>::Run;
            if ((op & 0xF1F8) == 0xC188) return Exg<2>::Run;
            return nullptr;
        default: return nullptr;
    }
}

}  // namespace morvane::sound
