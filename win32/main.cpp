#include "winapi.h"

#include "Unit1.h"
#include "termination.h"
#include "utf16_windows.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// Pictures, frames and the fixed controls are all placed in device pixels; any
// scaling by the system would pull them apart. The manifest says so too; this
// covers a copy run without it.
void UseDevicePixels()
{
    using SetAwarenessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
    if (found) {
        // Refused harmlessly when the manifest has already set the awareness.
        reinterpret_cast<SetAwarenessContext>(reinterpret_cast<void*>(found))(
            DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        return;
    }
    // Systems before Windows 10 version 1703.
    SetProcessDPIAware();
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    ExitQuietlyOnTerminationRequests();
    UseDevicePixels();
    INITCOMMONCONTROLSEX controls {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    std::vector<std::string> unheld;
    const std::vector<std::string> arguments = ArgumentsInAnsi(&unheld);
    TForm1 form(instance, arguments, unheld);
    form.Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (form.PreviewKey(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    TForm1::EndProcess();
}
