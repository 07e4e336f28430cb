#pragma once

#include "task.h"

#include <string>

// Draws the board through the task's own form, whose window is never shown, into a
// memory bitmap and saves the panel as a PNG file.
Outcome<> SaveBoardPicture(Stimuli stimuli, const std::string& path);
