#pragma once

#include <cstdint>

// A monotonic high-resolution counter and its counts per second.
std::int64_t TaskCounterFrequency();
std::int64_t TaskCounter();
