#include "ethernet_address.h"

// A page is told neither the computer's network adapters nor its name: the record's
// fields stay empty rather than made up.
std::vector<InterfaceRow> InterfaceTable()
{
    return {};
}

bool HostNameQuery(std::string&)
{
    return false;
}
