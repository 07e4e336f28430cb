// What keys do on the task's screen: the one answer every front end acts on.
#include "form_input.h"

#include "key_action_name.h"

#include <gtest/gtest.h>

// Escape leaves whatever has the focus; Tab reaches the button only while it takes
// presses, Enter presses it only once it has the focus; Space and every other key do
// nothing, on the focused button too.
TEST(KeyRouting, EachKeyHasOneAnswerOnEveryFrontEnd)
{
    struct Case {
        const char* what;
        FormKey key;
        bool focused, enabled;
        KeyAction expected;
    };
    const Case cases[] = {
        { "Escape", FormKey::Escape, false, false, KeyAction::Halt },
        { "Escape, button enabled", FormKey::Escape, false, true, KeyAction::Halt },
        { "Escape, button focused", FormKey::Escape, true, true, KeyAction::Halt },
        { "Escape, focused button disabled", FormKey::Escape, true, false, KeyAction::Halt },
        { "Tab, button disabled", FormKey::Tab, false, false, KeyAction::Swallow },
        { "Tab, button enabled", FormKey::Tab, false, true, KeyAction::FocusButton },
        { "Tab, button focused", FormKey::Tab, true, true, KeyAction::FocusButton },
        { "Tab, focused button disabled", FormKey::Tab, true, false, KeyAction::Swallow },
        { "Enter, button disabled", FormKey::Enter, false, false, KeyAction::Swallow },
        { "Enter, button not focused", FormKey::Enter, false, true, KeyAction::Swallow },
        { "Enter on the focused enabled button", FormKey::Enter, true, true, KeyAction::PressButton },
        { "Enter on the focused disabled button", FormKey::Enter, true, false, KeyAction::Swallow },
        { "Space, button disabled", FormKey::Space, false, false, KeyAction::Swallow },
        { "Space, button not focused", FormKey::Space, false, true, KeyAction::Swallow },
        { "Space on the focused enabled button", FormKey::Space, true, true, KeyAction::Swallow },
        { "Space on the focused disabled button", FormKey::Space, true, false, KeyAction::Swallow },
        { "another key", FormKey::Other, false, false, KeyAction::Swallow },
        { "another key, button enabled", FormKey::Other, false, true, KeyAction::Swallow },
        { "another key on the focused button", FormKey::Other, true, true, KeyAction::Swallow },
        { "another key on the focused disabled button", FormKey::Other, true, false, KeyAction::Swallow },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Name(RouteKey(c.key, c.focused, c.enabled)), Name(c.expected)) << c.what;
}
