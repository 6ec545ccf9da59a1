/*
 * Fails unless the listed IPv4 interfaces include loopback.
 */
#include "launcher/interfaces.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4Interfaces, LoopbackIsListedAsUp) {
    bool loopback = false;
    for (const auto& i : launcher::ipv4_interfaces()) loopback = loopback || i.address == 0x7F000001;
    EXPECT_TRUE(loopback);
}

}  // namespace
