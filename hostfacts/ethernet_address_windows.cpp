/*
 * Reads the Windows interface table and the host name. The table takes two calls, one for its size
 * and one for its rows, and a failure of either leaves the list empty. The name query runs between
 * WSAStartup and WSACleanup, since gethostname works only once Winsock is started.
 */
#include "ethernet_address.h"

#include "winapi.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

std::vector<InterfaceRow> InterfaceTable()
{
    std::vector<InterfaceRow> rows;
    ULONG size = 0;
    // Sorted by interface index, as the order flag asks.
    GetIfTable(nullptr, &size, TRUE);
    if (size < sizeof(DWORD) + sizeof(MIB_IFROW))
        return rows;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
    // The table may have grown since its size was asked, and then this call fails.
    if (GetIfTable(table, &size, TRUE) != NO_ERROR)
        return rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IFROW& entry = table->table[i];
        // physical keeps its default of true, so these rows later sort by index alone.
        InterfaceRow row;
        row.index = entry.dwIndex;
        row.ethernet = entry.dwType == IF_TYPE_ETHERNET_CSMACD;
        const DWORD length = entry.dwPhysAddrLen < MAXLEN_PHYSADDR ? entry.dwPhysAddrLen : MAXLEN_PHYSADDR;
        row.address.assign(entry.bPhysAddr, entry.bPhysAddr + length);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Winsock 1.1 is all a host-name query needs.
constexpr WORD kWinsockVersion = MAKEWORD(1, 1);

} // namespace

bool HostNameQuery(std::string& name)
{
    WSADATA data;
    if (WSAStartup(kWinsockVersion, &data) != 0)
        return false;
    char buffer[101] = {};
    const bool found = gethostname(buffer, sizeof buffer) == 0;
    if (found)
        name.assign(buffer, strnlen(buffer, sizeof buffer));
    WSACleanup();
    return found;
}
