#include "records_table.h"

#include "file_names.h"
#include "new_file.h"
#include "whole_file.h"

#include "jspsych_data.h"
#include "record_checks.h"
#include "press_log.h"
#include "result_record.h"
#include "text_encoding.h"
#include "workbook_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "tangram-records";

constexpr const char* kUsage =
    "Usage: tangram-records [OPTION]... PATH...\n"
    "Turns tangram task result records into one CSV table, one row per record, or\n"
    "into a workbook for spreadsheets.\n"
    "\n"
    "Each PATH is a record file, a jsPsych data file (CSV, JSON or JSON lines) or a\n"
    "directory; a file is told by its content. A directory is searched, in name\n"
    "order, for records named *_NNN.txt (NNN: three or more digits), for records\n"
    "under other names (a copy a browser or a file manager renamed, such as\n"
    "P01_001 (1).txt), told by their first line, and for *.csv, *.json, *.jsonl\n"
    "and jatos_results*.txt files holding jsPsych data with tangram-selection\n"
    "trials; other files there are passed over, as are hidden files and files\n"
    "still being saved (*.tmp, *.part, *.crdownload, *.crswap).\n"
    "\n"
    "  -o, --output FILE    write the table to FILE instead of standard output; FILE\n"
    "                       is replaced only once the table is whole, and never when\n"
    "                       it is one of the files read or is named like a record;\n"
    "                       a FILE named *.xlsx gets a workbook, with the presses as\n"
    "                       a second sheet when --presses is given too\n"
    "  -r, --recursive      search the directories' subdirectories too\n"
    "      --presses FILE   also write every session's presses to FILE, one row each\n"
    "                       (a workbook when FILE is named *.xlsx)\n"
    "      --encoding NAME  how record files' text is encoded: auto (the default:\n"
    "                       UTF-8 where valid, otherwise windows-1250), utf-8,\n"
    "                       windows-1250 or windows-1252; jsPsych data is UTF-8\n"
    "      --bom            start the table with a byte-order mark, for spreadsheets\n"
    "                       that otherwise take UTF-8 for their own code page\n"
    "  -h, --help           show this help and leave\n"
    "\n"
    "The table is CSV (RFC 4180) in UTF-8 with a header row: record (the file as\n"
    "given or found; for a jsPsych trial the file and #trial=N, or #line=L&trial=N\n"
    "in JSON lines), then date, time, file, soft, soft_ver, soft_date, screen_no,\n"
    "screen_x, screen_y, screen_fr, compname, compmac, username, duration, latwe,\n"
    "srednie, trudne as the record has them, then started: date and time together\n"
    "in ISO 8601 local time (2017-06-13 14:25:01.007), then selected (the\n"
    "pictures selected at the end, in the order they were last selected, parted by\n"
    "spaces) and presses (how many presses on pictures): from the press log beside\n"
    "a record (NAME_NNN.presses.csv), from the trial's data, or empty without them,\n"
    "and last utc_offset: for a jsPsych trial the participant's offset from UTC in\n"
    "minutes (60, -300), else empty. A trial that jsPsych simulated is named on\n"
    "standard error.\n"
    "The presses table (CSV, UTF-8) has record, order, ms (since the task clock's\n"
    "start), picture, group and selected (1 or 0 after the press); each session's\n"
    "last row, without a picture, is the \"DALEJ >>\" press. A workbook has the same\n"
    "columns with their types kept: text as text, numbers as numbers, date, time and\n"
    "started as dates and times with their milliseconds. A file or a trial\n"
    "that is not a readable record is named on standard error and left out; the\n"
    "other rows are still written. So is anything in a directory that is named like\n"
    "a record but is no file (a pipe, a broken link). A trial whose participant\n"
    "left without a record is named too, but is no fault.\n"
    "\n"
    "Exit status: 0 every file was written, 1 some were left out or a directory held\n"
    "no record at all, 2 a usage error or the table could not be written.\n";

// Larger than any record could be.
constexpr std::size_t kLargestRecord = 1 << 20;
// Larger than the jsPsych data of a whole study; keeps a wrong path from filling the memory.
constexpr std::size_t kLargestData = 128 << 20;

struct Options {
    std::vector<fs::path> paths;
    std::optional<fs::path> output;
    std::optional<fs::path> presses;
    std::optional<fs::path> workbook;  // the table as a workbook too, besides output
    TextEncoding encoding = TextEncoding::Auto;
    bool recursive = false;
    bool byteOrderMark = false;
    bool help = false;
};

// A path as messages and the table show it: UTF-8 whatever the name's bytes.
std::string Shown(const fs::path& path)
{
    return ToUtf8(Utf8OfPath(path), TextEncoding::Auto);
}

// The options, or the reason they make no sense.
Outcome<Options> ReadOptions(const std::vector<std::string>& args)
{
    Options options;
    bool onlyPaths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPaths || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(PathOfUtf8(arg));
            continue;
        }
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto argument = [&]() -> Outcome<std::string> {
            if (equals != std::string::npos)
                return Worked(arg.substr(equals + 1));
            if (i + 1 < args.size())
                return Worked(args[++i]);
            return Failed<std::string>("option " + name + " needs an argument");
        };
        if (name == "--") {
            onlyPaths = true;
        } else if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "-r" || name == "--recursive") {
            options.recursive = true;
        } else if (name == "--bom") {
            options.byteOrderMark = true;
        } else if (name == "-o" || name == "--output" || name == "--presses") {
            const Outcome<std::string> output = argument();
            if (!output.ok())
                return Failed<Options>(output.reason);
            (name == "--presses" ? options.presses : options.output) = PathOfUtf8(output.value);
        } else if (name == "--encoding") {
            const Outcome<std::string> encoding = argument();
            if (!encoding.ok())
                return Failed<Options>(encoding.reason);
            const std::optional<TextEncoding> known = EncodingNamed(encoding.value);
            if (!known)
                return Failed<Options>("unknown encoding '" + encoding.value
                                       + "' (auto, utf-8, windows-1250 or windows-1252)");
            options.encoding = *known;
        } else {
            return Failed<Options>("unknown option " + arg);
        }
    }
    if (!options.help && options.paths.empty())
        return Failed<Options>("no record files or directories given");
    return Worked(std::move(options));
}

// The whole file, worded for the collector's messages.
Outcome<std::string> ReadFileBytes(const fs::path& path)
{
    WholeFile file = ReadWholeFile(path, kLargestData);
    switch (file.status) {
    case WholeFileStatus::Read: return Worked(std::move(file.value));
    case WholeFileStatus::TooLarge:
        return Failed<std::string>("larger than " + MegabytesText(kLargestData)
                                   + ", far too large to be a record or jsPsych data");
    case WholeFileStatus::NotAFile: return Failed<std::string>(file.reason);
    default: return Failed<std::string>("cannot read: " + file.reason);
    }
}

std::size_t LineOf(std::string_view bytes, std::size_t offset)
{
    return 1 + std::count(bytes.begin(), bytes.begin() + offset, '\n');
}

std::string CsvRow(const std::vector<std::string>& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Every field after the first, an empty first one included, gets its comma.
        if (i > 0)
            row += ',';
        row += CsvField(fields[i]);
    }
    return row + "\r\n";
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
// The compmac of a record that jsPsych's simulation made, which no machine writes.
constexpr const char* kSimulatedMachine = "simulated";

std::string HeaderRow()
{
    std::vector<std::string> names = { "record" };
    for (const RecordField& field : kRecordFields)
        names.emplace_back(field.key);
    for (const Column& column : kAddedColumns)
        names.emplace_back(column.name);
    return CsvRow(names);
}

// What each of the table's columns holds, in HeaderRow's order.
std::vector<ValueKind> TableKinds()
{
    std::vector<ValueKind> kinds = { ValueKind::Text };
    for (const RecordField& field : kRecordFields)
        kinds.push_back(field.kind);
    for (const Column& column : kAddedColumns)
        kinds.push_back(column.kind);
    return kinds;
}

// A session's presses, as its log or its data gives them; unknown for a record
// saved without a log.
struct Selection {
    bool known = false;
    std::vector<int> selected;
    std::vector<PressRow> rows;  // the confirm press's last; ms empty where the data lacks it
    std::vector<bool> timed;     // per row: whether its ms is known
};

std::string SelectedText(const Selection& selection)
{
    std::string text;
    // Appended piece by piece: GCC 12 takes a sum of strings here for an overlapping copy.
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

// The presses table's rows of one session.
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

constexpr Column kPressColumns[] = { { "record", ValueKind::Text },      { "order", ValueKind::Number },
                                     { "ms", ValueKind::Number },        { "picture", ValueKind::Number },
                                     { "group", ValueKind::Text },       { "selected", ValueKind::Number } };

std::vector<ValueKind> PressKinds()
{
    std::vector<ValueKind> kinds;
    for (const Column& column : kPressColumns)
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

// The table row of a record's bytes, named in the record column, or the fault that
// keeps it out; notes gets what the row holds that an analysis may not expect.
Outcome<std::string> RowOfRecord(const std::string& name, const std::string& bytes, TextEncoding encoding,
                                 const Selection& selection, std::vector<std::string>& notes,
                                 const std::string& utcOffset = {})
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
    std::vector<std::string> fields = { name };
    for (const RecordField& field : kRecordFields) {
        std::string value = field.write(parsed.value);
        if (field.rightAligned)
            value.erase(0, value.find_first_not_of(' '));
        fields.push_back(std::move(value));
    }
    fields.push_back(IsoDateTime(parsed.value.startTime));
    fields.push_back(selection.known ? SelectedText(selection) : std::string());
    fields.push_back(selection.known ? std::to_string(PicturePresses(selection)) : std::string());
    fields.push_back(utcOffset);
    return Worked(CsvRow(fields));
}

// Names of files still being written or set aside by a program that saves (a browser's
// download or swap file, a temporary file of ours or an editor's, a hidden file): none
// is a record, even where what it holds so far looks like one.
bool NamesFileInTheMaking(std::string_view name)
{
    if (name.empty() || name[0] == '.' || name.back() == '~')
        return true;
    for (const std::string_view ending : { ".tmp", ".part", ".partial", ".crdownload", ".crswap", ".download" }) {
        if (name.size() >= ending.size()) {
            std::string tail(name.substr(name.size() - ending.size()));
            std::transform(tail.begin(), tail.end(), tail.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (tail == ending)
                return true;
        }
    }
    return false;
}

// Whether bytes begin as a record does, with its first key, "date", in 8-bit text or
// in UTF-16 from an editor: such a file was meant to be a record, whatever its name.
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

// The press log beside a record file; a log that is there but no log is said on err.
Selection SelectionBeside(const fs::path& record, const std::string& shownRecord, std::ostream& err)
{
    const fs::path path = record.parent_path() / PathOfUtf8(PressLogFileName(Utf8OfPath(record.filename())));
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
    Selection selection { true, FinalSelection(rows.value), std::move(rows.value), {} };
    selection.timed.assign(selection.rows.size(), true);
    return selection;
}

// A jsPsych trial's selection, from its data; the press times on the task clock, as the
// desktop's log has them, where board_shown says when the board came.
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

// What a file holds: jsPsych data's tangram trials, or else bytes to read as a record.
struct FileContent {
    DataFormat format = DataFormat::Other;
    std::string bytes;
    std::vector<DataItem> trials;
};

Outcome<FileContent> ContentOf(const fs::path& path)
{
    Outcome<std::string> bytes = ReadFileBytes(path);
    if (!bytes.ok())
        return Failed<FileContent>(bytes.reason);
    FileContent content;
    content.format = FormatOfData(bytes.value);
    content.trials = TangramTrialsIn(bytes.value, content.format, IsJsonLinesName(Utf8OfPath(path.filename())));
    content.bytes = std::move(bytes.value);
    return Worked(std::move(content));
}

// A path to make rows of, found or given; reason says why it cannot be one.
struct Source {
    fs::path path;
    std::string reason;
    bool emptyFolder = false;  // a searched folder that held no record at all
    bool renamed = false;      // found by what it holds, under a name not a record's
    // The tangram trials of a data file found in a searched folder, read there already.
    std::optional<std::vector<DataItem>> trials {};
};

class Gathering {
public:
    explicit Gathering(bool walkFolders) : recursive(walkFolders) {}

    void AddPath(const fs::path& path)
    {
        // A pipe or a device could block the reader or never end: no kind, with the reason.
        const Outcome<FileKind> kind = KindOfFile(path);
        if (!kind.ok()) {
            sources.push_back({ path, kind.reason });
            return;
        }
        switch (kind.value) {
        case FileKind::Folder: {
            if (SeenBefore(path, "folder"))
                break;
            const std::size_t before = reached;
            AddFolder(path);
            if (reached == before)
                sources.push_back({ path, {}, true });
            break;
        }
        case FileKind::File:
            if (!SeenBefore(path, "file"))
                sources.push_back({ path, {} });
            break;
        }
    }

    // The file read under identity (FileIdentity's text), or null.
    const fs::path* FileRead(const std::string& identity) const
    {
        const auto found = seen.find(identity);
        return found != seen.end() && found->second.file ? &found->second.path : nullptr;
    }

    std::vector<Source> sources;
    // Said on standard error: what was reached twice and taken once.
    std::vector<std::string> notes;

private:
    // The folder's records in name order; anything named like a record that is no
    // file is named, as it would be when given directly.
    void AddFolder(const fs::path& dir)
    {
        struct Entry {
            Source source;
            bool folder = false;
            bool data = false;  // named like jsPsych data, taken only when it is
            bool renamed = false;  // named like neither, taken only when it holds a record
        };
        std::vector<Entry> found;
        const Outcome<std::vector<FolderEntry>> entries = FolderEntries(dir);
        for (const FolderEntry& entry : entries.value) {
            // Linked directories are left alone, so that a link loop cannot trap the search.
            if (entry.folder && !entry.link) {
                if (recursive)
                    found.push_back({ { entry.path, {} }, true });
                continue;
            }
            const std::string name = Utf8OfPath(entry.path.filename());
            if (!IsRecordFileName(name)) {
                if (IsDataFileName(name))
                    found.push_back({ { entry.path, {} }, false, true });
                else if (!NamesFileInTheMaking(name))
                    found.push_back({ { entry.path, {} }, false, false, true });
                continue;
            }
            if (const Outcome<FileKind> kind = KindOfFile(entry.path); !kind.ok() || kind.value != FileKind::Folder) {
                found.push_back({ { entry.path, kind.reason }, false });
                ++reached;
            }
        }
        if (!entries.ok()) {
            found.push_back({ { dir, "cannot search the directory: " + entries.reason }, false });
            ++reached;
        }
        std::sort(found.begin(), found.end(),
                  [](const Entry& a, const Entry& b) { return a.source.path < b.source.path; });
        for (Entry& entry : found) {
            if (entry.folder) {
                if (!SeenBefore(entry.source.path, "folder"))
                    AddFolder(entry.source.path);
            } else if (entry.data) {
                AddIfData(std::move(entry.source));
            } else if (entry.renamed) {
                AddIfRecord(std::move(entry.source));
            } else if (!entry.source.reason.empty() || !SeenBefore(entry.source.path, "file")) {
                sources.push_back(std::move(entry.source));
            }
        }
    }

    // A file found by its name that holds jsPsych data with tangram trials, or that looks
    // like it but cannot be read; other tables and JSON files are none of the collector's.
    void AddIfData(Source source)
    {
        if (const Outcome<FileKind> kind = KindOfFile(source.path); kind.ok() && kind.value == FileKind::Folder)
            return;
        Outcome<FileContent> content = ContentOf(source.path);
        if (content.ok()) {
            // Data that cannot be read is named only when it mentions the task.
            if (content.value.trials.empty() || content.value.bytes.find(kTangramTrialType) == std::string::npos)
                return;
            source.trials = std::move(content.value.trials);
        } else {
            source.reason = content.reason;
        }
        ++reached;
        if (!source.reason.empty() || !SeenBefore(source.path, "file"))
            sources.push_back(std::move(source));
    }

    // A record under a name of its own (a copy a browser or a file manager renamed:
    // P01_001 (1).txt, P01_001.txt.txt), told by what it holds; other files are none of
    // the collector's.
    void AddIfRecord(Source source)
    {
        const WholeFile file = ReadWholeFile(source.path, kLargestRecord);
        if (file.status != WholeFileStatus::Read || !BeginsLikeRecord(file.value))
            return;
        ++reached;
        source.renamed = true;
        if (!SeenBefore(source.path, "file"))
            sources.push_back(std::move(source));
    }

    // A file or folder given twice, or reached again through a link or a folder searched
    // already, would give the same rows twice.
    bool SeenBefore(const fs::path& path, const char* what)
    {
        const std::string identity = FileIdentity(path);
        if (identity.empty())
            return false;
        const bool file = std::string_view(what) == "file";
        const auto [first, added] = seen.emplace(identity, Seen { path, file });
        if (!added) {
            notes.push_back(Shown(path) + ": the same " + what + " as " + Shown(first->second.path) + ", "
                            + (file ? "read" : "searched") + " once");
        }
        return !added;
    }

    struct Seen {
        fs::path path;  // the first path it was reached by
        bool file = false;
    };
    bool recursive;
    std::map<std::string, Seen> seen;  // by FileIdentity
    std::size_t reached = 0;  // names of records met in folders, the same file twice included
};

// Where the table goes: a link is followed to the file it names, which gets the table
// while the link stays; a device, a pipe or an open file (/dev/stdout, /proc/self/fd/1)
// is written into, never replaced.
struct TableTarget {
    fs::path path;
    bool intoItself = false;
};

TableTarget TargetOf(const fs::path& given)
{
    constexpr int kLinksFollowed = 40;
    fs::path path = given;
    for (int link = 0; link < kLinksFollowed; ++link) {
        if (NamesDeviceOrOpenFile(Utf8OfPath(path)))
            return { path, true };
        std::error_code error;
        if (!fs::is_symlink(path, error))
            break;
        const fs::path next = fs::read_symlink(path, error);
        if (error)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    std::error_code error;
    return { path, fs::exists(path, error) && !KindOfFile(path).ok() };
}

// Refuses output when it is a record, or a file the table is made of.
Outcome<> CheckOutput(const fs::path& output, const Gathering& gathering)
{
    if (IsRecordFileName(Utf8OfPath(output.filename())) || IsRecordFileName(Utf8OfPath(TargetOf(output).path.filename())))
        return Failed("will not write the table over a file named like a record (*_NNN.txt)");
    if (const std::string target = FileIdentity(output); !target.empty()) {
        if (const fs::path* read = gathering.FileRead(target))
            return Failed("will not write the table over " + Shown(*read) + ", which it reads");
    }
    return {};
}

Outcome<> WriteInto(const fs::path& target, const std::string& bytes)
{
    std::FILE* file = OpenForWriting(target);
    if (!file)
        return Failed(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return Failed(std::strerror(written ? errno : writeError));
    return {};
}

// The table's file: gathered in memory, then put in place whole through a synced
// temporary file beside it (a leading dot and ".tmp", a name no search takes), so that
// a failed, stopped or powered-off run leaves the old file as it was.
class TableFile {
public:
    explicit TableFile(const fs::path& path) : target(path) {}

    // Puts the table in place, or fails with the system's reason.
    Outcome<> Place(const std::string& table) const
    {
        const TableTarget where = TargetOf(target);
        if (where.intoItself)
            return WriteInto(where.path, table);
        const NewFile written = ReplaceFileWhole(where.path, table);
        if (!written.ok())
            return Failed(written.reason);
        return {};
    }

private:
    fs::path target;
};

} // namespace

std::string CsvField(std::string_view text)
{
    // Many readers take a NUL for the end of the text: '?' stands for it, as the record
    // writer puts it for control characters.
    std::string field(text);
    std::replace(field.begin(), field.end(), '\0', '?');
    // A semicolon or a tab too, which spreadsheets' import dialogs offer as separators.
    if (field.find_first_of(",;\t\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool IsRecordFileName(std::string_view name)
{
    constexpr std::string_view extension = ".txt";
    if (name.size() < extension.size() || name.substr(name.size() - extension.size()) != extension)
        return false;
    name.remove_suffix(extension.size());
    const std::size_t underscore = name.find_last_not_of("0123456789");
    return underscore != std::string_view::npos && name[underscore] == '_' && name.size() - underscore - 1 >= 3;
}

namespace {

// What one run made of its sources.
struct Gathered {
    int code = 0;  // the exit status
    std::size_t rows = 0;
    std::size_t skipped = 0;  // files named on err as left out, empty folders included
    std::vector<fs::path> placed;  // the files written, in order
};

Gathered WriteTable(const Options& options, const TextOutput& out, std::ostream& err)
{
    Gathered gathered;
    Gathering gathering(options.recursive);
    for (const fs::path& path : options.paths)
        gathering.AddPath(path);
    std::optional<TableFile> file;
    std::optional<TableFile> pressesFile;
    std::optional<TableFile> workbookFile;
    for (const auto& [given, into] : { std::pair(&options.output, &file), std::pair(&options.presses, &pressesFile),
                                       std::pair(&options.workbook, &workbookFile) }) {
        if (!*given)
            continue;
        if (const Outcome<> allowed = CheckOutput(**given, gathering); !allowed.ok()) {
            err << kProgram << ": " << Shown(**given) << ": " << allowed.reason << "\n";
            gathered.code = 2;
            return gathered;
        }
        into->emplace(**given);
    }
    if (options.output && options.presses) {
        std::error_code error;
        if (fs::weakly_canonical(*options.output, error) == fs::weakly_canonical(*options.presses, error)) {
            err << kProgram << ": " << Shown(*options.presses) << ": the same file as the table\n";
            gathered.code = 2;
            return gathered;
        }
    }
    // Whole before any of it goes out: a file is put in place only when whole.
    std::ostringstream table;
    if (options.byteOrderMark)
        table << "\xEF\xBB\xBF";
    table << HeaderRow();
    std::string pressTable = PressesHeader();
    const auto skip = [&](const std::string& name, const std::string& why) {
        err << kProgram << ": " << name << ": " << why << "; skipped\n";
        ++gathered.skipped;
    };
    // A session saved as CSV and as JSON too, or a record copied under another name,
    // gives its record once: the same values to the millisecond are the same session.
    // By the row after its record column.
    // Record files and jsPsych trials are kept apart: a trial is never a copy of a file.
    std::map<std::string, std::string> filesRead, trialsRead;
    const auto sameAs = [&](std::map<std::string, std::string>& read, const std::string& name,
                            const std::string& row) -> const std::string* {
        const auto [first, added] = read.emplace(row.substr(CsvField(name).size()), name);
        return added ? nullptr : &first->second;
    };
    // Whole rows only, built before any of it is written.
    // A row kept, its notes said.
    const auto keep = [&](const std::string& name, const std::string& row, const std::vector<std::string>& notes,
                          const Selection& selection) {
        for (const std::string& note : notes)
            err << kProgram << ": " << name << ": " << note << "; kept\n";
        table << row;
        pressTable += PressRows(name, selection);
        ++gathered.rows;
    };
    // A record under its own name is always a row; one found under another name only
    // where it is no copy.
    const auto addRow = [&](const fs::path& path, const std::string& name, const std::string& bytes,
                            TextEncoding encoding, bool renamed) {
        std::vector<std::string> notes;
        const Selection selection = SelectionBeside(path, name, err);
        const Outcome<std::string> row = RowOfRecord(name, bytes, encoding, selection, notes);
        if (!row.ok())
            return skip(name, row.reason);
        // Told by the record alone: a copy has no press log beside it.
        std::vector<std::string> unused;
        const std::string recordAlone = RowOfRecord(name, bytes, encoding, Selection {}, unused).value;
        if (const std::string* first = sameAs(filesRead, name, recordAlone); first && renamed) {
            err << kProgram << ": " << name << ": the same record as " << *first << ", read once\n";
            return;
        }
        keep(name, row.value, notes, selection);
    };
    const auto addTrials = [&](const std::string& dataFile, const std::vector<DataItem>& trials) {
        for (const DataItem& trial : trials) {
            const std::string name = dataFile + trial.where;
            std::vector<std::string> notes;
            if (trial.kind == DataItem::Kind::Fault) {
                skip(name, trial.text);
                continue;
            }
            if (trial.kind == DataItem::Kind::Left) {
                err << kProgram << ": " << name << ": the participant left without a record\n";
                continue;
            }
            const Selection selection = SelectionOfTrial(trial, trial.text);
            if (const Outcome<std::string> row
                = RowOfRecord(name, trial.text, TextEncoding::Utf8, selection, notes, trial.utcOffset);
                !row.ok()) {
                skip(name, row.reason);
            } else if (const std::string* first = sameAs(trialsRead, name, row.value)) {
                err << kProgram << ": " << name << ": the same record as " << *first << ", read once\n";
            } else {
                if (trial.simulated || ParseResultRecord(trial.text).value.compmac == kSimulatedMachine)
                    err << kProgram << ": " << name << ": simulated by jsPsych, no participant's (compmac "
                        << kSimulatedMachine << ")\n";
                keep(name, row.value, notes, selection);
            }
        }
    };
    // Records found under other names come last, so that a copy never takes the row
    // of the record it copies.
    std::stable_partition(gathering.sources.begin(), gathering.sources.end(),
                          [](const Source& source) { return !source.renamed; });
    for (const Source& source : gathering.sources) {
        const std::string name = Shown(source.path);
        if (source.emptyFolder) {
            err << kProgram << ": " << name << ": no records (*_NNN.txt) or jsPsych data found\n";
            ++gathered.skipped;
            continue;
        }
        if (!source.reason.empty()) {
            skip(name, source.reason);
            continue;
        }
        if (source.trials) {
            addTrials(name, *source.trials);
            continue;
        }
        const Outcome<FileContent> content = ContentOf(source.path);
        if (!content.ok()) {
            skip(name, content.reason);
            continue;
        }
        switch (content.value.format) {
        case DataFormat::Json:
        case DataFormat::Csv:
            if (content.value.trials.empty())
                skip(name, "JSON or jsPsych data that holds no tangram-selection trial");
            else
                addTrials(name, content.value.trials);
            break;
        case DataFormat::OtherTable:
            skip(name, "a table with a record column but no trial_type: no record and no jsPsych data "
                       "(a table this program wrote?)");
            break;
        case DataFormat::Other: addRow(source.path, name, content.value.bytes, options.encoding, source.renamed); break;
        }
    }
    for (const std::string& note : gathering.notes)
        err << kProgram << ": " << note << "\n";
    // A file named *.xlsx gets a workbook, with the presses as a sheet of their own
    // when they were asked for.
    const std::string csv = table.str();
    const auto bytesFor = [&](const fs::path& path, bool presses) -> Outcome<std::string> {
        if (!NamesWorkbook(path))
            return Worked(presses ? pressTable : csv);
        std::vector<WorkbookSheet> sheets;
        if (!presses)
            sheets.push_back({ "records", TableKinds(), csv });
        if (options.presses)
            sheets.push_back({ "presses", PressKinds(), pressTable });
        return WorkbookBytes(sheets);
    };
    const auto place = [&](const TableFile& into, const fs::path& path, bool presses, const char* what) {
        const Outcome<std::string> bytes = bytesFor(path, presses);
        const Outcome<> placed = bytes.ok() ? into.Place(bytes.value) : Failed(bytes.reason);
        if (!placed.ok())
            err << kProgram << ": " << Shown(path) << ": cannot write the " << what << ": " << placed.reason << "\n";
        else
            gathered.placed.push_back(path);
        return placed.ok();
    };
    bool whole = !pressesFile || place(*pressesFile, *options.presses, true, "presses table");
    if (whole && file) {
        whole = place(*file, *options.output, false, "table");
    } else if (whole) {
        const Outcome<> written = out(csv);
        if (!written.ok())
            err << kProgram << ": standard output: cannot write the table: " << written.reason << "\n";
        whole = written.ok();
    }
    whole = whole && (!workbookFile || place(*workbookFile, *options.workbook, false, "workbook"));
    if (!whole) {
        gathered.code = 2;
        return gathered;
    }
    gathered.code = gathered.skipped > 0 ? 1 : 0;
    return gathered;
}

} // namespace

int RunRecordsTool(const std::vector<std::string>& args, const TextOutput& out, std::ostream& err)
{
    const Outcome<Options> options = ReadOptions(args);
    if (!options.ok()) {
        err << kProgram << ": " << options.reason << "\nTry '" << kProgram << " --help' for more information.\n";
        return 2;
    }
    if (options.value.help) {
        if (const Outcome<> written = out(kUsage); !written.ok()) {
            err << kProgram << ": standard output: cannot write the help: " << written.reason << "\n";
            return 2;
        }
        return 0;
    }
    return WriteTable(options.value, out, err).code;
}

int GatherBesideThem(const std::vector<std::string>& dropped, std::ostream& report)
{
    Options options;
    options.recursive = true;
    std::error_code error;
    for (const std::string& path : dropped)
        options.paths.push_back(fs::absolute(PathOfUtf8(path), error));
    if (options.paths.empty())
        options.paths.push_back(fs::current_path(error));
    const fs::path& first = options.paths.front();
    const Outcome<FileKind> kind = KindOfFile(first);
    const fs::path folder =
        options.paths.size() == 1 && kind.ok() && kind.value == FileKind::Folder ? first : first.parent_path();
    options.output = folder / kGatheredTableName;
    options.workbook = folder / kGatheredWorkbookName;

    // The table goes to its file, never to standard output.
    const Gathered gathered = WriteTable(options, [](const std::string&) { return Outcome<> {}; }, report);
    if (gathered.placed.empty()) {
        report << "\nNo table was written.\n";
        return gathered.code;
    }
    report << (gathered.skipped > 0 ? "\n" : "") << gathered.rows << (gathered.rows == 1 ? " record" : " records")
           << " gathered into " << Shown(*options.output) << "\n";
    if (gathered.placed.size() > 1)
        report << "and into " << Shown(*options.workbook) << ", the one to open in a spreadsheet\n";
    else
        report << "No workbook was written.\n";
    if (gathered.skipped > 0)
        report << gathered.skipped << " left out, as said above.\n";
    return gathered.code;
}
