#pragma once

#include <cstdint>

// Moments of the task on its clock, in nanoseconds, for the benchmark: on standard
// error when TANGRAM_BOARD_TIMING is set, as the Linux program's timing category
// writes them. Under Wine the counter is the system's monotonic clock.
void TimingMark(const char* name, std::int64_t counter);
