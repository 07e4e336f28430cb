#pragma once

#include "outcome.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One CSV field: quoted, with quotes doubled, when it holds a comma, a semicolon, a tab,
// a quote, CR or LF.
// A NUL, which many readers take for the end of the text, is written as '?'.
std::string CsvField(std::string_view text);

// Whether a file name is that of a result record: *_NNN.txt with three or more digits.
bool IsRecordFileName(std::string_view name);

// Standard output: takes the text whole, or fails with the reason.
using TextOutput = std::function<Outcome<>(const std::string& text)>;

// tangram-records with its arguments (the program name left out): paths as UTF-8,
// or on Linux as the bytes given.
// The table (or the help) goes to out unless -o names a file; messages go to err.
// Returns the exit code.
int RunRecordsTool(const std::vector<std::string>& args, const TextOutput& out, std::ostream& err);

// The name of the table that GatherBesideThem writes.
inline constexpr const char* kGatheredTableName = "tangram-records.csv";
// The same table as a workbook, which GatherBesideThem writes beside it.
inline constexpr const char* kGatheredWorkbookName = "tangram-records.xlsx";

// Gathering without a command line, for a program started from the file manager:
// the folders and records dropped on it (UTF-8 paths), or else the current folder,
// searched with their subfolders into kGatheredTableName and kGatheredWorkbookName.
// They go into the one folder dropped, or else beside the first path (into the
// current folder when none was given), replacing older tables there. What was gathered and what was left out
// go to report. Returns the exit code, as RunRecordsTool's.
int GatherBesideThem(const std::vector<std::string>& dropped, std::ostream& report);
