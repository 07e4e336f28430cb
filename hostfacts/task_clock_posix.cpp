/*
 * Reads the monotonic clock as a count of nanoseconds and the real-time clock as local date and
 * time.
 */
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

LocalDateTime LocalNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; nanoseconds are cut, not rounded, to
    // milliseconds.
    return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(now.tv_nsec / 1'000'000) };
}
