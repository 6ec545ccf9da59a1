// The sound chip and the 68000 inside the whole machine: an SH-2 program
// copies a driver into sound RAM through the bus and starts the 68000 with the
// SMPC sound-on command; the scheduler runs frames, and the samples leaving
// the chip's sink carry the driver's tone and its timer interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "guest/sound_driver.h"
#include "guest/sound_on.h"
#include "machine/machine.h"

namespace {

using namespace morvane;
using machine::Machine;

constexpr u32 kDriverCopy = 0x10000;  // the driver's image in high work RAM
constexpr u32 kProgram = 0x4000;      // the SH-2 program at 0x06004000
constexpr u32 kCounter = 0x7000;      // the driver's interrupt count in sound RAM

struct SoundRun {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::vector<int> left, right;
    std::vector<u32> counter;  // the interrupt count as each sample left

    SoundRun() {
        machine->chip->sampleSink = [this](i16 l, i16 r) {
            left.push_back(l);
            right.push_back(r);
            const u8* p = &machine->soundRam[kCounter];
            counter.push_back(u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]);
        };
    }
    // The master runs the SH-2 program from 0x06004000; the driver waits in
    // high work RAM for it to copy.
    void Start() {
        Machine& m = *machine;
        m.Reset(true);
        std::copy(guest::sound_driver.begin(), guest::sound_driver.end(), m.ramHigh.begin() + kDriverCopy);
        std::copy(guest::sound_on.begin(), guest::sound_on.end(), m.ramHigh.begin() + kProgram);
        m.master.pc = 0x06000000 + kProgram;
        m.master.r[15] = 0x06002000;
        m.master.r[4] = u32(guest::sound_driver.size() + 1) & ~1u;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) machine->RunFrame();
    }
    void Clear() {
        left.clear();
        right.clear();
        counter.clear();
    }
};

// Samples at which the interrupt count changed.
std::vector<int> CountChanges(const std::vector<u32>& counter) {
    std::vector<int> at;
    for (size_t k = 1; k < counter.size(); ++k)
        if (counter[k] != counter[k - 1]) at.push_back(int(k));
    return at;
}

// Timer A ticks every 2 samples and interrupts every 256 ticks, so every 512
// samples. The tone is a 32-word square wave played at half a sample per
// output sample: a period of 64 samples, 44,100 / 64 Hz, at +-0x4000.
TEST(ChipWithM68k, DriverStartedBySmpcPlaysAToneThroughTheScheduler) {
    SoundRun run;
    run.Start();
    EXPECT_FALSE(run.machine->m68kRunning);
    run.Frames(6);

    Machine& m = *run.machine;
    EXPECT_TRUE(m.m68kRunning);
    EXPECT_EQ(m.smpcCommandCounts[0x06], 1u);
    EXPECT_TRUE(std::equal(guest::sound_driver.begin(), guest::sound_driver.end(), m.soundRam.begin()));
    EXPECT_TRUE(m.m68k.stopped);  // idling in STOP between interrupts

    // 6 frames: 651 samples up to line 232, then 738 or 739 a frame.
    ASSERT_GE(run.left.size(), 4300u);
    const std::vector<int> irqAt = CountChanges(run.counter);
    ASSERT_GE(irqAt.size(), 7u);
    for (size_t k = 1; k < irqAt.size(); ++k) EXPECT_EQ(irqAt[k] - irqAt[k - 1], 512) << k;
    EXPECT_EQ(run.counter.back(), irqAt.size());  // one count per interrupt, none before the first

    std::vector<int> rising;
    for (size_t k = 1; k < run.left.size(); ++k)
        if (run.left[k - 1] < 0 && run.left[k] >= 0) rising.push_back(int(k));
    ASSERT_GE(rising.size(), 60u);
    for (size_t k = 1; k < rising.size(); ++k) EXPECT_EQ(rising[k] - rising[k - 1], 64) << k;
    const double hz = 44100.0 * double(rising.size() - 1) / double(rising.back() - rising.front());
    EXPECT_DOUBLE_EQ(hz, 689.0625);
    EXPECT_EQ(*std::max_element(run.left.begin(), run.left.end()), 0x4000);
    EXPECT_EQ(*std::min_element(run.left.begin(), run.left.end()), -0x4000);
    EXPECT_EQ(run.left, run.right);
    // Silence until the 68000 has keyed the voice on.
    EXPECT_EQ(run.left.front(), 0);
}

// A state saved between frames and loaded into a fresh machine continues with
// the same samples and the same interrupt count.
TEST(ChipWithM68k, SaveAndLoadMidToneContinueIdentically) {
    SoundRun first;
    first.Start();
    first.Frames(3);
    ASSERT_GE(CountChanges(first.counter).size(), 3u);
    std::vector<u8> state;
    Archive save{&state, 0, true, true};
    first.machine->Serialize(save);
    first.Clear();
    first.Frames(3);

    SoundRun second;
    Archive load{&state, 0, false, true};
    second.machine->Serialize(load);
    ASSERT_TRUE(load.ok);
    EXPECT_TRUE(second.machine->m68kRunning);
    second.Frames(3);

    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.right, first.right);
    EXPECT_EQ(second.counter, first.counter);
    const std::vector<int> irqAt = CountChanges(first.counter);
    EXPECT_GE(irqAt.size(), 4u);  // about 2,214 samples, interrupts 512 apart
    EXPECT_EQ(first.counter.back() - first.counter.front(), irqAt.size());
    EXPECT_NE(*std::max_element(first.left.begin(), first.left.end()), 0);
}

}  // namespace
