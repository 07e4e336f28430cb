#include "identity.h"

#include "ethernet_address.h"

MachineIdentity CaptureMachineIdentity()
{
    MachineIdentity identity;
    // A machine on wireless only has no wired address; the task still runs.
    const std::vector<std::string> addresses = EthernetAddresses();
    if (!addresses.empty())
        identity.compmac = addresses.front();
    HostNameQuery(identity.compname);
    return identity;
}
