#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class TextEncoding { Auto, Utf8, Windows1250, Windows1252 };

// The encoding for a name given on the command line: auto, utf-8, windows-1250, windows-1252.
std::optional<TextEncoding> EncodingNamed(std::string_view name);

// Offset of the first byte that breaks UTF-8, npos when the whole text is valid UTF-8.
std::size_t FirstInvalidUtf8(std::string_view text);

// Appends the code point c (at most U+10FFFF, no surrogate) in UTF-8.
void AppendUtf8(std::string& text, char32_t c);

// The text in UTF-8. Auto keeps valid UTF-8 and reads anything else as Windows-1250;
// Utf8 keeps the bytes as they are, so check them with FirstInvalidUtf8 first.
std::string ToUtf8(std::string_view text, TextEncoding encoding);
