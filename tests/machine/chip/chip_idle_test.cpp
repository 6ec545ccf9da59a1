// The idle path of a sample against the full pipeline: two chips over their
// own copies of the same sound RAM take the same random register sequences,
// one with the idle path switched off, and must save the same state after
// every sample. The sequences key voices on and off (so voices release and
// fall idle at every point of the pipeline), touch every register an idle
// voice still acts on (sound stack, modulation, LFOs, sends, effect returns,
// sample format), load effects programs mid-run and clear them again.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/chip.h"

namespace chiptest {
namespace {

using namespace morvane;
using morvane::sound::Chip;

u64 Next(u64& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// Each chip gets its own CD-audio source; both are called once per sample, so
// they give the same sequence.
template <int K>
bool Cd(i16& left, i16& right) {
    static u32 phase = 0;
    ++phase;
    if (phase % 7 == 0) return false;
    left = i16(phase * 613);
    right = i16(~(phase * 1021));
    return true;
}
struct Side {
    std::vector<u8> ram = std::vector<u8>(512 << 10, 0);
    Chip chip{ram.data()};
    std::vector<std::pair<int, int>> out;
    std::vector<int> levels;
    std::vector<bool> lines;

    Side() {
        chip.sampleSink = [this](i16 l, i16 r) { out.emplace_back(l, r); };
        chip.m68kInterrupt = [this](u8 level) { levels.push_back(level); };
        chip.scuInterrupt = [this](bool on) { lines.push_back(on); };
    }
    std::vector<u8> State() {
        std::vector<u8> bytes;
        Archive save{&bytes, 0, true, true};
        chip.Serialize(save);
        return bytes;
    }
};

struct ChipIdle : ::testing::Test {
    Side full, skip;
    u64 seed = 0x9E3779B97F4A7C15ull;

    ChipIdle() {
        full.chip.idleSkip = false;
        full.chip.cdAudio = &Cd<0>;
        skip.chip.cdAudio = &Cd<1>;
        for (size_t i = 0; i < full.ram.size(); ++i) full.ram[i] = skip.ram[i] = u8(Next(seed));
    }

    void Write(u32 offset, u16 value, bool word = true) {
        full.chip.Write(offset, value, word);
        skip.chip.Write(offset, value, word);
    }
    void Reg(u32 slot, u32 reg, u16 value) { Write(slot * 0x20 + reg * 2, value); }
    u16 Read(u32 offset) { return full.chip.Read(offset, true); }

    // A voice from sound RAM (now and then noise) that attacks fast and
    // releases at a fast random rate, keyed on with the others at the next
    // pass.
    void KeyOn(u32 slot) {
        for (u32 r = 1; r < 12; ++r) Reg(slot, r, u16(Next(seed)));
        Reg(slot, 4, u16(31 | (Next(seed) & 0xFFC0)));
        Reg(slot, 5, u16((30 + (Next(seed) & 1)) | (Next(seed) & 0x7FE0)));  // envelope not bypassed
        u16 r0 = u16(Next(seed) & 0x067F);
        if (Next(seed) % 5 == 0) r0 |= 0x0080;  // noise
        Reg(slot, 0, u16(r0 | 0x1800));
    }
    void KeyOff(u32 slot) { Reg(slot, 0, u16((Read(slot * 0x20) & ~0x0800) | 0x1000)); }
    // Key off and back to sound RAM: the voice falls idle after its release.
    void Silence(u32 slot) { Reg(slot, 0, u16((Read(slot * 0x20) & ~0x0980) | 0x1000)); }

    // Registers an idle voice still acts on, without keying it on.
    void TouchIdle(u32 slot) {
        switch (Next(seed) % 6) {
            case 0: Reg(slot, 6, u16(Next(seed) & 0x3FF)); break;  // stack inhibit, total level
            case 1: Reg(slot, 7, u16(Next(seed))); break;          // modulation
            case 2: Reg(slot, 9, u16(Next(seed))); break;          // LFOs, noise wave included
            case 3: Reg(slot, 10, u16(Next(seed) & 0x7F)); break;  // send
            case 4: Reg(slot, 11, u16(Next(seed))); break;         // pans and levels
            default:                                               // sample format, key bit left alone
                Reg(slot, 0, u16((Read(slot * 0x20) & 0x0800) | (Next(seed) & 0x067F)));
                break;
        }
    }

    void Program(u32 steps) {
        for (u32 w = 0; w < steps * 4; ++w) Write(0x800 + 2 * w, u16(Next(seed)));
    }
    void ClearProgram() {
        for (u32 w = 0; w < 512; ++w) Write(0x800 + 2 * w, 0);
    }

    void Random() {
        const u64 r = Next(seed) % 100;
        const u32 slot = u32(Next(seed) & 31);
        if (r < 10)
            KeyOn(slot);
        else if (r < 25)
            KeyOff(slot);
        else if (r < 55)
            TouchIdle(slot);
        else if (r < 60)
            Write(0x600 + 2 * (Next(seed) & 63), u16(Next(seed)));  // sound stack
        else if (r < 63)
            Write(0xEC0 + 2 * (Next(seed) & 15), u16(Next(seed)));  // effect outputs
        else if (r < 66)
            Write(0xE80 + 4 * (Next(seed) & 15) + 2, u16(Next(seed)));  // mix inputs
        else if (r < 70)
            Write(0x400, u16((Next(seed) & 0x10F) | 8));  // volume, wide output
        else if (r < 72)
            Write(0x402, u16(Next(seed) & 0x1FF));  // ring buffer
        else if (r < 74)
            Write(0x418 + 2 * (Next(seed) % 3), u16(Next(seed) & 0x7FF));  // timers
        else if (r < 75)
            Write(0x780 + 2 * (Next(seed) & 31), u16(Next(seed)));  // address table
    }

    void RunBoth(int samples) {
        for (int i = 0; i < samples; ++i) {
            full.chip.RunSample();
            skip.chip.RunSample();
            ASSERT_EQ(full.State(), skip.State()) << "sample " << i;
            if (i % 64 == 63) {
                ASSERT_EQ(full.ram, skip.ram) << "sample " << i;
            }
        }
        ASSERT_EQ(full.ram, skip.ram);
        ASSERT_EQ(full.out, skip.out);
        ASSERT_EQ(full.levels, skip.levels);
        ASSERT_EQ(full.lines, skip.lines);
    }
};

// From reset: idle voices with every register they still act on changed now
// and then, voices keyed on and off at random samples (releasing to idle),
// then an effects program loaded in an idle stretch and cleared again (a
// cleared program still runs its first step, so the chip stays busy). The
// skip must have carried a good part of the run and the full pipeline the
// rest.
TEST_F(ChipIdle, SameStateAfterEverySample) {
    Write(0x400, 15);
    Write(0x41E, 0x7FF);
    Write(0x424, 0x55);
    for (int phase = 0; phase < 8; ++phase) {
        for (int i = 0; i < 400; ++i) {
            if (Next(seed) % 4 == 0) Random();
            ASSERT_NO_FATAL_FAILURE(RunBoth(1));
        }
        // Let every voice fall idle before the next phase.
        for (u32 s = 0; s < 32; ++s) Silence(s);
        ASSERT_NO_FATAL_FAILURE(RunBoth(int(300 + Next(seed) % 200)));
        if (phase == 5) {
            ASSERT_EQ(full.chip.dsp.length, 0);
            Program(u32(1 + Next(seed) % 40));
        }
        if (phase == 6) ClearProgram();
    }
    EXPECT_EQ(full.chip.idleSamples, 0u);
    EXPECT_GT(skip.chip.idleSamples, 1000u);
    EXPECT_LT(skip.chip.idleSamples, full.chip.sampleCount - 1000);
}

// Voices keyed on in the middle of an idle stretch, on every slot in turn,
// with a key-off right behind so that each release ends on a different
// pipeline step; idle voices keep their modulation and noise-wave LFOs on.
TEST_F(ChipIdle, KeyOnMidRunOnEverySlot) {
    Write(0x400, 15);
    for (u32 s = 0; s < 32; ++s) {
        Reg(s, 7, u16(0xF000 | (Next(seed) & 0xFFF)));   // modulation level 15
        Reg(s, 9, u16(0x0018 | (Next(seed) & 0x7C07)));  // amplitude LFO on the noise wave
        Reg(s, 10, u16(Next(seed) & 0x7F));
        Reg(s, 11, u16(Next(seed)));
    }
    ASSERT_NO_FATAL_FAILURE(RunBoth(20));
    for (u32 s = 0; s < 32; ++s) {
        KeyOn(s);
        ASSERT_NO_FATAL_FAILURE(RunBoth(int(1 + s % 5)));
        Silence(s);
        ASSERT_NO_FATAL_FAILURE(RunBoth(int(400 + s)));
    }
    EXPECT_GT(skip.chip.idleSamples, 3000u);
}

// Idle chips whose free fields (those the idle test does not look at) hold
// any value a loaded state may give them: the effects counter at every step
// of its pass (a run always moves it by 4, so only a state puts it between),
// outputs, fractions, LFO counters, stack position, noise and send state;
// in every other round one voice plays noise, so the full slot steps run
// over an empty program from the same states.
TEST_F(ChipIdle, AnyLoadedIdleState) {
    Write(0x400, 15);
    for (u32 s = 0; s < 32; ++s) {
        Reg(s, 7, u16(Next(seed)));
        Reg(s, 9, u16(Next(seed)));
        Reg(s, 10, u16(Next(seed) & 0x7F));
        Reg(s, 11, u16(Next(seed)));
    }
    ASSERT_NO_FATAL_FAILURE(RunBoth(4));
    for (u32 round = 0; round < 256; ++round) {
        std::vector<u64> values(32 * 13 + 80);
        for (u64& v : values) v = Next(seed);
        for (Chip* c : {&full.chip, &skip.chip}) {
            const u64* v = values.data();
            for (auto& slot : c->slots) {
                slot.out = i16(*v++);
                slot.phaseStep = u32(*v++);
                slot.phase = u32(*v++);
                slot.lfoCount = u32(*v++ % slot.lfoInterval);
                slot.lfoPhase = u8(*v++);
                slot.sample0 = i16(*v++);
                slot.sample1 = i16(*v++);
                slot.modOffset = i32(i16(*v++));
                slot.modSampleX = i16(*v++);
                slot.modSampleY = i16(*v++);
                slot.ampLfoOut = u8(*v++);
                slot.attenuation = u32(*v++ & 0x3FF);
                // Rounds with and without modulation and stack inhibits;
                // sends spread over the inputs, each taken by two slots.
                slot.stackInhibit = (round & 4) ? u8(*v & 1) : 0;
                slot.modLevel = (round & 2) ? 0 : u8(*v >> 1 & 15);
                slot.dspSendSelect = u8((slot.index + round) & 15);
                ++v;
            }
            c->dsp.step = u8((round >> 1) & 127);
            c->dsp.mixBank = u8(*v++ & 0x10);
            c->dsp.mixFresh = u16(*v++);
            c->dsp.decCount = u16(*v++);
            for (i32& m : c->dsp.mixIn) m = i32(i16(*v++)) * 4;
            c->stackPos = u32(*v++ & 63);
            c->noise = u32(*v++ % 0x1FFFF) + 1;
            for (u32 k = 0; k < 8; ++k) {
                const u32 at = u32(*v++ & 63);
                c->soundStack[at] = u16(*v++);
            }
            // Odd rounds: one voice on the noise source, so the slot steps
            // run with the empty program skipped inside them.
            for (auto& slot : c->slots) slot.source = 0;
            if (round & 1) c->slots[(round >> 1) & 31].source = 1;
        }
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(RunBoth(2));
    }
    EXPECT_GE(skip.chip.idleSamples, 128u);  // the even rounds at least
}

}  // namespace
}  // namespace chiptest
