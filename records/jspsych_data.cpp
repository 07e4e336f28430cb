/*
 * Turns the bytes of a jsPsych data file, be it JSON, JSON lines or CSV, into DataItems: the
 * tangram trials, and the reasons why a file, line or trial gives no record. FormatOfData tells
 * the format from the start of the content, and TangramTrialsIn checks the encoding and passes the
 * bytes to JsonData or CsvData. Both bring their input to the same Trial form, and
 * AddTangramTrials alone names the trials and decides what each one is. Faults in the data travel
 * as items beside the trials, not as exceptions, so one bad line of JSON lines leaves the others
 * standing.
 */
#include "jspsych_data.h"

#include "file_reading.h"
#include "json_values.h"
#include "text_encoding.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t AfterByteOrderMark(std::string_view bytes)
{
    // An offset and not a shortened view, so that places in messages are still counted in the
    // whole text.
    return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

constexpr const char* kJsonSpace = " \t\r\n";

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kJsonSpace);
    if (first == std::string_view::npos)
        return {};
    // The last search cannot fail, since the first has found a byte that is no space.
    return text.substr(first, text.find_last_not_of(kJsonSpace) + 1 - first);
}

bool WholeNumber(std::string_view text)
{
    // Digits only: an empty text, a sign, 3.0 and 1e2 are all refused.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole number of minutes, as a trial's utc_offset, whether JSON gives it as a number
// or a CSV field as text; anything else is no offset.
std::string UtcOffset(std::string_view text)
{
    // One leading minus is passed over for the check but kept in the result: -120 stays -120,
    // while +60 and a lone minus give an empty text.
    return WholeNumber(text.substr(text.starts_with('-') ? 1 : 0)) ? std::string(text) : std::string();
}

std::string AtLine(std::size_t line)
{
    std::string at = "line ";
    at += std::to_string(line);
    return at;
}

std::string AtPlace(const TextPlace& place, bool withLine)
{
    // The line is left out for JSON lines, where the item's own name already gives it.
    std::string at = withLine ? AtLine(place.line) + ", column " : "column ";
    at += std::to_string(place.column);
    return at;
}

// More tangram trials than the data of any study holds: past them a file is no data, so
// that what it holds cannot fill the memory, nor its messages the screen.
constexpr std::size_t kMostTangramTrials = 100000;

std::string TooManyTrials()
{
    return "more than " + std::to_string(kMostTangramTrials) + " tangram-selection trials, far more than a study's data";
}

// What the collector needs of one trial, from a CSV row or a JSON object alike.
struct Trial {
    std::size_t position = 0;  // among all the trials of its file or line
    // Readers may hand over a trial without this flag, as a lone JSON object is; AddTangramTrials
    // skips it.
    bool tangram = false;
    std::optional<std::string> index;  // trial_index, when a whole number
    std::optional<std::string> record;  // its text when it has one
    // Set only from JSON, where a value has a type; a CSV field is text in any case.
    std::string recordFault;  // why the record is no text at all
    std::string error;  // the task's own words when it could not run
    bool left = false;
    std::optional<std::vector<int>> selected;
    std::optional<std::vector<TrialPress>> presses;
    std::optional<std::int64_t> boardShown;
    std::string utcOffset;
    bool simulated = false;
};

// The tangram trials of one file, or of one line of JSON lines (where is then "#line=N&"),
// named by trial_index when every one has its own, else by position among the trials.
// Only tangram trials are kept, so that other trials take no memory.
void AddTangramTrials(const std::vector<Trial>& trials, const std::string& where, std::vector<DataItem>& items)
{
    std::set<std::string> indexes;
    bool byIndex = true;
    for (const Trial& trial : trials) {
        // One tangram trial with a missing or repeated index makes all of them go by position, so
        // that the two numberings never mix and no name is given twice. Two trials of index 3 at
        // positions 3 and 7 become trial=3 and trial=7.
        if (trial.tangram)
            byIndex = byIndex && trial.index && indexes.insert(*trial.index).second;
    }
    for (const Trial& trial : trials) {
        if (!trial.tangram)
            continue;
        DataItem item;
        // The index may be taken unchecked because byIndex stays true only when each tangram trial
        // has one.
        item.where = where + "trial=" + (byIndex ? *trial.index : std::to_string(trial.position));
        item.utcOffset = trial.utcOffset;
        item.simulated = trial.simulated;
        // The order decides between fields that disagree: a record counts even if the trial also
        // says left or gives an error, a record of the wrong type is reported before either, and
        // leaving comes before an error.
        if (trial.record) {
            item.kind = DataItem::Kind::Record;
            item.text = *trial.record;
            item.selected = trial.selected;
            item.presses = trial.presses;
            item.boardShown = trial.boardShown;
        } else if (!trial.recordFault.empty()) {
            item.text = trial.recordFault;
        } else if (trial.left) {
            item.kind = DataItem::Kind::Left;
        } else if (!trial.error.empty()) {
            item.text = "no record: the task could not run: " + trial.error;
        } else {
            item.text = "no record, and the participant did not leave (left is not true)";
        }
        items.push_back(std::move(item));
    }
}

const char* TypeName(JsonValue::Type type)
{
    switch (type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Boolean: return "true or false";
    case JsonValue::Type::Number: return "a number";
    case JsonValue::Type::String: return "a string";
    case JsonValue::Type::Array: return "an array";
    case JsonValue::Type::Object: return "an object";
    }
    return "a value";
}

std::optional<std::int64_t> WholeNumberOf(const JsonValue* value)
{
    // Null is accepted, so a Member lookup can be passed straight in. Fifteen digits at most, up
    // to 999999999999999, keep stoll within its range.
    if (!value || value->type != JsonValue::Type::Number || !WholeNumber(value->text) || value->text.size() > 15)
        return std::nullopt;
    return std::stoll(value->text);
}

// The plugin's selected: picture numbers; anything else reads as none.
std::optional<std::vector<int>> SelectedOf(const JsonValue* value)
{
    if (!value || value->type != JsonValue::Type::Array)
        return std::nullopt;
    std::vector<int> pictures;
    for (const JsonValue& item : value->items) {
        const std::optional<std::int64_t> n = WholeNumberOf(&item);
        // One bad entry refuses the whole list, as a selection with pictures left out would be a
        // different one: [4,31] gives none. An empty array gives an empty list, which is not the
        // same as none.
        if (!n || *n < 1 || *n > 30)
            return std::nullopt;
        pictures.push_back(static_cast<int>(*n));
    }
    return pictures;
}

// The plugin's presses: { picture, selected, time } objects; anything else reads as none.
std::optional<std::vector<TrialPress>> PressesOf(const JsonValue* value)
{
    if (!value || value->type != JsonValue::Type::Array)
        return std::nullopt;
    std::vector<TrialPress> presses;
    for (const JsonValue& item : value->items) {
        if (item.type != JsonValue::Type::Object)
            return std::nullopt;
        const std::optional<std::int64_t> picture = WholeNumberOf(item.Member("picture"));
        const JsonValue* selected = item.Member("selected");
        // Picture and selected are required, and a press without either refuses the whole list.
        if (!picture || *picture < 1 || *picture > 30 || !selected || selected->type != JsonValue::Type::Boolean)
            return std::nullopt;
        // The time may be missing or no whole number; the press is then kept without one.
        presses.push_back({ static_cast<int>(*picture), selected->boolean, WholeNumberOf(item.Member("time")) });
    }
    return presses;
}

// What the data gives of the selection, from the trial's object or its CSV fields' JSON.
void ReadSelection(const JsonValue* selected, const JsonValue* presses, const JsonValue* boardShown, Trial& trial)
{
    trial.selected = SelectedOf(selected);
    trial.presses = PressesOf(presses);
    trial.boardShown = WholeNumberOf(boardShown);
}

// A field that is absent or of the wrong type reads as not given, except for a record, whose wrong
// type is worth telling. The position stays 0 here, for the caller to set.
Trial TrialOfObject(const JsonValue& object)
{
    Trial trial;
    const JsonValue* type = object.Member("trial_type");
    trial.tangram = type && type->type == JsonValue::Type::String && type->text == kTangramTrialType;
    // A fraction or a negative number leaves the trial without an index, which makes its whole
    // file or line go by position.
    if (const JsonValue* index = object.Member("trial_index");
        index && index->type == JsonValue::Type::Number && WholeNumber(index->text))
        trial.index = index->text;
    // Null and an empty string both mean no record, so that left and error can explain why.
    if (const JsonValue* record = object.Member("record"); record && record->type != JsonValue::Type::Null) {
        if (record->type != JsonValue::Type::String)
            trial.recordFault = std::string("the record is ") + TypeName(record->type) + ", not text";
        else if (!record->text.empty())
            trial.record = record->text;
    }
    const JsonValue* left = object.Member("left");
    trial.left = left && left->type == JsonValue::Type::Boolean && left->boolean;
    if (const JsonValue* error = object.Member("error"); error && error->type == JsonValue::Type::String)
        trial.error = error->text;
    ReadSelection(object.Member("selected"), object.Member("presses"), object.Member("board_shown"), trial);
    // JsonValue keeps a number as written in the same member as a string's text, so both kinds go
    // through one check.
    if (const JsonValue* offset = object.Member("utc_offset");
        offset && (offset->type == JsonValue::Type::Number || offset->type == JsonValue::Type::String))
        trial.utcOffset = UtcOffset(offset->text);
    const JsonValue* simulated = object.Member("simulated");
    trial.simulated = simulated && simulated->type == JsonValue::Type::Boolean && simulated->boolean;
    return trial;
}

// The JSON value at from in text, read as trials: an array of trial objects, each read
// and dropped in turn so that only the tangram trials are held, or one trial object.
struct JsonTrials {
    // To be looked at first: when it holds no value, the trials gathered before the fault may
    // still be in the list.
    JsonRead read;
    std::string fault;  // why a value read is not jsPsych data
    std::vector<Trial> trials;
};

JsonTrials ReadJsonTrials(std::string_view text, std::size_t from)
{
    JsonTrials json;
    json.read = ReadJsonItems(text, from, [&json](JsonValue&& item, std::size_t k) {
        // After the first fault the items are ignored but the array is read on, so that its end,
        // and any fault of syntax further along, is still found.
        if (!json.fault.empty())
            return;
        if (item.type != JsonValue::Type::Object) {
            json.fault = "not jsPsych data: item " + std::to_string(k) + " of the array is " + TypeName(item.type)
                         + ", not a trial";
            return;
        }
        Trial trial = TrialOfObject(item);
        // Counts the other trials too, so that the number is the trial's place in the data.
        trial.position = k;
        if (!trial.tangram)
            return;
        if (json.trials.size() == kMostTangramTrials)
            json.fault = TooManyTrials();
        else
            json.trials.push_back(std::move(trial));
    });
    // An array's items have gone through the callback, so only a lone object is still whole here.
    // Its position is 0, and it is added whether or not it is a tangram trial.
    if (json.read.value && json.read.value->type == JsonValue::Type::Object)
        json.trials.push_back(TrialOfObject(*json.read.value));
    else if (json.read.value && json.read.value->type != JsonValue::Type::Array)
        json.fault = std::string("not jsPsych data: ") + TypeName(json.read.value->type) + ", not an array of trials";
    // All or nothing: a value with a fault gives none of its trials.
    if (!json.fault.empty())
        json.trials.clear();
    return json;
}

DataItem FaultOf(std::string where, std::string why)
{
    // The kind stays at its default, as it does in AddTangramTrials for a trial that gives only a
    // reason.
    DataItem fault;
    fault.where = std::move(where);
    fault.text = std::move(why);
    return fault;
}

// One JSON value a line (JSON lines, as JATOS exports results): a line that is no data
// is named, and the other lines still count.
void JsonLines(std::string_view text, std::size_t from, std::vector<DataItem>& items)
{
    std::size_t lineNumber = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + from, '\n'));
    // The number goes up in the loop's header, so blank and faulty lines, which leave by continue,
    // are counted as well.
    for (std::size_t start = from; start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (Trimmed(line).empty())
            continue;
        const std::string where = "#line=" + std::to_string(lineNumber);
        // Only the line's own view is passed, so a value cannot run on into the next line and
        // offsets are columns of this line.
        const JsonTrials json = ReadJsonTrials(line, 0);
        const JsonRead& read = json.read;
        if (!read.value) {
            items.push_back(FaultOf(where, AtPlace(PlaceInText(line, read.faultAt), false) + ": " + read.fault));
            continue;
        }
        // Whitespace after the value is already within end, so the \r of a Windows line ending is
        // no fault.
        if (read.end != line.size()) {
            items.push_back(FaultOf(where, AtPlace(PlaceInText(line, read.end), false)
                                               + ": more after the line's JSON value"));
            continue;
        }
        if (!json.fault.empty())
            items.push_back(FaultOf(where, json.fault));
        else
            AddTangramTrials(json.trials, where + "&", items);
        // The trials of earlier lines count too; one item with the reason then takes the place of
        // them all.
        if (items.size() > kMostTangramTrials) {
            items.assign(1, FaultOf({}, TooManyTrials()));
            return;
        }
    }
}

void JsonData(std::string_view text, bool jsonLinesByName, std::vector<DataItem>& items)
{
    const std::size_t from = AfterByteOrderMark(text);
    // The whole text is tried as one value first, since only its end tells a single array from
    // JSON lines.
    const JsonTrials json = ReadJsonTrials(text, from);
    const JsonRead& first = json.read;
    // A file named as JSON lines goes on even when it holds a single value, so its trials are
    // named #line=1&trial=0 and not #trial=0, however many lines it has.
    if (first.value && first.end == text.size() && !jsonLinesByName) {
        if (!json.fault.empty())
            items.push_back(FaultOf({}, json.fault));
        else
            AddTangramTrials(json.trials, "#", items);
        return;
    }
    // A first value on one line with more after it starts JSON lines.
    const bool oneLine = first.value && Trimmed(text.substr(from, first.end - from)).find('\n') == std::string_view::npos;
    if (jsonLinesByName || oneLine) {
        JsonLines(text, from, items);
        return;
    }
    // With a value read, the fault is the text after it; without one, it is where the reading
    // stopped.
    const std::size_t at = first.value ? first.end : first.faultAt;
    items.push_back(FaultOf({}, AtPlace(PlaceInText(text, at), true) + ": "
                                    + (first.value ? "more after the JSON value" : first.fault)));
}

std::optional<std::size_t> ColumnNamed(const std::vector<std::string>& header, std::string_view name)
{
    // Names must match exactly, case included, and of two equal columns the first is taken.
    const auto found = std::find(header.begin(), header.end(), name);
    return found == header.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - header.begin()));
}

void CsvData(std::string_view text, std::vector<DataItem>& items)
{
    CsvReader csv(text);
    std::vector<std::string> header;
    // Two things can be wrong: the read may fail, with its reason, or succeed with false, which
    // means there was no row left.
    if (const Outcome<bool> read = csv.Next(header); !read.ok() || !read.value) {
        items.push_back(FaultOf({}, read.ok() ? "no header row" : read.reason));
        return;
    }
    const std::optional<std::size_t> type = ColumnNamed(header, "trial_type");
    const std::optional<std::size_t> record = ColumnNamed(header, "record");
    const std::optional<std::size_t> index = ColumnNamed(header, "trial_index");
    const std::optional<std::size_t> left = ColumnNamed(header, "left");
    const std::optional<std::size_t> error = ColumnNamed(header, "error");
    const std::optional<std::size_t> selected = ColumnNamed(header, "selected");
    const std::optional<std::size_t> presses = ColumnNamed(header, "presses");
    const std::optional<std::size_t> boardShown = ColumnNamed(header, "board_shown");
    const std::optional<std::size_t> offset = ColumnNamed(header, "utc_offset");
    const std::optional<std::size_t> simulated = ColumnNamed(header, "simulated");
    // Only these two columns are required; each of the others is tested before it is used.
    if (!type || !record) {
        items.push_back(FaultOf({}, "not jsPsych data: the header row lacks a record or a trial_type column"));
        return;
    }
    // Held back until the last row is read, so that a fault in any row gives that fault alone and
    // not half a file's trials.
    std::vector<Trial> trials;
    std::vector<std::string> row;
    // Counts data rows from 0, other trials included, just as the items of a JSON array are
    // counted.
    for (std::size_t position = 0;; ++position) {
        const Outcome<bool> read = csv.Next(row);
        if (!read.ok()) {
            items.push_back(FaultOf({}, read.reason));
            return;
        }
        if (!read.value)
            break;
        // Column numbers come from the header, so a row of the same width is what keeps the
        // lookups below within bounds. This must stay ahead of them.
        if (row.size() != header.size()) {
            items.push_back(FaultOf({}, AtLine(csv.RowLine()) + ": " + std::to_string(row.size())
                                            + " fields, where the header row has " + std::to_string(header.size())));
            return;
        }
        if (row[*type] != kTangramTrialType)
            continue;
        Trial trial;
        trial.position = position;
        trial.tangram = true;
        // An empty or odd index leaves the trial without one, as in TrialOfObject.
        if (index && WholeNumber(row[*index]))
            trial.index = row[*index];
        // Written from JavaScript: a record of null is the text null.
        if (!row[*record].empty() && row[*record] != "null")
            trial.record = row[*record];
        trial.left = left && row[*left] == "true";
        if (error && row[*error] != "null")
            trial.error = row[*error];
        // jsPsych writes arrays and objects in a CSV field as their JSON.
        const auto json = [&](const std::optional<std::size_t>& column) -> std::optional<JsonValue> {
            if (!column)
                return std::nullopt;
            JsonRead value = ReadJsonValue(row[*column]);
            // The field must be one JSON value from end to end: [4,17] is taken, [4,17] x is not.
            // An empty field passes the comparison with 0 == 0, but its value is none already.
            return value.end == row[*column].size() ? std::move(value.value) : std::nullopt;
        };
        // Named here so that the parsed values outlive the pointers passed to ReadSelection.
        const std::optional<JsonValue> selection = json(selected), pressed = json(presses), shown = json(boardShown);
        ReadSelection(selection ? &*selection : nullptr, pressed ? &*pressed : nullptr, shown ? &*shown : nullptr, trial);
        if (offset)
            trial.utcOffset = UtcOffset(row[*offset]);
        trial.simulated = simulated && row[*simulated] == "true";
        if (trials.size() == kMostTangramTrials) {
            items.push_back(FaultOf({}, TooManyTrials()));
            return;
        }
        trials.push_back(std::move(trial));
    }
    AddTangramTrials(trials, "#", items);
}

} // namespace

DataFormat FormatOfData(std::string_view bytes)
{
    const std::size_t from = AfterByteOrderMark(bytes);
    const std::string_view text = Trimmed(bytes.substr(from));
    // The first character alone decides, so broken JSON still counts as JSON and its fault is told
    // when it is read.
    if (text.starts_with('[') || text.starts_with('{'))
        return DataFormat::Json;
    // Only the header row is asked for, as its column names settle the rest. A record column
    // without trial_type makes it OtherTable; without a record column it is Other.
    const Outcome<CsvRows> header = ReadCsv(bytes, 1);
    if (!header.ok() || header.value.rows.empty() || !ColumnNamed(header.value.rows.front(), "record"))
        return DataFormat::Other;
    return ColumnNamed(header.value.rows.front(), "trial_type") ? DataFormat::Csv : DataFormat::OtherTable;
}

bool IsDataFileName(std::string_view name)
{
    const std::string lowered = Lowered(name);
    for (const std::string_view extension : { ".csv", ".json", ".jsonl" }) {
        if (lowered.ends_with(extension))
            return true;
    }
    // A .txt name counts only with this beginning, since result records are .txt files too.
    return lowered.starts_with("jatos_results") && lowered.ends_with(".txt");
}

bool IsJsonLinesName(std::string_view name)
{
    const std::string lowered = Lowered(name);
    // A .json name is not among these, though JsonData may still find JSON lines in such a file by
    // its content.
    return lowered.ends_with(".jsonl") || (lowered.starts_with("jatos_results") && lowered.ends_with(".txt"));
}

std::vector<DataItem> TangramTrialsIn(std::string_view bytes, DataFormat format, bool jsonLinesByName)
{
    std::vector<DataItem> items;
    // Checked before any parsing, because the JSON reader requires valid UTF-8.
    if (const std::size_t bad = FirstInvalidUtf8(bytes); bad != std::string_view::npos) {
        items.push_back(FaultOf({}, AtPlace(PlaceInText(bytes, bad), true)
                                        + ": not UTF-8 text, which jsPsych data always is (re-saved by an editor?)"));
        return items;
    }
    if (format == DataFormat::Json)
        JsonData(bytes, jsonLinesByName, items);
    else if (format == DataFormat::Csv)
        CsvData(bytes, items);
    // The two other formats reach this with an empty list and no fault.
    return items;
}
