/*
 * Takes the counter and its frequency from the performance counter, and local time from
 * GetLocalTime.
 */
#include "task_clock.h"

#include "winapi.h"

std::int64_t TaskCounterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::int64_t TaskCounter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

LocalDateTime LocalNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // wYear is the full year and wMonth starts at 1, so nothing is added.
    return { now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds };
}
