// The whole console saved mid-run and loaded elsewhere runs on exactly as the
// original does: the same memories and the same samples, frame after frame.
#include <gtest/gtest.h>

#include <vector>

#include "console_rig.h"

namespace morvane::machine::statetest {
namespace {

constexpr int kBefore = 4;  // frames run before the save
constexpr int kAfter = 4;   // frames run after it, by the original and by the loaded copies

struct Outcome {
    u64 ram;
    u64 audio;
    u64 samples;
    std::vector<u8> state;  // the whole machine at the end
};

Outcome After(Console& c) {
    c.audioHash = kFnvBasis;
    c.samples = 0;
    c.Frames(kAfter);
    return {c.RamHash(), c.audioHash, c.samples, c.Save()};
}

TEST(Determinism, LoadedStateRunsOnLikeTheOriginal) {
    Console original;
    original.Start();
    original.Frames(kBefore);
    std::vector<u8> saved = original.Save();
    const std::vector<u8> ramHighAtSave = original.m->ramHigh;
    const std::vector<u8> soundRamAtSave = original.m->soundRam;
    const Outcome expected = After(original);

    // The program really uses what the state must carry: during the frames
    // after the save, one V-blank, timer-0 match, timer-1 shot, level-1 and
    // level-2 DMA and slave ping per frame; 225 H-blanks per frame on the
    // slave; a 68000 timer interrupt every 64 samples, and 737 or 738 samples
    // per frame (449,204 cycles at 26,846,591 Hz).
    const std::vector<u8>& ram = original.m->ramHigh;
    for (u32 counter : {kVblanks, kTimer0, kTimer1, kDma1, kDma2, kSlaveCaptures})
        EXPECT_EQ(Word(ram, counter) - Word(ramHighAtSave, counter), u32(kAfter)) << std::hex << counter;
    EXPECT_EQ(Word(ram, kDma0), 1u);  // the copy of the 68000 program, before the save
    EXPECT_EQ(Word(ram, kSlaveHblanks) - Word(ramHighAtSave, kSlaveHblanks), 225u * kAfter);
    EXPECT_EQ(original.m->scu.dma[1].destination, 0x200000u + 64 * (kBefore + kAfter));
    EXPECT_GE(expected.samples, 737u * kAfter);
    EXPECT_LE(expected.samples, 738u * kAfter);
    const u32 soundInterrupts = Word(original.m->soundRam, kSoundTimer) - Word(soundRamAtSave, kSoundTimer);
    EXPECT_GE(soundInterrupts, u32(expected.samples / 64 - 1));
    EXPECT_LE(soundInterrupts, u32(expected.samples / 64 + 1));
    EXPECT_GT(Word(original.m->soundRam, kSoundLoops), Word(soundRamAtSave, kSoundLoops));

    // Loaded into a machine never reset, into one busy at another point of the
    // same program, and back into the original (as run-ahead does).
    Console fresh;
    Console elsewhere;
    elsewhere.Start();
    elsewhere.Frames(1);
    const struct {
        const char* name;
        Console* target;
    } cases[] = {{"freshly constructed", &fresh}, {"running elsewhere", &elsewhere}, {"the original", &original}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.target->Load(saved));
        EXPECT_EQ(c.target->Save(), saved);  // save, load, save: the same bytes
        const Outcome run = After(*c.target);
        EXPECT_EQ(run.ram, expected.ram);
        EXPECT_EQ(run.audio, expected.audio);
        EXPECT_EQ(run.samples, expected.samples);
        EXPECT_TRUE(run.state == expected.state);
    }
}

}  // namespace
}  // namespace morvane::machine::statetest
