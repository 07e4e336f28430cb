#include "board_picture_windows.h"

#include "Unit1.h"
#include "bitmap_info.h"
#include "png_file.h"

#include <commctrl.h>

#include <memory>

namespace {

// Draws a window's client area into dc with its top-left corner at (left, top).
void PrintClient(HWND window, HDC dc, int left, int top)
{
    // Each window gets the device context as a paint would: none of the other's
    // fonts, colours or background mode.
    const int saved = SaveDC(dc);
    SetViewportOrgEx(dc, left, top, nullptr);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    RestoreDC(dc, saved);
}

} // namespace

Outcome<std::string> DrawBoardPicture(Stimuli stimuli)
{
    // The button as the task has it, in the system's own look.
    INITCOMMONCONTROLSEX controls {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    // Where no window can be made (no desktop) the form would stop with a message box.
    const HWND trial = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!trial)
        return Failed<std::string>("no window can be made here (no desktop)");
    DestroyWindow(trial);
    // The pictures the check read, handed over as a session's reader would give them.
    // No prefix and no record: the prefix and the folder have been judged already, and a
    // problem with either would open a box.
    auto handed = std::make_shared<Stimuli>(std::move(stimuli));
    TForm1 form(GetModuleHandleW(nullptr), { "tangram-check.exe" }, {}, [handed] { return std::move(*handed); },
                false);
    const HWND window = form.window();
    // The first paint arms the board's timer, as on the screen.
    SendMessageW(window, WM_PAINT, 0, 0);
    MSG msg;
    while (!form.boardShown() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    RECT client;
    GetClientRect(window, &client);
    const Point panel = PanelOrigin(client.right, client.bottom);

    const BITMAPINFO info = TopDownBitmapInfo(kPanelDesign.width, kPanelDesign.height);
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) {
        if (dc)
            DeleteDC(dc);
        return Failed<std::string>("no memory for the picture");
    }
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    PrintClient(window, dc, -panel.x, -panel.y);
    // The button is a window of its own above the panel.
    if (const HWND button = FindWindowExW(window, nullptr, L"BUTTON", nullptr))
        PrintClient(button, dc, kConfirmButton.left, kConfirmButton.top);
    GdiFlush();
    Outcome<std::string> written = EncodePng(static_cast<const std::uint32_t*>(bits), kPanelDesign.width,
                                             kPanelDesign.height);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return written;
}
