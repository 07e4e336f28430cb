#include "input_routing.h"

#include <windowsx.h>

FormKey KeyOf(UINT message, WPARAM virtualKey)
{
    // Alt turns key presses into system keys: Escape still leaves, Alt+F4 and the rest
    // are no keys of the task's.
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN)
        return FormKey::Other;
    if (virtualKey == VK_ESCAPE)
        return FormKey::Escape;
    if (message != WM_KEYDOWN)
        return FormKey::Other;
    switch (virtualKey) {
    case VK_TAB:
        return FormKey::Tab;
    case VK_RETURN:
        // The keypad's Enter arrives as VK_RETURN too, marked only as an extended key.
        return FormKey::Enter;
    case VK_SPACE:
        return FormKey::Space;
    default:
        return FormKey::Other;
    }
}

bool IsPress(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

std::optional<Point> PressPoint(UINT message, LPARAM lParam)
{
    if (!IsPress(message))
        return std::nullopt;
    // Signed: on a monitor left of or above the primary one, points are negative.
    return Point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
}
