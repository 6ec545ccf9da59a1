// The whole console in one object: both SH-2s, every memory, the SCU, SMPC,
// video timing and CD block records, the sound chip, the 68000 and the
// renderer. It is also the 68000's bus.
#pragma once

#include <memory>
#include <vector>

#include "machine/cd.h"
#include "machine/chip.h"
#include "machine/m68k.h"
#include "machine/scu.h"
#include "machine/sh2.h"
#include "machine/smpc.h"
#include "machine/state.h"
#include "machine/types.h"
#include "machine/vdp.h"
#include "video/renderer.h"

namespace morvane::machine {

inline constexpr u32 kClockHz = 26846591;      // 320/640-dot modes
inline constexpr u32 kClockHz352 = 28636364;   // after the clock change for 352/704-dot modes
inline constexpr u32 kSampleRate = 44100;

inline constexpr u64 kRamHighSize = 1 << 20;
inline constexpr u64 kRamLowSize = 1 << 20;
inline constexpr u64 kRomSize = 512 << 10;
inline constexpr u64 kSoundRamSize = 512 << 10;
inline constexpr u64 kVdp1RamSize = 512 << 10;
inline constexpr u64 kFramebufferSize = 256 << 10;
inline constexpr u64 kVdp2RamSize = 512 << 10;
inline constexpr u64 kColorRamSize = 4 << 10;

class Machine final : private sound::M68KBus {
public:
    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void Reset(bool hard);
    void LoadRom(const u8* data, u64 size);

    // SH-2 side of the bus; addresses 0x0000000-0x7FFFFFF.
    u8 BusRead8(u32 address);
    u16 BusRead16(u32 address);
    u32 BusRead32(u32 address);
    void BusWrite8(u32 address, u8 value);
    void BusWrite16(u32 address, u16 value);
    void BusWrite32(u32 address, u32 value);

    // 68000 side of the bus (24-bit addresses).
    u8 Read8(u32 address) override;
    u16 Read16(u32 address) override;
    void Write8(u32 address, u8 value) override;
    void Write16(u32 address, u16 value) override;
    sound::M68KBus& SoundBus() { return *this; }

    // Scheduler.
    void RunFrame();
    void Run();

    void Serialize(Archive& ar);

    // SCU.
    void ScuReset();
    void ScuRaise(u32 bit);
    void ScuUpdateInterrupt();
    void AcknowledgeExternalInterrupt(SH2& cpu);
    u32 ScuRead(u32 offset);
    void ScuWrite(u32 offset, u32 value);
    void ScuRunDma(u32 level);
    void ScuTriggerDma(u8 factor);
    void ScuSoundRequest(bool on);
    void ScuHblankTimers();
    void ScuVblankOutTimers();
    void ScuTimer1();
    static bool ScuCheck(ScuState& s);

    // SMPC. Register reads are served by the bus from `smpc`.
    u8 SmpcRead(u32 reg);
    void SmpcWrite(u32 reg, u8 value);
    void SmpcCommand();
    void SmpcStatusReport();
    void SmpcPeripheralReport();
    static bool SmpcCheck(SmpcState& s);

    // Video timing and the VDP register side.
    void VdpReset();
    void VdpUpdateResolution();
    void VdpPhase();
    void VdpLineEnd();
    u16 Vdp1ReadRegister(u32 offset);
    void Vdp1WriteRegister(u32 offset, u16 value);
    u16 Vdp2ReadRegister(u32 offset);
    void Vdp2WriteRegister(u32 offset, u16 value);
    void Vdp1Draw();
    static bool VdpCheck(VdpState& s);

    // CD block.
    void CdReset();
    u16 CdRead(u32 offset);
    void CdWrite(u32 offset, u16 value);
    void CdCommand();
    void CdPeriodic();
    void CdReport(u8 s);
    void CdUpdateInterrupt();
    void CdSectorRange(u32& offset, u32& count);
    static bool CdCheck(CdState& s);

private:
    void CdInit();
    void CdPlay();
    void CdSeek();
    void CdBuildToc();
    bool CdAudioAt(u32 fad, int pregapOf) const;
    // The data port's one-sector cache, keyed by FAD; not part of a state.
    // A failed read is kept only for the transfer slot that asked for it.
    u32 cdSectorFad = 0xFFFFFFFF;
    u32 cdSectorSlot = 0;
    bool cdSectorFailed = false;
    bool cdNoModem = false;  // MORVANE_NO_MODEM, read at construction
    u8 cdSector[2048] = {};

public:

    PadReader padReader;
    ClockSource clockSource;
    SH2 master;
    SH2 slave;
    bool slaveRunning = false;
    u8* ramHighData = nullptr;
    u8* ramLowData = nullptr;
    u8* romData = nullptr;
    u64 smpcCommandCounts[256] = {};
    u64 cdCommandCounts[256] = {};
    u64 inputCaptureCounts[2] = {};  // input-capture signals sent to the slave [0] and the master [1]
    std::vector<u8> ramHigh;
    std::vector<u8> ramLow;
    std::vector<u8> rom;
    std::vector<u8> soundRam;
    u64 cycles = 0;
    u64 stepStart = 0;
    i64 slaveLag = 0;
    bool frameDone = false;
    u64 interleave = 0;
    u32 clockHz = kClockHz;
    bool mode352 = false;
    ScuState scu{};
    SmpcState smpc{};
    std::vector<u8> vdp1Ram;
    std::vector<u8> framebuffer[2];
    std::vector<u8> vdp2Ram;
    std::vector<u8> colorRam;
    std::unique_ptr<video::Renderer> renderer;
    VdpState vdp{};
    std::unique_ptr<sound::Chip> chip;
    sound::M68K m68k;
    bool m68kRunning = false;
    u64 m68kCarry = 0;
    u64 nextSample = 0;
    u64 sampleRemainder = 0;
    std::vector<DiscTrack> tracks;
    u32 leadOut = 0;
    CdState cd{};

private:
    // SCU DMA: one transfer, and a 32-bit read of a source word or table entry.
    struct ScuTransferEnd {
        u32 source;
        u32 destination;
    };
    ScuTransferEnd ScuTransfer(u32 source, u32 destination, u32 count, u32 readStep, u32 writeAdd);
    u32 ScuDmaRead32(u32 address);
    // The VDP1 framebuffer change at the end of the V-blank-out line.
    void VdpFrameChange();

    u8 scuDmaActive = 0;  // bit per channel inside ScuRunDma (guards re-entry); not saved
};

}  // namespace morvane::machine
