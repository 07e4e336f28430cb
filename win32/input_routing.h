#pragma once

#include "winapi.h"

#include "board.h"
#include "form_input.h"

#include <cstddef>
#include <optional>

// Where the window's keyboard and mouse messages go, apart from the window itself,
// so that the rules can be checked without one.

// The task's key a keyboard message (WM_KEYFIRST to WM_KEYLAST) is, if any.
FormKey KeyOf(UINT message, WPARAM virtualKey);

// A keyboard message meant for the window or one of its controls, as the core routes
// its key; none of them gets it, whatever this says.
KeyAction RouteKey(UINT message, WPARAM virtualKey, bool buttonFocused, bool buttonEnabled);

// Left, right and middle presses; a double click's second press is a press too.
bool IsPress(UINT message);

struct PressRoute {
    PressTarget target = PressTarget::Nothing;
    std::optional<std::size_t> item;  // the board's item under the press, if any
};

// What a mouse message at a point of the window lands on.
PressRoute RoutePress(UINT message, Point windowPoint, bool panelShown, Point panelOrigin, const Board& board);
