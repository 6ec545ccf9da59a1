// Fuzzes the shell's state loading (Port::LoadStateData). The base is the
// state bytes of a busy console (both SH-2s, SCU DMA and timers, the 68000
// and the sound chip at work); an input describes a change to them, so the
// empty input is the base itself:
//   byte 0 bit 0 clear: the remaining bytes are XORed over the bytes after
//     the machine's memories (the device records, every nested section, the
//     native BIOS and CD-audio sections, the audio hash and the end tag);
//     bytes past the end are appended;
//   byte 0 bit 0 set: the remaining bytes are (u32 offset, u8 value) pairs,
//     each value XORed into the whole state at offset % size (header,
//     counts, tags, memories);
//   byte 0 bit 1 set: the bytes are then cut, at the end of the XORed bytes
//     (first form) or at the first pair's offset (second form).
// A refused load must give the other-version message and leave the state
// byte for byte as it was; after an accepted one the base must load again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/state/console_rig.h"
#include "port/port.h"

namespace {

using morvane::u8;

struct Base {
    morvane::machine::statetest::Console console;
    port::Port port;
    std::vector<u8> good;
    std::vector<u8> bytes;
    std::vector<u8> after;
    size_t tail = 0;  // where the bytes after the memories start

    Base() {
        console.Start();
        console.Frames(2);
        port.machine = std::move(console.m);
        port.SaveStateData(good);
        tail = 40 + 4;
        morvane::machine::Machine& m = *port.machine;
        for (const std::vector<u8>* v : {&m.ramHigh, &m.ramLow, &m.soundRam, &m.vdp1Ram, &m.framebuffer[0],
                                         &m.framebuffer[1], &m.vdp2Ram, &m.colorRam})
            tail += 8 + v->size();
        std::string message;
        if (!port.LoadStateData(good, message)) Fail("the base does not load");
        port.SaveStateData(after);
        if (after != good) Fail("the base does not save back as it was");
    }

    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "fuzz_state_data: %s\n", what);
        std::abort();
    }
};

Base& TheBase() {
    static Base base;
    return base;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Base& base = TheBase();
    std::vector<u8>& s = base.bytes;
    s = base.good;
    const u8 mode = size ? data[0] : 0;
    const uint8_t* in = size ? data + 1 : data;
    const size_t n = size ? size - 1 : 0;
    if (!(mode & 1)) {
        for (size_t i = 0; i < n; ++i) {
            const size_t at = base.tail + i;
            if (at < s.size()) {
                s[at] ^= in[i];
            } else {
                s.push_back(in[i]);
            }
        }
        if (mode & 2) s.resize(std::min(s.size(), base.tail + n));
    } else {
        for (size_t i = 0; i + 5 <= n; i += 5) s[Le32(in + i) % s.size()] ^= in[i + 4];
        if ((mode & 2) && n >= 5) s.resize(Le32(in) % s.size());
    }

    std::string message;
    if (base.port.LoadStateData(s, message)) {
        if (!base.port.LoadStateData(base.good, message)) Base::Fail("the base does not load after an accepted state");
        return 0;
    }
    if (message != port::kOtherVersion) Base::Fail("a refused state gave another message");
    base.port.SaveStateData(base.after);
    if (base.after != base.good) Base::Fail("a refused state changed the game");
    return 0;
}
