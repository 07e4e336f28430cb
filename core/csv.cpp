/*
 * Turns fields into CSV text and walks CSV text back into rows. CsvRow puts each field through
 * CsvField, while ReadCsv collects what CsvReader::Next yields row by row. The reader carries its
 * byte offset and line count from call to call and holds only a view, so the text must outlive it.
 * That offset never passes the end of the text, because substr throws beyond it.
 */
#include "csv.h"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t AfterByteOrderMark(std::string_view bytes)
{
    return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

std::string AtLine(std::size_t line)
{
    return "line " + std::to_string(line);
}

// How many bytes end a row at offset: 2 for CR LF, 1 for LF, else 0.
std::size_t RowEndAt(std::string_view text, std::size_t offset)
{
    // At the end of the text substr gives an empty view, so the answer is 0 and Next's skipping
    // loop stops.
    if (text.substr(offset, 1) == "\n")
        return 1;
    return text.substr(offset, 2) == "\r\n" ? 2 : 0;
}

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
    // The field a"b comes out as "a""b".
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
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

CsvReader::CsvReader(std::string_view csv) : text(csv), at(AfterByteOrderMark(csv)) {}

Outcome<bool> CsvReader::Next(std::vector<std::string>& row)
{
    row.clear();
    const auto fail = [&](std::size_t where, const char* why) { return Failed<bool>(AtLine(where) + ": " + why); };
    while (const std::size_t empty = RowEndAt(text, at)) {
        at += empty;
        ++line;
    }
    if (at >= text.size())
        return Worked(false);
    rowLine = line;
    for (;;) {
        std::string field;
        // After a trailing comma this view is empty and the unquoted branch adds an empty last
        // field, so a, at the end of the text gives two fields.
        if (text.substr(at, 1) == "\"") {
            const std::size_t opened = line;
            for (++at;; ++at) {
                if (at >= text.size())
                    return fail(opened, "a field's opening quote is never closed (cut short?)");
                if (text[at] == '"') {
                    // A doubled quote stands for one: "a""b" reads as a"b. A single one closes the
                    // field.
                    if (text.substr(at + 1, 1) != "\"")
                        break;
                    ++at;
                }
                // Counting only LF makes a CR LF inside quotes one line.
                line += text[at] == '\n' ? 1 : 0;
                field += text[at];
            }
            ++at;
        } else {
            const std::size_t end = std::min(text.find_first_of(",\"\r\n", at), text.size());
            field = text.substr(at, end - at);
            at = end;
        }
        row.push_back(std::move(field));
        if (at >= text.size()) {
            rowEnded = false;
            return Worked(true);
        }
        if (text[at] == ',') {
            ++at;
            continue;
        }
        if (const std::size_t end = RowEndAt(text, at)) {
            at += end;
            ++line;
            rowEnded = true;
            return Worked(true);
        }
        // This can only follow an unquoted field: after a quoted one, a second quote would have
        // been read as doubled.
        if (text[at] == '"')
            return fail(line, "a quote inside a field that does not start with one");
        if (text[at] == '\r')
            return fail(line, "a CR without LF outside quotes (line ends of CR alone?)");
        return fail(line, "more after a field's closing quote");
    }
}

Outcome<CsvRows> ReadCsv(std::string_view text, std::size_t rowsWanted)
{
    CsvRows csv;
    CsvReader reader(text);
    std::vector<std::string> row;
    // Stopping at rowsWanted leaves broken text further on unreported.
    while (csv.rows.size() < rowsWanted) {
        const Outcome<bool> read = reader.Next(row);
        if (!read.ok())
            return Failed<CsvRows>(read.reason);
        if (!read.value)
            break;
        // Next clears row before filling it, so the moved-from vector can be reused.
        csv.rows.push_back(std::move(row));
        csv.lines.push_back(reader.RowLine());
    }
    if (csv.rows.empty())
        return Failed<CsvRows>("no header row");
    return Worked(std::move(csv));
}
