#include "task.h"

Stimuli ReadStimuli(std::int64_t budgetBytes, bool pastFailures)
{
    Stimuli stimuli;
    std::int64_t budget = budgetBytes;
    for (int n = 1; n <= kTileCount; ++n) {
        PictureRead& read = stimuli[n];
        read = ReadPicture(StimulusPath(n), budget);
        if (read.status != PictureStatus::Read && read.status != PictureStatus::Missing && !pastFailures)
            break;
        budget -= read.picture.bytes();
    }
    return stimuli;
}

std::string StimulusError(const Stimuli& stimuli, int n)
{
    const PictureRead& read = stimuli[n];
    if (read.status == PictureStatus::Read || read.status == PictureStatus::Missing)
        return {};
    return "Cannot show the picture " + StimulusPath(n) + ": " + read.error + ".";
}

RecordFacts TaskRecordFacts(const TaskState& state, const MachineIdentity& identity, std::int64_t stopCounter,
                            const MonitorFacts& monitor, const std::string& username)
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
    facts.durationMs = DurationMilliseconds(state.StartCounter, stopCounter, state.CounterFrequency);
    const std::array<int, 3> groups = state.board.groupCounts();
    facts.latwe = groups[0];
    facts.srednie = groups[1];
    facts.trudne = groups[2];
    return facts;
}

std::string SaveFailureMessage(const SaveOutcome& outcome)
{
    return "Cannot save the result record to " + outcome.fileName + ": " + outcome.reason + ".";
}
