#pragma once

#include "finding_files.h"
#include "record_rows.h"
#include "text_encoding.h"

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The table's rows in the order they were made, each with its presses table rows; a
// row can be taken back, for a copy whose record came after it.
class TableRows {
public:
    std::size_t Add(std::string row, std::string presses)
    {
        slots.push_back({ std::move(row), std::move(presses) });
        ++count;
        return slots.size() - 1;
    }
    void Remove(std::size_t slot)
    {
        slots[slot].removed = true;
        --count;
    }
    std::size_t Count() const { return count; }

    std::string Table(bool byteOrderMark) const
    {
        std::string table = byteOrderMark ? "\xEF\xBB\xBF" + HeaderRow() : HeaderRow();
        for (const Slot& slot : slots)
            table += slot.removed ? std::string() : slot.row;
        return table;
    }
    std::string PressesTable() const
    {
        std::string table = PressesHeader();
        for (const Slot& slot : slots)
            table += slot.removed ? std::string() : slot.presses;
        return table;
    }

private:
    struct Slot {
        std::string row;
        std::string presses;
        bool removed = false;
    };
    std::vector<Slot> slots;
    std::size_t count = 0;
};

// The table being built: its rows and the presses table's in order, which records were
// read already and under what name, and what was left out. Messages go to err as each
// source is read; the copies are named once every source is.
class GatheredTable {
public:
    GatheredTable(TextEncoding recordEncoding, std::ostream& messages);
    ~GatheredTable();
    GatheredTable(const GatheredTable&) = delete;
    GatheredTable& operator=(const GatheredTable&) = delete;

    // The rows of one source, or its fault; whatever it holds, the others still get theirs.
    void Add(const Source& source);
    // Names the copies met, and then notes (said as they are).
    void Finish(const std::vector<std::string>& notes);

    std::string Table(bool byteOrderMark) const;
    std::string PressesTable() const;
    std::size_t Rows() const;
    // Sources named as left out, empty folders included.
    std::size_t Skipped() const { return skipped; }

private:
    void AddSource(const Source& source, const std::string& name);
    void AddRecord(const std::filesystem::path& path, const std::string& name, const std::string& bytes, bool renamed);
    void AddTrials(const std::string& dataFile, const std::vector<DataItem>& trials);
    std::size_t Keep(const std::string& name, const std::string& row, const std::vector<std::string>& notes,
                     const Selection& selection);
    void Skip(const std::string& name, const std::string& why);

    struct FileRow;
    TextEncoding encoding;
    std::ostream& err;
    TableRows rows;
    // A session saved as CSV and as JSON too, or a record copied under another name,
    // gives its record once: the same values to the millisecond are the same session.
    // By the row after its record column. Record files and jsPsych trials are kept
    // apart: a trial is never a copy of a file.
    std::map<std::string, FileRow> filesRead;
    std::map<std::string, std::string> trialsRead;
    // Said once every file is read, so that a copy is named beside the record it ends as.
    std::vector<std::pair<std::string, std::string>> copiesMet;  // a copy's name, its key in filesRead
    std::size_t skipped = 0;
};
