#pragma once

#include "winapi.h"

#include "board.h"
#include "form_input.h"

#include <optional>

// Where the window's keyboard and mouse messages go, apart from the window itself,
// so that the rules can be checked without one.

// The task's key a keyboard message (WM_KEYFIRST to WM_KEYLAST) is, if any.
FormKey KeyOf(UINT message, WPARAM virtualKey);

// Left, right and middle presses; a double click's second press is a press too.
bool IsPress(UINT message);

// The window point a mouse message presses at, none for a message that is no press.
std::optional<Point> PressPoint(UINT message, LPARAM lParam);
