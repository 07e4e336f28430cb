/*
 * Builds the facts recorded about a monitor from its handle. MonitorAt turns a rectangle into a
 * handle, and FactsOfMonitor finds that handle's place in the system's enumeration and measures
 * its rectangle. The refresh rate is then asked for by a display name made from that place, not by
 * the handle.
 */
#include "display_windows.h"

#include <string>

namespace {

struct MonitorSearch {
    HMONITOR wanted = nullptr;
    int index = 0;
    int number = 0;
};

BOOL CALLBACK FindMonitorNumber(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* search = reinterpret_cast<MonitorSearch*>(data);
    // The index moves on only past other monitors, so the first one listed gets 0; without a match
    // number stays 0 as well.
    if (monitor == search->wanted) {
        search->number = search->index;
        return FALSE;
    }
    ++search->index;
    return TRUE;
}

} // namespace

std::int32_t OutputRefreshRate(const std::string& output)
{
    DEVMODEA mode {};
    // The call reads dmSize to know which size of structure it may fill, so it is set first.
    mode.dmSize = sizeof mode;
    mode.dmDriverExtra = 0;
    // A failed query fills in nothing; 0 says the rate is unknown.
    if (!EnumDisplaySettingsA(output.c_str(), ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<std::int32_t>(mode.dmDisplayFrequency);
}

std::int32_t DisplayRefreshRate(std::uint32_t m)
{
    // Monitor numbers wrap at 256; display devices count from 1.
    return OutputRefreshRate("\\\\.\\display" + std::to_string((m & 0xFF) + 1));
}

HMONITOR MonitorAt(const RECT& area)
{
    return MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST);
}

RECT MonitorArea(HMONITOR monitor)
{
    MONITORINFO info {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        return info.rcMonitor;
    return { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
}

MonitorFacts FactsOfMonitor(HMONITOR monitor)
{
    MonitorSearch search;
    search.wanted = monitor;
    EnumDisplayMonitors(nullptr, nullptr, FindMonitorNumber, reinterpret_cast<LPARAM>(&search));
    const RECT area = MonitorArea(monitor);
    MonitorFacts facts;
    facts.number = search.number;
    facts.width = area.right - area.left;
    facts.height = area.bottom - area.top;
    facts.refreshRate = DisplayRefreshRate(static_cast<std::uint32_t>(facts.number));
    return facts;
}
