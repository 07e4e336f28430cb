/*
 * Drives a run through its phases, from start-up to a saved record, asking m_host for each clock
 * reading, box and save; TaskMachine answers the machine's half of that by forwarding. Start
 * settles the identity, the prefix and the clock; the drawn window and the read pictures together
 * arm the timer that builds the board; presses then change the board and the log until the record
 * is made. A failed save returns the run to the Board phase, a good one ends it. Halt may return,
 * so the steps after it must leave the state sound.
 */
#include "task_flow.h"

#include "start_rules.h"
#include "study_folder.h"
#include "task_clock.h"

#include <utility>

LocalDateTime TaskMachine::Now()
{
    return LocalNow();
}

std::int64_t TaskMachine::Counter()
{
    return TaskCounter();
}

std::int64_t TaskMachine::CounterFrequency()
{
    return TaskCounterFrequency();
}

MachineIdentity TaskMachine::Identity()
{
    return CaptureMachineIdentity();
}

std::string TaskMachine::UserName()
{
    return CurrentUserName();
}

NewPair TaskMachine::Save(const std::string& prefix, const std::string& bytes, const std::string& pressLog)
{
    return SaveResultRecord(prefix, bytes, pressLog);
}

Outcome<std::string> TaskMachine::ProbeSaveFolder(const std::string& folder)
{
    const std::string shown = folder.empty() ? "the study folder " + WorkingFolder() : "the folder " + folder;
    const Outcome<> probed = ProbeNewFile(folder);
    // The shown name goes along on failure too, because Start puts it in the refusal box.
    return { probed.status, shown, probed.reason };
}

void TaskFlow::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld)
{
    m_identity = m_host.Identity();
    // The identity just read has overwritten the mark Simulate made, so it is set again; Simulate
    // may thus be called before or after Start.
    if (m_simulated)
        m_identity.compmac = std::string(kSimulatedMachine);
    m_state.CounterFrequency = m_host.CounterFrequency();
    // A kept prefix is replaced by neither the arguments nor the clock, and both checks below pass
    // it by.
    if (!m_prefixKept)
        m_state.OutputPrefix = OutputPrefixFromArguments(arguments, ClockPrefix(m_host.Now()));
    const std::size_t source = PrefixArgument(arguments);
    const std::string noLoss;
    // unheld may be shorter than arguments, and is empty by default: with source 2 and no entries,
    // noLoss is used.
    const std::string& lost = source < unheld.size() ? unheld[source] : noLoss;
    // A name no record could take ends the task after the box: a board would only
    // let the participant work for nothing.
    std::string refused = m_prefixKept ? std::string() : StartRefusal(arguments, m_state.OutputPrefix, lost);
    // A folder that cannot take the record (read-only, missing, not ours to write) would
    // lose the whole session at its end.
    if (refused.empty() && !m_prefixKept) {
        // The folder is probed only once the name has passed, so the box gives a single reason.
        const Outcome<std::string> probed = m_host.ProbeSaveFolder(RecordFolder(m_state.OutputPrefix));
        if (!probed.ok())
            refused = SaveFolderRefusal(m_state.OutputPrefix, probed.value, probed.reason);
    }
    if (!refused.empty()) {
        Refuse(refused);
        // Halt may return, and a refused run must not go on to start its clock.
        return;
    }
    m_state.ResultLines.clear();
    m_state.Presses.clear();
    m_state.StartCounter = m_host.Counter();
    m_state.StartTime = m_host.Now();
}

void TaskFlow::Refuse(const std::string& message)
{
    // Set first, so that a window drawn or pictures read from here on cannot arm the timer.
    m_ended = true;
    m_host.ShowError(message);
    End();
}

void TaskFlow::End()
{
    // Set before Halt, since nothing after that call runs where it ends the process.
    m_phase = FlowPhase::Ended;
    m_host.Halt();
}

void TaskFlow::Tell(const std::string& message)
{
    m_host.ShowError(message);
    if (m_endOnError)
        End();
}

void TaskFlow::KeepPrefix(std::string prefix)
{
    m_state.OutputPrefix = std::move(prefix);
    m_prefixKept = true;
}

void TaskFlow::WindowDrawn()
{
    m_drawn = true;
    ArmWhenReady();
}

void TaskFlow::PicturesRead(Stimuli stimuli)
{
    m_stimuli = std::move(stimuli);
    m_read = true;
    ArmWhenReady();
}

void TaskFlow::ArmWhenReady()
{
    // Both events call this: if the window is drawn first, m_read is still false and nothing
    // happens, and the pictures then arm the timer.
    if (m_drawn && m_read && !m_armed && !m_ended) {
        m_armed = true;
        m_host.ArmTimer();
    }
}

void TaskFlow::Simulate()
{
    m_simulated = true;
    m_identity.compmac = std::string(kSimulatedMachine);
}

bool TaskFlow::BuildBoardWithoutPictures()
{
    Stimuli none {};
    // Missing is the status that CheckStimulus lets through without a picture, so the build runs
    // to the last tile.
    for (PictureRead& read : none)
        read.status = PictureStatus::Missing;
    PicturesRead(std::move(none));
    return BuildBoard();
}

bool TaskFlow::BuildBoard()
{
    Board& board = m_state.board;
    // A failure at tile 7 leaves the first six on the board, and the phase does not move on to
    // Board.
    for (int n = 1; n <= kTileCount; ++n) {
        if (const Outcome<> shown = CheckStimulus(m_stimuli, n); !shown.ok()) {
            Tell(shown.reason);
            return false;
        }
        const Picture& picture = m_stimuli[n].value;
        board.AddTile(n, picture.width, picture.height);
    }
    m_phase = FlowPhase::Board;
    return true;
}

void TaskFlow::ShowBoard(int monitorWidth, int monitorHeight)
{
    ShowBoard(PanelFit { 1.0, PanelOrigin(monitorWidth, monitorHeight), true });
}

void TaskFlow::ShowBoard(const PanelFit& fit)
{
    m_fit = fit;
    m_boardShown = true;
}

PressAnswer TaskFlow::PressAt(Point windowPoint)
{
    PressAnswer answer;
    // The record's bytes are already made by now, so a press would change the board without
    // reaching them. The hidden exit is closed for the same time.
    if (m_phase == FlowPhase::Saving)
        return answer;
    switch (WindowPressTarget(windowPoint, m_boardShown, m_fit)) {
    case PressTarget::HiddenExit:
        if (!m_leaveAllowed)
            return answer;
        answer.result = PressResult::Leave;
        Leave();
        return answer;
    case PressTarget::Board:
        break;
    case PressTarget::Nothing:
        return answer;
    }
    // The board's items lie in panel coordinates, so the window's point is converted with the same
    // fit that places the panel.
    const auto item = board().itemAt(PanelPoint(windowPoint, m_fit));
    if (!item)
        return answer;
    return Press(*item);
}

KeyAction TaskFlow::KeyDown(FormKey key, bool buttonFocused, bool buttonEnabled)
{
    // Comes before the routing, so that neither Escape nor a key meant for the button gets through
    // during a save.
    if (m_phase == FlowPhase::Saving)
        return KeyAction::Swallow;
    const KeyAction action = RouteKey(key, buttonFocused, buttonEnabled);
    // Only Halt is the flow's to act on; the other answers go back for the form to carry out.
    if (action != KeyAction::Halt)
        return action;
    if (!m_leaveAllowed)
        return KeyAction::Swallow;
    Leave();
    return action;
}

PressAnswer TaskFlow::PressPicture(int n)
{
    if (m_phase == FlowPhase::Saving)
        return {};
    const std::vector<BoardItem>& items = m_state.board.items();
    for (std::size_t item = 0; item < items.size(); ++item) {
        // A picture has both a tile and a frame under its number, so the kind must match as well.
        if (items[item].kind == ItemKind::Frame && items[item].n == n)
            return Press(item);
    }
    return {};
}

PressAnswer TaskFlow::Press(std::size_t item)
{
    Board& board = m_state.board;
    // An item past the end throws here, before anything changes. The reference points into the
    // board's own list and is still read after board.press.
    const BoardItem& pressed = board.items().at(item);
    if (pressed.kind == ItemKind::Frame) {
        // Read first, as the confirm press is, so that no work of the press counts in its time.
        const std::int64_t counter = m_host.Counter();
        board.press(item);
        // Logged after board.press, so the row holds the state the press led to: one that selects
        // picture 5 logs true, the next one on it false.
        m_state.Presses.push_back({ DurationMilliseconds(m_state.StartCounter, counter, m_state.CounterFrequency),
                                    pressed.n, board.selected(pressed.n) });
    } else {
        board.press(item);
    }
    PressAnswer answer;
    answer.result = PressResult::Pressed;
    answer.picture = pressed.n;
    answer.toggled = pressed.kind == ItemKind::Frame;
    if (answer.toggled)
        answer.repaint.push_back(WindowRect(pressed.bounds, m_fit));
    // Added for a tile as well, where it is the only rectangle; a frame's press gives two.
    answer.repaint.push_back(WindowRect(kCountLabel.bounds, m_fit));
    answer.selected = board.selected(pressed.n);
    answer.outline = board.outline(pressed.n);
    answer.countText = board.countText();
    answer.countColour = board.countColour();
    answer.confirmable = board.confirmable();
    return answer;
}

void TaskFlow::Confirm()
{
    // Has to run before TaskPressLog, which takes its last row's time from the StopCounter set in
    // there.
    const std::string bytes = MakeRecord();
    SavedWithLog(m_host.Save(m_state.OutputPrefix, bytes, TaskPressLog(m_state)));
}

std::string TaskFlow::MakeRecord()
{
    // Read before the monitor and the user name are asked for, so that none of that work counts in
    // the duration. A retry overwrites it, and the duration then runs to the later press.
    m_state.StopCounter = m_host.Counter();
    m_phase = FlowPhase::Saving;
    const MonitorFacts monitor = m_host.Monitor();
    m_state.ResultLines = ResultRecordLines(TaskRecordFacts(m_state, m_identity, monitor, m_host.UserName()));
    return RecordFileBytes(m_state.ResultLines);
}

void TaskFlow::Saved(const NewFile& saved)
{
    // The log's part is left empty, which counts as no failure, so no box about a lost log
    // follows.
    SavedWithLog(NewPair { saved, {}, {}, {} });
}

void TaskFlow::SavedWithLog(const NewPair& saved)
{
    if (!saved.ok()) {
        // Set before Tell, which may end the task: the other way round, Board would overwrite
        // Ended.
        m_phase = FlowPhase::Board;
        Tell(SaveFailureMessage(saved));
        return;
    }
    // Shown directly rather than through Tell, which could end the task here and so call Halt
    // twice.
    if (!saved.secondNamed.ok())
        m_host.ShowError(PressLogLostMessage(saved));
    End();
}

// Checks neither the phase nor m_leaveAllowed: PressAt and KeyDown do so before they call it, and
// a direct call ends the task at once.
void TaskFlow::Leave()
{
    End();
}
