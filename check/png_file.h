#pragma once

#include <cstdint>
#include <string>

#include "outcome.h"

// 0xFFRRGGBB pixels, rows top to bottom, as the bytes of an RGB PNG file.
Outcome<std::string> EncodePng(const std::uint32_t* pixels, int width, int height);
