// Random SH-2 blocks that keep the block rules, drawn kind by kind through the
// decode table's patterns, for the differential test of the translations and
// for synthetic block databases.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "machine/sh2.h"
#include "runtime/runtime.h"

namespace morvane::test {

struct RandomBlock {
    u32 address;
    std::vector<u8> code;
};

// An opcode of the kind, its free bits random.
inline u16 DrawOpcode(std::mt19937& random, machine::Op kind) {
    const machine::OpPattern& p = machine::kOpPatterns[u8(kind)];
    return u16(p.match | (random() & ~p.mask));
}

// `count` blocks, one every 0x70 bytes from 0x06004000 (room for 48
// instructions), each accepted by the runtime's block rules as it stands.
inline std::vector<RandomBlock> DrawBlocks(u32 seed, u32 count) {
    using machine::Op;
    std::mt19937 random(seed);
    std::vector<RandomBlock> blocks;
    const Op enders[] = {Op::Bra, Op::Braf, Op::Bsr, Op::Bsrf, Op::Jmp, Op::Jsr, Op::Rts, Op::Rte};
    auto plain = [&] {
        for (;;) {
            const Op kind = Op(random() % 129);  // kinds 0 to 128: no branch, no trap
            if (kind == Op::Sleep) continue;
            const u16 op = DrawOpcode(random, kind);
            if (machine::g_opKinds[op] == u8(kind)) return op;
        }
    };
    for (u32 k = 0; k < count; ++k) {
        const u32 address = 0x06004000 + 0x70 * k;
        for (;;) {
            std::vector<u16> words;
            const u32 body = 1 + random() % 24;
            for (u32 i = 0; i < body; ++i) {
                const u32 pick = random() % 16;
                if (pick == 0) {
                    words.push_back(DrawOpcode(random, random() % 2 ? Op::Bt : Op::Bf));
                } else if (pick == 1) {
                    words.push_back(DrawOpcode(random, random() % 2 ? Op::BtS : Op::BfS));
                    words.push_back(plain());
                } else {
                    words.push_back(plain());
                }
            }
            // Short loops: some conditional branches go back to the block's start.
            for (u32 i = 0; i < words.size(); ++i) {
                const Op kind = Op(machine::g_opKinds[words[i]]);
                if ((kind == Op::Bt || kind == Op::Bf || kind == Op::BtS || kind == Op::BfS) && random() % 2)
                    words[i] = u16((words[i] & 0xFF00) | (u8(-i32(i + 2)) & 0xFF));
            }
            if (random() % 4) {
                const Op end = enders[random() % std::size(enders)];
                u16 op = DrawOpcode(random, end);
                if (end == Op::Bra && random() % 2) op = u16(0xA000 | ((-i32(words.size() + 2)) & 0xFFF));
                words.push_back(op);
                words.push_back(plain());
            }
            if (words.size() > 48) continue;
            std::vector<u8> code;
            for (u16 w : words) {
                code.push_back(u8(w >> 8));
                code.push_back(u8(w));
            }
            u64 slots = 0;
            if (ScanBlock(code.data(), u32(code.size()), slots, address, nullptr) != words.size()) continue;
            blocks.push_back({address, std::move(code)});
            break;
        }
    }
    return blocks;
}

}  // namespace morvane::test
