#pragma once

#include <cstdint>
#include <string>

// What the system says of its displays. It needs the display server, so it is a
// library of its own (hostdisplay), which the collector does without.

// Vertical refresh rate in whole hertz of the mode the display output of that name
// shows, 0 when the mode carries no rate or cannot be read. Outputs go by the
// system's own names: \\.\DISPLAY1 on Windows, the X server's (HDMI-1) elsewhere.
// Which output a monitor number means is the toolkit's to say.
std::int32_t OutputRefreshRate(const std::string& output);
