#pragma once

#include <string>

// Who ran the task where, captured once at start-up for the result record.
struct MachineIdentity {
    std::string compmac;   // first wired Ethernet address, empty when the machine has none
    std::string compname;  // host name, empty when it cannot be read
};

MachineIdentity CaptureMachineIdentity();

// Login name of the user running the program, "Unknown" when it cannot be read.
std::string CurrentUserName();
