#pragma once

#include <cstdint>
#include <string>

// Writes 0xFFRRGGBB pixels, rows top to bottom, as an RGB PNG file; the reason when it cannot.
std::string WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height);
