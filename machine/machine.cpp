// Construction, reset and the ROM of the machine.
#include "machine/machine.h"

#include <algorithm>
#include <cstring>

namespace morvane::machine {

// Builds the console's memories and devices, puts them into their start state and takes in the ROM
// image. Construction sizes the memories once; the renderer, the sound chip and the cached
// pointers then refer to those buffers, so they must keep their size and place. Reset therefore
// refills them in place, and only when it is hard; a soft reset restores just devices and timing.
// Neither kind touches the ROM.
Machine::Machine()
    : master(*this, true),
      slave(*this, false),
      ramHigh(kRamHighSize, 0),
      ramLow(kRamLowSize, 0),
      rom(kRomSize, 0xFF),
      soundRam(kSoundRamSize, 0),
      vdp1Ram(kVdp1RamSize, 0),
      framebuffer{std::vector<u8>(kFramebufferSize, 0), std::vector<u8>(kFramebufferSize, 0)},
      vdp2Ram(kVdp2RamSize, 0),
      colorRam(kColorRamSize, 0) {
    ScuReset();
    smpc = SmpcState{};
    smpc.sr = 0x80;
    smpc.resetDisabled = 1;
    VdpReset();  // no renderer yet: the video state only
    m68k.bus = this;
    CdInit();  // as a reset leaves it, but no periodic event yet
    ramHighData = ramHigh.data();
    ramLowData = ramLow.data();
    romData = rom.data();
    master.ramHigh_ = slave.ramHigh_ = ramHighData;
    renderer = std::make_unique<video::Renderer>(
        video::Memory{vdp1Ram.data(), {framebuffer[0].data(), framebuffer[1].data()}, vdp2Ram.data(), colorRam.data()});
    chip = std::make_unique<sound::Chip>(soundRam.data());
    chip->m68kInterrupt = [this](u8 level) { m68k.pendingLevel = level; };
    chip->scuInterrupt = [this](bool on) { ScuSoundRequest(on); };
}

Machine::~Machine() = default;

void Machine::Reset(bool hard) {
    if (hard) {
        std::fill(ramHigh.begin(), ramHigh.end(), 0);
        std::fill(ramLow.begin(), ramLow.end(), 0);
        std::fill(soundRam.begin(), soundRam.end(), 0);
        std::fill(vdp2Ram.begin(), vdp2Ram.end(), 0);
        std::fill(colorRam.begin(), colorRam.end(), 0);
        for (auto& fb : framebuffer) std::fill(fb.begin(), fb.end(), 0);
        // Every command slot starts as an end-of-list command.
        for (u64 i = 0; i < vdp1Ram.size(); ++i) {
            // The pattern repeats every 32 bytes: 80 00, then pairs of 55 and AA in turn, so
            // offset 0x20 holds 0x80 again and 0x22 holds 0x55.
            u32 k = i & 31;
            vdp1Ram[i] = k == 0 ? 0x80 : k == 1 ? 0x00 : (k & 2) ? 0x55 : 0xAA;
        }
    }
    mode352 = false;
    clockHz = kClockHz;
    ScuReset();
    smpc = SmpcState{};
    smpc.sr = 0x80;
    smpc.resetDisabled = 1;
    VdpReset();
    chip->Reset();
    m68k.Reset(true);
    m68kRunning = false;
    m68kCarry = 0;
    CdReset();
    master.Reset(hard);
    slave.Reset(hard);
    slaveRunning = false;
    sampleRemainder = 0;
    stepStart = 0;
    slaveLag = 0;
    // `cycles` runs on across a reset, so the first sample is placed relative to it, 26846591 /
    // 44100 = 608 cycles ahead.
    nextSample = cycles + clockHz / kSampleRate;
}

void Machine::LoadRom(const u8* data, u64 size) {
    // A short image leaves the bytes after it as they were, 0xFF on a new machine; a long one is
    // cut at 512 KiB.
    if (size) std::memcpy(rom.data(), data, std::min<u64>(size, rom.size()));
}

}  // namespace morvane::machine
