#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows takes text as UTF-16. The program's fixed texts are UTF-8; records, file
// names and the messages built from them are in the ANSI code page, as the host
// facts' A calls create and read them.
std::wstring WideFromUtf8(std::string_view text);
std::wstring WideFromAnsi(std::string_view text);
// Unpaired surrogates, which file names may hold, become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Characters the code page lacks, and any it would write with a byte that reads as
// ASCII, become '?' and are added to unheld: never a look-alike, a separator or a dot.
std::string AnsiFromWide(std::wstring_view text, std::wstring* unheld = nullptr);
// Why a name with the unheld characters cannot be kept as typed, naming them by their
// codes (U+00F8), which ANSI text holds; empty when none.
std::string UnheldCharactersProblem(std::wstring_view unheld);
// ANSI text for a person to read: as WideFromAnsi, with each character that
// UnheldCharactersProblem named by its code shown itself, its code beside it.
std::wstring ShownWideFromAnsi(std::string_view text);

// The command line split the system's usual way (blanks separate, double quotes
// group), as ANSI text: the prefix, the record and the file names are in it.
// unheld: per argument, why the code page cannot hold it as typed, or nothing.
std::vector<std::string> ArgumentsInAnsi(std::vector<std::string>* unheld = nullptr);
// The same as UTF-8, which holds every name whatever the code page.
std::vector<std::string> ArgumentsInUtf8();
