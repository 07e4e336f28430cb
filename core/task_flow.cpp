#include "task_flow.h"

#include "start_rules.h"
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

NewFile TaskMachine::Save(const std::string& prefix, const std::string& bytes, const std::string& pressLog)
{
    return SaveResultRecord(prefix, bytes, pressLog);
}

void TaskFlow::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& unheld)
{
    m_identity = m_host.Identity();
    m_state.CounterFrequency = m_host.CounterFrequency();
    if (!m_prefixKept)
        m_state.OutputPrefix = OutputPrefixFromArguments(arguments, ClockPrefix(m_host.Now()));
    const std::size_t source = PrefixArgument(arguments);
    const std::string noLoss;
    const std::string& lost = source < unheld.size() ? unheld[source] : noLoss;
    // A name no record could take ends the task after the box: a board would only
    // let the participant work for nothing.
    const std::string refused = m_prefixKept ? std::string() : StartRefusal(arguments, m_state.OutputPrefix, lost);
    if (!refused.empty()) {
        m_ended = true;
        m_host.ShowError(refused);
        m_host.Halt();
        return;
    }
    m_state.ResultLines.clear();
    m_state.Presses.clear();
    m_state.StartCounter = m_host.Counter();
    m_state.StartTime = m_host.Now();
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
    if (m_drawn && m_read && !m_armed && !m_ended) {
        m_armed = true;
        m_host.ArmTimer();
    }
}

bool TaskFlow::BuildBoard()
{
    Board& board = m_state.board;
    for (int n = 1; n <= kTileCount; ++n) {
        if (const Outcome<> shown = CheckStimulus(m_stimuli, n); !shown.ok()) {
            m_host.ShowError(shown.reason);
            return false;
        }
        const Picture& picture = m_stimuli[n].value;
        board.AddTile(n, picture.width, picture.height);
    }
    return true;
}

void TaskFlow::ShowBoard(int monitorWidth, int monitorHeight)
{
    m_panelOrigin = PanelOrigin(monitorWidth, monitorHeight);
    m_boardShown = true;
}

PressAnswer TaskFlow::PressAt(Point windowPoint)
{
    PressAnswer answer;
    switch (WindowPressTarget(windowPoint, m_boardShown, m_panelOrigin)) {
    case PressTarget::HiddenExit:
        answer.result = PressResult::Leave;
        Leave();
        return answer;
    case PressTarget::Board:
        break;
    case PressTarget::Nothing:
        return answer;
    }
    const Point origin = m_panelOrigin;
    const auto item = board().itemAt({ windowPoint.x - origin.x, windowPoint.y - origin.y });
    if (!item)
        return answer;
    Press(*item);
    const BoardItem& pressed = board().items()[*item];
    const auto onWindow = [origin](Rect bounds) {
        bounds.left += origin.x;
        bounds.top += origin.y;
        return bounds;
    };
    answer.result = PressResult::Pressed;
    answer.picture = pressed.n;
    answer.toggled = pressed.kind == ItemKind::Frame;
    if (answer.toggled)
        answer.repaint.push_back(onWindow(pressed.bounds));
    answer.repaint.push_back(onWindow(kCountLabel.bounds));
    return answer;
}

void TaskFlow::Press(std::size_t item)
{
    Board& board = m_state.board;
    const BoardItem& pressed = board.items().at(item);
    if (pressed.kind != ItemKind::Frame) {
        board.press(item);
        return;
    }
    // Read first, as the confirm press is, so that no work of the press counts in its time.
    const std::int64_t counter = m_host.Counter();
    board.press(item);
    m_state.Presses.push_back({ DurationMilliseconds(m_state.StartCounter, counter, m_state.CounterFrequency), pressed.n,
                                board.selected(pressed.n) });
}

void TaskFlow::Confirm()
{
    const std::string bytes = MakeRecord();
    Saved(m_host.Save(m_state.OutputPrefix, bytes, TaskPressLog(m_state)));
}

std::string TaskFlow::MakeRecord()
{
    m_state.StopCounter = m_host.Counter();
    const MonitorFacts monitor = m_host.Monitor();
    m_state.ResultLines = ResultRecordLines(TaskRecordFacts(m_state, m_identity, monitor, m_host.UserName()));
    return RecordFileBytes(m_state.ResultLines);
}

void TaskFlow::Saved(const NewFile& saved)
{
    if (!saved.ok()) {
        m_host.ShowError(SaveFailureMessage(saved));
        return;
    }
    m_host.Halt();
}

void TaskFlow::Leave()
{
    m_host.Halt();
}
