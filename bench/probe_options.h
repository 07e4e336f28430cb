#pragma once

// The probe's command line: read once, then handed down, never changed.
#include <sys/types.h>

#include <optional>
#include <string>

namespace probe {

struct ProbeOptions {
    std::string exe, small, big, logPath, launcher;
    int runs = 12;
    bool targets = true;
    // Whether the program's marks are CLOCK_MONOTONIC_RAW readings: Wine's performance
    // counter runs on it, which the kernel never slews, so it parts from the probe's clock
    // by all the slewing since boot (about 200 ms on one machine here).
    bool rawClockMarks = false;
    // A flat-out loop would take one of the two processors from the program and the X
    // server and stretch what it measures; a short pause keeps the resolution near 0.3 ms.
    long pollGapUs = 250;
    double quietBelow = 0.15; // a share of the processors; the option gives it in percent
    double quietWaitMs = 10000;
    pid_t xServerPid = 0;
    // NAME=VALUE in the environment of the processes that serve the program without
    // being its children (the Wine server and the prefix's own processes).
    std::string ownEnvironment;
};

// Nothing when the command line is not understood: the usage has then been printed.
std::optional<ProbeOptions> ReadOptions(int argc, char* argv[]);

} // namespace probe
