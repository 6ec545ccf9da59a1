// Routine formation. Blocks are joined along the edges a routine translation
// can follow without the dispatcher: branch targets that begin a block, the
// fall-through at a block's end and the return point after a guest call.
// Going through the blocks in address order, every block not yet in a routine
// begins one with everything it reaches (at most 64 blocks); a routine of one
// block is no routine. Addresses with several records never take part.
#include <algorithm>
#include <map>
#include <queue>

#include "machine/sh2.h"
#include "tools/blockgen/blockgen.h"

namespace morvane::blockgen {

using machine::Op;

namespace {

constexpr size_t kMaxBlocks = 64;

u32 SignExtend8(u32 v) {
    return u32(i32(i8(v)));
}
u32 SignExtend12(u32 v) {
    return u32(i32(v << 20) >> 20);
}

// Static successors of a block: guest addresses.
std::vector<u32> Successors(const DecodeTable& t, const Block& b) {
    std::vector<u32> next;
    bool falls = true;
    for (u32 i = 0; i < b.words; ++i) {
        const u16 op = b.Word(i);
        const u32 at = b.address + 2 * i;
        switch (Op(t.Kind(op))) {
            case Op::Bf:
            case Op::Bt:
            case Op::BfS:
            case Op::BtS: next.push_back(at + 4 + SignExtend8(op) * 2); break;
            case Op::Bra: next.push_back(at + 4 + SignExtend12(op) * 2); [[fallthrough]];
            case Op::Braf:
            case Op::Jmp:
            case Op::Rts:
            case Op::Rte: falls = false; break;
            default: break;
        }
    }
    // After a call the code goes on at the block's end, as after a block
    // that ends without a branch.
    if (falls) next.push_back(b.address + 2 * b.words);
    return next;
}

}  // namespace

std::vector<Routine> FormRoutines(const DecodeTable& t, const std::vector<Block>& blocks) {
    std::map<u32, size_t> single;  // address -> block, for addresses with one record
    std::map<u32, u32> records;
    for (const Block& b : blocks) ++records[b.address];
    for (size_t i = 0; i < blocks.size(); ++i)
        if (records[blocks[i].address] == 1) single[blocks[i].address] = i;
    // No routine reaches over an address with several records.
    auto clean = [&](const Block& b) {
        for (u32 a = b.address; a < b.address + 2 * b.words; a += 2)
            if (auto r = records.find(a); r != records.end() && r->second > 1) return false;
        return true;
    };

    std::vector<bool> covered(blocks.size());
    std::vector<Routine> routines;
    for (size_t head = 0; head < blocks.size(); ++head) {
        if (covered[head] || records[blocks[head].address] != 1 || !clean(blocks[head])) continue;
        std::vector<size_t> members{head};
        std::vector<bool> in(blocks.size());
        in[head] = true;
        std::queue<size_t> work;
        work.push(head);
        while (!work.empty() && members.size() < kMaxBlocks) {
            const size_t at = work.front();
            work.pop();
            for (u32 to : Successors(t, blocks[at])) {
                auto found = single.find(to);
                if (found == single.end() || in[found->second] || !clean(blocks[found->second])) continue;
                if (members.size() == kMaxBlocks) break;
                in[found->second] = true;
                members.push_back(found->second);
                work.push(found->second);
            }
        }
        if (members.size() < 2) continue;
        for (size_t m : members) covered[m] = true;
        Routine r;
        const u32 base = blocks[head].address;
        std::sort(members.begin() + 1, members.end(),
                  [&](size_t a, size_t b) { return i32(blocks[a].address - base) < i32(blocks[b].address - base); });
        for (size_t m : members) {
            r.blocks.push_back(m);
            r.offsets.push_back(i32(blocks[m].address - base));
        }
        routines.push_back(std::move(r));
    }
    return routines;
}

}  // namespace morvane::blockgen
