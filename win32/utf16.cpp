/*
 * Converts text between UTF-16 and UTF-8 or the ANSI code page, and splits the command line into
 * ANSI arguments. Each conversion calls the system twice, first to measure, then to fill a string
 * of that size. Empty, oversized or failed conversions yield an empty string.
 */
#include "winapi.h"

#include "utf16.h"

#include <shellapi.h>

#include <climits>

namespace {

std::wstring Widen(UINT codePage, std::string_view text)
{
    // The system call takes an int length and treats zero as an error.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (wideLength > 0)
        MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

} // namespace

std::wstring WideFromUtf8(std::string_view text)
{
    return Widen(CP_UTF8, text);
}

std::wstring WideFromAnsi(std::string_view text)
{
    return Widen(CP_ACP, text);
}

std::string AnsiFromWide(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    // Given an explicit length, the call counts no terminator, so the result holds only the text.
    const int narrowLength = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    if (narrowLength > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, narrow.data(), narrowLength, nullptr, nullptr);
    return narrow;
}

std::vector<std::string> ArgumentsInAnsi()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(AnsiFromWide(wide[i]));
    // The pointers and their strings share one block, so one free releases them all.
    LocalFree(wide);
    return arguments;
}
