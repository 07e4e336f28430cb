#include "record_rows.h"

#include "file_names.h"
#include "whole_file.h"

#include "board.h"
#include "csv.h"
#include "file_reading.h"
#include "record_checks.h"
#include "result_record.h"

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

std::size_t LineOf(std::string_view bytes, std::size_t offset)
{
    return 1 + std::count(bytes.begin(), bytes.begin() + offset, '\n');
}

// After the record's own fields, so that every column before them keeps its place:
// started, the selection, and the participant's offset from UTC in minutes, which
// browsers tell and a desktop record lacks.
struct Column {
    const char* name;
    ValueKind kind;
};
constexpr Column kAddedColumns[] = { { "started", ValueKind::DateTime },
                                     { "selected", ValueKind::Text },
                                     { "presses", ValueKind::Number },
                                     { "utc_offset", ValueKind::Number } };

constexpr Column kPressColumns[] = { { "record", ValueKind::Text },      { "order", ValueKind::Number },
                                     { "ms", ValueKind::Number },        { "picture", ValueKind::Number },
                                     { "group", ValueKind::Text },       { "selected", ValueKind::Number } };

std::string SelectedText(const Selection& selection)
{
    std::string text;
    for (const int n : selection.selected) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(n);
    }
    return text;
}

std::size_t PicturePresses(const Selection& selection)
{
    return static_cast<std::size_t>(std::count_if(selection.rows.begin(), selection.rows.end(),
                                                  [](const PressRow& row) { return row.picture != 0; }));
}

// Larger than the log of any session a participant could sit through.
constexpr std::size_t kLargestLog = 16 << 20;

// ISO 8601 with a space between date and time (as RFC 3339 allows), which pandas,
// R and spreadsheets read as a date and time unaided; R takes a 'T' there for the
// end of the date and drops the time without a word.
std::string IsoDateTime(const LocalDateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

// A record starts with its 'date' key line, all ASCII: in UTF-16 every other byte of it is 0.
bool Utf16WithoutMark(std::string_view bytes)
{
    constexpr std::size_t kUnits = 4;
    if (bytes.size() < 2 * kUnits)
        return false;
    for (const std::size_t zero : { 0, 1 }) {
        bool ascii = true;
        for (std::size_t k = 0; k < kUnits; ++k)
            ascii = ascii && bytes[2 * k + zero] == '\0' && bytes[2 * k + 1 - zero] != '\0';
        if (ascii)
            return true;
    }
    return false;
}

// What an editor leaves when it saves a record again, which the program never writes:
// a byte-order mark, UTF-16, line ends of CR alone. Empty when there is none of it.
std::string EditorsTrace(std::string_view bytes)
{
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (startsWith("\xEF\xBB\xBF"))
        return "starts with a byte-order mark (re-saved by an editor?)";
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF"))
        return "UTF-16 text, starting with a byte-order mark (re-saved by an editor?)";
    if (Utf16WithoutMark(bytes))
        return "UTF-16 text (re-saved by an editor?)";
    if (bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos)
        return "the line ends are CR alone (re-saved by an editor?)";
    return {};
}

std::string GroupCounts(int latwe, int srednie, int trudne)
{
    return std::to_string(latwe) + "/" + std::to_string(srednie) + "/" + std::to_string(trudne);
}

// Why a session's presses cannot be the ones its record was saved from (a log of
// another session, or data put together by hand); empty when they agree: each press
// turns its picture's frame over, the confirm press comes last at the record's
// duration, and the pictures left selected are those selected is given as, in the
// record's three counts.
std::string Disagreement(const Selection& selection, const RecordFacts& facts)
{
    std::vector<bool> framed(kTileCount + 1);
    for (std::size_t i = 0; i + 1 < selection.rows.size(); ++i) {
        const PressRow& row = selection.rows[i];
        if (row.picture < 1 || row.picture > kTileCount || row.selected == framed[row.picture])
            return "press " + std::to_string(i + 1) + " does not turn picture " + std::to_string(row.picture)
                   + "'s frame over";
        framed[row.picture] = row.selected;
    }
    if (selection.rows.empty() || selection.rows.back().picture != 0)
        return "no confirm press at the end";
    if (selection.timed.back() && selection.rows.back().ms != facts.durationMs)
        return "the confirm press is at " + std::to_string(selection.rows.back().ms)
               + " ms, where the record's duration is " + std::to_string(facts.durationMs);
    const std::vector<int> left = FinalSelection(selection.rows);
    if (left != selection.selected) {
        Selection pressed;
        pressed.selected = left;
        return "the presses leave " + (left.empty() ? std::string("nothing") : SelectedText(pressed))
               + " selected, where selected is " + SelectedText(selection);
    }
    int counts[3] = {};
    for (const int n : left)
        ++counts[GroupOf(n)];
    if (counts[0] != facts.latwe || counts[1] != facts.srednie || counts[2] != facts.trudne)
        return "the pictures selected at the end are " + GroupCounts(counts[0], counts[1], counts[2])
               + " of latwe, srednie, trudne, where the record has " + GroupCounts(facts.latwe, facts.srednie, facts.trudne);
    return {};
}

} // namespace

std::string HeaderRow()
{
    std::vector<std::string> names = { "record" };
    for (const RecordField& field : kRecordFields)
        names.emplace_back(field.key);
    for (const Column& column : kAddedColumns)
        names.emplace_back(column.name);
    return CsvRow(names);
}

std::vector<ValueKind> TableKinds()
{
    std::vector<ValueKind> kinds = { ValueKind::Text };
    for (const RecordField& field : kRecordFields)
        kinds.push_back(field.kind);
    for (const Column& column : kAddedColumns)
        kinds.push_back(column.kind);
    return kinds;
}

std::string PressesHeader()
{
    std::vector<std::string> names;
    for (const Column& column : kPressColumns)
        names.emplace_back(column.name);
    return CsvRow(names);
}

std::vector<ValueKind> PressKinds()
{
    std::vector<ValueKind> kinds;
    for (const Column& column : kPressColumns)
        kinds.push_back(column.kind);
    return kinds;
}

std::string PressRows(const std::string& name, const Selection& selection)
{
    std::string rows;
    for (std::size_t i = 0; i < selection.rows.size(); ++i) {
        const PressRow& row = selection.rows[i];
        const bool picture = row.picture != 0;
        rows += CsvRow({ name, std::to_string(i + 1), selection.timed[i] ? std::to_string(row.ms) : std::string(),
                         picture ? std::to_string(row.picture) : std::string(), std::string(GroupKey(row.picture)),
                         picture ? (row.selected ? "1" : "0") : "" });
    }
    return rows;
}

Outcome<std::string> RowOfRecord(const std::string& name, const std::string& bytes, TextEncoding encoding,
                                 Selection& selection, std::vector<std::string>& notes, std::string& disagreement,
                                 const std::string& utcOffset)
{
    if (bytes.size() > kLargestRecord)
        return Failed<std::string>("far too large to be a record");
    // Before the encoding is read: a mark or UTF-16 would be taken for 8-bit text.
    if (const std::string trace = EditorsTrace(bytes); !trace.empty())
        return Failed<std::string>("line 1: " + trace);
    if (encoding == TextEncoding::Utf8) {
        const std::size_t bad = FirstInvalidUtf8(bytes);
        if (bad != std::string::npos)
            return Failed<std::string>("line " + std::to_string(LineOf(bytes, bad))
                                       + ": not UTF-8 text (see --encoding)");
    }
    const ParsedRecord parsed = ParseResultRecord(ToUtf8(bytes, encoding));
    if (!parsed.ok())
        return Failed<std::string>(parsed.reason);
    RecordCheck check = CheckRecordFacts(parsed.value);
    if (!check.fault.empty())
        return Failed<std::string>(check.fault);
    notes = std::move(check.notes);
    if (selection.known) {
        disagreement = Disagreement(selection, parsed.value);
        if (!disagreement.empty())
            selection = {};
    }
    std::vector<std::string> fields = { name };
    for (const RecordField& field : kRecordFields)
        fields.push_back(FieldValue(field, parsed.value));
    fields.push_back(IsoDateTime(parsed.value.startTime));
    fields.push_back(selection.known ? SelectedText(selection) : std::string());
    fields.push_back(selection.known ? std::to_string(PicturePresses(selection)) : std::string());
    fields.push_back(utcOffset);
    return Worked(CsvRow(fields));
}

bool BeginsLikeRecord(std::string_view bytes)
{
    for (const std::string_view mark : { "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF" }) {
        if (bytes.substr(0, mark.size()) == mark) {
            bytes.remove_prefix(mark.size());
            break;
        }
    }
    const std::string_view key = "date          :";
    std::string start;
    for (std::size_t i = 0; i < bytes.size() && i < 2 * key.size() && start.size() < key.size(); ++i) {
        if (bytes[i] != '\0')
            start += bytes[i];
    }
    return start == key;
}

fs::path PressLogPathOf(const fs::path& record)
{
    return record.parent_path() / PathOfUtf8(PressLogFileName(Utf8OfPath(record.filename())));
}

Selection SelectionBeside(const fs::path& record, const std::string& shownRecord, std::ostream& err)
{
    const fs::path path = PressLogPathOf(record);
    std::error_code absent;
    if (!fs::exists(fs::symlink_status(path, absent)))
        return {};
    const WholeFile file = ReadWholeFile(path, kLargestLog);
    Outcome<std::vector<PressRow>> rows = file.status == WholeFileStatus::Read
        ? ParsePressLog(file.value)
        : Failed<std::vector<PressRow>>(file.status == WholeFileStatus::TooLarge ? "far too large to be a press log"
                                                                                 : "cannot read: " + file.reason);
    if (!rows.ok()) {
        err << "tangram-records: " << Shown(path) << ": " << rows.reason << "; " << shownRecord
            << " has no selected or presses\n";
        return {};
    }
    Selection selection { true, Shown(path), FinalSelection(rows.value), std::move(rows.value), {} };
    selection.timed.assign(selection.rows.size(), true);
    return selection;
}

Selection SelectionOfTrial(const DataItem& trial, const std::string& record)
{
    if (!trial.selected || !trial.presses)
        return {};
    Selection selection;
    selection.known = true;
    selection.selected = *trial.selected;
    for (const TrialPress& press : *trial.presses) {
        const bool timed = press.time && trial.boardShown;
        selection.rows.push_back({ timed ? *trial.boardShown + *press.time : 0, press.picture, press.selected });
        selection.timed.push_back(timed);
    }
    const ParsedRecord parsed = ParseResultRecord(record);
    selection.rows.push_back({ parsed.ok() ? parsed.value.durationMs : 0, 0, false });
    selection.timed.push_back(parsed.ok());
    return selection;
}
