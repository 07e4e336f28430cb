// post_window_message CLOSE|ENDSESSION: asks the task's window to close, as the taskbar's
// close command or the end of a session would. Exit code 0 when the message went out,
// 1 when no task window is there, 2 for a usage error.
#include "winapi.h"

#include <cstdio>
#include <cwchar>

namespace {

// A window busy longer than this is not answering; the end of the session goes on.
constexpr UINT kQueryTimeoutMs = 5000;
constexpr unsigned kFindWindowMs = 10000;

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    const bool close = argc == 2 && std::wcscmp(argv[1], L"CLOSE") == 0;
    const bool endSession = argc == 2 && std::wcscmp(argv[1], L"ENDSESSION") == 0;
    if (!close && !endSession) {
        std::fputs("usage: post_window_message CLOSE|ENDSESSION\n", stderr);
        return 2;
    }
    // The caller saw the window on the X server, but Wine's server may not have
    // answered for it yet on a busy machine: wait for it there.
    HWND window = nullptr;
    const ULONGLONG deadline = GetTickCount64() + kFindWindowMs;
    while (!(window = FindWindowW(L"TForm1", nullptr)) && GetTickCount64() < deadline)
        Sleep(20);
    if (!window) {
        std::fprintf(stderr, "post_window_message: no window of class TForm1 within %u ms\n", kFindWindowMs);
        return 1;
    }
    if (close)
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    // The system asks first and ends the session whatever the answer, as a forced log-off does.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, kQueryTimeoutMs, &answer);
    return PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF) ? 0 : 1;
}
