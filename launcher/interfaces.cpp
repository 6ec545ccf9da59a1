/*
 * Walks the system's interface list and keeps the IPv4 addresses of those that are up.
 */
#include "launcher/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace launcher {

std::vector<Ipv4Interface> ipv4_interfaces() {
    std::vector<Ipv4Interface> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* i = all; i; i = i->ifa_next) {
        // An interface can be listed without an address, so null is tested before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        list.push_back({i->ifa_name ? i->ifa_name : "", ntohl(in->sin_addr.s_addr)});
    }
    freeifaddrs(all);
    return list;
}

}  // namespace launcher
