#pragma once

#include "finding_files.h"
#include "outcome.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Where the tables go, and what they may never go over.

// Standard output: takes the text whole, or fails with the reason.
using TextOutput = std::function<Outcome<>(const std::string& text)>;

// Where the table goes: a link is followed to the file it names, which gets the table
// while the link stays; a device, a pipe or an open file (/dev/stdout, /proc/self/fd/1)
// is written into, never replaced.
struct TableTarget {
    std::filesystem::path path;
    bool intoItself = false;
};

TableTarget TargetOf(const std::filesystem::path& given);

// Refuses output over a record, a press log or data, whether read in this run or
// lying beside what it reads, or over a file the table is made of.
Outcome<> CheckOutput(const std::filesystem::path& output, const Gathering& gathering);

// Whether two paths name one file, whether or not it is there yet: other spellings,
// links and hard links of it included.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The files a run writes: the table (standard output without one), the presses table,
// and the table as a workbook too. One named *.xlsx gets a workbook, with the presses
// as a sheet of their own when they were asked for.
struct TableOutputs {
    std::optional<std::filesystem::path> table;
    std::optional<std::filesystem::path> presses;
    std::optional<std::filesystem::path> workbook;
    // Their FileIdentity where they are there already.
    std::set<std::string> Identities() const;
};

// Refuses outputs that may not be written (CheckOutput, and the two tables as one
// file), each named on err; true when both may be.
bool OutputsAllowed(const TableOutputs& outputs, const Gathering& gathering, std::ostream& err);

// Puts the tables in place, each whole or not at all: the presses table first, then
// the table, then the workbook; a failure is named on err and stops there. placed gets
// each file written, in order. Returns whether all were placed.
bool PlaceTables(const TableOutputs& outputs, const std::string& table, const std::string& pressesTable,
                 const TextOutput& out, std::ostream& err, std::vector<std::filesystem::path>& placed);
