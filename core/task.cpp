/*
 * Turns the task's inputs and run state into what the flow and the save need: picture slots read
 * within one shared byte budget, the record's facts, the press log's bytes and the texts of the
 * save boxes. ReadStimuli fills the slots, JudgeFetched may turn missing ones into unreadable
 * ones, and CheckStimulus then gives the verdict for one tile, so any judging has to come before
 * it. The record and the press log take their duration from the same two counter readings, so
 * StopCounter must be set before either is made.
 */
#include "task.h"

Stimuli ReadStimuli(std::int64_t budgetBytes, bool pastFailures)
{
    Stimuli stimuli;
    // Those never read, past the first that fails, leave their tiles empty.
    for (PictureRead& unread : stimuli)
        unread.status = PictureStatus::Missing;
    std::int64_t budget = budgetBytes;
    for (int n = 1; n <= kTileCount; ++n) {
        PictureRead& read = stimuli[n];
        read = ReadPicture(StimulusPath(n), budget);
        // A missing file does not stop the loop. The slot that does stop it keeps its status and
        // reason for CheckStimulus.
        if (read.status != PictureStatus::Read && read.status != PictureStatus::Missing && !pastFailures)
            break;
        // Each picture gets what the earlier ones left: of 100 bytes, pictures of 40 and 30 leave
        // 30 for the third.
        budget -= read.value.bytes();
    }
    return stimuli;
}

void JudgeFetched(Stimuli& stimuli, const std::vector<FetchFailure>& failures, bool missingRefused)
{
    for (const FetchFailure& failure : failures) {
        const int n = failure.n;
        // A picture that was read keeps its status. When n comes twice the first reason stays,
        // since the slot is no longer missing.
        if (n >= 1 && n <= kTileCount && stimuli[n].status == PictureStatus::Missing) {
            stimuli[n].status = PictureStatus::Unreadable;
            stimuli[n].reason = failure.reason;
        }
    }
    if (!missingRefused)
        return;
    // Runs after the failures: earlier, it would leave them no missing slot to give their reasons
    // to.
    for (int n = 1; n <= kTileCount; ++n) {
        if (stimuli[n].status == PictureStatus::Missing)
            stimuli[n].status = PictureStatus::Unreadable;
    }
}

Outcome<> CheckStimulus(const Stimuli& stimuli, int n)
{
    const PictureRead& read = stimuli[n];
    if (read.status == PictureStatus::Read || read.status == PictureStatus::Missing)
        return {};
    return Failed("Cannot show the picture " + StimulusPath(n) + ": " + read.reason + ".");
}

RecordFacts TaskRecordFacts(const TaskState& state, const MachineIdentity& identity, const MonitorFacts& monitor,
                            const std::string& username)
{
    RecordFacts facts;
    facts.startTime = state.StartTime;
    facts.outputPrefix = state.OutputPrefix;
    facts.screenNumber = monitor.number;
    facts.screenWidth = monitor.width;
    facts.screenHeight = monitor.height;
    facts.refreshRate = monitor.refreshRate;
    facts.compname = identity.compname;
    facts.compmac = identity.compmac;
    facts.username = username;
    facts.durationMs = DurationMilliseconds(state.StartCounter, state.StopCounter, state.CounterFrequency);
    const std::array<int, 3> groups = state.board.groupCounts();
    facts.latwe = groups[0];
    facts.srednie = groups[1];
    facts.trudne = groups[2];
    return facts;
}

std::string TaskPressLog(const TaskState& state)
{
    std::vector<PressRow> rows = state.Presses;
    // The confirm press is logged as picture 0, a number no tile has. The row goes on a copy, so a
    // retry after a failed save does not log two of them.
    rows.push_back({ DurationMilliseconds(state.StartCounter, state.StopCounter, state.CounterFrequency), 0, false });
    return PressLogBytes(rows);
}

std::string SaveFailureMessage(const NewFile& saved)
{
    // The log goes only with its record: when the log fails, so does the record.
    if (saved.value.ends_with(kPressLogEnding))
        return "Cannot save the result record: its press log " + saved.value + " cannot be written: " + saved.reason
               + ".";
    return "Cannot save the result record to " + saved.value + ": " + saved.reason + ".";
}

std::string PressLogLostMessage(const NewPair& saved)
{
    return "The result record is saved as " + saved.value + ", but its press log is not: " + saved.second
           + " could not be named: " + saved.secondNamed.reason + ". The record is whole; only the times of the "
           "presses are lost.";
}
