#pragma once

// Other work on the machine stretches every figure: the processors' time, the X
// server's and the serving processes' (Wine's), so that a run taken under load can
// be told and left out.
#include "probe_options.h"

#include <sys/types.h>

#include <string>

namespace probe {

// Processor time in milliseconds: the whole machine's busy and total time.
struct MachineTime {
    double busy = 0, total = 0;
};

struct OwnProcesses {
    int count = 0;
    double cpuMs = 0;
    double rssMiB = 0;
};

// The processors' time just before a run, to tell the program's share from other work's.
struct TimeBefore {
    MachineTime machine;
    double xServerMs = 0, selfMs = 0, ownMs = 0;
};

double TickMs();
MachineTime ReadMachineTime();
double XServerCpuMs(pid_t xServerPid);
double SelfCpuMs();
// The processes that serve the program without being its children (the Wine server
// and the prefix's own processes), told apart by an entry of their environment.
OwnProcesses ReadOwnProcesses(const std::string& ownEnvironment);
TimeBefore ReadTimeBefore(const ProbeOptions& options);
// Waits, for a while, for the processors to be nearly idle; the share busy at the end.
double WaitForQuiet(const ProbeOptions& options);

} // namespace probe
