#pragma once

#include "task.h"

#include <string>

// Draws the board with these pictures through the task's own form, never shown, and
// gives the panel as the bytes of a PNG file.
Outcome<std::string> DrawBoardPicture(Stimuli stimuli);
