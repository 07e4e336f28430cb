#include "winapi.h"

#include "local_text.h"

LocalCharacter FirstLocalCharacter(std::string_view text)
{
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        return FirstUtf8Character(text);
    if (text.empty())
        return { 0, -1 };
    const auto lead = static_cast<unsigned char>(text[0]);
    // Every ANSI code page is ASCII below 0x80, and no second byte of a pair is a control.
    if (lead < 0x80)
        return { 1, lead };
    const std::size_t length = IsDBCSLeadByteEx(codePage, lead) && text.size() >= 2 ? 2 : 1;
    wchar_t wide[2];
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(length), wide, 2);
    return { length, count == 1 ? static_cast<std::int32_t>(wide[0]) : -1 };
}
