// The 68000's reset, status register, exceptions, shifter and save state.
#include <algorithm>
#include <cstdio>

#include "machine/m68k_core.h"

namespace morvane::sound {

void M68K::Reset(bool hard) {
    if (hard) {
        pendingLevel = 0;
        for (u32& r : d) r = 0;
        for (u32& r : a) r = 0;
    }
    a[7] = Read(0, 2);
    otherSp = 0;
    pc = Read(4, 2);
    stopped = 0;
    c = v = z = n = x = 0;
    t = 0;
    s = 1;
    mask = 7;
}

void M68K::SetSR(u16 value) {
    c = value & 1;
    v = (value >> 1) & 1;
    z = (value >> 2) & 1;
    n = (value >> 3) & 1;
    x = (value >> 4) & 1;
    mask = (value >> 8) & 7;
    t = (value >> 15) & 1;
    u8 super = (value >> 13) & 1;
    if (super != s) {
        u32 sp = a[7];
        a[7] = otherSp;
        otherSp = sp;
        s = super;
    }
}

//  type  0 arithmetic, 1 logical, 2 rotate through X, 3 rotate; count 0-63.
// Computed in one step: widths are 8, 16 or 32 bits and every shift below is
// done in 64 bits, so no count reaches past the width of the host operation.
u32 M68K::Shift(u32 type, bool left, u32 value, u32 count, u32 size) {
    const u32 m = kMask[size], sign = kSign[size];
    const u32 bits = 8u << size;
    const u64 v64 = value & m;
    value = u32(v64);
    v = 0;
    if (count == 0) {
        c = type == 2 ? x : 0;
    } else {
        u32 out = 0;  // the last bit shifted out
        switch (type) {
            case 0:
            case 1:
                if (left) {
                    out = count <= bits ? u32(v64 >> (bits - count)) & 1 : 0;
                    value = u32((v64 << std::min(count, bits)) & m);
                    if (type == 0) {
                        // V: the sign changed at some step, i.e. the top count + 1
                        // bits were not all equal (all bits, for long shifts).
                        if (count < bits) {
                            const u64 top = (u64(m) >> (bits - count - 1)) << (bits - count - 1);
                            v = (v64 & top) != 0 && (v64 & top) != top;
                        } else {
                            v = v64 != 0;
                        }
                    }
                } else if (type == 0) {
                    const i64 sv = i64(v64 << (64 - bits)) >> (64 - bits);  // sign-extended
                    out = u32(sv >> std::min(count - 1, 63u)) & 1;
                    value = u32(sv >> std::min(count, 63u)) & m;
                } else {
                    out = count <= bits ? u32(v64 >> (count - 1)) & 1 : 0;
                    value = count < bits ? u32(v64 >> count) : 0;
                }
                x = u8(out);
                break;
            case 2: {
                // Through X: a rotation of bits + 1 bits with X on top.
                const u32 width = bits + 1, k = count % width;
                const u64 all = (u64(1) << width) - 1;
                const u64 w = u64(x) << bits | v64;
                const u64 r = k == 0 ? w
                              : left ? ((w << k) | (w >> (width - k))) & all
                                     : ((w >> k) | (w << (width - k))) & all;
                value = u32(r) & m;
                out = u32(r >> bits) & 1;
                x = u8(out);
                break;
            }
            default: {
                const u32 k = count & (bits - 1);
                const u64 r = k == 0 ? v64 : left ? (v64 << k) | (v64 >> (bits - k)) : (v64 >> k) | (v64 << (bits - k));
                value = u32(r) & m;
                out = left ? value & 1 : (value & sign) != 0;
                break;
            }
        }
        c = u8(out);
    }
    n = (value & sign) != 0;
    z = value == 0;
    return value;
}

void M68K::Exception(u32 vector, u32 returnPc, i32 level) {
    u16 sr = SR();
    if (!s) {
        s = 1;
        u32 usp = a[7];
        a[7] = otherSp;
        otherSp = usp;
    }
    t = 0;
    if (level >= 0) mask = u8(level);
    u32 sp = a[7];
    Write(sp - 4, 1, returnPc >> 16);
    Write(sp - 2, 1, returnPc & 0xFFFF);
    Write(sp - 6, 1, sr);
    a[7] = sp - 6;
    pc = Read(vector * 4, 2);
}

void M68K::Illegal(u16 opcode, u32 address) {
    if (g_m68kIllegalReports) {
        --g_m68kIllegalReports;
        std::fprintf(stderr, "sound CPU: instruction %04X at %06X is not one this interpreter runs\n", opcode,
                     address & 0xFFFFFF);
    }
    u32 line = opcode >> 12;
    Exception(line == 0xA ? 10 : line == 0xF ? 11 : 4, address, -1);
    cycles = 34;
}

void IllegalOpcode(M68K& m, u32 op) {
    m.Illegal(u16(op), m.pc - 2);
}

//  offset  size  content
//       0     4  tag "M68K"
//       4    32  D0-D7
//      36    32  A0-A7
//      68     4  otherSp
//      72     4  pc
//      76     8  C V Z N X S T mask
//      84     1  stopped
//      85     1  pendingLevel
void M68K::Serialize(Archive& ar) {
    ar.Tag(kTagM68k);
    for (u32& r : d) ar.Value(r);
    for (u32& r : a) ar.Value(r);
    ar.Value(otherSp);
    ar.Value(pc);
    for (u8* f : {&c, &v, &z, &n, &x, &s, &t, &mask}) ar.Value(*f);
    ar.Value(stopped);
    ar.Value(pendingLevel);
    if (!ar.saving) {
        // Keep every field in its range whatever the stream held.
        for (u8* f : {&c, &v, &z, &n, &x, &s, &t, &stopped}) *f = *f != 0;
        mask &= 7;
        pendingLevel &= 7;
    }
}

}  // namespace morvane::sound
