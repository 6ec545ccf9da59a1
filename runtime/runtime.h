// The runtime's record and the operations its parts share: the address
// classes, entries and regions, the block rules, verification and running an
// entry. Internal to the runtime, its tests and its tools.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block_tables.h"
#include "machine/idle_watch.h"
#include "machine/sh2.h"
#include "runtime/lifts.h"
#include "runtime/recomp.h"

namespace morvane {

// The fields a block chain reads and counts (runs, comparedEpoch, valid,
// plain, translated, length, chainEpoch, afterPc, after) are the machine's
// ChainLink.
struct Entry : machine::ChainLink {
    const u8* code = nullptr;  // expected guest code from this entry's address on
    BlockFn exact = nullptr;
    BlockFn native = nullptr;
    const FunctionRecord* routine = nullptr;
    Entry* head = nullptr;  // later block of a routine: the routine's first entry
    u16 block = 0;          // later block of a routine: its index
    const Lift* lift = nullptr;
    Entry* next = nullptr;  // next entry of the same slot
    u8 index = 0;           // instruction index within its block; 0 begins a block
    bool single = false;
    bool atSyncPoint = false;
};

struct Region {
    u32 base = 0;
    u32 size = 0;
    u8* host = nullptr;
    std::vector<Entry*> slots;  // one chain head per 2-byte address
};

using machine::IdleRegisters;
using machine::IdleSnapshot;

struct Runtime {
    struct Frame {
        Entry* caller = nullptr;
        u32 block = 0;
        u32 returnPc = 0;
        bool operator==(const Frame&) const = default;
    };
    struct Call {
        u64 count = 0;
        u32 r4 = 0, r5 = 0, r6 = 0, r7 = 0;
        u32 pr = 0;
    };
    // One rewrite's check record.
    struct LiftCheck {
        u64 callCount = 0;
        u64 compared = 0;
        u64 differ = 0;
        u64 registersOnly = 0;
        u64 notCompared = 0;
        u64 hardwareWrites = 0;
        u32 messagesLeft = 6;
        std::vector<bool> coverage;  // one bit per instruction word of the game's routine
    };

    i32 mode = 0;
    std::string blockDatabasePath;
    bool stats = false;
    std::vector<u32> syncPoints;
    Region highRam, lowRam, rom;
    std::deque<Entry> entries;
    std::deque<std::vector<u8>> codeCopies;
    std::vector<u8> codeMap;
    bool tracking = false;
    bool verifyCode = false;
    u64 unnoticed = 0;
    u64 comparisons = 0;
    u64 blocksFound = 0;
    u64 blocksIndexed = 0;
    u64 routinesIndexed = 0;
    bool hleActive = false;
    std::set<std::string> discovered;
    IdleSnapshot idle[2];
    bool syncArrived[2] = {};
    struct DispatcherState {
        std::vector<Frame> frames;
        Frame kept;  // entry null: none
        Entry* current = nullptr;
        u32 depth = 0;
    } cpus[2];
    bool callsAsCalls = false;
    machine::Machine* machine = nullptr;
    u32 guestCallDepth = 0;
    bool checkingRewrite = false;
    bool noRewrites = false;
    u32 liftCheckEvery = 0;
    // The lifts indexed at attachment: a copy, so that later registrations
    // never move the records that entries point at. Registration order.
    std::vector<Lift> lifts;
    std::map<const Lift*, LiftCheck> liftChecks;
    u64 callsMade = 0, callsReturned = 0, callersResumed = 0, routinesResumed = 0, callsWithoutCaller = 0,
        callsRefused = 0;
    std::FILE* trace = nullptr;
    u64 traceFrom = ~u64(0);
    u64 traceTo = 0;
    u64 traceCount = 0;
    u64 traceHash = 0;
    u32 traceStartPc = 0;
    u32 callsFrom = 0, callsTo = 0;
    std::map<std::pair<u32, u32>, Call> calls;
    // Interpreted block runs go on from block to block without returning
    // (modes 2 and 3 with cached verification and no per-run diagnostic).
    bool chain = false;
    // Per processor: the chain's context, with what a chained dispatch needs
    // at hand, and the block the current run is in.
    struct Chained {
        Runtime* runtime = nullptr;
        // The block running (current, an Entry), its address, the call rule
        // fixed for the whole chain and the hand-over's counts.
        machine::BlockChain record{};
        Entry& entry() const { return *static_cast<Entry*>(record.current); }
    } chained[2];
    u32 watchPc = 0xFFFFFFFF;
    u32 logPc = 0;
    struct TransferRecord {
        u8 master = 0;
        u32 from = 0, to = 0, sr = 0, pr = 0, sp = 0;
    } ring[64];
    u32 ringPos = 0;

    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();
};
using DispatcherState = Runtime::DispatcherState;
using TransferRecord = Runtime::TransferRecord;

// The attached runtime; null when none.
extern std::unique_ptr<Runtime> g_rt;

// Nominal cycles of every opcode, built at each attachment (equal to g_opCycles).
extern u8 g_nominal[65536];

// Sorts a guest address into a region (address classes); null for none.
inline Region* RegionOf(Runtime& rt, u32 address, u32& offset) {
    if (address >= 0x40000000) return nullptr;
    const u32 a = address & 0x07FFFFFF;
    if (a > 0x05FFFFFF) {
        offset = address & 0xFFFFF;
        return &rt.highRam;
    }
    if ((a >> 20) == 2) {
        offset = address & 0xFFFFF;
        return &rt.lowRam;
    }
    if ((address & 0x07F80000) == 0) {
        offset = a;
        return &rt.rom;
    }
    return nullptr;
}

// Instructions (0 to 48) of the block at `code` for guest `address`, and the
// mask of its block-ending delay slots.
u32 ScanBlock(const u8* code, u32 bytes, u64& delaySlots, u32 address, const std::vector<u32>* syncPoints);

// Makes the entries of one block; its first entry, or null for 0 words.
Entry* AddBlock(Runtime& runtime, Region& region, u32 offset, const u8* code, u32 words, u64 delaySlots, BlockFn exact,
                BlockFn native, bool single);

// Marks the 64-byte code lines of `length` bytes at region offset `offset`.
void MarkCode(Runtime& runtime, const Region& region, i64 offset, u32 length);

// Compares the entry's expected code with guest memory at region offset `o`,
// counts the comparison, audits a cached result and caches the new one.
bool VerifyCompare(Runtime& runtime, Region& region, Entry& entry, i64 o);

// The dispatcher (the processors' hook) and one verified entry's run.
bool Dispatch(machine::SH2& cpu, u64 deadline, void* context);
void Run(Runtime& runtime, machine::SH2& cpu, Entry& entry, u32 resume, u64 deadline);

// A chained run's next block (machine::BlockChain::next), with the dispatcher's
// bookkeeping for it; 0 where the dispatcher must decide.
u32 ChainNext(machine::SH2& cpu, void* context, bool call);

// Guest calls are refused above this nesting.
inline constexpr u32 kMaxCallDepth = 127;

// A lift entry met in the lookup at region offset `offset`: checks the code,
// runs the lift or the rewrite path. True when the routine's work is done.
bool RunLift(Runtime& runtime, machine::SH2& cpu, Region& region, u32 offset, Entry& entry);

// Whether `caller`'s routine can be taken up at `block` with the processor at `pc`.
bool FrameValid(Runtime& runtime, Entry& caller, u32 block, u32 pc);

// Static discovery for the block database from the block at `offset`: called
// at a block's first run while a database path is set; only high work RAM is
// explored, and the blocks found go into `discovered`.
void Explore(Runtime& runtime, Region& region, u32 offset);

// The processor's registers as an idle snapshot holds them.
IdleRegisters IdleRegistersOf(const machine::SH2& cpu);

// Whether the processor's registers other than PC equal the snapshot's
// (IdleRegisters::operator== over IdleRegistersOf, without the copy).
bool SameRegisters(const IdleRegisters& snapshot, const machine::SH2& cpu);

// Index of the processor's per-processor records: 0 master, 1 slave.
inline u32 CpuIndex(const machine::SH2& cpu) {
    return cpu.isMaster ? 0 : 1;
}

// Whether the entry's expected code matches guest memory at region offset
// `o`: the cached result while the code epoch stands (with tracking on and no
// audit), else a comparison.
inline bool Verify(Runtime& runtime, Region& region, Entry& entry, i64 o) {
    if (runtime.tracking && entry.comparedEpoch == machine::g_codeEpoch && !runtime.verifyCode) [[likely]]
        return entry.valid;
    return VerifyCompare(runtime, region, entry, o);
}
}  // namespace morvane
