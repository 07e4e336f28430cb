#pragma once

#include "task.h"

#include <string>

// Draws the board with these pictures through the task's own form, never shown, and
// saves the panel as a PNG file.
Outcome<> SaveBoardPicture(Stimuli stimuli, const std::string& path);
