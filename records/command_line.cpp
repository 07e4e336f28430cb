/*
 * Turns a command line, or the paths dropped on the program, into one Options value and runs the
 * same gathering for both. RunRecordsTool parses its arguments with ReadOptions, while
 * GatherBesideThem fills in the options itself, and both then call WriteTable. There a Gathering
 * collects the sources, the outputs are checked against it, a GatheredTable takes in the sources,
 * and PlaceTables writes the result. That order matters: a refused output ends the run before a
 * table is built. A Gathered value carries the exit status and counts back, of which
 * RunRecordsTool uses the status alone.
 */
#include "command_line.h"

#include "file_names.h"

#include "file_reading.h"
#include "records_table.h"
#include "text_encoding.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// This text repeats rules that live in code: the option names and encodings of ReadOptions, the
// three digits of IsRecordFileName, the endings of NamesFileInTheMaking and the exit statuses of
// WriteTable. A change to one of those has to be made here as well, since nothing ties the two
// together.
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
    "trials (other CSV and JSON files there are named as passed over); other files\n"
    "there are passed over, as are hidden files and files still being saved (*.tmp,\n"
    "*.part, *.crdownload, *.crswap). Of a record and its copies (Copy of\n"
    "P01_001.txt, P01_001 - Kopia.txt, P01_001_001.txt) only the record under its\n"
    "own name gives a row.\n"
    "\n"
    "  -o, --output FILE    write the table to FILE instead of standard output; FILE\n"
    "                       is replaced only once the table is whole, and never when\n"
    "                       it is a file read, is named like a record or a press\n"
    "                       log, or holds a record, a press log or jsPsych data;\n"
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
    "a record (NAME_NNN.presses.csv), from the trial's data, or empty without them\n"
    "or where they do not agree with the record (which is named on standard error),\n"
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

// ReadOptions leaves workbook unset, and GatherBesideThem is what fills it in. On the command line
// a workbook is asked for by the ending of the output's name, which is stored here like any other
// path.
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

// The options, or the reason they make no sense.
Outcome<Options> ReadOptions(const std::vector<std::string>& args)
{
    Options options;
    // Set by a lone --, after which even -r or --help is taken as a path, so that files with such
    // names can be given.
    bool onlyPaths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone - and an empty argument are too short to be options and go in as paths.
        if (onlyPaths || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(PathOfUtf8(arg));
            continue;
        }
        // Only long options may carry their argument after an equals sign: --output=a.csv gives
        // the name --output and the argument a.csv. In -o=a.csv the sign is not looked for, so the
        // whole word becomes the name and is refused as unknown.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto argument = [&]() -> Outcome<std::string> {
            if (equals != std::string::npos)
                return Worked(arg.substr(equals + 1));
            // Moves the loop's own index, so the word taken here is not read again as an option or
            // a path. It is taken whatever it looks like: in -o -r the output is a file named -r.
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
            // A repeated option replaces the earlier value, so the last -o or --presses counts.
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
    // Help needs no path. An unknown option or a missing argument has already failed inside the
    // loop, though, even with --help beside it.
    if (!options.help && options.paths.empty())
        return Failed<Options>("no record files or directories given");
    return Worked(std::move(options));
}

// What one run made of its sources.
struct Gathered {
    int code = 0;  // the exit status
    // Stays 0, like skipped, when the outputs are refused, as no table has been built by then.
    std::size_t rows = 0;
    std::size_t skipped = 0;  // files named on err as left out, empty folders included
    std::vector<fs::path> placed;  // the files written, in order
};

// Finds the sources, refuses outputs that may not be written, builds both tables whole
// and only then puts them in place.
Gathered WriteTable(const Options& options, const TextOutput& out, std::ostream& err)
{
    Gathered gathered;
    const TableOutputs outputs { options.output, options.presses, options.workbook };
    // The outputs' identities go in so that a table from an earlier run, met during the search, is
    // not remarked on as foreign data.
    Gathering gathering(options.recursive, outputs.Identities());
    for (const fs::path& path : options.paths)
        gathering.AddPath(path);
    // The check needs the sources found, so it follows the search. A refusal returns with placed
    // still empty, which GatherBesideThem reports as no table written.
    if (!OutputsAllowed(outputs, gathering, err)) {
        gathered.code = 2;
        return gathered;
    }
    // Records found under other names come last, so that a copy never takes the row
    // of the record it copies.
    std::stable_partition(gathering.sources.begin(), gathering.sources.end(),
                          [](const Source& source) { return !source.renamed; });
    GatheredTable table(options.encoding, err);
    for (const Source& source : gathering.sources)
        table.Add(source);
    table.Finish(gathering.notes);
    // Both counts are taken before the tables are placed, so they reach the caller even when
    // placing fails.
    gathered.rows = table.Rows();
    gathered.skipped = table.Skipped();
    if (!PlaceTables(outputs, table.Table(options.byteOrderMark), table.PressesTable(), out, err, gathered.placed)) {
        gathered.code = 2;
        return gathered;
    }
    // Something left out does not undo the table: of three record files with one unreadable, the
    // other two still give rows, skipped is 1 and the status is 1, not 2.
    gathered.code = gathered.skipped > 0 ? 1 : 0;
    return gathered;
}

} // namespace

int RunRecordsTool(const std::vector<std::string>& args, const TextOutput& out, std::ostream& err)
{
    const Outcome<Options> options = ReadOptions(args);
    // Nothing has been searched or written yet, so a mistake in the options leaves the disk as it
    // was.
    if (!options.ok()) {
        err << kProgram << ": " << options.reason << "\nTry '" << kProgram << " --help' for more information.\n";
        return 2;
    }
    if (options.value.help) {
        // The help goes through the same out as the table, so a failed write ends with status 2
        // instead of passing for success.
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
    // There is no option to ask for subfolders here, so they are searched from the start.
    options.recursive = true;
    std::error_code error;
    // Made absolute because the output folder may come from parent_path, which is empty for a bare
    // name such as P01_001.txt.
    for (const std::string& path : dropped)
        options.paths.push_back(fs::absolute(PathOfUtf8(path), error));
    if (options.paths.empty())
        options.paths.push_back(fs::current_path(error));
    // The list has at least one entry by now, the current folder standing in when nothing was
    // dropped.
    const fs::path& first = options.paths.front();
    const Outcome<FileKind> kind = KindOfFile(first);
    // One dropped folder /data/P01 gets the tables inside it. Two folders, /data/P01 and
    // /data/P02, or the single file /data/P01_001.txt, get them in /data, the parent of the first
    // path. A first path whose kind cannot be told is treated like a file.
    const fs::path folder =
        options.paths.size() == 1 && kind.ok() && kind.value == FileKind::Folder ? first : first.parent_path();
    options.output = folder / kGatheredTableName;
    options.workbook = folder / kGatheredWorkbookName;

    // The table goes to its file, never to standard output.
    const Gathered gathered = WriteTable(options, [](const std::string&) { return Outcome<> {}; }, report);
    // Goes by the files placed and not by the status, since a run with status 1 has still written
    // its table.
    if (gathered.placed.empty()) {
        report << "\nNo table was written.\n";
        return gathered.code;
    }
    // The blank line sets the summary apart from the messages about what was left out, which
    // WriteTable has already sent to the same report.
    report << (gathered.skipped > 0 ? "\n" : "") << gathered.rows << (gathered.rows == 1 ? " record" : " records")
           << " gathered into " << Shown(*options.output) << "\n";
    // A second entry in placed stands for the workbook; with a single entry the table is taken to
    // be the file written.
    if (gathered.placed.size() > 1)
        report << "and into " << Shown(*options.workbook) << ", the one to open in a spreadsheet\n";
    else
        report << "No workbook was written.\n";
    if (gathered.skipped > 0)
        report << gathered.skipped << " left out, as said above.\n";
    return gathered.code;
}
