#pragma once

#include "winapi.h"

#include "task_flow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Vertical refresh rate in whole hertz of monitor m, the system's display m + 1 (only
// m's low 8 bits count), 0 when its mode carries no rate or cannot be read.
std::int32_t DisplayRefreshRate(std::uint32_t m);

// The participant's one screen: the black window, the board and its handlers. The
// task's flow is TaskFlow's; this draws it with GDI and routes presses and keys to it.
class TForm1 : private TaskMachine {
public:
    // arguments in the ANSI code page, the program's own path first; unheld says, per
    // argument, why the code page could not hold it as typed (empty when it could).
    TForm1(HINSTANCE instance, const std::vector<std::string>& arguments,
           const std::vector<std::string>& unheld = {});
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show();
    const TaskState& state() const { return m_flow.state(); }
    HWND window() const { return m_window; }
    HWND button() const { return bt_dalej; }
    bool boardShown() const { return pn_main.shown; }
    // Keys go to the window before any control: true when msg was one and is dealt with.
    bool PreviewKey(const MSG& msg);

    // How the task ends without returning (EndProcess); tests put a recorder in its place.
    void setHalt(std::function<void()> halt) { m_halt = std::move(halt); }
    // How a failure is shown to the participant; a modal message box by default.
    void setErrorBox(std::function<void(const std::string&)> errorBox) { m_errorBox = std::move(errorBox); }

    // Ends the process at once with exit code 0; nothing further is written.
    [[noreturn]] static void EndProcess();

private:
    struct Panel {
        Point origin;
        bool shown = false;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void FormCreate(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld);
    void FormKeyDown(UINT message, WPARAM key);
    void Shape4MouseDown();
    void Timer1Timer();
    void RecordMouseDown(std::size_t item);
    void bt_dalejClick();

    void StimuliRead();
    void Paint();
    // The back buffer for a client area of size, made and released only here; without
    // memory for it there is none, and painting goes straight to the screen.
    void CreateBackBuffer(HDC screen, SIZE size);
    void DiscardBackBuffer();
    void DrawBoard(HDC dc) const;
    // A rectangle of the panel in window coordinates.
    RECT OnWindow(const Rect& bounds) const;
    void InvalidatePanelRect(const Rect& bounds) const;
    RECT MonitorRect() const;

    // The form's half of the task's host.
    MonitorFacts Monitor() override;
    void ShowError(const std::string& ansiMessage) override;
    void ArmTimer() override;
    void Halt() override;

    HWND m_window = nullptr;
    HWND bt_dalej = nullptr;
    Panel pn_main;
    HFONT m_labelFont = nullptr;
    HFONT m_boldLabelFont = nullptr;
    HFONT m_buttonFont = nullptr;
    // The screen's picture is drawn here first and copied in one go.
    HDC m_backDc = nullptr;
    HBITMAP m_backBitmap = nullptr;
    HGDIOBJ m_backDefaultBitmap = nullptr;
    SIZE m_backSize {};

    // Read beside start-up and the first paint; touched by the window only after the
    // reader has posted that it is done.
    std::thread m_reader;
    Stimuli m_read {};
    bool m_painted = false;

    TaskFlow m_flow { *this };
    std::function<void()> m_halt = EndProcess;
    std::function<void(const std::string&)> m_errorBox;
};
