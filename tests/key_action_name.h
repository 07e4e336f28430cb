#pragma once

// A key's answer by name, for the key tables' messages.
#include "form_input.h"

inline const char* Name(KeyAction action)
{
    switch (action) {
    case KeyAction::Swallow:
        return "Swallow";
    case KeyAction::Halt:
        return "Halt";
    case KeyAction::FocusButton:
        return "FocusButton";
    case KeyAction::PressButton:
        return "PressButton";
    }
    return "?";
}
