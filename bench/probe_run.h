#pragma once

// One session as a participant has it, measured from outside the program.
#include "probe_options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace probe {

struct RunResult {
    bool ok = false;
    std::string failure;
    double launchMs = -1;     // process start to panel on screen
    double blackMs = -1;      // process start to the black window on screen
    double buildMs = -1;      // black window to panel
    double prepareMs = -1;    // process start to the "prepare" mark
    double tickMs = -1;       // process start to the "tick" mark
    double boardMs = -1;      // "tick" mark to panel
    double handlerMs = -1;    // "tick" to "built": the timer handler's own time
    double shownMs = -1;      // "built" to panel: painting and the X server
    double preparationMs = -1; // "prepare" to "tick": pictures, fonts, the timer's 5 ms
    double clockToBoardMs = -1; // "start" to panel: what a duration holds before the board is seen
    double clockToPrepareMs = -1; // "start" to "prepare": the window's first drawing
    double releaseToStopMs = -1; // button release to "stop": what a duration holds after the press
    std::vector<double> pressMs;
    double confirmMs = -1;    // button release to record whole and process gone
    double recordMs = -1;     // button release to record whole
    double exitMs = -1;       // button release to process gone
    double maxRssMiB = -1;
    double cpuMs = -1;        // user + system time the program used, whole run
    double ownCpuMs = 0;      // the same for the processes that serve it (--own-env)
    double startedAt = -1;    // CLOCK_MONOTONIC, for lining the log up with a trace
    double backgroundBusy = 0; // share of both processors busy just before the run
    double othersBusy = 0;     // share used during the run by anything but the program, X and probe
};

// One session in dir, its record named by prefix. full: select eleven frames and
// confirm; otherwise leave with Escape once the board is up.
RunResult Run(const ProbeOptions& options, const std::string& dir, const std::string& prefix, bool full);

// The run's line in the log (--log), all its figures; nothing without a log.
void LogRun(FILE* log, const char* set, int index, const RunResult& r);

} // namespace probe
