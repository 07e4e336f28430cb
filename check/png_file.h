#pragma once

#include <cstdint>
#include <string>

#include "outcome.h"

// Writes 0xFFRRGGBB pixels, rows top to bottom, as an RGB PNG file.
Outcome<> WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height);
