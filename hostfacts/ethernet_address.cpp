/*
 * Reduces the platform's interface table to a list of address texts. EthernetAddresses fetches the
 * rows, EthernetAddressesFromRows orders and filters them, and AddressText spells each address in
 * hex. The order matters to a caller that takes the first entry.
 */
#include "ethernet_address.h"

#include <algorithm>

std::string AddressText(const std::uint8_t* bytes, std::size_t length)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // The high four bits come first: 0x3C gives 3, then C.
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 8); ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<std::string> EthernetAddressesFromRows(std::vector<InterfaceRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const InterfaceRow& a, const InterfaceRow& b) {
        if (a.physical != b.physical)
            return a.physical;
        return a.index < b.index;
    });
    std::vector<std::string> addresses;
    for (const InterfaceRow& row : rows) {
        if (!row.ethernet)
            continue;
        std::string text = AddressText(row.address.data(), row.address.size());
        if (!text.empty())
            addresses.push_back(std::move(text));
    }
    return addresses;
}

std::vector<std::string> EthernetAddresses()
{
    return EthernetAddressesFromRows(InterfaceTable());
}
