// The dispatcher: from the processor's PC it finds what to run (native BIOS
// service, caller or stopped routine, translation, or a block made now), makes
// sure its code still matches guest memory, runs it and goes on until the
// deadline, an interrupt or something it leaves to the interpreter.
//
// Code written during a run: the interpreted path stops at the first boundary
// outside a delay slot after g_codeEpoch moved (PC = the next instruction,
// after a slot the target; no resume point), so the dispatcher compares the
// code again before anything more of it runs. This needs code tracking on.
//
// Block chain: an interpreted block run goes on to the next plain block itself
// where the dispatcher would do nothing but find it and count it, so the hot
// state stays in the interpreter's locals from block to block. The interpreter
// makes the common hand-over on its own (machine::BlockChain); ChainNext makes
// the rest and marks the blocks the interpreter may go on to (chainEpoch).
#include <cstddef>
#include <cstring>
#include <utility>

#include "hle/hle_bios.h"
#include "machine/machine.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"

namespace morvane {

using machine::BlockExit;
using machine::g_activity;
using machine::g_codeEpoch;
using machine::RegistersOf;
using machine::SameRegistersInline;
using machine::SH2;

namespace {

struct KeptDispatcher {
    IdleSnapshot idle[2];
    bool syncArrived[2] = {};
    DispatcherState cpus[2];
    u64 activity = 0;
} g_keptDispatcher;

}  // namespace

IdleRegisters IdleRegistersOf(const SH2& c) {
    IdleRegisters s;
    std::memcpy(s.words, RegistersOf(c), sizeof s.words);
    return s;
}

bool SameRegisters(const IdleRegisters& s, const SH2& c) {
    return SameRegistersInline(s, c);
}

namespace {

// A new snapshot: after other activity, or after IdleSnapshot::kPasses passes without a match.
[[gnu::noinline]] void Resnap(IdleSnapshot& s, SH2& cpu, bool activity) {
    if (activity) {
        s.activity = g_activity;
        cpu.idle = 0;
    }
    s.regs = IdleRegistersOf(cpu);
    s.count = 0;
}

// The PC differs between the entries of any loop, so it is compared first.
[[gnu::always_inline]] inline void DetectIdle(IdleSnapshot& s, SH2& cpu) {
    if (s.activity != g_activity) [[unlikely]]
        Resnap(s, cpu, true);
    else if (cpu.pc == s.regs.words[IdleRegisters::kPc] && SameRegistersInline(s.regs, cpu))
        cpu.idle = 1;
    else if (++s.count > IdleSnapshot::kPasses) [[unlikely]]
        Resnap(s, cpu, false);
}

// A block made from guest memory at the PC (no translation matched).
Entry* MakeBlock(Runtime& rt, Region& region, u32 offset) {
    u64 mask = 0;
    const u8* at = region.host + offset;
    const u32 rest = region.size - offset;
    u32 n = ScanBlock(at, rest, mask, region.base + offset, &rt.syncPoints);
    bool single = false;
    if (n == 0) {
        if (rest < 2) return nullptr;
        n = 1;
        single = true;
    }
    std::vector<u8>& copy = rt.codeCopies.emplace_back(at, at + 2 * n);
    ++rt.blocksFound;
    return AddBlock(rt, region, offset, copy.data(), n, mask, nullptr, nullptr, single);
}

int FindBlock(const FunctionRecord& routine, i64 offset) {
    for (u32 b = 0; b < routine.blockCount; ++b)
        if (routine.blocks[b].offset == offset) return int(b);
    return -1;
}

// The interpreted path of Run: the entry's blocks, in the order the code goes.
void Interpret(Runtime& rt, SH2& cpu, Entry& e, u32 resume, u64 deadline) {
    (void)rt;
    const FunctionRecord* routine = e.routine;
    const FunctionBlock alone{0, e.length, e.code};
    const FunctionBlock* blocks = routine ? routine->blocks : &alone;
    const u32 count = routine ? routine->blockCount : 1;
    u32 b = resume < count ? resume : 0;
    const u32 start = cpu.pc - u32(blocks[b].offset);
    // A block without a routine that jumps to its own start runs again inside the block run.
    const bool selfLoop = !routine && !e.atSyncPoint;
    for (;;) {
        const BlockExit exit = cpu.RecompRunBlock(blocks[b].length / 2u, deadline, selfLoop);
        switch (exit) {
            case BlockExit::Stop: return;
            case BlockExit::Loop: cpu.resumeBlock = b + 1; return;
            case BlockExit::Call: {
                const i64 ret = i64(blocks[b].offset) + blocks[b].length;
                const int next = routine ? FindBlock(*routine, ret) : -1;
                if (next < 0) {
                    Call(cpu, deadline, -1, start + u32(ret));
                    return;
                }
                if (!Call(cpu, deadline, next, start + u32(ret))) return;
                b = u32(next);
                break;
            }
            case BlockExit::End:
            case BlockExit::Branch: {
                if (!routine) return;  // elsewhere than its own start, or a sync point
                const i64 rel = i32(cpu.pc - start);
                const int next = FindBlock(*routine, rel);
                if (next < 0) return;
                if (cpu.interruptPending || (rel <= blocks[b].offset && cpu.cycles >= deadline)) {
                    cpu.resumeBlock = u32(next) + 1;
                    return;
                }
                b = u32(next);
                break;
            }
        }
    }
}

// Modes 0 and 1 without an exact handler: the interpreter's own steps and
// costs, from the PC to the end of the entry's code or a taken branch.
void InterpretSteps(SH2& cpu, const Entry& e, u64 deadline) {
    u32 expected = cpu.pc;
    const u32 end = cpu.pc + e.length;
    for (;;) {
        cpu.cycles += cpu.RecompInterpretNext();
        if (cpu.cycles >= deadline) return;
        expected += 2;
        if (cpu.inDelaySlot) continue;
        if (cpu.pc != expected || expected >= end || cpu.interruptPending) return;
    }
}

// Run for an entry without a routine whose blocks are interpreted: one block,
// looping on itself, with its call made as a guest call; with the chain on,
// the blocks after it too, up to one the dispatcher must decide on.
inline void RunPlain(Runtime& rt, DispatcherState& st, SH2& cpu, Entry& e, u64 deadline, u32 i) {
    Runtime::Chained& chained = rt.chained[i];
    machine::BlockChain& record = chained.record;
    record.current = &e;
    record.start = cpu.pc;
    cpu.resumeBlock = 0;
    // Frames, a kept routine and a lift's guest call change only between
    // runs: with any of them the dispatcher decides at every block.
    const bool chain = rt.chain && st.frames.empty() && !st.kept.caller && !rt.guestCallDepth;
    if (chain) {
        // The call depth and the permission stand while the chain runs.
        record.calls = !rt.callsAsCalls           ? machine::BlockChain::kCallsPass
                       : st.depth > kMaxCallDepth ? machine::BlockChain::kCallsDispatcher
                                                  : machine::BlockChain::kCallsRefused;
    }
    const BlockExit exit = cpu.RecompRunBlock(e.length / 2u, deadline, !e.atSyncPoint, chain ? &record : nullptr);
    Entry& last = chained.entry();
    const u32 lastStart = record.start;
    if (exit == BlockExit::Loop) [[unlikely]] {
        st.kept = {&last, 0, cpu.pc};
    } else if (exit == BlockExit::Call) {
        Entry* const prev = st.current;
        st.current = &last;
        Call(cpu, deadline, -1, lastStart + last.length);
        st.current = prev;
        if (cpu.resumeBlock) [[unlikely]] {
            st.kept = {&last, cpu.resumeBlock - 1, cpu.pc};
            cpu.resumeBlock = 0;
        }
    }
}

struct Found {
    Entry* entry = nullptr;
    u32 resume = 0;
    bool lifted = false;  // a lift did the routine's work
};

Found Lookup(Runtime& rt, SH2& cpu, Region& region, u32 offset) {
    for (Entry* c = region.slots[offset >> 1]; c; c = c->next) {
        if (c->lift) {
            if (RunLift(rt, cpu, region, offset, *c)) [[unlikely]]
                return {c, 0, true};
            continue;
        }
        if (c->index) continue;
        if (c->head) {
            const i64 base = i64(offset) - c->routine->blocks[c->block].offset;
            if (base >= 0 && Verify(rt, region, *c->head, base)) return {c->head, c->block};
            continue;
        }
        if (Verify(rt, region, *c, offset)) return {c, 0};
    }
    return {};
}

Found LookupBlocks(Runtime& rt, Region& region, u32 offset) {
    for (Entry* c = region.slots[offset >> 1]; c; c = c->next) {
        if (c->lift || c->routine) continue;
        if (Verify(rt, region, *c, offset)) return {c, 0};
    }
    return {};
}

void ExploreNew(Runtime& rt, Region& region, u32 offset, const Entry& e) {
    Explore(rt, region, offset);
    if (!e.routine) return;
    for (u32 b = 1; b < e.routine->blockCount; ++b) {
        const i64 at = i64(offset) + e.routine->blocks[b].offset;
        if (at >= 0 && at < i64(region.size)) Explore(rt, region, u32(at));
    }
}

template <bool kTranslated>
bool DispatchMode(Runtime& rt, SH2& cpu, u64 deadline) {
    const u32 i = CpuIndex(cpu);
    DispatcherState& st = rt.cpus[i];
    const bool afterRun = rt.callsTo || rt.watchPc != 0xFFFFFFFF || rt.trace || BlockRingOn();
    bool ran = false;
    for (;;) {
        if (cpu.interruptPending) break;
        const u32 pc = cpu.pc;
        if ((pc & 1) || (rt.guestCallDepth && pc == 0x0FFFFFF0)) break;
        u32 offset = 0;
        Region* region = RegionOf(rt, pc, offset);
        if (!region) break;
        const u32 pc27 = pc & 0x07FFFFFF;
        if (region == &rt.rom && rt.hleActive && hle::Run(cpu, pc27)) {
            ++g_activity;
            cpu.idle = 0;
        } else {
            Found f;
            if constexpr (kTranslated) {
                if (st.kept.caller) {
                    const Runtime::Frame kept = st.kept;
                    st.kept = {};
                    if (kept.returnPc == pc && FrameValid(rt, *kept.caller, kept.block, pc)) {
                        f = {kept.caller, kept.block};
                        ++rt.routinesResumed;
                    }
                }
                if (!f.entry && !st.frames.empty()) {
                    for (size_t k = st.frames.size(); k-- > 0;) {
                        if (st.frames[k].returnPc != pc) continue;
                        const Runtime::Frame frame = st.frames[k];
                        st.frames.resize(k);
                        if (FrameValid(rt, *frame.caller, frame.block, pc)) {
                            f = {frame.caller, frame.block};
                            ++rt.callersResumed;
                        }
                        break;
                    }
                }
                if (!f.entry) f = Lookup(rt, cpu, *region, offset);
                if (f.lifted) [[unlikely]] {
                    ++f.entry->runs;
                    cpu.idle = 0;
                    ++g_activity;
                    if (cpu.cycles >= deadline) return true;
                    ran = true;
                    if (cpu.interruptPending) break;
                    continue;
                }
            } else {
                f = LookupBlocks(rt, *region, offset);
            }
            if (!f.entry) {
                f.entry = MakeBlock(rt, *region, offset);
                if (!f.entry) break;
            }
            Entry& e = *f.entry;
            if (++e.runs == 1 && !rt.blockDatabasePath.empty() && !e.lift && e.index == 0 && f.resume == 0)
                ExploreNew(rt, *region, offset, e);
            if constexpr (kTranslated) DetectIdle(rt.idle[i], cpu);
            if (rt.logPc && rt.logPc == pc27) [[unlikely]]
                RegisterLine(cpu);
            if (rt.watchPc == pc27) [[unlikely]]
                WatchStop(rt, cpu);
            if (e.single) break;
            if constexpr (kTranslated) {
                if (e.atSyncPoint) {
                    if (!rt.syncArrived[i]) {
                        rt.syncArrived[i] = true;
                        cpu.cycles += 256;
                        cpu.stop = 1;
                        return true;
                    }
                    rt.syncArrived[i] = false;
                }
                if (!e.routine && !(rt.mode == 2 && e.native))
                    RunPlain(rt, st, cpu, e, deadline, i);
                else
                    Run(rt, cpu, e, f.resume, deadline);
            } else if (rt.mode == 0 && e.exact) {
                e.exact(cpu, deadline, e.index);
            } else {
                InterpretSteps(cpu, e, deadline);
            }
            if (afterRun) [[unlikely]]
                AfterRun(rt, cpu, pc);
            if (cpu.inDelaySlot) return true;
        }
        if (cpu.cycles >= deadline) return true;
        ran = true;
        if (cpu.interruptPending) break;
    }
    cpu.idle = 0;
    ++g_activity;
    return ran;
}

}  // namespace

bool VerifyCompare(Runtime& rt, Region& region, Entry& e, i64 o) {
    bool ok = o >= 0 && o + e.length <= i64(region.size) && std::memcmp(e.code, region.host + o, e.length) == 0;
    if (ok && e.routine) {
        for (u32 b = 1; ok && b < e.routine->blockCount; ++b) {
            const FunctionBlock& block = e.routine->blocks[b];
            const i64 p = o + block.offset;
            ok = p >= 0 && p + block.length <= i64(region.size) &&
                 std::memcmp(block.code, region.host + p, block.length) == 0;
        }
    }
    ++rt.comparisons;
    if (rt.verifyCode && e.comparedEpoch == g_codeEpoch && e.valid != ok && rt.unnoticed++ < 8)
        ReportUnnoticed(region.base + u32(o));
    e.comparedEpoch = g_codeEpoch;
    e.valid = ok;
    if (!ok) e.chainEpoch = 0;
    return ok;
}

void Run(Runtime& rt, SH2& cpu, Entry& e, u32 resume, u64 deadline) {
    DispatcherState& st = rt.cpus[CpuIndex(cpu)];
    Entry* const prev = st.current;
    st.current = &e;
    cpu.resumeBlock = 0;
    if (rt.mode == 2 && e.native)
        e.native(cpu, deadline, resume);
    else
        Interpret(rt, cpu, e, resume, deadline);
    st.current = prev;
    if (cpu.resumeBlock) {
        st.kept = {&e, cpu.resumeBlock - 1, cpu.pc};
        cpu.resumeBlock = 0;
    }
}

namespace {

// The plain block the lookup would try first at the PC, or null where the
// dispatcher must look itself.
Entry* ChainLookup(Runtime& rt, u32 pc) {
    Region* region;
    u32 offset;
    if ((pc & 0xC6000001) == 0x06000000) [[likely]] {  // even, in high work RAM
        region = &rt.highRam;
        offset = pc & 0xFFFFF;
    } else {
        if (pc & 1) return nullptr;
        region = RegionOf(rt, pc, offset);
        if (region != &rt.lowRam) return nullptr;  // none, or ROM (the native BIOS's first)
    }
    Entry* e = region->slots[offset >> 1];
    while (e && e->index) e = e->next;  // later instructions of other blocks: the lookup passes them
    return e && e->plain ? e : nullptr;
}

// The block that follows `prev` at the PC where the first one remembered is
// not it: the second one remembered, else the lookup's, remembered as the latest.
[[gnu::noinline]] Entry* Follower(Runtime& rt, Entry& prev, u32 pc) {
    if (prev.afterPc[1] == pc && prev.after[1]) {
        std::swap(prev.afterPc[0], prev.afterPc[1]);
        std::swap(prev.after[0], prev.after[1]);
        return static_cast<Entry*>(prev.after[0]);
    }
    Entry* const e = ChainLookup(rt, pc);
    if (!e) return nullptr;
    prev.afterPc[1] = prev.afterPc[0];
    prev.after[1] = prev.after[0];
    prev.afterPc[0] = pc;
    prev.after[0] = e;
    return e;
}

// A call that ended a chained block: the guest call would find the block at
// its target first and refuse it (no translation). False where the
// dispatcher must make the call itself.
[[gnu::always_inline]] inline bool ChainRefusesCall(Runtime::Chained& chained, const Entry& e) {
    const machine::BlockChain::Calls calls = chained.record.calls;
    if (calls == machine::BlockChain::kCallsPass) return true;
    if (calls == machine::BlockChain::kCallsDispatcher || e.native) return false;
    ++chained.runtime->callsRefused;
    return true;
}

// The chained dispatch of `e` at the PC: the dispatcher's checks and counts.
u32 ChainTo(SH2& cpu, Runtime::Chained& chained, Entry* e, u32 pc, bool call) {
    // Covered since, a first run (which may start discovery) or a result not
    // cached (a comparison is due): the dispatcher decides.
    if (!e->plain || e->comparedEpoch != g_codeEpoch || !e->valid || e->runs == 0) return 0;
    e->chainEpoch = g_codeEpoch;  // the machine's hand-over may go on to it while the epoch stands
    if (call && !ChainRefusesCall(chained, *e)) return 0;
    ++e->runs;
    chained.record.current = e;
    chained.record.start = pc;
    DetectIdle(*chained.record.idle, cpu);
    return e->length / 2u;
}

}  // namespace

// The dispatcher's loop for one more plain block, where nothing else would
// happen in between and the machine's own hand-over did not go on: the same
// checks in the same order, and the same counts. A plain block stays what the
// lookup tries first at its address, so the one that followed the last block
// at the same PC before is taken without a lookup. The checks on frames, the
// kept routine and a lift's guest call are made once for the whole chain
// (RunPlain): nothing changes them inside it.
u32 ChainNext(SH2& cpu, void* context, bool call) {
    Runtime::Chained& chained = *static_cast<Runtime::Chained*>(context);
    const u32 pc = cpu.pc;
    Entry& prev = chained.entry();
    Entry* const e = prev.afterPc[0] == pc && prev.after[0] ? static_cast<Entry*>(prev.after[0])
                                                            : Follower(*chained.runtime, prev, pc);
    return e ? ChainTo(cpu, chained, e, pc, call) : 0;
}

bool Dispatch(SH2& cpu, u64 deadline, void* context) {
    Runtime& rt = *static_cast<Runtime*>(context);
    return rt.mode >= 2 ? DispatchMode<true>(rt, cpu, deadline) : DispatchMode<false>(rt, cpu, deadline);
}

void StateLoaded() {
    if (!g_rt) return;
    Runtime& rt = *g_rt;
    for (u32 i = 0; i < 2; ++i) {
        rt.cpus[i] = DispatcherState{};
        rt.idle[i] = IdleSnapshot{};
        rt.syncArrived[i] = false;
    }
    ++g_codeEpoch;
}

void KeepDispatcher() {
    if (!g_rt) return;
    Runtime& rt = *g_rt;
    for (u32 i = 0; i < 2; ++i) {
        g_keptDispatcher.cpus[i] = rt.cpus[i];
        g_keptDispatcher.idle[i] = rt.idle[i];
        g_keptDispatcher.syncArrived[i] = rt.syncArrived[i];
    }
    g_keptDispatcher.activity = g_activity;
}

void PutDispatcherBack() {
    if (!g_rt) return;
    Runtime& rt = *g_rt;
    for (u32 i = 0; i < 2; ++i) {
        rt.cpus[i] = g_keptDispatcher.cpus[i];
        rt.idle[i] = g_keptDispatcher.idle[i];
        rt.syncArrived[i] = g_keptDispatcher.syncArrived[i];
    }
    g_activity = g_keptDispatcher.activity;
}

void ResetRunCounts() {
    if (!g_rt) return;
    for (Entry& e : g_rt->entries) {
        e.runs = 0;
        e.chainEpoch = 0;  // a first run is the dispatcher's again
    }
}

}  // namespace morvane
