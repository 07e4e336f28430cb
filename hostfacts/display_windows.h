#pragma once

#include "winapi.h"

#include "display.h"
#include "monitor_facts.h"

#include <cstdint>

// The monitors as the Windows program reports them, the same for the task and the
// study-folder check: numbered from 0 in the order the system lists them, measured in
// device pixels.

// The monitor a window at area lies on most, the nearest one when it lies on none.
HMONITOR MonitorAt(const RECT& area);
// The monitor's rectangle on the desktop; the primary screen's when it cannot be read.
RECT MonitorArea(HMONITOR monitor);
// The record's facts of the monitor.
MonitorFacts FactsOfMonitor(HMONITOR monitor);

// Vertical refresh rate in whole hertz of monitor m, the system's display m + 1 (only
// m's low 8 bits count), 0 when its mode carries no rate or cannot be read.
std::int32_t DisplayRefreshRate(std::uint32_t m);
