#include "winapi.h"

#include "Unit1.h"

#include "bitmap_info.h"
#include "display.h"
#include "input_routing.h"
#include "task_clock.h"
#include "utf16_windows.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

constexpr const wchar_t* kFormClass = L"TForm1";
constexpr const wchar_t* kFormCaption = L"Form1";
// The window's size and place as designed, kept only until start-up covers the monitor.
constexpr Rect kDesignedForm { 414, 142, 838, 796 };
constexpr UINT_PTR kTimer1Id = 1;
constexpr UINT kStimuliReadMessage = WM_APP;
constexpr UINT kReadStimuliHereMessage = WM_APP + 1;
constexpr int kButtonId = 1;

HFONT BoardFont(bool bold, BYTE charset)
{
    // A negative height asks for the character height in pixels, as the layout is given.
    return CreateFontW(-kBoardFontPixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       WideFromUtf8(kBoardFontFamily).c_str());
}

COLORREF ToColorRef(Colour colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

void FillSolid(HDC dc, const RECT& area, COLORREF colour)
{
    SetDCBrushColor(dc, colour);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// A p-pixel outline in the outer p pixels of bounds, the inside left as it is.
void DrawOutline(HDC dc, const RECT& bounds, int p, COLORREF colour)
{
    p = std::min({ p, int(bounds.right - bounds.left) / 2, int(bounds.bottom - bounds.top) / 2 });
    if (p <= 0)
        return;
    FillSolid(dc, { bounds.left, bounds.top, bounds.right, bounds.top + p }, colour);
    FillSolid(dc, { bounds.left, bounds.bottom - p, bounds.right, bounds.bottom }, colour);
    FillSolid(dc, { bounds.left, bounds.top + p, bounds.left + p, bounds.bottom - p }, colour);
    FillSolid(dc, { bounds.right - p, bounds.top + p, bounds.right, bounds.bottom - p }, colour);
}

void DrawLabel(HDC dc, const RECT& bounds, const std::wstring& text, HFONT font, COLORREF colour, TextAlign align)
{
    UINT format = DT_SINGLELINE | DT_TOP | DT_NOPREFIX;
    format |= align == TextAlign::Left ? DT_LEFT : align == TextAlign::Right ? DT_RIGHT : DT_CENTER;
    SelectObject(dc, font);
    SetTextColor(dc, colour);
    RECT box = bounds;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
}

void DrawPicture(HDC dc, int x, int y, const Picture& picture)
{
    const BITMAPINFO info = TopDownBitmapInfo(picture.width, picture.height);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels.get(), &info, DIB_RGB_COLORS);
}

// Moments of the task on its clock, in nanoseconds, for the benchmark: on standard
// error when TANGRAM_BOARD_TIMING is set, as the Linux program's timing category
// writes them. Under Wine the counter is the system's monotonic clock.
void TimingMark(const char* name, std::int64_t counter)
{
    static const bool wanted = std::getenv("TANGRAM_BOARD_TIMING") != nullptr;
    if (!wanted)
        return;
    const std::int64_t frequency = TaskCounterFrequency();
    const long long ns = static_cast<long long>(counter / frequency * 1'000'000'000
                                                + counter % frequency * 1'000'000'000 / frequency);
    std::fprintf(stderr, "tangram.board.timing: %s %lld\n", name, ns);
    std::fflush(stderr);
}

struct MonitorSearch {
    HMONITOR wanted = nullptr;
    int index = 0;
    int number = 0;
};

BOOL CALLBACK FindMonitorNumber(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* search = reinterpret_cast<MonitorSearch*>(data);
    if (monitor == search->wanted) {
        search->number = search->index;
        return FALSE;
    }
    ++search->index;
    return TRUE;
}

} // namespace

TForm1::TForm1(HINSTANCE instance, const std::vector<std::string>& arguments,
               const std::vector<std::string>& unheld)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    // Without CS_DBLCLKS a double click arrives as two presses, and each one counts.
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kFormClass;
    RegisterClassExW(&windowClass);
    // A popup has no border, caption or system menu; the button's area is never painted over.
    CreateWindowExW(0, kFormClass, kFormCaption, WS_POPUP | WS_CLIPCHILDREN, kDesignedForm.left,
                    kDesignedForm.top, kDesignedForm.width, kDesignedForm.height, nullptr, nullptr, instance, this);
    if (!m_window) {
        MessageBoxW(nullptr, L"Cannot create the task's window.", L"Error", MB_OK | MB_ICONERROR);
        EndProcess();
    }
    m_labelFont = BoardFont(false, EASTEUROPE_CHARSET);
    m_boldLabelFont = BoardFont(true, EASTEUROPE_CHARSET);
    m_buttonFont = BoardFont(false, DEFAULT_CHARSET);
    bt_dalej = CreateWindowExW(0, L"BUTTON", WideFromUtf8(kConfirmCaption).c_str(),
                               WS_CHILD | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, kConfirmButton.left,
                               kConfirmButton.top, kConfirmButton.width, kConfirmButton.height, m_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
    SendMessageW(bt_dalej, WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont), FALSE);
    FormCreate(arguments, unheld);
}

TForm1::~TForm1()
{
    if (m_reader.joinable())
        m_reader.join();
    // The task itself never gets here: it ends by halting. A form made and dropped
    // (by a test, by the study-folder check) takes its window along, and with it the
    // messages still bound for this form.
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    DiscardBackBuffer();
    for (HFONT font : { m_labelFont, m_boldLabelFont, m_buttonFont })
        DeleteObject(font);
}

void TForm1::FormCreate(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld)
{
    // The pictures are read beside start-up and the window's first drawing; the
    // window stays answerable meanwhile, so Escape and the corner work at once.
    try {
        m_reader = std::thread([this, window = m_window] {
            m_read = ReadStimuli();
            PostMessageW(window, kStimuliReadMessage, 0, 0);
        });
    } catch (const std::system_error&) {
        // No thread to be had (a machine at its limit): read them once the message
        // loop runs, with Escape waiting until then.
        PostMessageW(m_window, kReadStimuliHereMessage, 0, 0);
    }

    // Covering its monitor, taskbar included.
    const RECT monitor = MonitorRect();
    SetWindowPos(m_window, nullptr, monitor.left, monitor.top, monitor.right - monitor.left,
                 monitor.bottom - monitor.top, SWP_NOZORDER | SWP_NOACTIVATE);

    m_flow.Start(arguments, unheld);
    TimingMark("start", m_flow.state().StartCounter);
}

void TForm1::Show()
{
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    SetFocus(m_window);
    UpdateWindow(m_window);
}

void TForm1::EndProcess()
{
    // Only the standard streams: a stream the picture reader holds may be stalled.
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(0);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return form->HandleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsPress(message)) {
        const Point at { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        const PressRoute route = RoutePress(message, at, pn_main.shown, pn_main.origin, m_flow.board());
        if (route.target == PressTarget::HiddenExit)
            Shape4MouseDown();
        else if (route.item)
            RecordMouseDown(*route.item);
        return 0;
    }
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_PAINT:
        Paint();
        return 0;
    case WM_PRINTCLIENT: {
        // A picture of the window that is never shown, for the study-folder check.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(m_window, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (pn_main.shown)
            DrawBoard(dc);
        return 0;
    }
    case kReadStimuliHereMessage:
        m_read = ReadStimuli();
        StimuliRead();
        return 0;
    case kStimuliReadMessage:
        StimuliRead();
        return 0;
    case WM_TIMER:
        if (wParam == kTimer1Id) {
            Timer1Timer();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (reinterpret_cast<HWND>(lParam) == bt_dalej && HIWORD(wParam) == BN_CLICKED) {
            bt_dalejClick();
            return 0;
        }
        break;
    case WM_CTLCOLORBTN:
        // The few pixels around the button's rounded corners show the panel.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
        // A close from outside (the taskbar, another program) leaves without a record.
        m_flow.Leave();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            m_flow.Leave();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

bool TForm1::PreviewKey(const MSG& msg)
{
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST)
        return false;
    if (msg.hwnd != m_window && !IsChild(m_window, msg.hwnd))
        return false;
    FormKeyDown(msg.message, msg.wParam);
    return true;
}

void TForm1::FormKeyDown(UINT message, WPARAM key)
{
    const bool buttonEnabled = IsWindowVisible(bt_dalej) && IsWindowEnabled(bt_dalej);
    switch (RouteKey(message, key, GetFocus() == bt_dalej, buttonEnabled)) {
    case KeyAction::Halt:
        m_flow.Leave();
        break;
    case KeyAction::FocusButton:
        SetFocus(bt_dalej);
        break;
    case KeyAction::PressButton:
        bt_dalejClick();
        break;
    case KeyAction::Swallow:
        break;
    }
}

void TForm1::Shape4MouseDown()
{
    m_flow.Leave();
}

void TForm1::StimuliRead()
{
    if (m_reader.joinable())
        m_reader.join();
    m_flow.PicturesRead(std::move(m_read));
}

void TForm1::Timer1Timer()
{
    KillTimer(m_window, kTimer1Id);
    TimingMark("tick", TaskCounter());
    if (!m_flow.BuildBoard())
        return;
    const RECT monitor = MonitorRect();
    pn_main.origin = PanelOrigin(monitor.right - monitor.left, monitor.bottom - monitor.top);
    SetWindowPos(bt_dalej, HWND_TOP, pn_main.origin.x + kConfirmButton.left, pn_main.origin.y + kConfirmButton.top,
                 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_SHOWWINDOW);
    pn_main.shown = true;
    // The whole board at once, the button in the same pass as the panel.
    const RECT panel = OnWindow({ 0, 0, kPanelDesign.width, kPanelDesign.height });
    RedrawWindow(m_window, &panel, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    TimingMark("built", TaskCounter());
}

void TForm1::RecordMouseDown(std::size_t item)
{
    m_flow.Press(item);
    const Board& board = m_flow.board();
    const BoardItem& pressed = board.items()[item];
    if (pressed.kind == ItemKind::Frame)
        InvalidatePanelRect(pressed.bounds);
    InvalidatePanelRect(kCountLabel.bounds);
    const bool confirmable = board.confirmable();
    // A disabled control keeps no focus; the window takes it back so keys still arrive.
    if (!confirmable && GetFocus() == bt_dalej)
        SetFocus(m_window);
    EnableWindow(bt_dalej, confirmable);
    UpdateWindow(m_window);
}

void TForm1::bt_dalejClick()
{
    m_flow.Confirm();
}

std::int32_t DisplayRefreshRate(std::uint32_t m)
{
    // Monitor numbers wrap at 256; display devices count from 1.
    return OutputRefreshRate("\\\\.\\display" + std::to_string((m & 0xFF) + 1));
}

MonitorFacts TForm1::Monitor()
{
    MonitorSearch search;
    search.wanted = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
    EnumDisplayMonitors(nullptr, nullptr, FindMonitorNumber, reinterpret_cast<LPARAM>(&search));
    const RECT monitor = MonitorRect();
    MonitorFacts facts;
    facts.number = search.number;
    facts.width = monitor.right - monitor.left;
    facts.height = monitor.bottom - monitor.top;
    facts.refreshRate = DisplayRefreshRate(static_cast<std::uint32_t>(facts.number));
    return facts;
}

void TForm1::ArmTimer()
{
    SetTimer(m_window, kTimer1Id, kTimer1IntervalMs, nullptr);
}

void TForm1::Halt()
{
    if (const std::int64_t stop = m_flow.state().StopCounter)
        TimingMark("stop", stop);
    m_halt();
}

void TForm1::CreateBackBuffer(HDC screen, SIZE size)
{
    m_backDc = CreateCompatibleDC(screen);
    m_backBitmap = m_backDc ? CreateCompatibleBitmap(screen, size.cx, size.cy) : nullptr;
    if (!m_backBitmap) {
        DiscardBackBuffer();
        return;
    }
    m_backDefaultBitmap = SelectObject(m_backDc, m_backBitmap);
    m_backSize = size;
}

void TForm1::DiscardBackBuffer()
{
    if (m_backDc && m_backDefaultBitmap)
        SelectObject(m_backDc, m_backDefaultBitmap);
    if (m_backBitmap)
        DeleteObject(m_backBitmap);
    if (m_backDc)
        DeleteDC(m_backDc);
    m_backDc = nullptr;
    m_backBitmap = nullptr;
    m_backDefaultBitmap = nullptr;
    m_backSize = {};
}

void TForm1::Paint()
{
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(m_window, &paint);
    RECT client;
    GetClientRect(m_window, &client);
    const SIZE size { client.right, client.bottom };
    if (!m_backDc || size.cx != m_backSize.cx || size.cy != m_backSize.cy) {
        DiscardBackBuffer();
        CreateBackBuffer(screen, size);
    }
    // Without memory for the copy the board is drawn straight to the screen.
    HDC dc = m_backDc ? m_backDc : screen;
    const RECT& area = paint.rcPaint;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (pn_main.shown)
        DrawBoard(dc);
    RestoreDC(dc, saved);
    if (dc != screen)
        BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
               SRCCOPY);
    EndPaint(m_window, &paint);
    if (!m_painted) {
        m_painted = true;
        TimingMark("prepare", TaskCounter());
        m_flow.WindowDrawn();
    }
}

void TForm1::DrawBoard(HDC dc) const
{
    // The panel: button face with a raised one-pixel bevel.
    const RECT panel = OnWindow({ 0, 0, kPanelDesign.width, kPanelDesign.height });
    FillRect(dc, &panel, GetSysColorBrush(COLOR_BTNFACE));
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    FillSolid(dc, { panel.left, panel.top, panel.right - 1, panel.top + 1 }, light);
    FillSolid(dc, { panel.left, panel.top + 1, panel.left + 1, panel.bottom - 1 }, light);
    FillSolid(dc, { panel.left, panel.bottom - 1, panel.right, panel.bottom }, shadow);
    FillSolid(dc, { panel.right - 1, panel.top, panel.right, panel.bottom - 1 }, shadow);

    for (const FixedControl& backdrop : kBackdrops) {
        RECT fill = OnWindow(backdrop.bounds);
        DrawOutline(dc, fill, 1, RGB(0, 0, 0));
        InflateRect(&fill, -1, -1);
        FillRect(dc, &fill, GetSysColorBrush(COLOR_MENU));
    }

    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    for (const FixedLabel& label : kLabels)
        DrawLabel(dc, OnWindow(label.bounds), WideFromUtf8(label.text), label.bold ? m_boldLabelFont : m_labelFont,
                  text, label.align);
    const Board& board = m_flow.board();
    DrawLabel(dc, OnWindow(kCountLabel.bounds), WideFromUtf8(board.countText()), m_boldLabelFont,
              ToColorRef(board.countColour()), kCountLabel.align);

    // Later items above earlier ones.
    for (const BoardItem& item : board.items()) {
        if (item.kind == ItemKind::Tile) {
            const Picture& picture = m_flow.stimuli()[item.n].value;
            const RECT at = OnWindow(item.bounds);
            if (picture.pixels)
                DrawPicture(dc, at.left, at.top, picture);
        } else {
            DrawOutline(dc, OnWindow(item.bounds), kFramePenWidth, ToColorRef(board.outline(item.n)));
        }
    }
}

RECT TForm1::OnWindow(const Rect& bounds) const
{
    const Point origin = pn_main.origin;
    return { origin.x + bounds.left, origin.y + bounds.top, origin.x + bounds.right(), origin.y + bounds.bottom() };
}

void TForm1::InvalidatePanelRect(const Rect& bounds) const
{
    const RECT area = OnWindow(bounds);
    InvalidateRect(m_window, &area, FALSE);
}

RECT TForm1::MonitorRect() const
{
    MONITORINFO info {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcMonitor;
    return { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
}

void TForm1::ShowError(const std::string& ansiMessage)
{
    if (m_errorBox) {
        m_errorBox(ansiMessage);
        return;
    }
    MessageBoxW(m_window, ShownWideFromAnsi(ansiMessage).c_str(), L"Error", MB_OK | MB_ICONERROR);
}
