#pragma once

// What a key does on the task's screen, decided once for every front end: each turns
// its own key event into a FormKey, asks RouteKey and does what the answer says.

// The keys the task tells apart; every other key, a release and a character are Other.
enum class FormKey { Escape, Tab, Enter, Space, Other };

enum class KeyAction {
    Swallow,      // nothing happens, and no control or the system sees the key
    Halt,         // leave without a record
    FocusButton,  // the confirm button takes the focus
    PressButton,  // the confirm button acts as if clicked
};

// buttonEnabled: the confirm button is shown and takes presses. No key reaches the
// button or the system itself, whatever this says: Space in particular does nothing.
KeyAction RouteKey(FormKey key, bool buttonFocused, bool buttonEnabled);
