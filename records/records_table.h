#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One CSV field: quoted, with quotes doubled, when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

// Whether a file name is that of a result record: *_NNN.txt with three or more digits.
bool IsRecordFileName(std::string_view name);

// tangram-records with its arguments (the program name left out). The table goes to
// out unless -o names a file; messages go to err. Returns the exit code.
int RunRecordsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
