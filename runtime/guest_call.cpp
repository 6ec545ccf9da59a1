// Guest calls made as host calls, and the check that lets a caller (or a
// routine that stopped at a block boundary) be taken up again.
#include "machine/machine.h"
#include "runtime/runtime.h"

namespace morvane {

using machine::SH2;

namespace {
// Bound on the callers waiting in one processor's frame list; past it Call drops the oldest.
constexpr size_t kMaxFrames = 256;
}  // namespace

bool FrameValid(Runtime& rt, Entry& caller, u32 block, u32 pc) {
    u32 start = pc;
    // Verify compares from the routine's first byte, so the block's offset comes off: a block at
    // offset 0x10 resumed at 0x06004010 gives start 0x06004000.
    if (caller.routine && block < caller.routine->blockCount) start = pc - u32(caller.routine->blocks[block].offset);
    u32 offset = 0;
    Region* region = RegionOf(rt, start, offset);
    if (!region || region == &rt.rom) return false;
    return Verify(rt, *region, caller, offset);
}

// True means the target ran and came back to returnAddress, so the caller may go on in
// callerBlock. False covers both a call not made and a run that ended elsewhere; the PC then says
// where the dispatcher continues.
bool Call(SH2& cpu, u64 deadline, i32 callerBlock, u32 returnAddress) {
    if (!g_rt) return false;
    Runtime& rt = *g_rt;
    DispatcherState& st = rt.cpus[CpuIndex(cpu)];
    if (!rt.callsAsCalls || cpu.interruptPending || cpu.cycles >= deadline || st.depth > kMaxCallDepth) return false;
    const u32 pc = cpu.pc;
    if (pc & 1) return false;
    u32 offset = 0;
    Region* region = RegionOf(rt, pc, offset);
    if (!region || region == &rt.rom) return false;

    Entry* target = nullptr;
    u32 resume = 0;
    for (Entry* c = region->slots[offset >> 1]; c; c = c->next) {
        if (c->lift) return false;  // the dispatcher runs lifts
        if (c->index) continue;
        if (c->head) {
            const i64 base = i64(offset) - c->routine->blocks[c->block].offset;
            if (base >= 0 && Verify(rt, *region, *c->head, base)) {
                target = c->head;
                resume = c->block;
                break;
            }
            continue;
        }
        if (Verify(rt, *region, *c, offset)) {
            target = c;
            break;
        }
    }
    if (!target || !target->native || target->single || target->atSyncPoint) {
        ++rt.callsRefused;
        return false;
    }

    Entry* const caller = st.current;
    if (callerBlock < 0) ++rt.callsWithoutCaller;
    const bool pushed = caller && callerBlock >= 0;
    const Runtime::Frame frame{caller, u32(callerBlock), returnAddress};
    size_t height = 0;
    if (pushed) {
        // Erasing the front shifts the outer calls' frames down, so their check at `height - 1`
        // fails and they return false.
        if (st.frames.size() >= kMaxFrames) st.frames.erase(st.frames.begin());
        st.frames.push_back(frame);
        height = st.frames.size();
    }
    ++target->runs;
    ++rt.callsMade;
    ++st.depth;
    Run(rt, cpu, *target, resume, deadline);
    --st.depth;
    if (!pushed) return false;
    // The host return alone proves nothing: the target may have stopped at a deadline, an
    // interrupt or a kept block.
    if (st.kept.caller || cpu.inDelaySlot || cpu.interruptPending || cpu.cycles >= deadline || cpu.pc != returnAddress)
        return false;
    if (st.frames.size() < height || !(st.frames[height - 1] == frame)) return false;
    // The callee may have overwritten the caller's code, so it is compared again.
    if (!FrameValid(rt, *caller, u32(callerBlock), returnAddress)) return false;
    // Also drops frames left above this one by inner calls that returned false.
    st.frames.resize(height - 1);
    ++rt.callsReturned;
    return true;
}

}  // namespace morvane
