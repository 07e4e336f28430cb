#include "task_clock.h"

#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <ctime>

// The page's own clock, performance.now(), in microseconds: browsers give it no finer.
std::int64_t TaskCounterFrequency()
{
    return 1'000'000;
}

std::int64_t TaskCounter()
{
    return std::llround(emscripten_get_now() * 1000.0);
}

LocalDateTime LocalNow()
{
    // The browser's clock in the browser's time zone.
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
    std::tm local {};
    ::localtime_r(&seconds, &local);
    return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(sinceEpoch.count() % 1000) };
}
