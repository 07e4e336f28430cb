#pragma once

#include "outcome.h"
#include "result_record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One sheet of a workbook: a table as the collector writes it in CSV (RFC 4180, a
// header row first, a byte-order mark allowed), and what each of its columns holds.
struct WorkbookSheet {
    std::string name;
    std::vector<ValueKind> kinds;
    std::string_view csv;
};

// Whether a table asked for under this name is to be a workbook: *.xlsx, in any case.
bool NamesWorkbook(const std::filesystem::path& path);

// The bytes of an .xlsx workbook with the sheets in order. Text is a text cell exactly
// as the CSV has it, a number a number cell, a date or a time a date-time cell shown
// with its milliseconds; an empty field is an empty cell, and a field that is not what
// its column holds stays text. The header row is frozen, with filters, and each column
// is wide enough for its values. Fails with the reason when a sheet cannot hold the
// table (too many rows, too long a text) or the workbook cannot be made.
Outcome<std::string> WorkbookBytes(const std::vector<WorkbookSheet>& sheets);
