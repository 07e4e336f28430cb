#pragma once

#include <filesystem>
#include <string>

// The path as the wide calls take it at any length: one whose full form reaches
// Windows' old limit of 260 characters becomes \\?\C:\... (or \\?\UNC\...),
// which the calls take up to 32,767; shorter ones are left as they are.
std::wstring LongPathForm(const std::filesystem::path& path);
