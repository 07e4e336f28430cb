/*
 * Reads the Linux interface list and the host name. InterfaceTable takes the link-layer entries of
 * getifaddrs and asks sysfs, by interface name, whether each is wireless and whether a device
 * stands behind it. A failed list gives an empty table.
 */
#include "ethernet_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

bool SysNetEntryExists(const std::string& interface, const char* entry)
{
    struct stat info {};
    return ::stat(("/sys/class/net/" + interface + "/" + entry).c_str(), &info) == 0;
}

} // namespace

std::vector<InterfaceRow> InterfaceTable()
{
    std::vector<InterfaceRow> rows;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return rows;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface is listed once per address it has; the AF_PACKET entry is the one with its
        // hardware address, and an entry may have no address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        const std::string name = entry->ifa_name;
        InterfaceRow row;
        row.index = static_cast<std::uint32_t>(link->sll_ifindex);
        // Wireless adapters also report the Ethernet hardware type; the wired one names the machine.
        row.ethernet = link->sll_hatype == ARPHRD_ETHER && !SysNetEntryExists(name, "wireless")
            && !SysNetEntryExists(name, "phy80211");
        row.physical = SysNetEntryExists(name, "device");
        row.address.assign(link->sll_addr, link->sll_addr + std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr));
        rows.push_back(std::move(row));
    }
    ::freeifaddrs(list);
    return rows;
}

bool HostNameQuery(std::string& name)
{
    // gethostname may leave a cut name unterminated; the last byte, kept out of the size given,
    // stays zero.
    char buffer[101] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}
