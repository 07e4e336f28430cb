#include "input_routing.h"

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

KeyAction RouteKey(UINT message, WPARAM virtualKey, bool buttonFocused, bool buttonEnabled)
{
    return RouteKey(KeyOf(message, virtualKey), buttonFocused, buttonEnabled);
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
