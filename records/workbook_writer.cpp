#include "workbook_writer.h"

#include "file_names.h"
#include "whole_file.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <random>

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;

// The rows of a CSV table as the collector writes it: fields parted by commas, quoted
// with doubled quotes where they hold one of the characters it quotes, rows ended by CR LF.
std::vector<Row> CsvRows(std::string_view csv)
{
    if (csv.substr(0, 3) == "\xEF\xBB\xBF")
        csv.remove_prefix(3);
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < csv.size() && csv[i + 1] == '"')
                field += csv[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<double> NumberOf(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// A date (2017.06.13), a time (14:25:01.007) or both (2017-06-13 14:25:01.007): the
// groups of digits in order, each of the width given, parted by one character each.
std::optional<lxw_datetime> DateTimeOf(const std::string& text, ValueKind kind)
{
    std::vector<int> widths;
    if (kind != ValueKind::Time)
        widths.insert(widths.end(), { 4, 2, 2 });
    if (kind != ValueKind::Date)
        widths.insert(widths.end(), { 2, 2, 2, 3 });
    std::vector<int> parts;
    std::size_t at = 0;
    for (const int width : widths) {
        if (at > 0 && (at >= text.size() || std::isdigit(static_cast<unsigned char>(text[at++]))))
            return std::nullopt;
        int value = 0;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + std::min(text.size(), at + width), value);
        if (error != std::errc() || stop != text.data() + at + width)
            return std::nullopt;
        parts.push_back(value);
        at += width;
    }
    if (at != text.size())
        return std::nullopt;
    lxw_datetime t {};
    if (kind != ValueKind::Time) {
        t.year = parts[0];
        t.month = parts[1];
        t.day = parts[2];
        parts.erase(parts.begin(), parts.begin() + 3);
        // The days a workbook counts from; before them a date is no date there.
        if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
            return std::nullopt;
    }
    if (kind != ValueKind::Date) {
        if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60)
            return std::nullopt;
        t.hour = static_cast<uint8_t>(parts[0]);
        t.min = static_cast<uint8_t>(parts[1]);
        t.sec = parts[2] + parts[3] / 1000.0;
    }
    return t;
}

// The characters a column needs: UTF-8's leading bytes, each one character.
std::size_t ShownWidth(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A workbook's text writes a character it cannot hold as _xHHHH_, which the library
// does for control characters; text that looks like such an escape has its '_' written
// as one, so that a spreadsheet shows it as it is.
std::string WithEscapesKept(const std::string& text)
{
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = std::string_view(text).substr(i, 7);
        const bool escape = rest.size() == 7 && rest[0] == '_' && rest[1] == 'x' && rest[6] == '_'
                            && std::all_of(rest.begin() + 2, rest.begin() + 6,
                                           [](unsigned char c) { return std::isxdigit(c) != 0; });
        kept += escape ? std::string("_x005F_") : std::string(1, text[i]);
    }
    return kept;
}

std::string Reason(const char* what, lxw_error error)
{
    return std::string(what) + ": " + lxw_strerror(error);
}

// Each row is written out once the next begins, so that a long table never waits
// whole in memory as cells.
lxw_workbook* NewWorkbook(const std::string& file)
{
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    return workbook_new_opt(file.c_str(), &options);
}

class Workbook {
public:
    explicit Workbook(const std::string& file)
        : book(NewWorkbook(file))
    {
        if (!book)
            return;
        header = workbook_add_format(book);
        format_set_bold(header);
        for (const auto& [kind, code] : { std::pair(ValueKind::Date, "yyyy-mm-dd"),
                                          std::pair(ValueKind::Time, "hh:mm:ss.000"),
                                          std::pair(ValueKind::DateTime, "yyyy-mm-dd hh:mm:ss.000") }) {
            lxw_format* format = workbook_add_format(book);
            format_set_num_format(format, code);
            formats[static_cast<int>(kind)] = format;
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    // Left unclosed after a fault, it is still freed, its file written or not.
    ~Workbook()
    {
        if (book)
            workbook_close(book);
    }

    Outcome<> Add(const WorkbookSheet& sheet)
    {
        if (!book)
            return Failed("cannot make the workbook");
        lxw_worksheet* cells = workbook_add_worksheet(book, sheet.name.c_str());
        if (!cells)
            return Failed("cannot add the sheet " + sheet.name);
        const std::vector<Row> rows = CsvRows(sheet.csv);
        if (rows.size() > LXW_ROW_MAX)
            return Failed("the " + sheet.name + " table has more rows than a workbook's sheet holds ("
                          + std::to_string(LXW_ROW_MAX) + ")");
        // Widths, panes and filters before any cell: the rows go to the file as they come.
        std::size_t columns = 0;
        for (const Row& row : rows)
            columns = std::max(columns, row.size());
        for (std::size_t c = 0; c < columns; ++c) {
            std::size_t widest = 0;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // The header's filter button takes room of its own.
                if (c < rows[r].size())
                    widest = std::max(widest, ShownWidth(rows[r][c]) + (r == 0 ? 3 : 0));
            }
            constexpr std::size_t kWidest = 80;
            worksheet_set_column(cells, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 static_cast<double>(std::min(widest, kWidest) + 1), nullptr);
        }
        if (!rows.empty() && columns > 0) {
            worksheet_freeze_panes(cells, 1, 0);
            worksheet_autofilter(cells, 0, 0, static_cast<lxw_row_t>(rows.size() - 1),
                                 static_cast<lxw_col_t>(columns - 1));
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const ValueKind kind = c < sheet.kinds.size() && r > 0 ? sheet.kinds[c] : ValueKind::Text;
                if (const Outcome<> written = Write(cells, r, c, rows[r][c], kind); !written.ok())
                    return written;
            }
        }
        return {};
    }

    Outcome<> Close()
    {
        if (!book)
            return Failed("cannot make the workbook");
        const lxw_error error = workbook_close(book);
        book = nullptr;
        if (error != LXW_NO_ERROR)
            return Failed(Reason("cannot write the workbook", error));
        return {};
    }

private:
    Outcome<> Write(lxw_worksheet* cells, std::size_t r, std::size_t c, const std::string& text, ValueKind kind)
    {
        if (text.empty())
            return {};
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        lxw_error error = LXW_NO_ERROR;
        const std::optional<double> number = kind == ValueKind::Number ? NumberOf(text) : std::nullopt;
        const std::optional<lxw_datetime> when =
            kind != ValueKind::Number && kind != ValueKind::Text ? DateTimeOf(text, kind) : std::nullopt;
        if (number) {
            error = worksheet_write_number(cells, row, col, *number, nullptr);
        } else if (when) {
            lxw_datetime t = *when;
            error = worksheet_write_datetime(cells, row, col, &t, formats[static_cast<int>(kind)]);
        } else {
            error = worksheet_write_string(cells, row, col, WithEscapesKept(text).c_str(), r == 0 ? header : nullptr);
        }
        if (error != LXW_NO_ERROR)
            return Failed(Reason(("row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1)).c_str(), error));
        return {};
    }

    lxw_workbook* book;
    lxw_format* header = nullptr;
    lxw_format* formats[5] = {};
};

// A name of its own in the system's folder for temporary files, which the library
// needs to write into; the workbook then goes where it was asked for as any table does.
Outcome<fs::path> ScratchFile()
{
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error)
        return Failed<fs::path>("no folder for temporary files: " + error.message());
    std::random_device random;
    return Worked(folder / ("tangram-records-" + std::to_string(random()) + std::to_string(random()) + ".xlsx"));
}

} // namespace

bool NamesWorkbook(const fs::path& path)
{
    std::string extension = Utf8OfPath(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".xlsx";
}

Outcome<std::string> WorkbookBytes(const std::vector<WorkbookSheet>& sheets)
{
    const Outcome<fs::path> scratchFile = ScratchFile();
    if (!scratchFile.ok())
        return Failed<std::string>(scratchFile.reason);
    const fs::path& scratch = scratchFile.value;
    Outcome<> made;
    {
        Workbook book(Utf8OfPath(scratch));
        for (const WorkbookSheet& sheet : sheets) {
            made = book.Add(sheet);
            if (!made.ok())
                break;
        }
        if (made.ok())
            made = book.Close();
    }
    WholeFile file;
    if (made.ok())
        file = ReadWholeFile(scratch, std::numeric_limits<std::int64_t>::max());
    std::error_code error;
    fs::remove(scratch, error);
    if (!made.ok())
        return Failed<std::string>(made.reason);
    if (file.status != WholeFileStatus::Read)
        return Failed<std::string>("cannot read the workbook back from " + Utf8OfPath(scratch) + ": " + file.reason);
    return Worked(std::move(file.value));
}
