#include "winapi.h"

#include "Unit1.h"

#include "display_windows.h"
#include "input_routing.h"
#include "task_clock.h"
#include "timing_marks.h"
#include "utf16_windows.h"

#include <cstdio>

namespace {

constexpr const wchar_t* kFormClass = L"TForm1";
constexpr UINT_PTR kTimer1Id = 1;
constexpr UINT kStimuliReadMessage = WM_APP;
constexpr int kButtonId = 1;

RECT ToRECT(const Rect& area)
{
    return { area.left, area.top, area.right(), area.bottom() };
}

} // namespace

TForm1::TForm1(HINSTANCE instance, const std::vector<std::string>& arguments,
               const std::vector<std::string>& unheld, StimuliReader readStimuli, bool savesRecords)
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
    CreateWindowExW(0, kFormClass, WideFromUtf8(kFormCaption).c_str(), WS_POPUP | WS_CLIPCHILDREN, kFormDesign.left,
                    kFormDesign.top, kFormDesign.width, kFormDesign.height, nullptr, nullptr, instance, this);
    if (!m_window) {
        MessageBoxW(nullptr, L"Cannot create the task's window.", L"Error", MB_OK | MB_ICONERROR);
        EndProcess();
    }
    bt_dalej = CreateWindowExW(0, L"BUTTON", WideFromUtf8(kConfirmCaption).c_str(),
                               WS_CHILD | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, kConfirmButton.left,
                               kConfirmButton.top, kConfirmButton.width, kConfirmButton.height, m_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
    SendMessageW(bt_dalej, WM_SETFONT, reinterpret_cast<WPARAM>(m_painter.buttonFont()), FALSE);
    if (!savesRecords)
        m_flow.KeepPrefix({});
    FormCreate(arguments, unheld, std::move(readStimuli));
}

TForm1::~TForm1()
{
    // The task itself never gets here: it ends by halting. A form made and dropped
    // (by a test, by the study-folder check) takes its window along, and with it the
    // messages still bound for this form.
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

void TForm1::FormCreate(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld,
                        StimuliReader readStimuli)
{
    // The pictures are read beside start-up and the window's first drawing.
    m_reading.Start(m_window, kStimuliReadMessage, std::move(readStimuli));

    // Covering its monitor, taskbar included.
    const RECT area = MonitorArea(monitor());
    SetWindowPos(m_window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);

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
    if (const std::optional<Point> at = PressPoint(message, lParam)) {
        RecordMouseDown(m_flow.PressAt(*at));
        return 0;
    }
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_PAINT:
        Paint();
        return 0;
    case WM_PRINTCLIENT:
        // A picture of the window that is never shown, for the study-folder check.
        m_painter.Print(m_window, reinterpret_cast<HDC>(wParam), Scene());
        return 0;
    case kStimuliReadMessage:
        m_flow.PicturesRead(m_reading.Take());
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
    switch (m_flow.KeyDown(KeyOf(message, key), GetFocus() == bt_dalej, buttonEnabled)) {
    case KeyAction::FocusButton:
        SetFocus(bt_dalej);
        break;
    case KeyAction::PressButton:
        bt_dalejClick();
        break;
    case KeyAction::Halt:
    case KeyAction::Swallow:
        break;
    }
}

void TForm1::Timer1Timer()
{
    KillTimer(m_window, kTimer1Id);
    TimingMark("tick", TaskCounter());
    if (!m_flow.BuildBoard())
        return;
    const RECT area = MonitorArea(monitor());
    m_flow.ShowBoard(area.right - area.left, area.bottom - area.top);
    const Point origin = m_flow.panelOrigin();
    SetWindowPos(bt_dalej, HWND_TOP, origin.x + kConfirmButton.left, origin.y + kConfirmButton.top, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_SHOWWINDOW);
    // The whole board at once, the button in the same pass as the panel.
    const RECT panel = ToRECT(PanelAt(origin));
    RedrawWindow(m_window, &panel, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    TimingMark("built", TaskCounter());
}

void TForm1::RecordMouseDown(const PressAnswer& answer)
{
    if (answer.result != PressResult::Pressed)
        return;
    for (const Rect& changed : answer.repaint) {
        const RECT area = ToRECT(changed);
        InvalidateRect(m_window, &area, FALSE);
    }
    const bool confirmable = answer.confirmable;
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

MonitorFacts TForm1::Monitor()
{
    return FactsOfMonitor(monitor());
}

MonitorFacts TForm1::OpeningMonitor()
{
    return FactsOfMonitor(MonitorAt(ToRECT(kFormDesign)));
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

void TForm1::Paint()
{
    m_painter.Paint(m_window, Scene());
    if (!m_painted) {
        m_painted = true;
        TimingMark("prepare", TaskCounter());
        m_flow.WindowDrawn();
    }
}

HMONITOR TForm1::monitor() const
{
    RECT window;
    GetWindowRect(m_window, &window);
    return MonitorAt(window);
}

void TForm1::ShowError(const std::string& ansiMessage)
{
    if (m_errorBox) {
        m_errorBox(ansiMessage);
        return;
    }
    MessageBoxW(m_window, ShownWideFromAnsi(ansiMessage).c_str(), L"Error", MB_OK | MB_ICONERROR);
}
