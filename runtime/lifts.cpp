// The lift registry, the guest view a lift works through, and a lift entry's
// arrival in the dispatcher: the code check, then the lift or the rewrite path.
#include "runtime/lifts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hle/access.h"
#include "machine/sh2.h"
#include "runtime/rewrite_check.h"
#include "runtime/runtime.h"

namespace morvane {

using machine::SH2;

std::vector<Lift> g_lifts;

namespace {

constexpr u32 kCallSteps = 50'000'001;
constexpr u64 kCallCycles = 100'000'000;

// The name goes into the coverage file (tab-separated lines) and into the
// switches (lists split at ",", ":" and ";").
const char* NameFault(const char* name) {
    if (!name || !*name) return "is empty";
    const size_t n = std::strlen(name);
    if (n > 127) return "is longer than 127 bytes";
    if (std::strpbrk(name, "\t\r\n,:;")) return "holds a tab, a line end, \",\", \":\" or \";\"";
    return nullptr;
}

// Whether the comma-separated list holds the name as one of its items.
bool Listed(const std::string& list, const char* name) {
    const size_t n = std::strlen(name);
    size_t at = 0;
    for (;;) {
        const size_t end = list.find(',', at);
        const size_t len = (end == std::string::npos ? list.size() : end) - at;
        if (len == n && list.compare(at, len, name) == 0) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

bool RunRewrite(Runtime& rt, SH2& cpu, const Lift& lift) {
    if (rt.noRewrites) return false;
    static const std::string skip = [] {
        const char* v = std::getenv("MORVANE_LIFT_SKIP");
        return std::string(v ? v : "");
    }();
    if (!skip.empty() && Listed(skip, lift.name)) return false;
    Runtime::LiftCheck& check = rt.liftChecks[&lift];
    if (rt.liftCheckEvery != 0) {
        const u64 c = check.callCount++;
        if (c % rt.liftCheckEvery == 0) return CheckRewrite(rt, cpu, lift, check);
    }
    Guest guest(cpu);
    return lift.fn(guest);
}

}  // namespace

void RegisterLifts(const Lift* lifts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Lift& lift = lifts[i];
        if (const char* fault = NameFault(lift.name)) {
            std::fprintf(stderr, "RegisterLifts: the name of the lift at %08X %s\n", lift.address, fault);
            std::abort();
        }
        if (lift.length >= 65536 || !lift.fn) {
            std::fprintf(stderr, "RegisterLifts: lift %s has %s\n", lift.name,
                         lift.fn ? "a code length of 65,536 bytes or more" : "no function");
            std::abort();
        }
    }
    g_lifts.insert(g_lifts.end(), lifts, lifts + count);
}

u64 LiftHash(const u8* data, size_t length) {
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < length; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

u32& Guest::R(u32 n) {
    if (n >= 16) {
        std::fprintf(stderr, "Guest::R(%u): there are 16 registers\n", n);
        std::abort();
    }
    return cpu->r[n];
}
u32 Guest::GBR() const {
    return cpu->gbr;
}
u32 Guest::PR() const {
    return cpu->pr;
}
u32 Guest::PC() const {
    return cpu->pc;
}
u8 Guest::Read8(u32 address) {
    return Access::Read8(*cpu, address);
}
u16 Guest::Read16(u32 address) {
    return Access::Read16(*cpu, address);
}
u32 Guest::Read32(u32 address) {
    return Access::Read32(*cpu, address);
}
void Guest::Write8(u32 address, u8 value) {
    Access::Write8(*cpu, address, value);
}
void Guest::Write16(u32 address, u16 value) {
    Access::Write16(*cpu, address, value);
}
void Guest::Write32(u32 address, u32 value) {
    Access::Write32(*cpu, address, value);
}

std::string Guest::String(u32 address, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        const u8 b = Read8(address + u32(i));
        if (b == 0) break;
        s.push_back(char(b));
    }
    return s;
}

void Guest::CopyIn(u32 address, const u8* data, size_t length) {
    if (length == 0) return;
    if (address < 0x40000000) {
        const u32 a = address & 0x07FFFFFF;
        u8* view = a > 0x05FFFFFF ? g_ramHigh : (a >> 20) == 2 ? g_ramLow : nullptr;
        const u32 offset = address & 0xFFFFF;
        if (view && u64(offset) + length <= 0x100000) {
            std::memcpy(view + offset, data, length);
            ++machine::g_codeEpoch;  // the copy bypasses the tracked writes
            return;
        }
    }
    size_t i = 0;
    if (address & 1) {
        Write8(address, data[0]);
        i = 1;
    }
    for (; i + 2 <= length; i += 2) Write16(address + u32(i), u16(data[i] << 8 | data[i + 1]));
    if (i < length) Write8(address + u32(i), data[i]);
}

void Guest::Return(u64 cycles) {
    cpu->cycles += cycles;
    cpu->pc = cpu->pr;
}

void Guest::Call(u32 address) {
    SH2& c = *cpu;
    // The runtime the processor is attached to (the one installer of the
    // processors' hook, with itself as the context), if any.
    Runtime* rt = c.hook ? static_cast<Runtime*>(c.hookContext) : nullptr;
    const u32 pc = c.pc, pr = c.pr;
    c.pr = kGuestCallReturn;
    c.pc = address;
    if (rt) ++rt->guestCallDepth;
    const u64 start = c.cycles;
    // The dispatcher stops at this deadline at the latest, so a routine that
    // never returns cannot keep it running past the limit.
    const u64 deadline = start + kCallCycles + 1;
    bool back = false;
    for (u32 step = 0; step < kCallSteps; ++step) {
        c.interruptPending = 0;  // no interrupt is taken inside a guest call
        if (c.pc == kGuestCallReturn && !c.inDelaySlot) {
            back = true;
            break;
        }
        bool ran = false;
        if (c.pc != kGuestCallReturn && rt && !rt->checkingRewrite && !c.inDelaySlot) ran = c.hook(c, deadline, rt);
        if (!ran) c.cycles += c.RecompInterpretNext();
        if (c.cycles - start > kCallCycles) break;
    }
    if (!back) {
        std::fprintf(stderr, "Guest::Call(%08X): the routine did not come back (does it wait for something?)\n",
                     address);
        std::abort();
    }
    if (rt) --rt->guestCallDepth;
    c.RecalcInterrupts();
    c.pc = pc;
    c.pr = pr;
}

bool RunLift(Runtime& rt, SH2& cpu, Region& region, u32 offset, Entry& e) {
    const Lift& lift = *e.lift;
    if (u64(offset) + lift.length > region.size) return false;
    const u8* at = region.host + offset;
    if (!e.code) {
        if (LiftHash(at, lift.length) != lift.hash) return false;  // hashed again next time
        e.code = rt.codeCopies.emplace_back(at, at + lift.length).data();
    }
    if (lift.length && std::memcmp(e.code, at, lift.length) != 0) return false;
    const u32 pc = cpu.pc;
    const u64 cycles = cpu.cycles;
    bool done;
    if (lift.isRewrite) {
        done = RunRewrite(rt, cpu, lift);
    } else {
        Guest guest(cpu);
        done = lift.fn(guest);
    }
    // Done with nothing moved would bring the dispatcher back here for ever.
    if (done && cpu.pc == pc && cpu.cycles == cycles) {
        std::fprintf(stderr, "lift %s: did the work but left PC and cycles as they were\n", lift.name);
        std::abort();
    }
    return done;
}

}  // namespace morvane
