#include "task_clock.h"

#include <time.h>

std::int64_t TaskCounterFrequency()
{
    return 1'000'000'000;
}

std::int64_t TaskCounter()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
