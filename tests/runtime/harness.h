// A headless game machine set up the way the game program sets it up, in the
// same order: the machine, the game module's registration, the host hooks, a
// hard reset, and the runtime attached with the given options. The native
// BIOS's boot image goes in before the reset once the BIOS exists.
#pragma once

#include <memory>
#include <span>

#include "machine/machine.h"
#include "runtime/host_hooks.h"
#include "runtime/recomp.h"

namespace morvane::test {

struct HarnessHooks {
    DiscSectorReader sectors;
    PadReadHook pads;
    DiscFileReader files;
};

struct Harness {
    std::unique_ptr<machine::Machine> machine;

    explicit Harness(const Options& options = {}, HarnessHooks hooks = {}) {
        machine = std::make_unique<machine::Machine>();
        RegisterGame();
        SetDiscSectorReader(std::move(hooks.sectors));
        SetPadReader(std::move(hooks.pads));
        SetDiscFileReader(std::move(hooks.files));
        machine->Reset(true);
        Attach(*machine, options);
    }
    ~Harness() { Finish(); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    machine::SH2& cpu() { return machine->master; }

    // Guest bytes into high work RAM through the buffer (no tracking, no activity).
    void Load(std::span<const u8> bytes, u32 at) {
        std::copy(bytes.begin(), bytes.end(), machine->ramHigh.begin() + (at & 0xFFFFF));
    }
};

}  // namespace morvane::test
