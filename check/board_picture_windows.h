#pragma once

#include "task.h"

#include <string>

// Draws the board of those pictures through the task's own form, whose window is never
// shown, into a memory bitmap and gives the panel as the bytes of a PNG file.
Outcome<std::string> DrawBoardPicture(Stimuli stimuli);
