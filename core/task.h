#pragma once

#include "board.h"
#include "identity.h"
#include "local_date_time.h"
#include "monitor_facts.h"
#include "picture.h"
#include "press_log.h"
#include "result_record.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The task's run-time record, alive from start-up to the end of the process.
struct TaskState {
    std::int64_t CounterFrequency = 0;
    std::string OutputPrefix;
    std::vector<std::string> ResultLines;
    std::int64_t StartCounter = 0;
    std::int64_t StopCounter = 0;  // the confirm press's reading; 0 until the first
    LocalDateTime StartTime;
    Board board;
    std::vector<PressRow> Presses;  // every press on a picture, as it came
};

// The thirty stimulus pictures, indexed 1 to 30; read up to the first that fails,
// since the board build stops there, or all of them with pastFailures (to name every
// one that would fail). Slot 0 stays empty. All of them together take at most
// budgetBytes decoded.
using Stimuli = std::array<PictureRead, kTileCount + 1>;
Stimuli ReadStimuli(std::int64_t budgetBytes = kPictureBudgetBytes, bool pastFailures = false);

// A picture a page's fetch could not give, though the server had it: n and why.
struct FetchFailure {
    int n = 0;
    std::string reason;
};

// The pictures as a page's fetch left them, read: each the server would not give is
// unreadable for its reason; with missingRefused (no check of the pictures' folder came
// before the session) a missing one stops the board as a damaged one does, in the
// reader's own words.
void JudgeFetched(Stimuli& stimuli, const std::vector<FetchFailure>& failures, bool missingRefused);

// Fails, with the error box's text, when tile n's picture cannot be shown (a missing
// file only leaves the tile empty).
Outcome<> CheckStimulus(const Stimuli& stimuli, int n);

// The record of a run confirmed at state.StopCounter.
RecordFacts TaskRecordFacts(const TaskState& state, const MachineIdentity& identity, const MonitorFacts& monitor,
                            const std::string& username);

// The press log of a run confirmed at state.StopCounter: its presses, then that confirm press.
std::string TaskPressLog(const TaskState& state);

// The error box's text for a record that could not be saved; 8-bit local text.
std::string SaveFailureMessage(const NewFile& saved);

// The box's text for a record saved whose press log could not be given its name.
std::string PressLogLostMessage(const NewPair& saved);
