#pragma once

#include "outcome.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The press log kept beside a record: every press on a picture in order, and the
// confirm press last, on the task clock, as the record's duration is.

struct PressRow {
    std::int64_t ms = 0;    // since the task clock's start, rounded as the duration is
    int picture = 0;        // 1-30; 0 for the "DALEJ >>" press
    bool selected = false;  // the picture's frame after the press
};

// The header row's names, in order.
inline constexpr std::string_view kPressLogHeader = "order,ms,picture,group,selected";

// The log's file: UTF-8, a header row, one row per press, each ended by CR LF. The
// confirm press's row has no picture, group or selection.
std::string PressLogBytes(const std::vector<PressRow>& rows);

// The inverse of PressLogBytes; also takes rows ended by LF alone. Fails, starting
// "line N: ", where the text stops being a log.
Outcome<std::vector<PressRow>> ParsePressLog(std::string_view bytes);

// The record's key for the group of picture n (latwe, srednie, trudne); empty for 0.
std::string_view GroupKey(int picture);

// The pictures selected at the end, in the order they were last selected.
std::vector<int> FinalSelection(const std::vector<PressRow>& rows);

// How a log's file name ends.
inline constexpr std::string_view kPressLogEnding = ".presses.csv";

// The log that goes with the record file named record: P01_001.txt gives
// P01_001.presses.csv, which no search for PREFIX_NNN.txt takes for a record.
std::string PressLogFileName(const std::string& record);

// How the name of a log left without its record ends once a save has moved it aside.
inline constexpr std::string_view kSetAsideLogEnding = ".presses-without-record.csv";

// Where a save moves a log left without its record (whose name a new record's log is
// to have), for n = 1, 2, ...: P01_001.presses.csv gives P01_001.presses-without-record.csv,
// then P01_001.presses-without-record-2.csv. No record or log is ever named so.
std::string SetAsideLogFileName(const std::string& log, std::int64_t n);
