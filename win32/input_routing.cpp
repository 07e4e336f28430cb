#include "input_routing.h"

KeyAction RouteKey(UINT message, WPARAM virtualKey, bool buttonFocused, bool buttonEnabled)
{
    // Alt turns key presses into system keys: Escape still leaves, Alt+F4 is swallowed.
    const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (!keyDown)
        return KeyAction::Swallow;
    if (virtualKey == VK_ESCAPE)
        return KeyAction::Halt;
    if (message != WM_KEYDOWN)
        return KeyAction::Swallow;
    switch (virtualKey) {
    case VK_TAB:
        // The button is the only control that takes the focus, and only while enabled.
        return buttonEnabled ? KeyAction::FocusButton : KeyAction::Swallow;
    case VK_RETURN:
        // The keypad's Enter arrives as VK_RETURN too, marked only as an extended key.
        return buttonFocused && buttonEnabled ? KeyAction::PressButton : KeyAction::Swallow;
    default:
        return KeyAction::Swallow;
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

PressRoute RoutePress(UINT message, Point windowPoint, bool panelShown, Point panelOrigin, const Board& board)
{
    PressRoute route;
    if (!IsPress(message))
        return route;
    route.target = WindowPressTarget(windowPoint, panelShown, panelOrigin);
    if (route.target == PressTarget::Board)
        route.item = board.itemAt({ windowPoint.x - panelOrigin.x, windowPoint.y - panelOrigin.y });
    return route;
}
