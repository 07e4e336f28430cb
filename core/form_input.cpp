#include "form_input.h"

KeyAction RouteKey(FormKey key, bool buttonFocused, bool buttonEnabled)
{
    switch (key) {
    case FormKey::Escape:
        return KeyAction::Halt;
    case FormKey::Tab:
        // The button is the only control that takes the focus, and only while enabled.
        return buttonEnabled ? KeyAction::FocusButton : KeyAction::Swallow;
    case FormKey::Enter:
        return buttonFocused && buttonEnabled ? KeyAction::PressButton : KeyAction::Swallow;
    case FormKey::Space:
    case FormKey::Other:
        break;
    }
    return KeyAction::Swallow;
}
