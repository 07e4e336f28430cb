#pragma once

#include "form_input.h"
#include "task.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the task's flow asks of the machine and of the form that shows it. The order
// of the asking is the flow's; what is asked is the host's.
class TaskHost {
public:
    virtual ~TaskHost() = default;

    // The machine; TaskMachine gives the real ones.
    virtual LocalDateTime Now() = 0;
    virtual std::int64_t Counter() = 0;
    virtual std::int64_t CounterFrequency() = 0;
    virtual MachineIdentity Identity() = 0;
    virtual std::string UserName() = 0;
    // The record, with its press log beside it where the host keeps one.
    virtual NewPair Save(const std::string& prefix, const std::string& bytes, const std::string& pressLog) = 0;
    // Whether a record could be made in folder ("" for the working folder) now, as the
    // save makes it; the value names the folder for a box either way.
    virtual Outcome<std::string> ProbeSaveFolder(const std::string& folder) = 0;

    // The form. The monitor that holds the window, read at the moment of asking.
    virtual MonitorFacts Monitor() = 0;
    // A modal box; 8-bit local text.
    virtual void ShowError(const std::string& message) = 0;
    // Starts Timer1, whose tick calls TaskFlow::BuildBoard.
    virtual void ArmTimer() = 0;
    // Ends the process at once without a record; returns only where a test records it.
    virtual void Halt() = 0;
};

// The machine's half of a host, from the host facts.
class TaskMachine : public TaskHost {
public:
    LocalDateTime Now() override;
    std::int64_t Counter() override;
    std::int64_t CounterFrequency() override;
    MachineIdentity Identity() override;
    std::string UserName() override;
    NewPair Save(const std::string& prefix, const std::string& bytes, const std::string& pressLog) override;
    Outcome<std::string> ProbeSaveFolder(const std::string& folder) override;
};

// Where the task is, for a form that follows it rather than keeping its own account.
// The compmac of a simulated run's record.
inline constexpr std::string_view kSimulatedMachine = "simulated";

enum class FlowPhase {
    Starting,  // start-up: the window drawn, the pictures read, the board built
    Board,     // the board is built; it takes presses once shown
    Saving,    // the record is made and its save not yet answered: nothing reaches the board
    Ended,     // refused, left or saved: the process would end here
};

// The task from start-up to the record, the same for both programs: the forms draw,
// route presses and keys here, and show what the host is asked to show.
class TaskFlow {
public:
    explicit TaskFlow(TaskHost& host) : m_host(host) {}

    // Start-up, once the window exists and the pictures are being read. The record's
    // prefix comes from arguments (unheld: per argument, why the code page could not
    // hold it as typed); a name no save could take is told now, while the researcher
    // is still there, and the task ends with it. The task clock starts last, so
    // start-up counts in no duration.
    void Start(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld = {});

    // Where the record is kept as data and never becomes a file (a trial in a longer
    // session): the prefix as given, never judged as a file name. Before Start.
    void KeepPrefix(std::string prefix);

    // Timer1 is armed once the window is drawn and the pictures are read, whichever
    // comes last, and only once.
    void WindowDrawn();
    void PicturesRead(Stimuli stimuli);

    // Timer1's tick: the tiles go on the board in order. A picture that cannot be shown
    // stops the build at its tile with an error box; then false.
    bool BuildBoard();
    // The board with no picture on it, for a simulated run that shows none.
    bool BuildBoardWithoutPictures();

    // A run no participant makes (a study's own test of its timeline): its record says
    // so in compmac, which a machine fills only with an Ethernet address or nothing.
    void Simulate();

    // The built board goes on the screen, its panel centred on a monitor of that size;
    // from then on presses land on it, above the hidden square.
    void ShowBoard(int monitorWidth, int monitorHeight);
    // The same for a window the panel is fitted to (a browser's), again at each change
    // of its size; a panel too small to judge is not shown and takes no presses.
    void ShowBoard(const PanelFit& fit);
    // A press (left, right or middle button, a double click's second press too) at a
    // point of the window: the hidden square leaves, a frame toggles.
    PressAnswer PressAt(Point windowPoint);
    // A key pressed on the window, whatever control has the focus: Escape leaves; the
    // answer says what the form then does with its button (Halt: the task has left).
    KeyAction KeyDown(FormKey key, bool buttonFocused, bool buttonEnabled);
    // Inside a longer session the ways out (Escape, the hidden square) can be closed:
    // they then do nothing.
    void AllowLeave(bool allowed) { m_leaveAllowed = allowed; }
    // Inside a longer session an error box ends the task once closed, for the session
    // to go on, where alone the participant could try again.
    void EndOnError(bool ending) { m_endOnError = ending; }
    // A reason found outside the flow (a browser's permission, a slip in the address)
    // why the task cannot run: told, and the task ends.
    void Refuse(const std::string& message);
    // A press on the board's item (a tile or a frame), as the board's hit test found it.
    // A press on a frame is read on the task clock for the press log.
    PressAnswer Press(std::size_t item);
    // A press on picture n's frame, as a press on the board lands there (a run no
    // participant makes); nothing where the board holds no such frame.
    PressAnswer PressPicture(int n);

    // "DALEJ >>": the clock stops first, then the record and its press log are made and
    // saved. Once saved
    // the task ends; a failed save is told and the board stays for another try.
    void Confirm();
    // The same in two steps, where the host's save answers later (a browser): the clock
    // stops and the record's bytes are made for saving under state().OutputPrefix;
    // the save's outcome then goes to Saved.
    std::string MakeRecord();
    void Saved(const NewFile& saved);
    // A record saved with its press log: a log that could not be named is told before the end.
    void SavedWithLog(const NewPair& saved);

    // Every way out without a record: Escape, the hidden corner, a close from outside.
    void Leave();

    FlowPhase phase() const { return m_phase; }
    const TaskState& state() const { return m_state; }
    const Board& board() const { return m_state.board; }
    const Stimuli& stimuli() const { return m_stimuli; }
    const MachineIdentity& identity() const { return m_identity; }
    // The panel is on the screen and takes presses.
    bool boardShown() const { return m_boardShown && m_fit.legible; }
    // Where the panel lies in the window once shown, and at what scale.
    Point panelOrigin() const { return m_fit.origin; }
    const PanelFit& panelFit() const { return m_fit; }
    // Every tile and its frame are on the board.
    bool boardBuilt() const { return m_state.board.items().size() == 2 * std::size_t { kTileCount }; }

private:
    void ArmWhenReady();
    void End();
    // An error box; inside a longer session the task then ends.
    void Tell(const std::string& message);

    TaskHost& m_host;
    TaskState m_state;
    MachineIdentity m_identity;
    Stimuli m_stimuli {};
    bool m_drawn = false;
    bool m_read = false;
    bool m_armed = false;
    bool m_ended = false;  // start-up refused the name; Halt returns only in tests
    bool m_prefixKept = false;
    bool m_boardShown = false;
    bool m_leaveAllowed = true;
    bool m_endOnError = false;
    bool m_simulated = false;
    FlowPhase m_phase = FlowPhase::Starting;
    PanelFit m_fit;
};
