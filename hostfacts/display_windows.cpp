#include "general.h"

#include <windows.h>

#include <string>

std::int32_t DisplayRefreshRate(std::uint32_t m)
{
    const std::string device = "\\\\.\\display" + std::to_string((m & 0xFF) + 1);
    DEVMODEA mode {};
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    // A failed query fills in nothing; 0 says the rate is unknown.
    if (!EnumDisplaySettingsA(device.c_str(), ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<std::int32_t>(mode.dmDisplayFrequency);
}
