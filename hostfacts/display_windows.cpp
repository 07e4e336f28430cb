#include "general.h"

#include "winapi.h"

#include <string>

namespace {

// Monitor numbers wrap at 256; display devices count from 1.
constexpr std::uint32_t kMonitorNumberMask = 0xFF;

} // namespace

std::int32_t DisplayRefreshRate(std::uint32_t m)
{
    const std::string device = "\\\\.\\display" + std::to_string((m & kMonitorNumberMask) + 1);
    DEVMODEA mode {};
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    // A failed query fills in nothing; 0 says the rate is unknown.
    if (!EnumDisplaySettingsA(device.c_str(), ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<std::int32_t>(mode.dmDisplayFrequency);
}
