// A headless game machine set up the way the game program sets it up, in the
// same order: the machine, the game module's registration, the host hooks,
// the disc's tracks, the native BIOS with its boot image and the backup
// memory, a hard reset, and the runtime attached with the given options.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hle/hle_bios.h"
#include "machine/machine.h"
#include "runtime/host_hooks.h"
#include "runtime/recomp.h"

namespace morvane::test {

struct HarnessHooks {
    DiscSectorReader sectors;
    PadReadHook pads;
    DiscFileReader files;
};

// What boots: the disc's tracks and lead-out, and the boot image handed to
// the native BIOS (none: the BIOS stays out and the ROM keeps its bytes).
struct HarnessBoot {
    std::vector<machine::DiscTrack> tracks;
    u32 leadOut = 0;
    std::optional<hle::BootImage> image;
    std::string backupPath;  // empty: the backup memory is kept in memory only
};

struct Harness {
    std::unique_ptr<machine::Machine> machine;

    explicit Harness(const Options& options = {}, HarnessHooks hooks = {}, HarnessBoot boot = {}) {
        machine = std::make_unique<machine::Machine>();
        RegisterGame();
        SetDiscSectorReader(std::move(hooks.sectors));
        SetPadReader(std::move(hooks.pads));
        SetDiscFileReader(std::move(hooks.files));
        machine->tracks = std::move(boot.tracks);
        machine->leadOut = boot.leadOut;
        if (boot.image) {
            hle::Install(*machine, std::move(*boot.image));
            hle::OpenBackup(boot.backupPath);
        }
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
