#include "records_table.h"

#include "result_record.h"
#include "text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "tangram-records";

constexpr const char* kUsage =
    "Usage: tangram-records [OPTION]... PATH...\n"
    "Turns tangram task result records into one CSV table, one row per record.\n"
    "\n"
    "Each PATH is a record file or a directory. A directory is searched for records\n"
    "named *_NNN.txt (NNN: three or more digits), taken in name order.\n"
    "\n"
    "  -o, --output FILE    write the table to FILE instead of standard output\n"
    "  -r, --recursive      search the directories' subdirectories too\n"
    "      --encoding NAME  how the records' text is encoded: auto (the default:\n"
    "                       UTF-8 where valid, otherwise windows-1250), utf-8,\n"
    "                       windows-1250 or windows-1252\n"
    "  -h, --help           show this help and leave\n"
    "\n"
    "The table is CSV (RFC 4180) in UTF-8 with a header row: record (the file as\n"
    "given or found), then date, time, file, soft, soft_ver, soft_date, screen_no,\n"
    "screen_x, screen_y, screen_fr, compname, compmac, username, duration, latwe,\n"
    "srednie, trudne. A file that is not a readable record is named on standard\n"
    "error and left out; the other rows are still written.\n"
    "\n"
    "Exit status: 0 every file was written, 1 some were left out, 2 a usage error\n"
    "or the table could not be written.\n";

// Larger than any record could be; keeps a wrong path from filling the memory.
constexpr std::size_t kLargestRecord = 1 << 20;

struct Options {
    std::vector<std::string> paths;
    std::optional<std::string> output;
    TextEncoding encoding = TextEncoding::Auto;
    bool recursive = false;
    bool help = false;
};

// The options, or the reason they make no sense.
std::optional<Options> ReadOptions(const std::vector<std::string>& args, std::string& problem)
{
    Options options;
    bool onlyPaths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPaths || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto argument = [&]() -> std::optional<std::string> {
            if (equals != std::string::npos)
                return arg.substr(equals + 1);
            if (i + 1 < args.size())
                return args[++i];
            problem = "option " + name + " needs an argument";
            return std::nullopt;
        };
        if (name == "--") {
            onlyPaths = true;
        } else if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "-r" || name == "--recursive") {
            options.recursive = true;
        } else if (name == "-o" || name == "--output") {
            options.output = argument();
            if (!options.output)
                return std::nullopt;
        } else if (name == "--encoding") {
            const std::optional<std::string> encoding = argument();
            if (!encoding)
                return std::nullopt;
            const std::optional<TextEncoding> known = EncodingNamed(*encoding);
            if (!known) {
                problem = "unknown encoding '" + *encoding + "' (auto, utf-8, windows-1250 or windows-1252)";
                return std::nullopt;
            }
            options.encoding = *known;
        } else {
            problem = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if (!options.help && options.paths.empty()) {
        problem = "no record files or directories given";
        return std::nullopt;
    }
    return options;
}

// The whole file, or nothing with the reason in problem.
std::optional<std::string> ReadFileBytes(const fs::path& path, std::string& problem)
{
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) {
        problem = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[8192];
    std::size_t got;
    while (bytes.size() <= kLargestRecord && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) {
        problem = std::string("cannot read: ") + std::strerror(error);
        return std::nullopt;
    }
    if (bytes.size() > kLargestRecord) {
        problem = "far too large to be a record";
        return std::nullopt;
    }
    return bytes;
}

std::size_t LineOf(std::string_view bytes, std::size_t offset)
{
    return 1 + std::count(bytes.begin(), bytes.begin() + offset, '\n');
}

std::string CsvRow(const std::vector<std::string>& fields)
{
    std::string row;
    for (const std::string& field : fields)
        row += (row.empty() ? "" : ",") + CsvField(field);
    return row + "\r\n";
}

std::string HeaderRow()
{
    std::vector<std::string> names = { "record" };
    names.insert(names.end(), kRecordKeys.begin(), kRecordKeys.end());
    return CsvRow(names);
}

class Table {
public:
    Table(std::ostream& out, std::ostream& err, TextEncoding encoding) : out(out), err(err), encoding(encoding) {}

    // Adds the record at path as one row, or names the file and the fault on err.
    void Add(const fs::path& path)
    {
        const std::string name = path.string();
        std::string problem;
        const std::optional<std::string> bytes = ReadFileBytes(path, problem);
        if (!bytes)
            return Skip(name, problem);
        if (encoding == TextEncoding::Utf8) {
            const std::size_t bad = FirstInvalidUtf8(*bytes);
            if (bad != std::string::npos)
                return Skip(name, "line " + std::to_string(LineOf(*bytes, bad)) + ": not UTF-8 text (see --encoding)");
        }
        const ParsedRecord parsed = ParseResultRecord(ToUtf8(*bytes, encoding));
        if (!parsed.ok)
            return Skip(name, "line " + std::to_string(parsed.line) + ": " + parsed.error);
        std::vector<std::string> fields = { ToUtf8(name, TextEncoding::Auto) };
        for (std::string& value : RecordValues(parsed.facts))
            fields.push_back(std::move(value));
        std::string& duration = fields[1 + DurationColumn()];
        duration.erase(0, duration.find_first_not_of(' '));
        out << CsvRow(fields);  // whole rows only, built before any of it is written
    }

    // Adds every record file in dir, in name order.
    void AddDirectory(const fs::path& dir, bool recursive)
    {
        std::vector<fs::path> records;
        Collect(dir, recursive, records);
        std::sort(records.begin(), records.end());
        if (records.empty())
            err << kProgram << ": " << dir.string() << ": no records (*_NNN.txt) found\n";
        for (const fs::path& record : records)
            Add(record);
    }

    void Skip(const std::string& name, const std::string& why)
    {
        err << kProgram << ": " << name << ": " << why << "; skipped\n";
        skipped = true;
    }

    bool skipped = false;

private:
    static std::size_t DurationColumn()
    {
        return std::find(kRecordKeys.begin(), kRecordKeys.end(), "duration") - kRecordKeys.begin();
    }

    void Collect(const fs::path& dir, bool recursive, std::vector<fs::path>& records)
    {
        std::error_code error;
        fs::directory_iterator entries(dir, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::directory_entry& entry = *entries;
            std::error_code ignored;
            if (entry.is_regular_file(ignored) && IsRecordFileName(entry.path().filename().string()))
                records.push_back(entry.path());
            // Linked directories are left alone, so that a link loop cannot trap the search.
            else if (recursive && entry.is_directory(ignored) && !entry.is_symlink(ignored))
                Collect(entry.path(), recursive, records);
        }
        if (error)
            Skip(dir.string(), "cannot search the directory: " + error.message());
    }

    std::ostream& out;
    std::ostream& err;
    TextEncoding encoding;
};

} // namespace

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text)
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

int RunRecordsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string problem;
    const std::optional<Options> options = ReadOptions(args, problem);
    if (!options) {
        err << kProgram << ": " << problem << "\nTry '" << kProgram << " --help' for more information.\n";
        return 2;
    }
    if (options->help) {
        out << kUsage;
        return 0;
    }
    std::ofstream file;
    if (options->output) {
        file.open(fs::path(*options->output), std::ios::binary | std::ios::trunc);
        if (!file) {
            err << kProgram << ": " << *options->output << ": cannot write the table: " << std::strerror(errno) << "\n";
            return 2;
        }
    }
    std::ostream& table = options->output ? file : out;
    table << HeaderRow();
    Table records(table, err, options->encoding);
    for (const std::string& path : options->paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status))
            records.AddDirectory(path, options->recursive);
        else if (fs::is_regular_file(status))
            records.Add(path);
        else if (error)
            records.Skip(path, error.message());
        else
            records.Skip(path, "neither a file nor a directory");
    }
    table.flush();
    if (!table) {
        err << kProgram << ": " << options->output.value_or("standard output") << ": the table could not be written\n";
        return 2;
    }
    return records.skipped ? 1 : 0;
}
