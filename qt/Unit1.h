#pragma once

#include "fixed_controls.h"
#include "task_flow.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class TImage;
class TShape;

// The participant's one screen: the black window, the board and its handlers. The
// task's flow is TaskFlow's; this draws it and routes presses and keys to it.
class TForm1 : public QWidget, private TaskMachine {
    Q_OBJECT

public:
    // How the pictures are read, on a thread of their own; tests put a slow reader here.
    using StimuliReader = std::function<Stimuli()>;

    // arguments as the process got them, the program's own path first. savesRecords
    // false: the board alone is wanted (the study-folder check's picture of it), so
    // nothing at start-up judges where a record would go.
    explicit TForm1(const std::vector<std::string>& arguments, QWidget* parent = nullptr,
                    StimuliReader readStimuli = [] { return ReadStimuli(); }, bool savesRecords = true);
    ~TForm1() override;

    // How the task ends without returning; tests put a recorder in its place.
    void setHalt(std::function<void()> halt) { m_halt = std::move(halt); }
    // How a failure is shown to the participant; a modal message box by default.
    void setErrorBox(std::function<void(const QString&)> errorBox) { m_errorBox = std::move(errorBox); }

    const TaskState& state() const { return m_flow.state(); }
    // Tile and frame n (1 to 30) once the board is built, else null.
    TImage* tile(int n) const { return m_tiles[n]; }
    TShape* frame(int n) const { return m_frames[n]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate(const std::vector<std::string>& arguments, StimuliReader readStimuli);
    void PrepareBoard();
    void StimuliRead();
    void FormKeyDown(const QKeyEvent& event);
    // A press on the window or any control but the button: true when it is dealt with.
    bool FormMouseDown(const QWidget* widget, const QMouseEvent& event);
    void Timer1Timer();
    void RecordMouseDown(const PressAnswer& answer);
    void bt_dalejClick();

    QScreen* monitor() const;

    // The form's half of the task's host.
    MonitorFacts Monitor() override;
    void ShowError(const std::string& message) override;
    void ArmTimer() override;
    void Halt() override;

    FixedControls ui;
    QTimer Timer1;
    // Read while the window is made and first drawn, so the tick only has to place them.
    std::future<Stimuli> m_stimuliReading;
    bool m_painted = false;
    // Indexed 1 to 30 in column order; slot 0 stays empty.
    std::array<TImage*, kTileCount + 1> m_tiles {};
    std::array<TShape*, kTileCount + 1> m_frames {};
    TaskFlow m_flow { *this };
    std::function<void()> m_halt;
    std::function<void(const QString&)> m_errorBox;
};
