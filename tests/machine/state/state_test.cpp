// The machine's save-state section: its layout, and what a load does with a
// stream that is short, foreign or holds values no machine can have.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "console_rig.h"

namespace morvane::machine::statetest {
namespace {

// Items 1 to 24 of the section with their sizes in bytes; the nested sections
// (items 25 to 29) and the closing tag follow.
struct Item {
    const char* name;
    u64 size;
};
constexpr Item kItems[] = {
    {"tag", 4},
    {"ramHigh", 8 + 1048576},
    {"ramLow", 8 + 1048576},
    {"soundRam", 8 + 524288},
    {"vdp1Ram", 8 + 524288},
    {"framebuffer0", 8 + 262144},
    {"framebuffer1", 8 + 262144},
    {"vdp2Ram", 8 + 524288},
    {"colorRam", 8 + 4096},
    {"cycles", 8},
    {"stepStart", 8},
    {"slaveLag", 8},
    {"interleave", 8},
    {"clockHz", 4},
    {"mode352", 1},
    {"slaveRunning", 1},
    {"scu", 440},
    {"smpc", 112},
    {"vdp", 664},
    {"cd", 6392},
    {"m68kRunning", 1},
    {"m68kCarry", 8},
    {"nextSample", 8},
    {"sampleRemainder", 8},
};
constexpr u64 kFixedBytes = 4206143;  // items 1 to 24 and the closing tag

// Offset of item n (1 to 25) in the stream.
constexpr u64 Offset(int item) {
    u64 o = 0;
    for (int i = 1; i < item; ++i) o += kItems[i - 1].size;
    return o;
}
constexpr u64 kMemoryOffsets[8] = {Offset(2), Offset(3), Offset(4), Offset(5),
                                   Offset(6), Offset(7), Offset(8), Offset(9)};
constexpr u64 kMemorySizes[8] = {1 << 20, 1 << 20, 512 << 10, 512 << 10, 256 << 10, 256 << 10, 512 << 10, 4 << 10};

template <typename T>
void Put(std::vector<u8>& s, u64 offset, T value) {
    std::memcpy(s.data() + offset, &value, sizeof value);
}
template <typename T>
T Get(const std::vector<u8>& s, u64 offset) {
    T value;
    std::memcpy(&value, s.data() + offset, sizeof value);
    return value;
}

// The nested sections, each saved on its own.
std::vector<u8> Nested(Machine& m) {
    std::vector<u8> data;
    Archive ar{&data, 0, true, true};
    m.master.Serialize(ar);
    m.slave.Serialize(ar);
    m.m68k.Serialize(ar);
    m.chip->Serialize(ar);
    m.renderer->Serialize(ar);
    return data;
}

// Items 10 to 24 as they stand in a machine.
std::vector<u8> Core(Machine& m) {
    std::vector<u8> data;
    Archive ar{&data, 0, true, true};
    for (u64* v : {&m.cycles, &m.stepStart, reinterpret_cast<u64*>(&m.slaveLag), &m.interleave}) ar.Value(*v);
    ar.Value(m.clockHz);
    u8 flags[2] = {m.mode352, m.slaveRunning};
    ar.Value(flags);
    ar.Value(m.scu);
    ar.Value(m.smpc);
    ar.Value(m.vdp);
    ar.Value(m.cd);
    u8 running = m.m68kRunning;
    ar.Value(running);
    for (u64* v : {&m.m68kCarry, &m.nextSample, &m.sampleRemainder}) ar.Value(*v);
    return data;
}

// Two states of the same program: `source` after 4 frames (the stream under
// test) and `other` after 2 (the machine it is loaded into).
class MachineState : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Console c;
        c.Start();
        c.Frames(2);
        other_ = new std::vector<u8>(c.Save());
        c.Frames(2);
        source_ = new std::vector<u8>(c.Save());
    }
    static void TearDownTestSuite() {
        delete source_;
        delete other_;
    }
    // A console in the `other` state.
    static std::unique_ptr<Console> Other() {
        auto c = std::make_unique<Console>();
        EXPECT_TRUE(c->Load(*other_));
        return c;
    }
    static std::vector<u8>* source_;
    static std::vector<u8>* other_;
};
std::vector<u8>* MachineState::source_ = nullptr;
std::vector<u8>* MachineState::other_ = nullptr;

TEST(MachineStateFormat, FreshMachineBeginsWithTagAndFirstCount) {
    Machine m;
    std::vector<u8> data;
    Archive ar{&data, 0, true, true};
    m.Serialize(ar);
    const std::vector<u8> prefix = {'H', 'C', 'A', 'M', 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_GE(data.size(), prefix.size());
    EXPECT_EQ(std::vector<u8>(data.begin(), data.begin() + 12), prefix);
}

TEST_F(MachineState, LayoutFollowsTheItemTable) {
    Console c;
    ASSERT_TRUE(c.Load(*source_));
    Machine& m = *c.m;
    const std::vector<u8>& s = *source_;
    EXPECT_EQ(Offset(25) + 4, kFixedBytes);

    const std::vector<u8*> memories = Memories(m);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(kItems[i + 1].name);
        EXPECT_EQ(Get<u64>(s, kMemoryOffsets[i]), kMemorySizes[i]);
        EXPECT_EQ(std::memcmp(s.data() + kMemoryOffsets[i] + 8, memories[i], kMemorySizes[i]), 0);
    }
    const std::vector<u8> core = Core(m);
    ASSERT_EQ(core.size(), Offset(25) - Offset(10));
    EXPECT_TRUE(std::equal(core.begin(), core.end(), s.begin() + Offset(10)));
    EXPECT_EQ(Get<u32>(s, Offset(14)), kClockHz);
    EXPECT_EQ(s[Offset(16)], 1);  // the slave runs
    EXPECT_EQ(s[Offset(21)], 1);  // and so does the 68000

    const std::vector<u8> nested = Nested(m);
    ASSERT_EQ(s.size(), kFixedBytes + nested.size());
    EXPECT_TRUE(std::equal(nested.begin(), nested.end(), s.begin() + Offset(25)));
    EXPECT_EQ(std::vector<u8>(s.end() - 4, s.end()), (std::vector<u8>{'M', 'D', 'N', 'E'}));
}

// Reserved and alignment bytes of the raw records mean nothing on load and
// are written as zero.
TEST_F(MachineState, ReservedBytesAreIgnoredAndWrittenAsZero) {
    std::vector<u8> s = *source_;
    const u64 reserved[] = {Offset(17) + 9,    Offset(17) + 12 + 30, Offset(18) + 94,   Offset(18) + 109,
                            Offset(19) + 512,  Offset(19) + 602,     Offset(19) + 629,  Offset(19) + 653,
                            Offset(20) + 0x15, Offset(20) + 0x26,    Offset(20) + 0x4E7};
    for (u64 at : reserved) {
        ASSERT_EQ(s[at], 0) << at;
        s[at] = 0xA5;
    }
    Console c;
    ASSERT_TRUE(c.Load(s));
    EXPECT_TRUE(c.Save() == *source_);
}

TEST_F(MachineState, WrongTagsFailTheLoad) {
    const struct {
        const char* name;
        u64 offset;
    } cases[] = {{"MACH", 0}, {"ENDM", source_->size() - 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> s = *source_;
        std::memcpy(s.data() + c.offset, c.name, 4);  // the characters in reading order
        Console target;
        EXPECT_FALSE(target.Load(s));
    }
}

// Cut after the CD block: the memories are loaded; the 68000's scheduling
// values, the processors, the chip and the renderer are left as they were. So
// are the scheduling values and device records before the cut: they are
// applied only together with the values that complete them.
TEST_F(MachineState, StreamCutAfterTheCdBlock) {
    std::vector<u8> s(source_->begin(), source_->begin() + Offset(21));
    auto target = Other();
    Machine& m = *target->m;
    const std::vector<u8> core = Core(m);
    const std::vector<u8> nested = Nested(m);
    const u64 epoch = g_codeEpoch;

    EXPECT_FALSE(target->Load(s));
    EXPECT_EQ(g_codeEpoch, epoch + 1);
    EXPECT_TRUE(Core(m) == core);
    EXPECT_TRUE(Nested(m) == nested);
    const std::vector<u8*> memories = Memories(m);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::memcmp(s.data() + kMemoryOffsets[i] + 8, memories[i], kMemorySizes[i]), 0) << kItems[i + 1].name;
}

// Every load refreshes the raw memory pointers and moves the code epoch and
// the activity count on, whether it succeeds or not.
TEST_F(MachineState, EveryLoadMovesTheEpoch) {
    std::vector<u8> empty;
    std::vector<u8> wrongTag = *source_;
    wrongTag[0] = 'X';
    const struct {
        const char* name;
        std::vector<u8>* stream;
        bool ok;
    } cases[] = {{"empty", &empty, false}, {"wrong tag", &wrongTag, false}, {"whole", source_, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Console target;
        Machine& m = *target.m;
        m.ramHighData = nullptr;
        m.ramLowData = nullptr;
        const u64 epoch = g_codeEpoch;
        const u64 activity = g_activity;
        EXPECT_EQ(target.Load(*c.stream), c.ok);
        EXPECT_EQ(g_codeEpoch, epoch + 1);
        EXPECT_EQ(g_activity, activity + 1);
        EXPECT_EQ(m.ramHighData, m.ramHigh.data());
        EXPECT_EQ(m.ramLowData, m.ramLow.data());
    }
}

// A memory whose stored count is not its size is refused and left exactly as
// it was: same buffer, same size, same bytes.
TEST_F(MachineState, MemoryCountsOtherThanTheSizeAreRefused) {
    for (int i = 0; i < 8; ++i) {
        for (u64 count : {u64(0), kMemorySizes[i] - 1, kMemorySizes[i] + 1, ~u64(0)}) {
            SCOPED_TRACE(::testing::Message() << kItems[i + 1].name << " count " << count);
            std::vector<u8> s = *source_;
            Put(s, kMemoryOffsets[i], count);
            auto target = Other();
            std::vector<u8>& memory = *std::vector<std::vector<u8>*>{
                &target->m->ramHigh,        &target->m->ramLow,         &target->m->soundRam, &target->m->vdp1Ram,
                &target->m->framebuffer[0], &target->m->framebuffer[1], &target->m->vdp2Ram,  &target->m->colorRam}[i];
            const std::vector<u8> before = memory;
            const u8* buffer = memory.data();
            EXPECT_FALSE(target->Load(s));
            EXPECT_EQ(memory.data(), buffer);
            EXPECT_EQ(memory.size(), kMemorySizes[i]);
            EXPECT_TRUE(memory == before);
        }
    }
}

// Scheduling values and device records that no running machine holds are
// refused; the whole group keeps its old values, and the sections after it
// still load. Values a machine can hold go through.
TEST_F(MachineState, ImpossibleSchedulingValuesAndRecordsAreRefused) {
    const std::vector<u8>& src = *source_;
    const u64 cycles = Get<u64>(src, Offset(10));
    const u64 nextEvent = Offset(19) + 608;
    using Edit = std::function<void(std::vector<u8>&)>;
    const auto set64 = [](u64 offset, u64 value) { return Edit([=](std::vector<u8>& s) { Put(s, offset, value); }); };
    const auto set32 = [](u64 offset, u32 value) { return Edit([=](std::vector<u8>& s) { Put(s, offset, value); }); };
    const auto set8 = [](u64 offset, u8 value) { return Edit([=](std::vector<u8>& s) { Put(s, offset, value); }); };
    const struct {
        const char* name;
        Edit edit;
        bool ok;
    } cases[] = {
        {"clock 0", set32(Offset(14), 0), false},
        {"clock 44,099 Hz", set32(Offset(14), 44099), false},
        {"clock 30 MHz", set32(Offset(14), 30000000), false},
        {"clock of the 352-dot modes", set32(Offset(14), kClockHz352), true},
        {"cycles at 2^62, events with them",
         [](std::vector<u8>& s) {
             const u64 c = u64(1) << 62;
             Put(s, Offset(10), c);
             Put(s, Offset(19) + 608, c + 100);
             Put(s, Offset(20) + 0x8F0, c + 1000);
             Put(s, Offset(23), c + 100);
         },
         false},
        {"cycles just below 2^62, events with them",
         [](std::vector<u8>& s) {
             const u64 c = (u64(1) << 62) - 1;
             Put(s, Offset(10), c);
             Put(s, Offset(19) + 608, c + 100);
             Put(s, Offset(20) + 0x8F0, c + 1000);
             Put(s, Offset(23), c + 100);
         },
         true},
        {"master starting 65,537 cycles in", set64(Offset(11), 65537), false},
        {"master starting 100 cycles in", set64(Offset(11), 100), true},
        {"sample remainder 44,100", set64(Offset(24), 44100), false},
        {"sample remainder 44,099", set64(Offset(24), 44099), true},
        {"next sample 65,537 cycles ahead", set64(Offset(23), cycles + 65537), false},
        {"next sample 65,537 cycles behind", set64(Offset(23), cycles - 65537), false},
        {"next sample now", set64(Offset(23), cycles), true},
        {"next phase 65,537 cycles ahead", set64(nextEvent, cycles + 65537), false},
        {"next phase 65,537 cycles behind", set64(nextEvent, cycles - 65537), false},
        {"next phase 65,536 cycles ahead", set64(nextEvent, cycles + 65536), true},
        {"CD period 65,537 cycles behind", set64(Offset(20) + 0x8F0, cycles - 65537), false},
        {"CD period 65,536 cycles behind", set64(Offset(20) + 0x8F0, cycles - 65536), true},
        {"CD period none", set64(Offset(20) + 0x8F0, 0), true},
        {"CD period an hour ahead", set64(Offset(20) + 0x8F0, cycles + 3600ull * kClockHz), true},
        {"CD period at the end of time", set64(Offset(20) + 0x8F0, ~u64(0)), true},
        {"SCU: an in-service value naming bit 15", set8(Offset(17) + 8, 0xF2), false},
        {"SMPC: report position past its length", set32(Offset(18) + 100, 33), false},
        {"video timing: phase 4", set8(Offset(19) + 519, 4), false},
        {"CD block: 201 buffered sectors", set32(Offset(20) + 0x28, 201), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> s = src;
        c.edit(s);
        auto target = Other();
        Machine& m = *target->m;
        const std::vector<u8> before = Core(m);
        EXPECT_EQ(target->Load(s), c.ok);
        const std::vector<u8> after = Core(m);
        if (c.ok)
            EXPECT_TRUE(std::equal(after.begin(), after.end(), s.begin() + Offset(10)));
        else
            EXPECT_TRUE(after == before);
        const std::vector<u8> nested = Nested(m);
        EXPECT_TRUE(std::equal(nested.begin(), nested.end(), src.begin() + Offset(25)));
    }
}

}  // namespace
}  // namespace morvane::machine::statetest
