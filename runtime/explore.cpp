// Static discovery for the block database: from a block at its first run,
// follow branches, calls and literal jump targets through high work RAM and
// keep every well-formed block found, with its code as it stands now. The
// discovered set is both the record and the mark of blocks already expanded.
#include <cstdio>
#include <vector>

#include "runtime/runtime.h"

namespace morvane {

using machine::g_opKinds;
using machine::Op;

namespace {

u16 WordAt(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}

i32 Disp8(u16 w) {
    return i32(i8(w & 0xFF));
}

i32 Disp12(u16 w) {
    return i32(u32(w) << 20) >> 20;
}

// The target of JMP/JSR @Rm at instruction `i` when an earlier MOV.L
// @(disp,PC),Rm of the same block loads a high-work-RAM address into Rm with
// nothing else naming Rm in between; false when there is none.
bool LiteralTarget(const Region& region, u32 o, u32 i, u32 m, u32& target) {
    for (u32 j = i; j-- > 0;) {
        const u16 w = WordAt(region.host + o + 2 * j);
        const u32 n = (w >> 8) & 15;
        if ((w >> 12) == 0xD) {
            if (n != m) continue;
            const u64 literal = u64((o + 2 * j) & ~3u) + 4 + 4 * u64(w & 0xFF);
            if (literal + 4 > region.size) return false;
            const u8* p = region.host + literal;
            const u32 v = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
            if ((v & 0xC6000001) != 0x06000000) return false;
            target = v & 0xFFFFF;
            return true;
        }
        if (n == m) return false;
    }
    return false;
}

}  // namespace

void Explore(Runtime& rt, Region& region, u32 offset) {
    if (&region != &rt.highRam) return;
    std::vector<u32> work{offset};
    while (!work.empty()) {
        const u32 o = work.back();
        work.pop_back();
        if (o <= 0x1FFF || u64(o) + 2 > region.size || (o & 1)) continue;

        u64 slots = 0;
        const u8* code = region.host + o;
        const u32 n = ScanBlock(code, region.size - o, slots, region.base + o, &rt.syncPoints);
        if (n == 0) continue;
        const u16 first = WordAt(code);
        bool same = n >= 3;
        for (u32 i = 1; same && i < n; ++i) same = WordAt(code + 2 * i) == first;
        if (same) continue;
        if (n != 48 && !(slots >> (n - 1) & 1)) continue;

        char address[16];
        std::snprintf(address, sizeof address, "%08X ", region.base + o);
        std::string key(address);
        key.append(reinterpret_cast<const char*>(code), 2 * n);
        if (!rt.discovered.insert(std::move(key)).second) continue;

        bool fallThrough = true;
        for (u32 i = 0; i < n; ++i) {
            const u16 w = WordAt(code + 2 * i);
            const u32 p = o + 2 * i + 4;
            switch (Op(g_opKinds[w])) {
                case Op::Bf:
                case Op::Bt:
                case Op::BfS:
                case Op::BtS: work.push_back(p + u32(2 * Disp8(w))); break;
                case Op::Bra:
                    work.push_back(p + u32(2 * Disp12(w)));
                    fallThrough = false;
                    break;
                case Op::Bsr:
                    work.push_back(p + u32(2 * Disp12(w)));
                    fallThrough = true;
                    break;
                case Op::Braf:
                case Op::Rts:
                case Op::Rte: fallThrough = false; break;
                case Op::Bsrf: fallThrough = true; break;
                case Op::Jmp:
                case Op::Jsr: {
                    u32 target = 0;
                    if (LiteralTarget(region, o, i, (w >> 8) & 15, target)) work.push_back(target);
                    fallThrough = Op(g_opKinds[w]) == Op::Jsr;
                    break;
                }
                default: break;
            }
        }
        if (fallThrough) work.push_back(o + 2 * n);
    }
}

}  // namespace morvane
