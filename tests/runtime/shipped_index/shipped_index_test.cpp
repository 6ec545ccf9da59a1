// The index that ships: nineteen sets, none holding a translation, keeping
// every invariant; attaching over it indexes nothing. Also the host hooks.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/block_check.h"
#include "runtime/harness.h"
#include "runtime/host_hooks.h"
#include "runtime/runtime.h"

namespace morvane::test {
namespace {

// Checks the linked block tables, the state a Harness leaves in g_rt and both processors, and the
// replaceable reader callbacks. These live in globals that outlast a test, so the hook tests first
// put them in a known state: empty readers, or no runtime after Finish.
TEST(ShippedIndex, NineteenEmptySetsThatKeepTheInvariants) {
    ASSERT_EQ(g_blockTableCount, 19u);
    for (u64 k = 0; k < g_blockTableCount; ++k) {
        EXPECT_EQ(g_blockTables[k].blockCount, 0u) << k;
        EXPECT_EQ(g_blockTables[k].routineCount, 0u) << k;
    }
    EXPECT_TRUE(CheckBlockTables(g_blockTables, g_blockTableCount, {}).empty());
}

TEST(ShippedIndex, AttachingIndexesNothingAndInstallsTheDispatcher) {
    // Capture starts before the Harness is built, so anything its construction prints to stderr
    // fails the test.
    testing::internal::CaptureStderr();
    Harness h;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_rt->blocksIndexed, 0u);
    EXPECT_EQ(g_rt->routinesIndexed, 0u);
    EXPECT_TRUE(g_rt->entries.empty());
    EXPECT_EQ(h.machine->master.hook, &Dispatch);
    EXPECT_EQ(h.machine->slave.hookContext, g_rt.get());
    // Addresses are compared, not contents: the globals must point into this machine's own
    // buffers.
    EXPECT_EQ(g_ramHigh, h.machine->ramHigh.data());
    EXPECT_EQ(g_ramLow, h.machine->ramLow.data());
    EXPECT_EQ(g_rom, h.machine->rom.data());
}

TEST(HostHooks, EmptyHooksReadNothingAndASecondReaderReplacesTheFirstAtOnce) {
    SetPadReader({});
    SetDiscSectorReader({});
    SetDiscFileReader({});
    u8 sector[2048];
    std::vector<u8> data;
    EXPECT_EQ(ReadPad(0), 0);
    EXPECT_FALSE(ReadDiscSector(150, sector));
    EXPECT_FALSE(ReadDiscFile("A.BIN", data));

    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> watch = first;
    // The move leaves the closure as sole owner of the int, so watch expires exactly when the
    // stored reader is destroyed.
    SetDiscSectorReader([held = std::move(first)](u32, u8*) { return *held == 1; });
    EXPECT_TRUE(ReadDiscSector(150, sector));
    SetDiscSectorReader([](u32 fad, u8*) { return fad == 7; });
    EXPECT_TRUE(watch.expired()) << "the first reader is destroyed when the second is installed";
    EXPECT_FALSE(ReadDiscSector(150, sector));
    EXPECT_TRUE(ReadDiscSector(7, sector));
    SetDiscSectorReader({});
}

TEST(HostHooks, CodeChangedMovesTheEpochWithoutARuntime) {
    Finish();
    ASSERT_EQ(g_rt, nullptr);
    // The epoch is a running global count, so only its change is checked.
    const u64 epoch = machine::g_codeEpoch;
    CodeChanged();
    EXPECT_EQ(machine::g_codeEpoch, epoch + 1);
}

}  // namespace
}  // namespace morvane::test
