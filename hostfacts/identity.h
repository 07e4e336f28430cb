#pragma once

#include <string>

// Who ran the task where, captured once at start-up for the result record.
struct MachineIdentity {
    std::string compmac;   // first Ethernet-type address, physical adapters first; empty when there is none
    std::string compname;  // host name, empty when it cannot be read
};

MachineIdentity CaptureMachineIdentity();

// Login name of the user running the program, "Unknown" when it cannot be read.
std::string CurrentUserName();
