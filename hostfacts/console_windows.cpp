#include "console.h"

#include "system_words_windows.h"
#include "utf16_windows.h"
#include "winapi.h"

#include <algorithm>

bool ConsoleClosesWithProgram()
{
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    return ConsoleClosesWithProgram(count, GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0);
}

void WaitForKey()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record {};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

namespace {

// A console shows text in its own characters: the wide call, in pieces that older
// consoles take, never splitting a surrogate pair. A file or a pipe gets the bytes.
Outcome<> WriteText(const std::string& text, bool toErrors, const std::wstring& wide)
{
    const HANDLE handle = GetStdHandle(toErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        constexpr std::size_t kPiece = 8192;
        for (std::size_t at = 0; at < wide.size();) {
            std::size_t length = std::min(kPiece, wide.size() - at);
            if (at + length < wide.size() && IS_HIGH_SURROGATE(wide[at + length - 1]))
                --length;
            if (!WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(length), &written, nullptr))
                return Failed(SystemWords(GetLastError()));
            at += length;
        }
        return {};
    }
    // A pipe may take less than it is given at a time; a full disk fails.
    for (std::size_t at = 0; at < text.size(); at += written) {
        if (!WriteFile(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr))
            return Failed(SystemWords(GetLastError()));
        if (written == 0)
            return Failed(SystemWords(ERROR_WRITE_FAULT));
    }
    return {};
}

} // namespace

Outcome<> WriteLocalText(const std::string& text, bool toErrors)
{
    return WriteText(text, toErrors, ShownWideFromAnsi(text));
}

Outcome<> WriteUtf8Text(const std::string& text, bool toErrors)
{
    return WriteText(text, toErrors, WideFromUtf8(text));
}

Outcome<> CloseStandardOutput()
{
    // WriteFile keeps nothing back: each byte was taken or refused by the time it returned.
    return {};
}

std::vector<std::string> ArgumentsInUtf8(int, char*[])
{
    // The narrow arguments are in the ANSI code page, which may lack the names' letters.
    std::vector<std::string> arguments = ArgumentsInUtf8();
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}
