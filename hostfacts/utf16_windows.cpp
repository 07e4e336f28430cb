/*
 * Converts text between UTF-16, UTF-8 and the ANSI code page, and splits the command line into
 * narrow arguments. Widening and UTF-8 output convert a whole string at once, while ANSI output
 * goes character by character so that those the code page cannot hold can be collected. The
 * collected characters become a message listing their codes, and ShownWideFromAnsi finds that list
 * in ANSI text and puts the characters back beside their codes.
 */
#include "winapi.h"

#include "utf16_windows.h"

#include <algorithm>
#include <shellapi.h>

#include <climits>
#include <cstdio>

namespace {

// Where UnheldCharactersProblem's list of codes starts.
constexpr const char* kUnheldListed = " cannot hold: ";

// Takes upper-case digits only, which is how the %04X in UnheldCharactersProblem writes them; -1
// ends the scan of a code.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

std::wstring Widen(UINT codePage, std::string_view text)
{
    // The API takes an int length and fails on zero, so empty and over-long text both give an
    // empty string.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    // The first call, with no buffer, only measures; a failure gives 0 and so an empty result.
    const int wideLength = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (wideLength > 0)
        MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

// The command line split the system's usual way.
std::vector<std::wstring> WideArguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    arguments.assign(wide, wide + count);
    // The array and its strings are one block, freed only after assign has copied them.
    LocalFree(wide);
    return arguments;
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

std::string Utf8FromWide(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    const int narrowLength = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    if (narrowLength > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrowLength, nullptr, nullptr);
    return narrow;
}

std::string AnsiFromWide(std::wstring_view text, std::wstring* unheld)
{
    const UINT codePage = GetACP();
    // Best fit would turn ł into l, or a full-width solidus into a real one.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A surrogate pair is converted as one character; a half without its partner goes alone.
        const bool pair = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
        const std::wstring_view character = text.substr(i, pair ? 2 : 1);
        i += character.size();
        if (character[0] < 0x80) {
            narrow += static_cast<char>(character[0]);
            continue;
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        // For UTF-8 the call fails if given WC_NO_BEST_FIT_CHARS or a used-default pointer, so
        // both are withheld for that code page.
        const int length = WideCharToMultiByte(codePage, flags, character.data(), static_cast<int>(character.size()),
                                               bytes, sizeof bytes, nullptr,
                                               codePage == CP_UTF8 ? nullptr : &usedDefault);
        // A byte below 0x80 (the second of a double-byte character) would read as a
        // separator or a dot in a path.
        const bool held = length > 0 && !usedDefault
            && std::all_of(bytes, bytes + length, [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
        if (held) {
            narrow.append(bytes, static_cast<std::size_t>(length));
        } else {
            // No file name takes '?', so nothing is ever saved under a changed name.
            narrow += '?';
            if (unheld)
                unheld->append(character);
        }
    }
    return narrow;
}

std::string UnheldCharactersProblem(std::wstring_view unheld)
{
    if (unheld.empty())
        return {};
    std::string list;
    for (std::size_t i = 0; i < unheld.size(); ++i) {
        unsigned code = unheld[i];
        // A pair counts as one code: in hex, D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, and
        // ++i steps over the second half.
        if (IS_HIGH_SURROGATE(unheld[i]) && i + 1 < unheld.size() && IS_LOW_SURROGATE(unheld[i + 1]))
            code = 0x10000 + ((code - 0xD800) << 10) + (unheld[++i] - 0xDC00);
        char name[16];
        std::snprintf(name, sizeof name, "%sU+%04X", list.empty() ? "" : ", ", code);
        list += name;
    }
    return "it holds characters that file names on this computer (code page " + std::to_string(GetACP()) + ")"
        + kUnheldListed + list;
}

std::wstring ShownWideFromAnsi(std::string_view text)
{
    const std::wstring wide = WideFromAnsi(text);
    const std::wstring listed = WideFromUtf8(kUnheldListed);
    // Text without the list's opening words comes back just widened.
    const std::size_t start = wide.find(listed);
    if (start == std::wstring::npos)
        return wide;
    std::wstring shown = wide.substr(0, start + listed.size());
    std::size_t at = shown.size();
    // "U+00F8, U+1F600" becomes "ø (U+00F8), 😀 (U+1F600)".
    while (wide.compare(at, 2, L"U+") == 0) {
        // Reads at most six hex digits, enough for 10FFFF.
        std::size_t end = at + 2;
        unsigned code = 0;
        for (int digit = 0; end < wide.size() && end < at + 8 && (digit = HexDigit(wide[end])) >= 0; ++end)
            code = code * 16 + static_cast<unsigned>(digit);
        // No digits, a code past Unicode's end or a lone surrogate stops the loop, and the rest is
        // then copied unchanged.
        if (end == at + 2 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            break;
        if (code >= 0x10000) {
            // Codes past FFFF need two units: in hex, 1F600 less 10000 is F600, giving D800 + 3D
            // and DC00 + 200.
            shown += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            shown += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            shown += static_cast<wchar_t>(code);
        }
        shown += L" (" + wide.substr(at, end - at) + L")";
        at = end;
        if (wide.compare(at, 2, L", ") != 0)
            break;
        shown += L", ";
        at += 2;
    }
    return shown + wide.substr(at);
}

std::vector<std::string> ArgumentsInAnsi(std::vector<std::string>* unheld)
{
    std::vector<std::string> arguments;
    for (const std::wstring& wide : WideArguments()) {
        std::wstring lost;
        arguments.push_back(AnsiFromWide(wide, &lost));
        // One entry is added per argument, empty when all of it fits, so both lists keep the same
        // order.
        if (unheld)
            unheld->push_back(UnheldCharactersProblem(lost));
    }
    return arguments;
}

std::vector<std::string> ArgumentsInUtf8()
{
    std::vector<std::string> arguments;
    for (const std::wstring& wide : WideArguments())
        arguments.push_back(Utf8FromWide(wide));
    return arguments;
}
