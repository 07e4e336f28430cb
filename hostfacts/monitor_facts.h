#pragma once

#include <cstdint>

// The monitor that holds the window, as the record reports it.
struct MonitorFacts {
    int number = 0;
    int width = 0;
    int height = 0;
    std::int32_t refreshRate = 0;
};
