#pragma once

// The core's answers as the page's script reads them: plain objects and CSS colours.
#include "board.h"
#include "form_input.h"
#include "task.h"

#include <emscripten/val.h>

#include <string>

// The form's fixed layout, as the desktop forms have it.
emscripten::val Layout();

std::string CssColour(Colour colour);

// { left, top, width, height }.
emscripten::val RectValue(const Rect& bounds);

// The task's key a KeyboardEvent's key is; Shift+Tab is Tab too.
FormKey KeyOf(const std::string& key);

// What a press changed, for the page to draw: the pressed picture's frame and the count.
emscripten::val AnswerValue(const PressAnswer& answer);

// The pictures as a form read them, for the next form that shows the same ones (the
// next trial of a session): a copy, since each form's flow owns its own.
Stimuli CopiedStimuli(const Stimuli& from);
