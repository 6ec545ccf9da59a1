// bench_sh2's loops as bench_translated runs them: each at an address of its
// own, so that every block has one record and routines may form.
#pragma once

#include "sh2_loops.h"

namespace morvane::bench {

inline Loop TranslatedLoop(int k) {
    return k == 0 ? AluBranch() : k == 1 ? LoadStore() : Division();
}
inline u32 TranslatedAddress(int k) {
    return 0x06004000 + 0x1000 * u32(k);
}

// PrepareLoop with the loop moved to its own address.
inline std::unique_ptr<machine::Machine> PrepareTranslatedLoop(int k) {
    const Loop loop = TranslatedLoop(k);
    auto machine = PrepareLoop(loop);
    const u32 at = TranslatedAddress(k) & 0xFFFFF;
    std::fill_n(machine->ramHigh.begin() + (kCodeAddress & 0xFFFFF), 2 * loop.code.size(), 0);
    for (size_t i = 0; i < loop.code.size(); ++i) {
        machine->ramHigh[at + 2 * i] = u8(loop.code[i] >> 8);
        machine->ramHigh[at + 2 * i + 1] = u8(loop.code[i]);
    }
    machine->master.pc = TranslatedAddress(k);
    return machine;
}

}  // namespace morvane::bench
