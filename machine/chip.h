// The sound chip: 32 voices, effects processor, mixer, timers, interrupts and
// DMA over the machine's sound RAM.
#pragma once

#include <functional>

#include "machine/sound_dsp.h"
#include "machine/sound_slot.h"
#include "machine/state.h"
#include "machine/types.h"

namespace morvane::sound {

// Receives one output sample pair per 44,100 Hz period.
using SampleSink = std::function<void(i16 left, i16 right)>;
// Writes one CD-audio pair and returns true, or returns false when it has none.
using CdAudioSource = bool (*)(i16& left, i16& right);

// One of the three timers; stored raw in save states.
struct SoundTimer {
    u8 prescale;  // ticks every 2^prescale samples
    u8 startValue;
    u8 value;
    u8 reserved3[5];
    u64 tickMask;  // (1 << prescale) - 1
    u8 reload;     // a start value waits for the next tick
    u8 reserved17[7];
};
static_assert(sizeof(SoundTimer) == 24 && std::is_trivially_copyable_v<SoundTimer>);

// Interrupt source bits of the pending and enable registers.
enum SoundIrq : u16 {
    kIrqDma = 4,
    kIrqCpu = 5,  // set by the processors themselves
    kIrqTimerA = 6,
    kIrqTimerB = 7,
    kIrqTimerC = 8,
    kIrqSample = 10,
};

// Everything the chip saves: loaded into a copy, checked, then applied.
struct ChipState {
    Slot slots[32];
    Dsp dsp;
    u16 soundStack[64];  // the last 64 voice outputs, in pipeline order
    u32 stackPos;
    bool keyOnPending;  // a key-on-execute request was written
    bool keyOnActive;   // key on and off apply in this pass of 32 slots
    u32 masterVolume;   // 0 mutes
    bool wideOutput;    // output shifted left 2
    bool mem4mb;
    u8 monitorSlot;
    SoundTimer timers[3];
    u16 mainIrqEnable;  // SCU side
    u16 mainIrqPending;
    u16 soundIrqEnable;  // 68000 side
    u16 soundIrqPending;
    u8 soundIrqLevels[3];  // level bit 0, 1, 2 of each source
    u8 m68kLevel;
    bool dmaExecute;
    bool dmaToMemory;  // registers to memory
    bool dmaGate;      // transfer zeros
    u32 dmaMemAddress;
    u16 dmaRegAddress;
    u16 dmaLength;  // bytes
    u64 sampleCount;
    u32 noise;  // 17-bit generator
    i32 mixLeft, mixRight;
    i32 lastLeft, lastRight;
};

class Chip : public ChipState {
  public:
    explicit Chip(u8* soundRam);

    // Clears every voice (keeping each envelope output), the effects
    // processor and all registers, and drops both interrupt outputs.
    void Reset();
    // One pipeline step for slot `a` (0 to 31); the scheduler calls 0 to 31
    // in order once per output sample.
    void Step(u32 a);
    // Slot steps 0 to 31: one output sample. With every voice idle and no
    // effects program, only the work that changes the state runs.
    void RunSample();
    // The 4 KiB register window. Word accesses take the even offset; a byte
    // access covers bits 8-15 at an even offset and bits 0-7 at an odd one,
    // and carries its byte in the low 8 bits of `value` and of the result.
    u16 Read(u32 offset, bool word);
    void Write(u32 offset, u16 value, bool word);
    // The save-state section (tag SCSP). A load is read into a copy, passed
    // through Check and applied only when the whole section was read.
    void Serialize(Archive& ar);
    // Brings every field that indexes a table, bounds a loop or sets a shift
    // into range; derived fields are rebuilt from their sources.
    static void Check(ChipState& s);

    void Effects() { dsp.Execute(); }
    void Mix(int x, u8 level, u8 pan);
    void Finish();
    void SampleEnd();
    void SetInterrupt(u16 bit, bool on);
    void UpdateM68KInterrupts();
    void UpdateSCUInterrupts();
    void ExecuteDMA();

    SampleSink sampleSink;
    std::function<void(u8 level)> m68kInterrupt;
    std::function<void(bool on)> scuInterrupt;
    CdAudioSource cdAudio = nullptr;
    u8* ram;
    // Off: every sample runs the full pipeline (tests compare the two).
    bool idleSkip = true;
    u64 idleSamples = 0;  // samples run by the idle path; not saved

  private:
    static constexpr u32 kIdle = 1, kIdleStack = 2, kIdleAmp = 4;
    u32 Idle() const;
    void NextNoise() { noise = (((noise >> 5) ^ noise) & 1) << 16 | noise >> 1; }
    static void StepLfo(Slot& s);
    static void Interpolate(Slot& s);
    static void AmpLfo(Slot& s, u32 noise);
    void Trigger(Slot& s);
    void Pitch(Slot& s, u32 a);
    void Advance(Slot& s);
    static void SampleAddresses(Slot& s, const Slot& next, u32& current, u32& following);
    void Generate(Slot& s);
    void EffectsPass(const Slot& sender, bool pcm8, u32 current, u32 following, i16& sample0, i16& sample1);
    void Envelope(Slot& s);
    void Level(Slot& s);
    void Attenuate(Slot& s);
    static u32 SampleAddress(const Slot& s, i32 offset);
    i16 SampleAt(u32 a, bool pcm8) const;

    u16 ReadWord(u32 offset) const;
    void WriteWord(u32 offset, u16 value, u16 mask);
    void WriteDsp(u32 offset, u16 value, u16 mask);
    u16 ReadDsp(u32 offset) const;
};

inline void Chip::Mix(int x, u8 level, u8 pan) {
    if (!level) return;
    const i32 v = (x * 16384) >> (level ^ 7);
    const i32 full = v >> 14;
    i32 side = 0;
    if ((pan & 15) != 15) {
        const i32 u = v >> ((pan & 15) >> 1);
        side = (pan & 1) ? (u - (u >> 2)) >> 14 : u >> 14;
    }
    if (pan & 0x10) {
        mixLeft += full;
        mixRight += side;
    } else {
        mixLeft += side;
        mixRight += full;
    }
}

}  // namespace morvane::sound
