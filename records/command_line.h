#pragma once

#include "table_output.h"

#include <ostream>
#include <string>
#include <vector>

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
// current folder when none was given), replacing older tables there. What was
// gathered and what was left out go to report. Returns the exit code, as
// RunRecordsTool's.
int GatherBesideThem(const std::vector<std::string>& dropped, std::ostream& report);
