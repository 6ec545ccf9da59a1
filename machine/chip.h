// The sound chip: 32 voices, effects processor, mixer, timers, interrupts and
// DMA over the machine's sound RAM.
#pragma once

#include <functional>

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::sound {

// Receives one output sample pair per 44,100 Hz period.
using SampleSink = std::function<void(i16 left, i16 right)>;
// Writes one CD-audio pair and returns true, or returns false when it has none.
using CdAudioSource = bool (*)(i16& left, i16& right);

class Chip {
public:
    explicit Chip(u8* soundRam);

    void Reset();
    void Step(u32 slot);
    u16 Read(u32 offset, bool word);
    void Write(u32 offset, u16 value, bool word);
    void Serialize(Archive& ar);

    SampleSink sampleSink;
    std::function<void(u8 level)> m68kInterrupt;
    std::function<void(bool on)> scuInterrupt;
    CdAudioSource cdAudio = nullptr;
    u8* ram;
};

}  // namespace morvane::sound
