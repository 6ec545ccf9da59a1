// Fuzzes Machine::Serialize loading, and the machine running on from what it
// accepted. The base is the whole state of a busy console (both SH-2s, SCU DMA
// and timers, the 68000 and the sound chip at work); an input describes a
// change to it, so the empty input is the base itself:
//   byte 0 bit 0 clear: the remaining bytes are XORed over the stream from the
//     scheduling values on (items 10 to 30: the device records, the 68000's
//     values and every nested section); bytes past the end are appended;
//   byte 0 bit 0 set: the remaining bytes are (u32 offset, u8 value) pairs,
//     each value XORed into the whole stream at offset % size (counts, tags,
//     memories);
//   byte 0 bit 1 set: the stream is then cut, at the end of the XORed bytes
//     (first form) or at the first pair's offset (second form).
// A load that succeeds is followed by 200 scheduler steps, in which time must
// not stand still for more than a few steps. Then the base is loaded back,
// which must always succeed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/state/console_rig.h"

namespace {

using namespace morvane;
using namespace morvane::machine;

constexpr u64 kCore = 4198468;  // offset of item 10
constexpr int kSteps = 200;
constexpr int kStillSteps = 16;

struct Base {
    statetest::Console console;
    std::vector<u8> good;
    std::vector<u8> stream;

    Base() {
        console.Start();
        console.Frames(2);
        good = console.Save();
    }
};

Base& TheBase() {
    static Base base;
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Base& base = TheBase();
    std::vector<u8>& s = base.stream;
    s = base.good;
    const u8 mode = size ? data[0] : 0;
    const u8* in = size ? data + 1 : data;
    const size_t n = size ? size - 1 : 0;
    if (!(mode & 1)) {
        const size_t tail = s.size() - kCore;
        for (size_t i = 0; i < n && i < tail; ++i) s[kCore + i] ^= in[i];
        if (n > tail) s.insert(s.end(), in + tail, in + n);
        if (mode & 2) s.resize(std::min(s.size(), kCore + n));
    } else {
        for (size_t i = 0; i + 5 <= n; i += 5) {
            u32 offset;
            std::memcpy(&offset, in + i, 4);
            s[offset % s.size()] ^= in[i + 4];
        }
        if ((mode & 2) && n >= 4) {
            u32 offset;
            std::memcpy(&offset, in, 4);
            s.resize(offset % s.size());
        }
    }

    Machine& m = *base.console.m;
    Archive load{&s, 0, false, true};
    m.Serialize(load);
    if (load.ok) {
        // Time must move: a step that runs no processor handles what has come
        // due, and only a handful of such steps can follow one another.
        int still = 0;
        for (int i = 0; i < kSteps; ++i) {
            const u64 before = m.cycles;
            m.Run();
            still = m.cycles == before ? still + 1 : 0;
            if (still > kStillSteps) std::abort();
        }
    }

    Archive restore{&base.good, 0, false, true};
    m.Serialize(restore);
    if (!restore.ok) std::abort();
    return 0;
}
