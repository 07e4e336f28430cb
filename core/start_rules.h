#pragma once

#include "local_date_time.h"

#include <string>
#include <vector>

// The result file's base name when the command line names none: za_ravuroz_yyyymmdd_hhnnss.
std::string ClockPrefix(const LocalDateTime& now);

// The prefix after arguments 1 to 20 (arguments[0] is the program): the last
// argument that contains "file=" gives the text after its first "file=".
std::string OutputPrefixFromArguments(const std::vector<std::string>& arguments, std::string prefix);
