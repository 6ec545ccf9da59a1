// MORVANE_BIOS_LOG: one line per service call except the boot poll, at most
// 300 in a process, none for the unimplemented entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "hle/hle_bios.h"
#include "machine/machine.h"

namespace morvane::hle {
namespace {

TEST(BiosLog, CappedAtThreeHundredLinesWithoutBootPolls) {
    setenv("MORVANE_BIOS_LOG", "1", 1);
    auto m = std::make_unique<machine::Machine>();
    Install(*m, BootImage{});
    m->Reset(true);
    machine::SH2& cpu = m->master;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(hle::Run(cpu, 0x1000));                                // reset: logged
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(hle::Run(cpu, 0x1020));  // boot polls: not logged
    ASSERT_TRUE(hle::Run(cpu, 0x2000));                                // unimplemented: its own message only
    cpu.pr = 0x06004000;
    cpu.r[4] = 0x12;
    cpu.r[5] = 0x34;
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(hle::Run(cpu, 0x1010));
    const std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(err);
    std::string line, first, second;
    int bios = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("bios ", 0) != 0) continue;
        if (bios == 0) first = line;
        if (bios == 1) second = line;
        ++bios;
        EXPECT_EQ(line.find("routine 1008"), std::string::npos) << line;
    }
    EXPECT_EQ(bios, 300);
    EXPECT_EQ(first.rfind("bios 1000 (routine 1000) from ", 0), 0u) << first;
    EXPECT_EQ(second, "bios 1010 (routine 1004) from 06004000 r4=00000012 r5=00000034");
}

}  // namespace
}  // namespace morvane::hle
