#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Bounded reads of an ordinary file (KindOfFile said so), for judging what a file holds
// before it is read whole.

// How many bytes judge a file: more than any header row or record's first line.
inline constexpr std::size_t kJudgedBytes = 64 << 10;

// The file's first bytes, at most count; empty when it cannot be read.
std::string FileStart(const std::filesystem::path& path, std::size_t count);

// Whether the file holds text anywhere, read a piece at a time.
bool FileMentions(const std::filesystem::path& path, std::string_view text);

// The text with ASCII letters in lower case, as names are compared.
std::string Lowered(std::string_view text);
