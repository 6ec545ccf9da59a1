/*
 * Writes the runtime's messages to stderr and keeps its per-run records. AfterRun takes the
 * processor state after a block and feeds the call list, the transfer ring and the trace, each
 * only when its switch is set. ReportCalls and WatchStop later print what it gathered.
 */
#include "runtime/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"

namespace morvane {

void ReportBlockRules(u32 address) {
    std::fprintf(stderr, "morvane: generated block %08X doesn't match this runtime's block rules\n", address);
}

void ReportTrackingOff() {
    std::fprintf(stderr,
                 "morvane: code-write tracking is off: the work RAMs lie more than 63 MiB apart in host memory; "
                 "code is compared with memory at every run\n");
}

void ReportUnnoticed(u32 address) {
    std::fprintf(stderr, "morvane: code at %08X changed without a write being noticed\n", address);
}

void RegisterLine(const machine::SH2& cpu) {
    char line[256];
    // Even with eight digits for SR the line stays under 200 characters, so `n` cannot pass the
    // end of the buffer.
    int n = std::snprintf(line, sizeof line, "PC=%08X PR=%08X SR=%03X GBR=%08X R:", cpu.pc, cpu.pr, cpu.sr, cpu.gbr);
    for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, " %08X", cpu.r[i]);
    std::fprintf(stderr, "%s\n", line);
}

// Prints the last transfers and the registers, saves the high RAM if a path is given, and ends the
// process with status 3; it does not return.
void WatchStop(Runtime& rt, const machine::SH2& cpu) {
    for (u32 k = 0; k < 64; ++k) {
        // `ringPos` is the next place to write, so counting up from it prints the oldest first: at
        // 70 it begins with slot 6.
        const TransferRecord& t = rt.ring[(rt.ringPos + k) % 64];
        std::fprintf(stderr, "%c %08X -> %08X sr=%03X pr=%08X sp=%08X\n", t.master ? 'M' : 'S', t.from, t.to, t.sr,
                     t.pr, t.sp);
    }
    std::fprintf(stderr, "watch: %c reached %08X\n", cpu.isMaster ? 'M' : 'S', cpu.pc);
    RegisterLine(cpu);
    if (const char* path = std::getenv("MORVANE_WATCH_DUMP")) {
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(rt.highRam.host, 1, rt.highRam.size, f);
            std::fclose(f);
        }
    }
    if (rt.trace) std::fflush(rt.trace);
    std::fflush(stderr);
    std::exit(3);
}

bool BlockRingOn() {
    // The environment is read on the first call only; later changes have no effect.
    static const bool on = std::getenv("MORVANE_PC_RING") != nullptr;
    return on;
}

// `pc` is where the block began, while `cpu` already holds the state after it.
void AfterRun(Runtime& rt, const machine::SH2& cpu, u32 pc) {
    // Drops the top five address bits, so 26010000 and 06010000 count as the same place.
    const u32 pc27 = pc & 0x07FFFFFF;
    if (rt.callsTo) {
        const u32 to = cpu.pc & 0x07FFFFFF;
        // Records only entries into the range from outside; moves within it are not calls.
        if (rt.callsFrom <= to && to < rt.callsTo && !(rt.callsFrom <= pc27 && pc27 < rt.callsTo)) {
            Runtime::Call& c = rt.calls[{to, pc27}];
            // The registers are those of the first call, while the count goes on for later ones.
            if (c.count++ == 0) {
                c.r4 = cpu.r[4];
                c.r5 = cpu.r[5];
                c.r6 = cpu.r[6];
                c.r7 = cpu.r[7];
                c.pr = cpu.pr;
            }
        }
    }
    if (rt.watchPc != 0xFFFFFFFF) {
        rt.ring[rt.ringPos % 64] = {u8(cpu.isMaster ? 1 : 0), pc, cpu.pc, cpu.sr, cpu.pr, cpu.r[15]};
        ++rt.ringPos;
    }
    if (BlockRingOn()) machine::NoteBlockPC(cpu.isMaster, pc);
    if (rt.trace) {
        const u64 n = rt.traceCount++;
        if (rt.traceStartPc && rt.traceStartPc == pc27) {
            rt.traceFrom = n;
            rt.traceTo += n;
            rt.traceStartPc = 0;
        }
        constexpr u64 kPrime = 0x100000001B3ull;
        // The hash takes in every block, also those outside the printed window, so the checkpoint
        // lines below let two runs be compared without full traces.
        u64 h = rt.traceHash;
        h = (h ^ cpu.pc) * kPrime;
        h = (h ^ cpu.cycles) * kPrime;
        h = (h ^ cpu.sr) * kPrime;
        for (int i = 0; i < 16; ++i) h = (h ^ cpu.r[i]) * kPrime;
        rt.traceHash = h;
        if (rt.traceFrom <= n && n < rt.traceTo) {
            std::fprintf(rt.trace, "%llu %c blk=%08X pc=%08X cyc=%llu sr=%03X pr=%08X intr=%d%d ds=%d",
                         (unsigned long long)n, cpu.isMaster ? 'M' : 'S', pc, cpu.pc, (unsigned long long)cpu.cycles,
                         cpu.sr, cpu.pr, cpu.interruptPending, cpu.interruptsAllowed, cpu.inDelaySlot);
            for (int i = 0; i < 16; ++i) std::fprintf(rt.trace, " %08X", cpu.r[i]);
            std::fputc('\n', rt.trace);
        }
        if (n % 1000000 == 0) std::fprintf(rt.trace, "# %llu %016llx\n", (unsigned long long)n, (unsigned long long)h);
    }
}

void ReportCalls(const Runtime& rt) {
    for (const auto& [key, c] : rt.calls)
        std::fprintf(stderr, "call %08X from block %08X (pr %08X): %llu times, first r4-r7 %08X %08X %08X %08X\n",
                     key.first, key.second, c.pr, (unsigned long long)c.count, c.r4, c.r5, c.r6, c.r7);
}

}  // namespace morvane
