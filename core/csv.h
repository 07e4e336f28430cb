#pragma once

#include "outcome.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// CSV as RFC 4180 has it, written and read: the collector's tables, jsPsych's data and
// the press log all go through here.

// One CSV field: quoted, with quotes doubled, when it holds a comma, a semicolon, a tab,
// a quote, CR or LF.
// A NUL, which many readers take for the end of the text, is written as '?'.
std::string CsvField(std::string_view text);

// A row of fields parted by commas, ended by CR LF; an empty first field keeps its comma.
std::string CsvRow(const std::vector<std::string>& fields);

// RFC 4180 rows: fields parted by commas, rows ended by CR LF or LF, a field in double
// quotes holding commas, doubled quotes and line ends. A byte-order mark at the start and
// empty lines are passed over. Reads at most rowsWanted rows.
struct CsvRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;  // the line each row starts on, from 1
};
Outcome<CsvRows> ReadCsv(std::string_view text, std::size_t rowsWanted = static_cast<std::size_t>(-1));

// The same rows one at a time, so that a large table is never held whole.
class CsvReader {
public:
    explicit CsvReader(std::string_view csv);
    // The next row into row: true, or false at the end; fails where the text stops being CSV.
    Outcome<bool> Next(std::vector<std::string>& row);
    // The line the row read last starts on, from 1.
    std::size_t RowLine() const { return rowLine; }
    // Whether the row read last was ended by a line end, not by the end of the text.
    bool RowEnded() const { return rowEnded; }

private:
    std::string_view text;
    std::size_t at = 0;
    std::size_t line = 1;
    std::size_t rowLine = 1;
    bool rowEnded = false;
};
