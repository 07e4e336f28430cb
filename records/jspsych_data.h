#pragma once

#include "csv.h"
#include "outcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data files of browser sessions run with jsPsych, whose tangram trials carry the
// result record as the desktop program writes it.

// The trial_type of the task's own trials.
inline constexpr std::string_view kTangramTrialType = "tangram-selection";

// What a file holds, told from its first bytes.
enum class DataFormat {
    Other,       // neither: a record, or anything else
    Json,        // '[' or '{' first, after any byte-order mark and whitespace: JSON or JSON lines
    Csv,         // a CSV header row with both a record and a trial_type column
    OtherTable,  // a CSV header row with a record column but no trial_type (such as the collector's own table)
};
DataFormat FormatOfData(std::string_view bytes);

// Whether a search takes a file of this name for possible jsPsych data: *.csv, *.json,
// *.jsonl, jatos_results*.txt, in any case.
bool IsDataFileName(std::string_view name);

// Whether the name says one JSON value a line (*.jsonl, jatos_results*.txt), so that
// its trials are named by line even when it holds one.
bool IsJsonLinesName(std::string_view name);

// One press on a picture as the trial's data has it.
struct TrialPress {
    int picture = 0;
    bool selected = false;
    std::optional<std::int64_t> time;  // ms since the board's first frame
};

// One tangram trial of a data file, or a part of the file that is not data.
struct DataItem {
    enum class Kind {
        Record,  // text is the record's bytes
        Left,    // the participant left without a record
        Fault,   // text says why it is no record, or why the part is not data
    };
    // Where in the file: "#trial=4", "#line=3&trial=4", "#line=3" for a whole line, or
    // empty for the whole file.
    std::string where;
    Kind kind = Kind::Fault;
    std::string text;
    // The trial's selected and presses, and board_shown, where its data has them as
    // the plugin writes them.
    std::optional<std::vector<int>> selected;
    std::optional<std::vector<TrialPress>> presses;
    std::optional<std::int64_t> boardShown;
    // The participant's offset from UTC in minutes ("-300"), where the trial has one.
    std::string utcOffset;
    // jsPsych simulated the trial: no participant made it.
    bool simulated = false;
};

// The tangram trials of a data file in file order. A file that is not data gives one
// fault; a file without tangram trials gives nothing.
std::vector<DataItem> TangramTrialsIn(std::string_view bytes, DataFormat format, bool jsonLinesByName);
