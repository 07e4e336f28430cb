#pragma once

#include "winapi.h"

#include "board_painter.h"
#include "monitor_facts.h"
#include "stimuli_reading.h"
#include "task_flow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The participant's one screen: the black window, the board and its handlers. The
// task's flow is TaskFlow's; this draws it with GDI and routes presses and keys to it.
class TForm1 : private TaskMachine {
public:
    // How the pictures are read, on a thread of their own; the study-folder check hands
    // over those it read.
    using StimuliReader = std::function<Stimuli()>;

    // arguments in the ANSI code page, the program's own path first; unheld says, per
    // argument, why the code page could not hold it as typed (empty when it could).
    // savesRecords false: the board alone is wanted (the study-folder check's picture
    // of it), so nothing at start-up judges where a record would go.
    TForm1(HINSTANCE instance, const std::vector<std::string>& arguments,
           const std::vector<std::string>& unheld = {}, StimuliReader readStimuli = [] { return ReadStimuli(); },
           bool savesRecords = true);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show();
    const TaskState& state() const { return m_flow.state(); }
    HWND window() const { return m_window; }
    HWND button() const { return bt_dalej; }
    bool boardShown() const { return m_flow.boardShown(); }
    // Keys go to the window before any control: true when msg was one and is dealt with.
    bool PreviewKey(const MSG& msg);

    // How the task ends without returning (EndProcess); tests put a recorder in its place.
    void setHalt(std::function<void()> halt) { m_halt = std::move(halt); }
    // How a failure is shown to the participant; a modal message box by default.
    void setErrorBox(std::function<void(const std::string&)> errorBox) { m_errorBox = std::move(errorBox); }

    // Ends the process at once with exit code 0; nothing further is written.
    [[noreturn]] static void EndProcess();
    // The monitor a form opens on, before any is made, as its record would give it.
    static MonitorFacts OpeningMonitor();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void FormCreate(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld,
                    StimuliReader readStimuli);
    void FormKeyDown(UINT message, WPARAM key);
    void Timer1Timer();
    void RecordMouseDown(const PressAnswer& answer);
    void bt_dalejClick();

    void Paint();
    BoardScene Scene() const { return { m_flow.board(), m_flow.stimuli(), m_flow.panelOrigin(), m_flow.boardShown() }; }
    // The monitor that holds the window.
    HMONITOR monitor() const;

    // The form's half of the task's host.
    MonitorFacts Monitor() override;
    void ShowError(const std::string& ansiMessage) override;
    void ArmTimer() override;
    void Halt() override;

    HWND m_window = nullptr;
    HWND bt_dalej = nullptr;
    BoardPainter m_painter;

    StimuliReading m_reading;
    bool m_painted = false;

    TaskFlow m_flow { *this };
    std::function<void()> m_halt = EndProcess;
    std::function<void(const std::string&)> m_errorBox;
};
