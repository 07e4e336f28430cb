#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The system's 8-bit text, which records, names and messages are in: UTF-8, or on
// Windows the ANSI code page, where one character may take two bytes.

// The character text starts with: its length in bytes (at least one, where text is
// not empty) and its code point, or -1 where the bytes stand for none.
struct LocalCharacter {
    std::size_t bytes = 1;
    std::int32_t code = -1;
};
LocalCharacter FirstLocalCharacter(std::string_view text);

// The same for UTF-8 text, whatever the system's.
LocalCharacter FirstUtf8Character(std::string_view text);
