#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row of the system's interface table, reduced to what the address list needs.
struct InterfaceRow {
    std::uint32_t index = 0;
    bool ethernet = false;  // wired Ethernet-type interface
    bool physical = true;   // a real adapter rather than a bridge, veth and the like
    std::vector<std::uint8_t> address;
};

// Two upper-case hex digits per byte, no separators; at most 8 bytes are used.
std::string AddressText(const std::uint8_t* bytes, std::size_t length);

// The Ethernet-type addresses of rows: physical adapters first, each group in
// interface-index order, rows without an address left out.
std::vector<std::string> EthernetAddressesFromRows(std::vector<InterfaceRow> rows);

// The machine's interface table, as the platform reports it.
std::vector<InterfaceRow> InterfaceTable();

std::vector<std::string> EthernetAddresses();

// True with name set to the host name; false with name untouched.
bool HostNameQuery(std::string& name);
