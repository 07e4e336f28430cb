#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows takes text as UTF-16. The program's fixed texts are UTF-8; records, file
// names and the messages built from them are in the ANSI code page, as the host
// facts' A calls create and read them.
std::wstring WideFromUtf8(std::string_view text);
std::wstring WideFromAnsi(std::string_view text);
// Characters the code page lacks get its usual best-fit or default character.
std::string AnsiFromWide(std::wstring_view text);

// The command line split the system's usual way (blanks separate, double quotes
// group), as ANSI text: the prefix, the record and the file names are in it.
std::vector<std::string> ArgumentsInAnsi();
