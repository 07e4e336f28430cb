#pragma once

#include <cstdint>
#include <string>

// Decimal text of value right-aligned in width characters; longer numbers keep
// only their last width characters, a width of 0 or less gives empty text.
std::string PadZeros(std::int32_t value, std::int32_t width);
std::string PadSpaces(std::int32_t value, std::int32_t width);
