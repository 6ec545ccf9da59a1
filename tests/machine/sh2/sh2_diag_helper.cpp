// Runs one diagnostic scenario on a fresh machine; the diagnostics test runs
// it in a process of its own with the switch under test set.
#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/machine.h"

using namespace morvane;
using namespace morvane::machine;

namespace {

void Put16(Machine& m, u32 a, u16 v) {
    m.ramHigh[a & 0xFFFFF] = u8(v >> 8);
    m.ramHigh[(a + 1) & 0xFFFFF] = u8(v);
}
void Put32(Machine& m, u32 a, u32 v) {
    Put16(m, a, u16(v >> 16));
    Put16(m, a + 2, u16(v));
}

void Watch(Machine& m) {
    SH2& c = m.master;
    c.pc = 0x06004000;
    c.pr = 0x06004100;
    c.Write8(0x06000100, 0xAB);
    c.Write16(0x26000FFE, 0x1234);
    c.Write32(0x20201000, 0xDEADBEEF);
    c.Write16(0x00000000, 0x0102);
    c.Write8(0x00000001, 0x55);
}

void Writers(Machine& m) {
    m.master.pc = 0x06004010;
    m.master.Write16(0x26000FFE, 1);  // masked 0x6000FFE: counted
    m.master.Write8(0x06000000, 1);
    m.master.Write8(0x06001000, 1);  // past the range
    m.master.pc = 0x06003000;
    m.master.Write32(0x06000800, 1);
    m.slave.pc = 0x06004020;
    m.slave.Write32(0x06000004, 1);
    m.slave.Write8(0x05FFFFFF, 1);  // below the range
    // A write made by the interpreter counts for the writing instruction.
    Put16(m, 0x06004100, 0x0009);  // NOP
    Put16(m, 0x06004102, 0x2212);  // MOV.L R1,@R2
    Put16(m, 0x06004104, 0x001B);  // SLEEP
    m.master.pc = 0x06004100;
    m.master.r[2] = 0x06000400;
    m.master.Advance(100, 0);
}

// Two BSRs and a JSR, run twice by the master and once by the slave.
void CallGraph(Machine& m) {
    const u16 code[] = {0xB00E, 0x0009, 0xB00C, 0x0009, 0x410B, 0x0009, 0x001B};
    for (u32 i = 0; i < 7; ++i) Put16(m, 0x06004000 + 2 * i, code[i]);
    Put16(m, 0x06004020, 0x000B);
    Put16(m, 0x06004022, 0x0009);
    Put16(m, 0x06004030, 0x000B);
    Put16(m, 0x06004032, 0x0009);
    for (SH2* c : {&m.master, &m.master, &m.slave}) {
        c->pc = 0x06004000;
        c->r[1] = 0x06004030;
        c->r[15] = 0x0600F000;
        c->sleeping = 0;
        c->Advance(100, 0);
    }
}

// Ten undefined opcodes, each entering vector 4; eight are reported.
int Illegal(Machine& m) {
    SH2& c = m.master;
    Put16(m, 0x06004000, 0xE101);  // MOV #1,R1
    Put16(m, 0x06004002, 0xFFFF);
    Put16(m, 0x06004100, 0x001B);  // SLEEP
    Put32(m, 0x06000010, 0x06004100);
    c.vbr = 0x06000000;
    for (u32 i = 0; i < 18; ++i) NoteBlockPC(true, 0x06001000 + 4 * i);
    int entered = 0;
    for (u64 k = 0; k < 10; ++k) {
        c.pc = 0x06004000;
        c.pr = 0x06004444;
        c.r[15] = 0x0600F000;
        c.sr = 0xF0;
        c.sleeping = 0;
        c.Advance(1000 * k + 100, 1000 * k);
        if (c.pc == 0x06004100 && c.sleeping && c.r[15] == 0x0600EFF8 && m.ramHigh[0xEFFB] == 0x02) ++entered;
    }
    return entered == 10 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    m->master.r[15] = m->slave.r[15] = 0x0600F000;
    if (!std::strcmp(argv[1], "watch"))
        Watch(*m);
    else if (!std::strcmp(argv[1], "writers"))
        Writers(*m);
    else if (!std::strcmp(argv[1], "callgraph"))
        CallGraph(*m);
    else if (!std::strcmp(argv[1], "illegal"))
        return Illegal(*m);
    else
        return 2;
    return 0;
}
