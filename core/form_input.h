#pragma once

#include "board.h"

#include <string>
#include <vector>

// What a key or a press does on the task's screen, decided once for every front end:
// each turns its own key event into a FormKey and hands it to TaskFlow::KeyDown, each
// press to TaskFlow::PressAt, and does or draws what the answer says.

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

// What a press on the window did.
enum class PressResult {
    Nothing,  // it landed on nothing that takes presses
    Leave,    // the hidden square: the task is left without a record
    Pressed,  // a picture on the board: its frame toggled, or (its tile) only the count changed
};
struct PressAnswer {
    PressResult result = PressResult::Nothing;
    int picture = 0;       // Pressed: the picture whose frame or tile it was, 1 to 30
    bool toggled = false;  // Pressed: its frame changed colour
    // Pressed: what shows the change, in window coordinates: the frame when toggled,
    // then the count.
    std::vector<Rect> repaint;
    // Pressed: the board as it now shows.
    bool selected = false;  // the picture is selected
    Colour outline;         // its frame's colour
    std::string countText;  // the count label's text and colour
    Colour countColour;
    bool confirmable = false;  // the confirm button takes presses
};
