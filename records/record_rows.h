#pragma once

#include "jspsych_data.h"
#include "press_log.h"
#include "result_record.h"
#include "text_encoding.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Rows of the table from what the sources hold: a record's bytes, its press log, a
// jsPsych trial's data.

// The compmac of a record that jsPsych's simulation made, which no machine writes.
inline constexpr const char* kSimulatedMachine = "simulated";

// A session's presses, as its log or its data gives them; unknown for a record
// saved without a log.
struct Selection {
    bool known = false;
    std::string source;  // the log's path as shown, empty for a trial's data
    std::vector<int> selected;
    std::vector<PressRow> rows;  // the confirm press's last; ms empty where the data lacks it
    std::vector<bool> timed;     // per row: whether its ms is known
};

// The table's header row: record, the record's keys, then the columns added after them.
std::string HeaderRow();
// What each of the table's columns holds, in HeaderRow's order.
std::vector<ValueKind> TableKinds();

// The presses table's header row, and what each of its columns holds.
std::string PressesHeader();
std::vector<ValueKind> PressKinds();

// The presses table's rows of one session.
std::string PressRows(const std::string& name, const Selection& selection);

// The table row of a record's bytes, named in the record column, or the fault that
// keeps it out; notes gets what the row holds that an analysis may not expect. A
// selection that disagrees with the record is emptied, and disagreement says why.
Outcome<std::string> RowOfRecord(const std::string& name, const std::string& bytes, TextEncoding encoding,
                                 Selection& selection, std::vector<std::string>& notes, std::string& disagreement,
                                 const std::string& utcOffset = {});

// Whether bytes begin as a record does, with its first key, "date", in 8-bit text or
// in UTF-16 from an editor: such a file was meant to be a record, whatever its name.
bool BeginsLikeRecord(std::string_view bytes);

// The press log's path beside a record file.
std::filesystem::path PressLogPathOf(const std::filesystem::path& record);

// The press log beside a record file; a log that is there but no log is said on err.
Selection SelectionBeside(const std::filesystem::path& record, const std::string& shownRecord, std::ostream& err);

// A jsPsych trial's selection, from its data; the press times on the task clock, as the
// desktop's log has them, where board_shown says when the board came.
Selection SelectionOfTrial(const DataItem& trial, const std::string& record);
