#include "local_text.h"

LocalCharacter FirstUtf8Character(std::string_view text)
{
    if (text.empty())
        return { 0, -1 };
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return { 1, lead };
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return { 1, -1 };
    std::int32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        // A byte that is no continuation (a line end, say) is a character of its own.
        if ((next & 0xC0) != 0x80)
            return { 1, -1 };
        code = code << 6 | (next & 0x3F);
    }
    // Overlong forms and surrogates stand for no character.
    constexpr std::int32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return { 1, -1 };
    return { length, code };
}
