// Attaching the runtime to a machine: the block rules, the making of entries,
// code-line marking, the index of translations, the switches, and the end.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hle/hle_bios.h"
#include "machine/machine.h"
#include "runtime/block_database.h"
#include "runtime/diagnostics.h"
#include "runtime/reports.h"
#include "runtime/rewrite_check.h"
#include "runtime/runtime.h"

namespace morvane {

using machine::g_opKinds;
using machine::Op;

// Null before the first Attach and again once Finish has run; a second Attach replaces the runtime
// it holds.
std::unique_ptr<Runtime> g_rt;
u8 g_nominal[65536];

// Runs in Finish and also when Attach replaces an earlier runtime. In Attach the old map is
// withdrawn before the new one is published, so the pointer test cannot clear the new runtime's
// area.
Runtime::~Runtime() {
    // The tracked area points into this runtime's code map: describe no area.
    if (machine::g_codeMap == codeMap.data() && !codeMap.empty()) {
        machine::g_codeMap = nullptr;
        machine::g_codeSize = 0;
    }
    // Finish sets `trace` to null after closing it, so the file is closed here only if Finish has
    // not done so.
    if (trace) std::fclose(trace);
}

namespace {

bool HoldsSyncPoint(const std::vector<u32>* syncPoints, u32 address) {
    return syncPoints && std::find(syncPoints->begin(), syncPoints->end(), address) != syncPoints->end();
}

// `n` counts instructions, not bytes. The code bytes are big-endian, so 4F 22 is looked up as
// 0x4F22 on any host.
Op KindAt(const u8* code, u32 n) {
    return Op(g_opKinds[u32(code[2 * n]) << 8 | code[2 * n + 1]]);
}

// An entry that begins something now stands in front of the rest of its
// slot: the lookup tries it first, so none of them may be chained to directly.
void CoverRest(Entry* e) {
    // An entry with a nonzero index starts inside a longer block, and leaves the flags of the
    // entries behind it alone.
    if (e->index) return;
    for (Entry* c = e->next; c; c = c->next) {
        c->plain = false;
        c->chainEpoch = 0;
    }
}

// Pushes an entry at the front of its slot (routines, lifts).
void PushFront(Region& region, u32 offset, Entry* e) {
    // Instructions are two bytes long, so each even offset has its own slot.
    Entry*& head = region.slots[offset >> 1];
    e->next = head;
    head = e;
    CoverRest(e);
}

// Inserts an entry after the slot's leading lift entries.
void InsertAfterLifts(Region& region, u32 offset, Entry* e) {
    Entry** link = &region.slots[offset >> 1];
    while (*link && (*link)->lift) link = &(*link)->next;
    e->next = *link;
    *link = e;
    CoverRest(e);
}

const char* Env(const char* name) {
    return std::getenv(name);
}

void SetUpRegion(Region& region, u32 base, u32 size, u8* host) {
    region.base = base;
    region.size = size;
    region.host = host;
    region.slots.assign(size / 2, nullptr);
}

// Every generated record is scanned again with this runtime's sync points. One that ends elsewhere
// is reported and left out, and the rest are still indexed. The scan also yields the delay slot
// mask that AddBlock needs.
void IndexBlocks(Runtime& rt) {
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        const BlockTable& table = g_blockTables[k];
        for (u64 i = 0; i < table.blockCount; ++i) {
            const BlockRecord& record = table.blocks[i];
            u32 offset = 0;
            Region* region = RegionOf(rt, record.address, offset);
            u64 mask = 0;
            // A record running past its region's end would index slots past the table.
            if (!region || u64(offset) + 2 * u64(record.words) > region->size ||
                ScanBlock(record.code, 2 * u32(record.words), mask, record.address, &rt.syncPoints) != record.words) {
                ReportBlockRules(record.address);
                continue;
            }
            AddBlock(rt, *region, offset, record.code, record.words, mask, record.exact, record.native, false);
            ++rt.blocksIndexed;
        }
    }
}

// Gives a routine a head entry at its first block and, when no block database is kept, one entry
// for each later block that lies inside the region. All of them hold the same function, and the
// block number tells them apart.
void IndexRoutines(Runtime& rt) {
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        const BlockTable& table = g_blockTables[k];
        for (u64 i = 0; i < table.routineCount; ++i) {
            const FunctionRecord& routine = table.routines[i];
            u32 offset = 0;
            Region* region = RegionOf(rt, routine.address, offset);
            if (!region || routine.blockCount == 0) continue;
            const FunctionBlock& first = routine.blocks[0];
            u64 mask = 0;
            // Lengths here are in bytes while ScanBlock counts instructions, hence the halving.
            if (u64(offset) + first.length > region->size ||
                ScanBlock(first.code, first.length, mask, routine.address, &rt.syncPoints) != first.length / 2u)
                continue;
            // The slots and `later.head` keep pointers to entries while more are added, so
            // `entries` must be a container that does not move its elements when it grows.
            Entry& head = rt.entries.emplace_back();
            head.code = first.code;
            head.length = first.length;
            head.native = routine.fn;
            head.translated = true;
            head.routine = &routine;
            PushFront(*region, offset, &head);
            ++rt.routinesIndexed;
            // The function covers all its blocks, so a write to any of them has to be noticed,
            // even when only the head gets an entry below.
            if (rt.tracking) {
                for (u32 b = 0; b < routine.blockCount; ++b)
                    MarkCode(rt, *region, i64(offset) + routine.blocks[b].offset, routine.blocks[b].length);
            }
            if (!rt.blockDatabasePath.empty()) continue;
            for (u32 b = 1; b < routine.blockCount; ++b) {
                const FunctionBlock& block = routine.blocks[b];
                // Block offsets are relative to the routine and may be negative, so the sum is
                // made in signed 64 bits before it is tested.
                const i64 at = i64(offset) + block.offset;
                if (at < 0 || at + block.length > i64(region->size)) continue;
                Entry& later = rt.entries.emplace_back();
                later.code = block.code;
                later.length = block.length;
                later.native = routine.fn;
                later.translated = true;
                later.routine = &routine;
                later.head = &head;
                later.block = u16(b);
                PushFront(*region, u32(at), &later);
            }
        }
    }
}

// Lift entries go in front of everything else at their address. The runtime
// keeps its own copy of the records, which later registrations cannot move.
void IndexLifts(Runtime& rt) {
    // The entries point into this copy, so it must not grow or shrink after the loop has begun.
    rt.lifts = g_lifts;
    for (const Lift& lift : rt.lifts) {
        u32 offset = 0;
        Region* region = RegionOf(rt, lift.address, offset);
        if (!region) continue;
        Entry& e = rt.entries.emplace_back();
        e.lift = &lift;
        e.length = u16(lift.length);
        PushFront(*region, offset, &e);
    }
}

// Has to run before Attach works out `callsAsCalls` and `chain`, which both depend on the values
// set here.
void ReadSwitches(Runtime& rt) {
    rt.noRewrites = Env("MORVANE_NO_REWRITES") != nullptr;
    if (const char* v = Env("MORVANE_LIFT_CHECK")) {
        // Text that is not a number, zero and negative values all end up as 1.
        int every = std::atoi(v);
        rt.liftCheckEvery = every < 1 ? 1 : u32(every);
    }
    if (const char* v = Env("MORVANE_LOG_PC")) rt.logPc = u32(std::strtoul(v, nullptr, 16));
    if (const char* v = Env("MORVANE_WATCH_PC")) rt.watchPc = u32(std::strtoul(v, nullptr, 16));
    if (const char* v = Env("MORVANE_TRACE")) {
        rt.trace = std::fopen(v, "w");
        if (rt.trace) {
            if (const char* f = Env("MORVANE_TRACE_FROM")) rt.traceFrom = std::strtoull(f, nullptr, 10);
            if (const char* s = Env("MORVANE_TRACE_START_PC")) {
                rt.traceStartPc = u32(std::strtoul(s, nullptr, 16));
                // Holds the trace back until AfterRun meets the start address, and overrides
                // MORVANE_TRACE_FROM. From then on MORVANE_TRACE_TO counts blocks from that point.
                rt.traceFrom = ~u64(0);
            }
            if (const char* t = Env("MORVANE_TRACE_TO")) rt.traceTo = std::strtoull(t, nullptr, 10);
        }
    }
    if (const char* v = Env("MORVANE_CALLS")) {
        unsigned from = 0, to = 0;
        // Two hexadecimal bounds, the end exclusive. AfterRun and Finish take a zero end to mean
        // that no calls are recorded.
        if (std::sscanf(v, "%x-%x", &from, &to) >= 1) {
            rt.callsFrom = from;
            rt.callsTo = to;
        }
    }
}

}  // namespace

// Counts the instructions of the block that starts at `code`, at most 48, and returns 0 when none
// can be taken. `delaySlots` gets one bit, for the last instruction, when the block ends with an
// unconditional branch, and is zero otherwise. Index building, AddBlock and CheckBlockTables rely
// on this same rule.
u32 ScanBlock(const u8* code, u32 bytes, u64& delaySlots, u32 address, const std::vector<u32>* syncPoints) {
    delaySlots = 0;
    if (bytes < 2) return 0;
    if (syncPoints && syncPoints->empty()) syncPoints = nullptr;
    u32 n = 0;
    for (;;) {
        const Op kind = KindAt(code, n);
        switch (kind) {
            case Op::Sleep:
            case Op::Trapa:
            case Op::Undefined: return n;
            case Op::Bra:
            case Op::Braf:
            case Op::Bsr:
            case Op::Bsrf:
            case Op::Jmp:
            case Op::Jsr:
            case Op::Rte:
            case Op::Rts:
            case Op::BfS:
            case Op::BtS: {
                // A branch and its slot stay together. At n = 46 they are instructions 46 and 47
                // and fill the block; at n = 47 the slot would be the 49th instruction, so the
                // branch is left out.
                if (n == 47) return 47;
                // The slot lies past the bytes given, so the block ends in front of the branch.
                if (bytes < 2 * n + 4) return n;
                const Op slot = KindAt(code, n + 1);
                if (machine::IllegalInSlot(slot) || slot == Op::Sleep) return n;
                if (kind != Op::BfS && kind != Op::BtS) {
                    delaySlots |= u64(1) << (n + 1);
                    return n + 2;
                }
                // A conditional branch may fall through, so the block goes on behind its slot, and
                // the slot gets no bit in the mask.
                n += 2;
                break;
            }
            default: n += 1; break;
        }
        // Equality is enough: a step of two from 47 was ruled out above, so `n` cannot jump over
        // 48.
        if (n == 48) return 48;
        if (bytes < 2 * n + 2) return n;
        // Tested only after an instruction has been taken, so a block may begin at a sync point
        // but does not run on into one. A sync point on a delay slot does not end the block.
        if (HoldsSyncPoint(syncPoints, address + 2 * n)) return n;
    }
}

void MarkCode(Runtime& rt, const Region& region, i64 offset, u32 length) {
    if (!rt.tracking || length == 0 || offset < 0 || offset + length > region.size) return;
    const u8* base = machine::g_codeBase;
    // The ROM is not part of the tracked span. Below the base the difference would wrap around;
    // above it the loop stops at the end of the map.
    if (region.host < base) return;
    const u64 first = u64(region.host + offset - base) / 64;
    const u64 last = u64(region.host + offset + length - 1 - base) / 64;
    for (u64 line = first; line <= last && line < rt.codeMap.size(); ++line) rt.codeMap[line] = 1;
}

// Makes one entry for the start of the block and one for each later instruction that can be
// entered, so execution may begin in the middle. Returns the entry for the start, or null if there
// is none.
Entry* AddBlock(Runtime& rt, Region& region, u32 offset, const u8* code, u32 words, u64 delaySlots, BlockFn exact,
                BlockFn native, bool single) {
    if (words == 0) return nullptr;
    const std::vector<u32>* sync = rt.syncPoints.empty() ? nullptr : &rt.syncPoints;
    Entry* first = nullptr;
    if (!(delaySlots & 1)) {
        Entry& e = rt.entries.emplace_back();
        e.code = code;
        e.exact = exact;
        e.native = native;
        e.translated = native != nullptr;
        e.length = u16(2 * words);
        e.single = single;
        e.atSyncPoint = HoldsSyncPoint(sync, region.base + offset);
        e.plain = !single && !e.atSyncPoint && !(rt.mode == 2 && native);
        // Covers the whole block, so the entries made below need no marking of their own.
        MarkCode(rt, region, offset, e.length);
        InsertAfterLifts(region, offset, &e);
        first = &e;
    }
    for (u32 i = 1; i < words; ++i) {
        if (delaySlots >> i & 1) continue;
        Entry& e = rt.entries.emplace_back();
        e.code = code + 2 * i;
        // An inner entry holds the rest of the block: with 10 words and i = 3 it starts 6 bytes in
        // and is 14 bytes long. It gets no native translation, since that begins at the block's
        // start.
        e.length = u16(2 * (words - i));
        e.index = u8(i);
        e.exact = exact;
        e.single = single;
        e.atSyncPoint = HoldsSyncPoint(sync, region.base + offset + 2 * i);
        InsertAfterLifts(region, offset + 2 * i, &e);
    }
    return first;
}

// The order matters: options and sync points first, then tracking, then the index, and the hooks
// last, when everything Dispatch is given is in place.
void Attach(machine::Machine& machine, const Options& options) {
    // Registers only while the list is empty, so attaching again does not add the lifts twice.
    if (g_lifts.empty()) RegisterGame();

    auto fresh = std::make_unique<Runtime>();
    fresh->idle[0].activity = fresh->idle[1].activity = ~u64(0);
    g_rt = std::move(fresh);  // the earlier runtime, if any, is destroyed here
    Runtime& rt = *g_rt;

    rt.mode = options.mode;
    rt.blockDatabasePath = options.blockDatabasePath;
    rt.stats = options.stats;
    rt.syncPoints = options.syncPoints;
    rt.machine = &machine;

    SetUpRegion(rt.highRam, 0x06000000, 0x100000, machine.ramHighData);
    SetUpRegion(rt.lowRam, 0x00200000, 0x100000, machine.ramLowData);
    SetUpRegion(rt.rom, 0, 0x80000, machine.romData);

    rt.hleActive = hle::Active();
    g_ramHigh = machine.ramHighData;
    g_ramLow = machine.ramLowData;
    g_rom = machine.romData;

    // std::less orders pointers into separate allocations, which the plain operator does not
    // promise.
    u8* lo = std::min(machine.ramHighData, machine.ramLowData, std::less<>());
    u8* hi = std::max(machine.ramHighData, machine.ramLowData, std::less<>());
    // From the lower RAM's first byte to the higher one's end. RAMs that start 63 MiB apart give
    // exactly 64 MiB, the largest span still tracked.
    const u64 span = u64(hi - lo) + 0x100000;
    const bool near = span <= 0x4000000;
    if (near && !Env("MORVANE_NO_CODE_TRACKING")) {
        rt.codeMap.assign((span + 63) / 64, 0);
        // Must be set before the indexing below, because MarkCode does nothing while it is false.
        rt.tracking = true;
        rt.verifyCode = Env("MORVANE_VERIFY_CODE") != nullptr;
        machine::g_codeBase = lo;
        machine::g_codeMap = rt.codeMap.data();
        machine::g_codeSize = span;
    } else {
        machine::g_codeMap = nullptr;
        machine::g_codeSize = 0;
        if (!near) ReportTrackingOff();
    }

    for (u32 op = 0; op < 65536; ++op) {
        const u8 kind = g_opKinds[op];
        g_nominal[op] = kind < 59 || kind > 141 ? 1 : machine::OpCost(Op(kind));
    }

    const bool noBlocks = Env("MORVANE_NO_BLOCKS") != nullptr;
    // Blocks, routines and lifts are indexed in this order because the later ones push to the
    // front: the lookup meets a lift first, then a routine, then a plain block.
    if (!noBlocks) IndexBlocks(rt);

    ReadSwitches(rt);
    rt.callsAsCalls = (rt.mode == 2 || rt.mode == 3) && rt.blockDatabasePath.empty() && !rt.trace &&
                      rt.watchPc == 0xFFFFFFFF && rt.logPc == 0 && rt.callsTo == 0 && !Env("MORVANE_NO_CALLS");

    if (!noBlocks && !Env("MORVANE_NO_FUNCTIONS")) IndexRoutines(rt);

    if (!Env("MORVANE_NO_LIFTS")) IndexLifts(rt);

    // Chaining needs write tracking, and is off whenever a diagnostic such as the trace, the
    // watch, the call list or the block ring is in use.
    rt.chain = (rt.mode == 2 || rt.mode == 3) && rt.tracking && !rt.verifyCode && !rt.trace &&
               rt.watchPc == 0xFFFFFFFF && rt.logPc == 0 && rt.callsTo == 0 && !BlockRingOn();
    for (u32 i = 0; i < 2; ++i) {
        Runtime::Chained& c = rt.chained[i];
        c.runtime = &rt;
        c.record = {};
        c.record.next = ChainNext;
        // The record points back into the runtime, which therefore has to stay at its address
        // while attached.
        c.record.context = &c;
        c.record.callsRefused = &rt.callsRefused;
        c.record.idle = &rt.idle[i];
    }

    machine.master.hook = machine.slave.hook = Dispatch;
    machine.master.hookContext = machine.slave.hookContext = &rt;
}

// Does nothing when no runtime is attached, so a second call is harmless. The reports and the
// database read the entries and counters, so they come before the runtime is destroyed.
void Finish() {
    if (!g_rt) return;
    Runtime& rt = *g_rt;
    if (rt.callsTo) ReportCalls(rt);
    ReportRewrites(rt);
    ListEntriesBelow(rt);
    if (!rt.blockDatabasePath.empty()) SaveBlocks(rt);
    if (rt.stats) PrintStatistics(rt);
    if (rt.trace) {
        std::fclose(rt.trace);
        // Keeps the destructor from closing the file a second time.
        rt.trace = nullptr;
    }
    std::unique_ptr<Runtime> gone = std::move(g_rt);  // g_rt is null before the runtime goes
    gone.reset();
}

}  // namespace morvane
