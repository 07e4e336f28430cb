#pragma once

// The probe's clock, CLOCK_MONOTONIC, in ms: the program's timing marks use it too.
#include <ctime>

namespace probe {

inline double NowMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CLOCK_MONOTONIC less CLOCK_MONOTONIC_RAW, now, in ms.
inline double MonotonicLessRawMs()
{
    const auto ms = [](clockid_t clock) {
        timespec t {};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double rawBefore = ms(CLOCK_MONOTONIC_RAW);
    const double monotonic = ms(CLOCK_MONOTONIC);
    const double rawAfter = ms(CLOCK_MONOTONIC_RAW);
    return monotonic - (rawBefore + rawAfter) / 2;
}

} // namespace probe
