#pragma once

#include "winapi.h"

#include "identity.h"
#include "task.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

// The participant's one screen: the black window, the board and its handlers.
class TForm1 {
public:
    // arguments in the ANSI code page, the program's own path first; unheld says, per
    // argument, why the code page could not hold it as typed (empty when it could).
    TForm1(HINSTANCE instance, const std::vector<std::string>& arguments,
           const std::vector<std::string>& unheld = {});
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show();
    const TaskState& state() const { return m_state; }
    HWND window() const { return m_window; }
    bool boardShown() const { return pn_main.shown; }
    // Keys go to the window before any control: true when msg was one and is dealt with.
    bool PreviewKey(const MSG& msg);

    // Ends the process at once with exit code 0; nothing further is written.
    [[noreturn]] static void Halt();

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
    void ArmBoardTimer();
    void Paint();
    void DrawBoard(HDC dc) const;
    // A rectangle of the panel in window coordinates.
    RECT OnWindow(const Rect& bounds) const;
    void InvalidatePanelRect(const Rect& bounds) const;
    RECT MonitorRect() const;
    void ShowError(const std::string& ansiMessage) const;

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
    Stimuli m_stimuli {};
    bool m_stimuliRead = false;
    bool m_painted = false;
    bool m_timerArmed = false;

    TaskState m_state;
    MachineIdentity m_identity;
};
