// The sound processor: a 68000 interpreter over an abstract 24-bit bus.
#pragma once

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::sound {

// The 68000's bus. Addresses are below 0x1000000; word addresses are even.
class M68KBus {
public:
    virtual ~M68KBus() = default;
    virtual u8 Read8(u32 address) = 0;
    virtual u16 Read16(u32 address) = 0;
    virtual void Write8(u32 address, u8 value) = 0;
    virtual void Write16(u32 address, u16 value) = 0;
};

class M68K {
public:
    void Reset(bool hard);
    u32 Step();
    void Serialize(Archive& ar);

    u32 d[8] = {};
    u32 a[8] = {};
    u32 otherSp = 0;
    u32 pc = 0;
    u8 c = 0, v = 0, z = 0, n = 0, x = 0;
    u8 s = 0, t = 0;
    u8 mask = 0;
    u8 stopped = 0;
    M68KBus* bus = nullptr;
    u8 pendingLevel = 0;
    u32 cycles = 0;
};

}  // namespace morvane::sound
