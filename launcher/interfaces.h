// The machine's network interfaces that are up, with their IPv4 addresses:
// the platform half of the local-address list that online play offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

struct Ipv4Interface {
    std::string name;      // the interface's name ("eth0", "tailscale0")
    uint32_t address = 0;  // host byte order
};

// In the order the system lists them; an empty list when it cannot.
std::vector<Ipv4Interface> ipv4_interfaces();

}  // namespace launcher
