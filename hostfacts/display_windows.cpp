#include "display.h"

#include "winapi.h"

std::int32_t OutputRefreshRate(const std::string& output)
{
    DEVMODEA mode {};
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    // A failed query fills in nothing; 0 says the rate is unknown.
    if (!EnumDisplaySettingsA(output.c_str(), ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<std::int32_t>(mode.dmDisplayFrequency);
}
