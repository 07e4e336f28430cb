#pragma once

#include "outcome.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Reading the collector's files: whole within a bound, or only as far as judging what
// a file holds takes; and paths as its messages name them.

// How many bytes judge a file: more than any header row or record's first line.
inline constexpr std::size_t kJudgedBytes = 64 << 10;

// The file's first bytes, at most count; empty when it cannot be read.
std::string FileStart(const std::filesystem::path& path, std::size_t count);

// Whether the file holds text anywhere, read a piece at a time.
bool FileMentions(const std::filesystem::path& path, std::string_view text);

// The text with ASCII letters in lower case, as names are compared.
std::string Lowered(std::string_view text);

// The program's name, starting each of its messages.
inline constexpr const char* kProgram = "tangram-records";

// Larger than any record could be.
inline constexpr std::size_t kLargestRecord = 1 << 20;
// Larger than the jsPsych data of a whole study; keeps a wrong path from filling the memory.
inline constexpr std::size_t kLargestData = 128 << 20;

// A path as messages and the table show it: UTF-8 whatever the name's bytes.
std::string Shown(const std::filesystem::path& path);

// The whole file, at most kLargestData, worded for the collector's messages.
Outcome<std::string> ReadFileBytes(const std::filesystem::path& path);
