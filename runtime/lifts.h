// Lifts: native replacements of guest routines that a game module registers.
// When a processor reaches a lift's address and the code there is the one the
// lift was made for, the dispatcher calls the lift instead of the game's code.
// A lift sees the processor through `Guest`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane {

namespace machine {
class SH2;
}

class Guest;

struct Lift {
    const char* name = nullptr;  // no tab, line end, ",", ":" or ";"; 1 to 127 bytes
    u32 address = 0;
    u32 length = 0;                // code bytes that identify the routine; below 65,536
    u64 hash = 0;                  // LiftHash of those bytes as they lie in guest memory
    bool (*fn)(Guest&) = nullptr;  // true: did the routine's work; false: declined
    bool isRewrite = false;        // a rewrite of the game's own routine, checkable
    u32 ignoredDifferences = 0;    // rewrites: bit n = Rn, bit 16 = T, differences counted only
};

// The lifts registered so far, in registration order.
extern std::vector<Lift> g_lifts;

// Appends copies of the records; they take effect at the next attachment.
// A name the coverage file and the switches could not hold, or a length of
// 65,536 or more, is a developer error: a message, then an abort.
void RegisterLifts(const Lift* lifts, size_t count);

// 64-bit FNV-1a of the bytes in order.
u64 LiftHash(const u8* data, size_t length);

// Where a guest call returns to: the processor's arrival there ends it.
inline constexpr u32 kGuestCallReturn = 0x0FFFFFF0;

// The processor that reached a lift, as the lift sees it. Nothing is checked.
class Guest {
  public:
    explicit Guest(machine::SH2& cpu) : cpu(&cpu) {}

    u32& R(u32 n);
    u32 GBR() const;
    u32 PR() const;
    u32 PC() const;

    u8 Read8(u32 address);
    u16 Read16(u32 address);
    u32 Read32(u32 address);
    void Write8(u32 address, u8 value);
    void Write16(u32 address, u16 value);
    void Write32(u32 address, u32 value);

    // The bytes up to the first 0, at most `max` of them.
    std::string String(u32 address, size_t max);
    // Host bytes into guest memory: straight into a work RAM window when the
    // whole range lies in one (moving the code epoch), else through the
    // processor's byte and 16-bit writes.
    void CopyIn(u32 address, const u8* data, size_t length);
    // Finishes like the routine's RTS.
    void Return(u64 cycles);
    // Runs the guest routine at `address` until it returns; PC and PR are
    // kept. A routine that does not return is fatal.
    void Call(u32 address);

    machine::SH2* cpu;
};

}  // namespace morvane
