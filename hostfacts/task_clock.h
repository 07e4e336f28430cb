#pragma once

#include "local_date_time.h"

#include <cstdint>

// A monotonic high-resolution counter and its counts per second.
std::int64_t TaskCounterFrequency();
std::int64_t TaskCounter();

// The wall clock in local time, to the millisecond: the record's date and time.
LocalDateTime LocalNow();
