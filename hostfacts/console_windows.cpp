#include "console.h"

#include "winapi.h"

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

void WriteLocalText(const std::string& text, bool toErrors)
{
    const HANDLE handle = GetStdHandle(toErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    // A console's code page is the OEM one, not the ANSI one the text is in.
    if (!text.empty() && GetConsoleMode(handle, &mode)) {
        const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
