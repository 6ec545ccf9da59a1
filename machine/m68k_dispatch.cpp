// The 68000's step and its handler table: one entry per 16-bit opcode, built
// once at start-up from the instruction families.
#include "machine/m68k_core.h"

namespace morvane::sound {
namespace {

struct HandlerTable {
    Handler entry[0x10000];

    HandlerTable() {
        for (u32 op = 0; op < 0x10000; ++op) {
            Handler h = nullptr;
            for (Handler (*decode)(u32) : {DecodeData, DecodeArith, DecodeLogic, DecodeFlow}) {
                if ((h = decode(op))) break;
            }
            entry[op] = h ? h : IllegalOpcode;
        }
    }
};

const HandlerTable kHandlers;

}  // namespace

void M68K::Execute(u16 opcode) {
    kHandlers.entry[opcode](*this, opcode);
}

u32 M68K::Step() {
    if (pendingLevel == 7 || pendingLevel > mask) {
        stopped = 0;
        Exception(24 + pendingLevel, pc, pendingLevel);
        return 44;
    }
    if (stopped) return 4;
    cycles = 0;
    u16 opcode = Fetch();
    kHandlers.entry[opcode](*this, opcode);
    return cycles;
}

}  // namespace morvane::sound
