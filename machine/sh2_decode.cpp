// The decode tables: kind and cost of every opcode, computed by the compiler
// from the instruction patterns so that no start-up order can see them empty.
#include "machine/sh2.h"

namespace morvane::machine {
namespace {

constexpr OpTables BuildOpTables() {
    OpTables t{};
    for (u32 op = 0; op < 65536; ++op) {
        t.kinds[op] = u8(Op::Undefined);
        t.cycles[op] = OpCost(Op::Undefined);
    }
    // Each pattern fills every opcode whose free bits vary; the patterns are
    // disjoint, so the order of filling does not matter (checked below).
    for (const OpPattern& p : kOpPatterns) {
        u32 free = u16(~p.mask);
        u32 bits = 0;
        do {
            u32 op = p.match | bits;
            if (t.kinds[op] != u8(Op::Undefined)) throw "two patterns match one opcode";
            t.kinds[op] = u8(p.kind);
            t.cycles[op] = OpCost(p.kind);
            bits = (bits - free) & free;  // next subset of the free bits
        } while (bits != 0);
    }
    return t;
}

constexpr bool PatternsInKindOrder() {
    for (u32 i = 0; i < 142; ++i)
        if (u32(kOpPatterns[i].kind) != i || (kOpPatterns[i].match & ~kOpPatterns[i].mask) != 0) return false;
    return true;
}
static_assert(PatternsInKindOrder());

}  // namespace

constinit const OpTables g_opTables = BuildOpTables();

}  // namespace morvane::machine
