#include "records_table.h"

#include "file_names.h"
#include "new_file.h"
#include "whole_file.h"

#include "file_start.h"
#include "jspsych_data.h"
#include "record_checks.h"
#include "board.h"
#include "press_log.h"
#include "result_record.h"
#include "text_encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "tangram-records";

constexpr const char* kUsage =
    "Usage: tangram-records [OPTION]... PATH...\n"
    "Turns tangram task result records into one CSV table, one row per record.\n"
    "\n"
    "Each PATH is a record file, a jsPsych data file (CSV, JSON or JSON lines) or a\n"
    "directory; a file is told by its content. A directory is searched, in name\n"
    "order, for records named *_NNN.txt (NNN: three or more digits), for records\n"
    "under other names (a copy a browser or a file manager renamed, such as\n"
    "P01_001 (1).txt), told by their first line, and for *.csv, *.json, *.jsonl\n"
    "and jatos_results*.txt files holding jsPsych data with tangram-selection\n"
    "trials (other CSV and JSON files there are named as passed over); other files\n"
    "there are passed over, as are hidden files and files still being saved (*.tmp,\n"
    "*.part, *.crdownload, *.crswap). Of a record and its copies (Copy of\n"
    "P01_001.txt, P01_001 - Kopia.txt, P01_001_001.txt) only the record under its\n"
    "own name gives a row.\n"
    "\n"
    "  -o, --output FILE    write the table to FILE instead of standard output; FILE\n"
    "                       is replaced only once the table is whole, and never when\n"
    "                       it is a file read, is named like a record or a press\n"
    "                       log, or holds a record, a press log or jsPsych data\n"
    "  -r, --recursive      search the directories' subdirectories too\n"
    "      --presses FILE   also write every session's presses to FILE, one row each\n"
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
    "a record (NAME_NNN.presses.csv), from the trial's data, or empty without them\n"
    "or where they do not agree with the record (which is named on standard error),\n"
    "and last utc_offset: for a jsPsych trial the participant's offset from UTC in\n"
    "minutes (60, -300), else empty. A trial that jsPsych simulated is named on\n"
    "standard error.\n"
    "The presses table (CSV, UTF-8) has record, order, ms (since the task clock's\n"
    "start), picture, group and selected (1 or 0 after the press); each session's\n"
    "last row, without a picture, is the \"DALEJ >>\" press. A file or a trial\n"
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

// After the record's own fields, so that every column before them keeps its place:
// started, the selection, and the participant's offset from UTC in minutes, which
// browsers tell and a desktop record lacks.
constexpr const char* kAddedColumns[] = { "started", "selected", "presses", "utc_offset" };
// The compmac of a record that jsPsych's simulation made, which no machine writes.
constexpr const char* kSimulatedMachine = "simulated";

std::string HeaderRow()
{
    std::vector<std::string> names = { "record" };
    for (const RecordField& field : kRecordFields)
        names.emplace_back(field.key);
    names.insert(names.end(), std::begin(kAddedColumns), std::end(kAddedColumns));
    return CsvRow(names);
}

// A session's presses, as its log or its data gives them; unknown for a record
// saved without a log.
struct Selection {
    bool known = false;
    std::string source;  // the log's path as shown, empty for a trial's data
    std::vector<int> selected;
    std::vector<PressRow> rows;  // the confirm press's last; ms empty where the data lacks it
    std::vector<bool> timed;     // per row: whether its ms is known
};

std::string SelectedText(const Selection& selection)
{
    std::string text;
    for (const int n : selection.selected)
        text += (text.empty() ? "" : " ") + std::to_string(n);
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

constexpr const char* kPressesHeader = "record,order,ms,picture,group,selected\r\n";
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

// The table row of a record's bytes, named in the record column, or the fault that
// keeps it out; notes gets what the row holds that an analysis may not expect. A
// selection that disagrees with the record is emptied, and disagreement says why.
Outcome<std::string> RowOfRecord(const std::string& name, const std::string& bytes, TextEncoding encoding,
                                 Selection& selection, std::vector<std::string>& notes, std::string& disagreement,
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
    if (selection.known) {
        disagreement = Disagreement(selection, parsed.value);
        if (!disagreement.empty())
            selection = {};
    }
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

fs::path PressLogPathOf(const fs::path& record)
{
    return record.parent_path() / PathOfUtf8(PressLogFileName(Utf8OfPath(record.filename())));
}

// The press log beside a record file; a log that is there but no log is said on err.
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

// Whether JSON starts as jsPsych data does: a trial object, or an array that is empty or
// starts with one.
bool StartsLikeTrials(std::string_view json)
{
    constexpr const char* kSpace = " \t\r\n";
    if (json.starts_with("\xEF\xBB\xBF"))
        json.remove_prefix(3);
    json.remove_prefix(std::min(json.find_first_not_of(kSpace), json.size()));
    if (json.starts_with('{'))
        return true;
    json.remove_prefix(1);
    json.remove_prefix(std::min(json.find_first_not_of(kSpace), json.size()));
    return json.empty() || json.starts_with('{') || json.starts_with(']');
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

bool NamedLikePressLog(const fs::path& path)
{
    return Lowered(Utf8OfPath(path.filename())).ends_with(kPressLogEnding);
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
    // The tables it writes, by FileIdentity, are passed over in a search without a word
    // when they hold no data.
    Gathering(bool walkFolders, std::set<std::string> tablesWritten)
        : recursive(walkFolders), outputs(std::move(tablesWritten))
    {
    }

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
        const Outcome<FileKind> kind = KindOfFile(source.path);
        // Press logs are read beside their records.
        if ((kind.ok() && kind.value == FileKind::Folder) || NamedLikePressLog(source.path))
            return;
        // The tables it is about to write are none of its data, but no reason to speak.
        const auto passOver = [&](const std::string& path) {
            if (!outputs.contains(FileIdentity(source.path)))
                notes.push_back(path + ": holds no tangram-selection trial; passed over");
        };
        // Judged before it is read whole, so that a large file of something else costs
        // no memory: by its first bytes, then by whether it names the task at all.
        if (kind.ok()) {
            const std::string start = FileStart(source.path, kJudgedBytes);
            const DataFormat format = FormatOfData(start);
            if (format == DataFormat::OtherTable)
                return;  // a table of its own, such as this program writes
            if ((format != DataFormat::Csv && !(format == DataFormat::Json && StartsLikeTrials(start)))
                || !FileMentions(source.path, kTangramTrialType)) {
                passOver(Shown(source.path));
                return;
            }
        }
        Outcome<FileContent> content = Failed<FileContent>("too large to read in the memory left");
        try {
            content = ContentOf(source.path);
        } catch (const std::bad_alloc&) {
        }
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
    std::set<std::string> outputs;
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

// What a file there already holds that the collector could read, judged by its first
// bytes: a record under any name, a press log, JSON (jsPsych's, JATOS's) or a jsPsych
// CSV. Empty for anything else, such as an older table of its own.
std::string ReadableContent(const fs::path& path)
{
    if (const Outcome<FileKind> kind = KindOfFile(path); !kind.ok() || kind.value != FileKind::File)
        return {};
    const std::string start = FileStart(path, kJudgedBytes);
    if (BeginsLikeRecord(start))
        return "holds a record";
    if (start.starts_with(kPressLogHeader))
        return "holds a press log";
    switch (FormatOfData(start)) {
    case DataFormat::Json: return "holds JSON, as jsPsych and JATOS save their data";
    case DataFormat::Csv: return "holds jsPsych data";
    default: return {};
    }
}

// Refuses output over a record, a press log or data, whether read in this run or
// lying beside what it reads, or over a file the table is made of.
Outcome<> CheckOutput(const fs::path& output, const Gathering& gathering)
{
    const fs::path target = TargetOf(output).path;
    if (IsRecordFileName(Utf8OfPath(output.filename())) || IsRecordFileName(Utf8OfPath(target.filename())))
        return Failed("will not write the table over a file named like a record (*_NNN.txt)");
    if (NamedLikePressLog(output) || NamedLikePressLog(target))
        return Failed("will not write the table over a file named like a press log (*.presses.csv)");
    if (const std::string identity = FileIdentity(output); !identity.empty()) {
        if (const fs::path* read = gathering.FileRead(identity))
            return Failed("will not write the table over " + Shown(*read) + ", which it reads");
        for (const Source& source : gathering.sources) {
            if (!source.trials && FileIdentity(PressLogPathOf(source.path)) == identity)
                return Failed("will not write the table over " + Shown(PressLogPathOf(source.path))
                              + ", the press log of " + Shown(source.path) + ", which it reads");
        }
    }
    if (const std::string holds = ReadableContent(target); !holds.empty())
        return Failed("will not write the table over " + Shown(target) + ", which " + holds);
    return {};
}

// Whether two paths name one file, whether or not it is there yet: other spellings,
// links and hard links of it included.
bool SameFile(const fs::path& a, const fs::path& b)
{
    const fs::path first = TargetOf(a).path, second = TargetOf(b).path;
    const std::string one = FileIdentity(first), other = FileIdentity(second);
    if (!one.empty() || !other.empty())
        return one == other;
    const auto folder = [](const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); };
    const std::string inOne = FileIdentity(folder(first));
    return !inOne.empty() && inOne == FileIdentity(folder(second)) && first.filename() == second.filename();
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

// How a record file's name stands to the code in it.
enum class RecordName {
    Own,    // the code and a number: P01_001.txt for P01
    Copy,   // found under another name, or its own name with more around it: Copy of P01_001.txt
    Other,  // any other record's name
};

RecordName KindOfName(std::string_view name, const std::string& code, bool renamed)
{
    const std::string stem = code + "_";
    if (IsRecordFileName(name) && name.starts_with(stem)) {
        std::string_view number = name.substr(stem.size());
        number.remove_suffix(std::string_view(".txt").size());
        if (number.find_first_not_of("0123456789") == std::string_view::npos)
            return RecordName::Own;
    }
    return renamed || name.find(stem) != std::string_view::npos ? RecordName::Copy : RecordName::Other;
}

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
        std::string table = kPressesHeader;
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

// What one run made of its sources.
struct Gathered {
    int code = 0;  // the exit status
    std::size_t rows = 0;
    std::size_t skipped = 0;  // files named on err as left out, empty folders included
};

Gathered WriteTable(const Options& options, const TextOutput& out, std::ostream& err)
{
    Gathered gathered;
    std::set<std::string> outputs;
    for (const std::optional<fs::path>& output : { options.output, options.presses }) {
        if (output)
            outputs.insert(FileIdentity(TargetOf(*output).path));
    }
    outputs.erase(std::string());
    Gathering gathering(options.recursive, std::move(outputs));
    for (const fs::path& path : options.paths)
        gathering.AddPath(path);
    std::optional<TableFile> file;
    std::optional<TableFile> pressesFile;
    for (const auto& [given, into] : { std::pair(&options.output, &file), std::pair(&options.presses, &pressesFile) }) {
        if (!*given)
            continue;
        if (const Outcome<> allowed = CheckOutput(**given, gathering); !allowed.ok()) {
            err << kProgram << ": " << Shown(**given) << ": " << allowed.reason << "\n";
            gathered.code = 2;
            return gathered;
        }
        into->emplace(**given);
    }
    if (options.output && options.presses && SameFile(*options.output, *options.presses)) {
        err << kProgram << ": " << Shown(*options.presses) << ": the same file as the table\n";
        gathered.code = 2;
        return gathered;
    }
    // Whole before any of it goes out: a file is put in place only when whole.
    TableRows rows;
    const auto skip = [&](const std::string& name, const std::string& why) {
        err << kProgram << ": " << name << ": " << why << "; skipped\n";
        ++gathered.skipped;
    };
    // A session saved as CSV and as JSON too, or a record copied under another name,
    // gives its record once: the same values to the millisecond are the same session.
    // By the row after its record column.
    // Record files and jsPsych trials are kept apart: a trial is never a copy of a file.
    struct FileRow {
        std::string name;
        std::size_t slot = 0;
        RecordName kind = RecordName::Other;
    };
    std::map<std::string, FileRow> filesRead;
    // Said once every file is read, so that a copy is named beside the record it ends as.
    std::vector<std::pair<std::string, std::string>> copiesMet;  // a copy's name, its key in filesRead
    std::map<std::string, std::string> trialsRead;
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
        return rows.Add(row, PressRows(name, selection));
    };
    // A record under its own name is always a row; one under a copy's name (renamed,
    // or its own name with more around it) only where it is no copy. A copy met before
    // its record gives the record its row.
    const auto addRow = [&](const fs::path& path, const std::string& name, const std::string& bytes,
                            TextEncoding encoding, bool renamed) {
        std::vector<std::string> notes;
        Selection selection = SelectionBeside(path, name, err);
        const std::string log = selection.source;
        std::string disagreement;
        const Outcome<std::string> row = RowOfRecord(name, bytes, encoding, selection, notes, disagreement);
        if (!row.ok())
            return skip(name, row.reason);
        // Told by the record alone: a copy has no press log beside it.
        std::vector<std::string> unused;
        Selection none;
        std::string unusedDisagreement;
        const std::string recordAlone = RowOfRecord(name, bytes, encoding, none, unused, unusedDisagreement).value;
        const RecordName kind = KindOfName(Utf8OfPath(path.filename()),
                                           ParseResultRecord(ToUtf8(bytes, encoding)).value.outputPrefix, renamed);
        const std::string key = recordAlone.substr(CsvField(name).size());
        const auto [first, added] = filesRead.emplace(key, FileRow { name, 0, kind });
        const bool before = !added && kind == RecordName::Own && first->second.kind == RecordName::Copy;
        if (!added && kind == RecordName::Copy) {
            copiesMet.emplace_back(name, key);
            return;
        }
        if (before) {
            copiesMet.emplace_back(first->second.name, key);
            rows.Remove(first->second.slot);
        }
        if (!disagreement.empty())
            err << kProgram << ": " << log << ": " << disagreement << "; " << name << " has no selected or presses\n";
        const std::size_t slot = keep(name, row.value, notes, selection);
        if (added || before)
            first->second = { name, slot, kind };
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
            Selection selection = SelectionOfTrial(trial, trial.text);
            std::string disagreement;
            if (const Outcome<std::string> row
                = RowOfRecord(name, trial.text, TextEncoding::Utf8, selection, notes, disagreement, trial.utcOffset);
                !row.ok()) {
                skip(name, row.reason);
            } else if (const std::string* first = sameAs(trialsRead, name, row.value)) {
                err << kProgram << ": " << name << ": the same record as " << *first << ", read once\n";
            } else {
                if (trial.simulated || ParseResultRecord(trial.text).value.compmac == kSimulatedMachine)
                    err << kProgram << ": " << name << ": simulated by jsPsych, no participant's (compmac "
                        << kSimulatedMachine << ")\n";
                if (!disagreement.empty())
                    notes.push_back("its presses and selected disagree: " + disagreement + "; no selected or presses");
                keep(name, row.value, notes, selection);
            }
        }
    };
    // Records found under other names come last, so that a copy never takes the row
    // of the record it copies.
    std::stable_partition(gathering.sources.begin(), gathering.sources.end(),
                          [](const Source& source) { return !source.renamed; });
    const auto addSource = [&](const Source& source, const std::string& name) {
        if (source.emptyFolder) {
            err << kProgram << ": " << name << ": no records (*_NNN.txt) or jsPsych data found\n";
            ++gathered.skipped;
            return;
        }
        if (!source.reason.empty()) {
            skip(name, source.reason);
            return;
        }
        if (source.trials) {
            addTrials(name, *source.trials);
            return;
        }
        const Outcome<FileContent> content = ContentOf(source.path);
        if (!content.ok()) {
            skip(name, content.reason);
            return;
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
    };
    for (const Source& source : gathering.sources) {
        const std::string name = Shown(source.path);
        // Whatever one file holds, the others still get their rows.
        try {
            addSource(source, name);
        } catch (const std::bad_alloc&) {
            skip(name, "too large to read in the memory left");
        }
    }
    for (const auto& [copy, key] : copiesMet)
        err << kProgram << ": " << copy << ": the same record as " << filesRead.at(key).name << ", read once\n";
    for (const std::string& note : gathering.notes)
        err << kProgram << ": " << note << "\n";
    gathered.rows = rows.Count();
    if (pressesFile) {
        if (const Outcome<> placed = pressesFile->Place(rows.PressesTable()); !placed.ok()) {
            err << kProgram << ": " << Shown(*options.presses) << ": cannot write the presses table: " << placed.reason
                << "\n";
            gathered.code = 2;
            return gathered;
        }
        // Two names of a file not there before that the system takes for one (OUT.csv
        // and out.csv on Windows) are told only once it is there: the new file goes again.
        if (const std::string placedAt = FileIdentity(TargetOf(*options.presses).path);
            options.output && !placedAt.empty() && FileIdentity(TargetOf(*options.output).path) == placedAt) {
            std::error_code ignored;
            fs::remove(TargetOf(*options.presses).path, ignored);
            err << kProgram << ": " << Shown(*options.output) << ": the same file as the presses table\n";
            gathered.code = 2;
            return gathered;
        }
    }
    const std::string table = rows.Table(options.byteOrderMark);
    const Outcome<> placed = file ? file->Place(table) : out(table);
    if (!placed.ok()) {
        err << kProgram << ": " << (options.output ? Shown(*options.output) : "standard output")
            << ": cannot write the table: " << placed.reason << "\n";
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

    // The table goes to its file, never to standard output.
    const Gathered gathered = WriteTable(options, [](const std::string&) { return Outcome<> {}; }, report);
    if (gathered.code == 2) {
        report << "\nNo table was written.\n";
        return gathered.code;
    }
    report << (gathered.skipped > 0 ? "\n" : "") << gathered.rows << (gathered.rows == 1 ? " record" : " records")
           << " gathered into " << Shown(*options.output) << "\n";
    if (gathered.skipped > 0)
        report << gathered.skipped << " left out, as said above.\n";
    return gathered.code;
}
