// The sound chip driven by the 68000 through the machine's sound bus: a
// driver program plays a tone and counts timer interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "guest/sound_driver.h"
#include "machine/machine.h"

namespace {

using namespace morvane;
using machine::Machine;

// One output sample as the scheduler produces it: 256 68000 cycles (the
// overshoot carried into the next sample), then slot steps 0 to 31.
void AudioSample(Machine& m) {
    if (m.m68kRunning) {
        u64 c = m.m68kCarry;
        while (c < 256) c += m.m68k.Step();
        m.m68kCarry = c - 256;
    }
    for (u32 a = 0; a < 32; ++a) m.chip->Step(a);
}

u32 Counter(const Machine& m) {
    const u8* p = &m.soundRam[0x7000];
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

struct SoundRun {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::vector<int> left, right;
    std::vector<u32> counter;  // the interrupt count after each sample

    SoundRun() {
        machine->chip->sampleSink = [this](i16 l, i16 r) {
            left.push_back(l);
            right.push_back(r);
        };
    }
    // What the SMPC's sound-on command does: a hard reset and a start.
    void Start() {
        std::copy(guest::sound_driver.begin(), guest::sound_driver.end(), machine->soundRam.begin());
        machine->m68k.Reset(true);
        machine->m68kCarry = 0;
        machine->m68kRunning = true;
    }
    void Samples(int n) {
        for (int i = 0; i < n; ++i) {
            AudioSample(*machine);
            counter.push_back(Counter(*machine));
        }
    }
};

// Timer A ticks every 2 samples and interrupts every 256 ticks; the tone
// repeats every 64 samples (32 words at half a sample per sample).
TEST(ChipWithM68k, DriverPlaysATone) {
    SoundRun run;
    run.Start();
    run.Samples(4000);

    std::vector<int> irqAt;
    for (size_t k = 1; k < run.counter.size(); ++k)
        if (run.counter[k] != run.counter[k - 1]) irqAt.push_back(int(k));
    ASSERT_GE(irqAt.size(), 6u);
    for (size_t k = 1; k < irqAt.size(); ++k) EXPECT_EQ(irqAt[k] - irqAt[k - 1], 512) << k;
    EXPECT_EQ(run.counter.back(), irqAt.size());

    std::vector<int> rising;
    for (size_t k = 1; k < run.left.size(); ++k)
        if (run.left[k - 1] < 0 && run.left[k] >= 0) rising.push_back(int(k));
    ASSERT_GE(rising.size(), 50u);
    for (size_t k = 1; k < rising.size(); ++k) EXPECT_EQ(rising[k] - rising[k - 1], 64) << k;
    const double hz = 44100.0 * double(rising.size() - 1) / double(rising.back() - rising.front());
    EXPECT_DOUBLE_EQ(hz, 44100.0 / 64);
    EXPECT_EQ(*std::max_element(run.left.begin(), run.left.end()), 0x4000);
    EXPECT_EQ(*std::min_element(run.left.begin(), run.left.end()), -0x4000);
    EXPECT_EQ(run.left, run.right);
    EXPECT_TRUE(run.machine->m68k.stopped);
}

// A state saved in the middle and loaded into another machine continues with
// the same samples and the same interrupt count.
TEST(ChipWithM68k, SaveAndLoadContinueIdentically) {
    SoundRun first;
    first.Start();
    first.Samples(1700);
    std::vector<u8> state;
    Archive save{&state, 0, true, true};
    first.machine->Serialize(save);
    first.left.clear();
    first.counter.clear();
    first.Samples(2000);

    SoundRun second;
    Archive load{&state, 0, false, true};
    second.machine->Serialize(load);
    ASSERT_TRUE(load.ok);
    second.Samples(2000);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.counter, first.counter);
    EXPECT_GT(first.counter.back(), first.counter.front());
}

}  // namespace
