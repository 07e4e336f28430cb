/*
 * Turns the presses of a task into CSV text and back, works out from them which pictures end up
 * selected, and names the file the text goes in. The writer puts down the rows as given, while the
 * reader takes a row only if it agrees with those before it: numbering without gaps, times that
 * never fall, and a selected mark that flips with each press on the same picture. Both take the
 * group from the same lookup, so it is stored in the text but not in the row. The first bad row
 * ends the reading with its line number, and no partial list is returned.
 */
#include "press_log.h"

#include "board.h"
#include "csv.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kRecordExtension = ".txt";

template <typename Number>
bool ReadNumber(std::string_view text, Number& number)
{
    // Digits alone are let through, since from_chars would take a minus sign for a signed type.
    // Leading zeros pass, so "007" reads as 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number too big for its type has digits only but fails here, with result_out_of_range.
    return error == std::errc() && end == text.data() + text.size();
}

Outcome<std::vector<PressRow>> Fault(std::size_t line, const std::string& why)
{
    return Failed<std::vector<PressRow>>("line " + std::to_string(line) + ": " + why);
}

} // namespace

std::string_view GroupKey(int picture)
{
    constexpr std::string_view kKeys[] = { "latwe", "srednie", "trudne" };
    // The range test comes before the lookup, so 0, the confirm press, gives an empty key and an
    // empty group field.
    return picture >= 1 && picture <= kTileCount ? kKeys[GroupOf(picture)] : std::string_view();
}

std::string PressLogBytes(const std::vector<PressRow>& rows)
{
    std::string bytes = CsvRow({ "order", "ms", "picture", "group", "selected" });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PressRow& row = rows[i];
        const bool picture = row.picture != 0;
        // Order is the index plus one, not a stored value. A confirm press at 5120 ms in fourth
        // place fills only 4 and 5120.
        bytes += CsvRow({ std::to_string(i + 1), std::to_string(row.ms), picture ? std::to_string(row.picture) : "",
                          std::string(GroupKey(row.picture)), picture ? (row.selected ? "1" : "0") : "" });
    }
    return bytes;
}

Outcome<std::vector<PressRow>> ParsePressLog(std::string_view bytes)
{
    std::vector<PressRow> rows;
    CsvReader csv(bytes);
    std::vector<std::string> fields;
    std::size_t line = 1;
    bool confirmed = false;
    // Indexed by picture number from 1, so slot 0 stays unused.
    std::vector<bool> selection(kTileCount + 1);
    for (bool header = true;; header = false) {
        const Outcome<bool> read = csv.Next(fields);
        if (!read.ok())
            return Failed<std::vector<PressRow>>(read.reason);
        if (!read.value)
            break;
        line = csv.RowLine();
        if (!csv.RowEnded())
            return Fault(line, "the row has no line end (cut short)");
        if (header) {
            if (CsvRow(fields) != CsvRow({ "order", "ms", "picture", "group", "selected" }))
                return Fault(line, "not a press log: the header row " + std::string(kPressLogHeader) + " expected");
            continue;
        }
        if (confirmed)
            return Fault(line, "a row after the confirm press's");
        // The fields are indexed below, so their count has to be settled first.
        if (fields.size() != 5)
            return Fault(line, std::to_string(fields.size()) + " fields, not 5");
        std::size_t order = 0;
        PressRow row;
        if (!ReadNumber(fields[0], order) || order != rows.size() + 1)
            return Fault(line, "the order " + std::to_string(rows.size() + 1) + " expected");
        // Equal times are two presses in one millisecond, a quick double press.
        if (!ReadNumber(fields[1], row.ms) || (!rows.empty() && row.ms < rows.back().ms))
            return Fault(line, "the milliseconds are not a count that never falls");
        // The row keeps its defaults here, picture 0 and not selected, which is how the confirm
        // press is told apart later.
        if (fields[2].empty() && fields[3].empty() && fields[4].empty()) {
            confirmed = true;
        } else if (!ReadNumber(fields[2], row.picture) || row.picture < 1 || row.picture > kTileCount) {
            return Fault(line, "the picture is not a number from 1 to " + std::to_string(kTileCount));
        } else if (fields[3] != GroupKey(row.picture)) {
            return Fault(line, "picture " + std::to_string(row.picture) + " is in the group "
                                   + std::string(GroupKey(row.picture)));
        } else if (fields[4] != (selection[row.picture] ? "0" : "1")) {
            return Fault(line, "selected is not " + std::string(selection[row.picture] ? "0" : "1")
                                   + ", as a press on picture " + std::to_string(row.picture) + " leaves it");
        } else {
            // Picture 5 pressed three times must read 1, 0, 1.
            row.selected = !selection[row.picture];
            selection[row.picture] = row.selected;
        }
        rows.push_back(row);
    }
    // Tested before the missing confirm press, which an empty file would also fail, so that it
    // gets its own reason.
    if (bytes.empty())
        return Fault(1, "the file is empty, not a press log");
    if (!confirmed)
        return Fault(line, "no confirm press's row at the end (cut short?)");
    return Worked(std::move(rows));
}

std::vector<int> FinalSelection(const std::vector<PressRow>& rows)
{
    std::vector<int> order;
    for (const PressRow& row : rows) {
        if (row.picture == 0)
            continue;
        // Taking the picture out first keeps it listed once and moves a reselected one to the end:
        // 3 on, 7 on, 3 off, 3 on gives 7, 3.
        order.erase(std::remove(order.begin(), order.end(), row.picture), order.end());
        if (row.selected)
            order.push_back(row.picture);
    }
    return order;
}

std::string PressLogFileName(const std::string& record)
{
    std::string_view stem = record;
    if (stem.ends_with(kRecordExtension))
        stem.remove_suffix(kRecordExtension.size());
    return std::string(stem) + std::string(kPressLogEnding);
}
