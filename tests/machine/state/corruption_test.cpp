// A corpus of damaged states of a busy console: cuts at every item and section
// boundary and one byte either side, memory counts other than the sizes, and
// random bytes in the raw records, the scheduling values, the tags and every
// nested section. A machine follows the caller's rule: it keeps a snapshot,
// loads each damaged stream and loads the snapshot back when the load fails;
// it must then be in the snapshot's state exactly. A damaged stream that is
// accepted is run for a frame, which must end within a bounded number of
// scheduler steps, before the snapshot goes back. Afterwards the machine runs
// on exactly like a twin that never saw any of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console_rig.h"

namespace morvane::machine::statetest {
namespace {

// Items 10 to 24, as their byte ranges in the stream.
constexpr u64 kCore = 4198468;
constexpr u64 kScu = 4198506, kSmpc = 4198946, kVdp = 4199058, kCd = 4199722, kCoreEnd = 4206139;
constexpr u64 kMemoryCounts[8] = {4, 1048588, 2097172, 2621468, 3145764, 3407916, 3670068, 4194364};
constexpr u64 kMemorySizes[8] = {1 << 20, 1 << 20, 512 << 10, 512 << 10, 256 << 10, 256 << 10, 512 << 10, 4 << 10};
// A frame takes about 1,800 scheduler steps (video phases and samples); a
// damaged video position may run up to two frames before the frame ends.
constexpr int kMaxSteps = 20000;

// Start offsets of the nested sections (master, slave, 68000, chip,
// renderer) and of the closing tag.
std::vector<u64> NestedStarts(Machine& m) {
    std::vector<u64> starts{kCoreEnd};
    std::vector<u8> data;
    Archive ar{&data, 0, true, true};
    for (const std::function<void()>& section : std::initializer_list<std::function<void()>>{
             [&] { m.master.Serialize(ar); }, [&] { m.slave.Serialize(ar); }, [&] { m.m68k.Serialize(ar); },
             [&] { m.chip->Serialize(ar); }, [&] { m.renderer->Serialize(ar); }}) {
        section();
        starts.push_back(kCoreEnd + data.size());
    }
    return starts;
}

// Runs scheduler steps until a frame ends; false when none ends in time.
bool FrameEnds(Machine& m) {
    m.frameDone = false;
    for (int i = 0; i < kMaxSteps; ++i) {
        m.Run();
        if (m.frameDone) return true;
    }
    return false;
}

struct Damage {
    std::string name;
    std::function<void(std::vector<u8>&)> apply;
};

std::vector<Damage> Corpus(const std::vector<u8>& good, const std::vector<u64>& nested) {
    std::vector<Damage> corpus;
    std::mt19937_64 rng(0x5A7E);
    const auto cut = [&](u64 at) {
        corpus.push_back({"cut at " + std::to_string(at), [at](std::vector<u8>& s) { s.resize(at); }});
    };
    // Random bytes at `count` random places of [begin, end).
    const auto scatter = [&](const std::string& what, u64 begin, u64 end, int trials) {
        for (int t = 0; t < trials; ++t) {
            const u64 seed = rng();
            const int count = 1 + int(seed % 8);
            corpus.push_back({what + " #" + std::to_string(t), [=](std::vector<u8>& s) {
                                  std::mt19937_64 r(seed);
                                  for (int i = 0; i < count; ++i) s[begin + r() % (end - begin)] = u8(r());
                              }});
        }
    };
    const auto fill = [&](const std::string& what, u64 begin, u64 end) {
        const u64 seed = rng();
        corpus.push_back({what + " all random", [=](std::vector<u8>& s) {
                              std::mt19937_64 r(seed);
                              for (u64 i = begin; i < end; ++i) s[i] = u8(r());
                          }});
    };

    std::vector<u64> boundaries{0};
    for (u64 c : kMemoryCounts) boundaries.push_back(c);
    for (u64 o = kCore; o < kScu; o += 8) boundaries.push_back(o);  // cycles to interleave, then the clock
    for (u64 o : {kScu - 2, kScu - 1, kScu, kSmpc, kVdp, kCd, kCd + 6392, kCd + 6393, kCd + 6401, kCd + 6409})
        boundaries.push_back(o);
    for (u64 o : nested) boundaries.push_back(o);
    for (u64 b : boundaries) {
        if (b > 0) cut(b - 1);
        cut(b);
        if (b + 1 < good.size()) cut(b + 1);
    }

    for (int i = 0; i < 8; ++i) {
        const u64 at = kMemoryCounts[i];
        for (u64 count :
             {u64(0), kMemorySizes[i] - 1, kMemorySizes[i] + 1, kMemorySizes[i] * 2, u64(1) << 63, ~u64(0), rng()}) {
            corpus.push_back({"memory " + std::to_string(i) + " count " + std::to_string(count),
                              [=](std::vector<u8>& s) { std::memcpy(s.data() + at, &count, 8); }});
        }
    }

    const struct {
        const char* name;
        u64 begin, end;
    } blocks[] = {
        {"scheduling values", kCore, kScu}, {"SCU", kScu, kSmpc},          {"SMPC", kSmpc, kVdp},
        {"video timing", kVdp, kCd},        {"CD block", kCd, kCd + 6392}, {"68000 scheduling", kCd + 6392, kCoreEnd}};
    for (const auto& b : blocks) {
        scatter(b.name, b.begin, b.end, 10);
        fill(b.name, b.begin, b.end);
    }

    const char* sections[] = {"master", "slave", "68000", "sound chip", "renderer"};
    for (int i = 0; i < 5; ++i) {
        scatter(sections[i], nested[i], nested[i + 1], 10);
        fill(sections[i], nested[i], nested[i + 1]);
        const u64 tag = nested[i];
        corpus.push_back({std::string(sections[i]) + " tag", [tag](std::vector<u8>& s) { s[tag] ^= 0x20; }});
    }
    corpus.push_back({"machine tag", [](std::vector<u8>& s) { s[0] ^= 0x20; }});
    corpus.push_back({"closing tag", [](std::vector<u8>& s) { s[s.size() - 1] ^= 0x20; }});
    return corpus;
}

TEST(Corruption, DamagedStatesLeaveTheMachineRunningAsBefore) {
    Console source;
    source.Start();
    source.Frames(3);
    const std::vector<u8> good = source.Save();

    Console machine, twin;
    std::vector<u8> copy = good;
    ASSERT_TRUE(machine.Load(copy));
    ASSERT_TRUE(twin.Load(copy));
    const std::vector<u64> nested = NestedStarts(*machine.m);
    ASSERT_EQ(nested.back() + 4, good.size());

    // The caller's snapshot of the running machine (it is back in this state
    // after every trial, so one snapshot serves them all).
    std::vector<u8> snapshot, stream, check;
    Archive save{&snapshot, 0, true, true};
    machine.m->Serialize(save);
    check.reserve(good.size());
    int refused = 0, accepted = 0;
    for (const Damage& d : Corpus(good, nested)) {
        SCOPED_TRACE(d.name);
        stream = good;
        d.apply(stream);
        Archive load{&stream, 0, false, true};
        machine.m->Serialize(load);
        if (load.ok) {
            ++accepted;
            EXPECT_TRUE(FrameEnds(*machine.m));
        } else {
            ++refused;
        }

        Archive restore{&snapshot, 0, false, true};
        machine.m->Serialize(restore);
        ASSERT_TRUE(restore.ok);
        check.clear();
        Archive again{&check, 0, true, true};
        machine.m->Serialize(again);
        ASSERT_TRUE(check == snapshot);
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(accepted, 20);

    machine.audioHash = twin.audioHash = kFnvBasis;
    machine.Frames(3);
    twin.Frames(3);
    EXPECT_EQ(machine.RamHash(), twin.RamHash());
    EXPECT_EQ(machine.audioHash, twin.audioHash);
    EXPECT_GT(twin.samples, 0u);
    EXPECT_TRUE(machine.Save() == twin.Save());
}

}  // namespace
}  // namespace morvane::machine::statetest
