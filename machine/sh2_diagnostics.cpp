// SH-2 diagnostics: the PC and block-entry rings, the watched write address,
// the writer counts, the call graph and the report of undefined opcodes.
#include "machine/sh2_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "machine/sh2.h"

namespace morvane::machine {

u32 g_recentInstructions[16] = {};
u32 g_recentInstructionPos = 0;
u32 g_recentInstructionCount = 0;
u32 g_recentBlocks[2][64] = {};
u32 g_recentBlockPos[2] = {};

// The watched address of MORVANE_WATCH_WRITE (meaningful while watchOn).
u32 watch = 0;

// MORVANE_WRITERS: the range [low, high) and the count per (isMaster << 32 | PC).
struct Writers {
    u32 low = 1;
    u32 high = 0;
    std::map<u64, u64> counts;
};
Writers g_writers;

// MORVANE_CALL_GRAPH: the output file and the count per (caller key, target).
struct CallGraph {
    std::string path;
    std::map<std::pair<u64, u32>, u64> counts;
};
CallGraph g_callGraph;

namespace detail {

bool g_writeChecks = true;  // until the first write has read MORVANE_WATCH_WRITE
int g_pcRing = -1;
bool g_callGraphOn = false;

namespace {

bool watchRead = false;
bool watchOn = false;
int reports = 8;  // undefined-opcode reports left, for both processors

// Hexadecimal with leading blanks and an optional 0x skipped; stops at the
// first other character; no digits gives 0.
u32 ParseHex(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    u32 v = 0;
    for (;; ++s) {
        char c = *s;
        u32 d;
        if (c >= '0' && c <= '9')
            d = u32(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = u32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = u32(c - 'A' + 10);
        else
            break;
        v = v << 4 | d;
    }
    return v;
}

bool WritersOn() {
    return g_writers.low < g_writers.high;
}

// Reads the switches that take effect before main and prints their reports at
// normal process exit.
struct ExitReports {
    ExitReports() {
        if (const char* w = std::getenv("MORVANE_WRITERS")) {
            unsigned low = 0, high = 0;
            if (std::sscanf(w, "%x-%x", &low, &high) == 2) {
                g_writers.low = low;
                g_writers.high = high;
            }
        }
        if (const char* path = std::getenv("MORVANE_CALL_GRAPH")) {
            g_callGraph.path = path;
            g_callGraphOn = true;
        }
    }
    ~ExitReports() {
        for (const auto& [key, count] : g_writers.counts)
            std::fprintf(stderr, "writer %c %08X: %llu\n", (key >> 32) ? 'M' : 'S', u32(key),
                         static_cast<unsigned long long>(count));
        if (g_callGraphOn) {
            if (std::FILE* f = std::fopen(g_callGraph.path.c_str(), "w")) {
                for (const auto& [key, count] : g_callGraph.counts)
                    std::fprintf(f, "%c %08X %08X %llu\n", (key.first >> 32) ? 'M' : 'S', u32(key.first), key.second,
                                 static_cast<unsigned long long>(count));
                std::fclose(f);
            }
        }
    }
};
ExitReports exitReports;

}  // namespace

void ReadPcRingSwitch() {
    g_pcRing = std::getenv("MORVANE_PC_RING") ? 1 : 0;
}

void CountCall(bool master, u32 pc, u32 target) {
    ++g_callGraph.counts[{u64(master) << 32 | pc, target}];
}

void CheckWrite(bool master, u32 pc, u32 pr, u32 address, u32 size, u32 value) {
    if (!watchRead) {
        watchRead = true;
        if (const char* w = std::getenv("MORVANE_WATCH_WRITE")) {
            watch = ParseHex(w);
            watchOn = true;
        }
        g_writeChecks = watchOn || WritersOn();
    }
    u32 m = address & 0x7FFFFFF;
    if (m >= g_writers.low && m < g_writers.high) ++g_writers.counts[u64(master) << 32 | pc];
    if (watchOn && m <= watch && watch < m + size)
        std::fprintf(stderr, "write%d %08X = %0*X at PC %08X PR %08X (watched %08X)\n", int(size * 8), address,
                     int(size * 2), value, pc, pr, watch);
}

void ReportIllegal(bool master, u16 opcode, u32 pc, u32 pr, u32 sp, u32 sr, u64 cycles) {
    if (reports <= 0) return;
    --reports;
    const char* name = master ? "master" : "slave";
    std::fprintf(stderr, "%s CPU: illegal instruction %04X at %08X\n", name, opcode, pc);
    u32 n = g_recentInstructionCount;
    std::fprintf(stderr, "  %s CPU: last %u instruction addresses:", name, n);
    for (u32 i = 0; i < n; ++i)
        std::fprintf(stderr, " %08X", g_recentInstructions[(g_recentInstructionPos - n + i) & 15]);
    std::fprintf(stderr, "\n  %s CPU: PR %08X SP %08X SR %08X cycles %llu\n", name, pr, sp, sr,
                 static_cast<unsigned long long>(cycles));
    u32 ring = master ? 0 : 1;
    u32 pos = g_recentBlockPos[ring];
    u32 m = pos < 16 ? pos : 16;
    std::fprintf(stderr, "  %s CPU: last %u block entries:", name, m);
    for (u32 i = 0; i < m; ++i) std::fprintf(stderr, " %08X", g_recentBlocks[ring][(pos - m + i) & 63]);
    std::fprintf(stderr, "\n");
}

}  // namespace detail

void NoteBlockPC(bool master, u32 pc) {
    u32 ring = master ? 0 : 1;
    g_recentBlocks[ring][g_recentBlockPos[ring]++ & 63] = pc;
}

}  // namespace morvane::machine
