/*
 * Right-aligns decimal numbers by prefixing a long fill and keeping the last width characters.
 */
#include "general.h"

namespace {

std::string RightAligned(std::int32_t value, std::int32_t width, std::string fill)
{
    if (width <= 0)
        return {};
    std::string text = std::move(fill) + std::to_string(value);
    const auto keep = static_cast<std::size_t>(width);
    // Value 7 in width 3 gives 007 with zeros, and 1234 gives 234.
    return text.size() <= keep ? text : text.substr(text.size() - keep);
}

} // namespace

std::string PadZeros(std::int32_t value, std::int32_t width)
{
    return RightAligned(value, width, std::string(30, '0'));
}

std::string PadSpaces(std::int32_t value, std::int32_t width)
{
    return RightAligned(value, width, std::string(56, ' '));
}
