#pragma once

// A picture set's runs: a warm-up, then the asked number of runs taken while the
// machine is quiet, figure by figure.
#include "probe_options.h"

#include <cstdio>
#include <vector>

namespace probe {

// The counted runs of one picture set, figure by figure.
struct Series {
    std::vector<double> launch, black, prepare, tick, board, handler, shown, preparation, build, press, firstPress,
        confirm, record, exitAfter, rss, cpu, ownCpu, clockToBoard, clockToPrepare, releaseToStop;
    int blackLate = 0;   // runs whose first paint already held the board
    int unmarked = 0;    // runs that lacked one of the program's marks
    int failures = 0;
    int setAside = 0;    // busy runs left out of the figures
    int busyCounted = 0; // busy runs counted for want of quiet ones
};

// One unrecorded run of each kind first: it fills the file and font caches.
// Runs that start while other work keeps the processors busy are set aside, and
// replaced, up to twice the asked number of runs; if too few quiet runs come,
// the busy ones are counted after all, and the note under the table says so.
Series Measure(const ProbeOptions& options, const std::string& dir, const char* name, bool full, FILE* log);

} // namespace probe
