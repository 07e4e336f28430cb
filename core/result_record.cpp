/*
 * Turns the facts of one session into the lines of a text record, reads such a record back, and
 * picks the numbered file name it is saved under. One table of fields drives both directions: each
 * row pairs a key with a write and a read function, and a line table built from it places the
 * separator, so line count, writer and reader change together. Writing goes from facts through key
 * lines to bytes. Parsing splits those bytes, walks the same table line by line and stops at the
 * first mismatch, reporting where it is. No changing state is kept between calls.
 */
#include "result_record.h"

#include "file_names.h"
#include "press_log.h"

#include "board.h"
#include "general.h"
#include "new_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

// frequency is counts per second and must be above zero; stop is expected not to lie before start.
// At 10,000,000 counts a second, 12,345,000 counts are 1 second and 2,345,000 over, which gives
// 234 ms with 5,000,000 left: exactly half, so 1234 stays because it is even. 12,355,000 counts
// would go from 1235 up to 1236.
std::int64_t DurationMilliseconds(std::int64_t start, std::int64_t stop, std::int64_t frequency)
{
    // Whole seconds and the remainder apart, so that no product can overflow.
    const std::int64_t elapsed = stop - start;
    const std::int64_t seconds = elapsed / frequency;
    // The remainder is smaller than frequency, so this product fits for frequencies up to about
    // 9.2e15, however long the run was.
    const std::int64_t scaledRemainder = (elapsed % frequency) * 1000;
    std::int64_t ms = seconds * 1000 + scaledRemainder / frequency;
    const std::int64_t leftOver = scaledRemainder % frequency;
    if (leftOver * 2 > frequency || (leftOver * 2 == frequency && ms % 2 != 0))
        ++ms;
    return ms;
}

namespace {

// These are named arrays, not literals, because ConstantField takes them as template arguments,
// which must point to objects with static storage.
constexpr char kSoft[] = "Zizizod_udedivav";
constexpr char kSoftVersion[] = "0.0.3";
constexpr char kSoftDate[] = "2017.06.13";
// KeyOf finds the colon by this position, and the message in ReadKey spells the width out as 14,
// so a change here has to reach that text too.
constexpr std::size_t kKeyWidth = 14;
const std::string kSeparator = "===[LOG]" + std::string(68, '=');

// Text from the file made safe for a message: control bytes escaped, long text cut.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kLongest = 40;
    std::string shown = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would count as below 0x20
        // and be escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The cut waits for a byte that does not continue a UTF-8 sequence, so a character lying
        // across byte 40 stays whole. Source bytes are counted, not shown ones: exactly 40 bytes
        // appear without dots, and an escape of four characters counts as one.
        if (i >= kLongest && (c & 0xC0) != 0x80)
            return shown + "'...";
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown + "'";
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& number)
{
    // from_chars takes a minus sign but no plus sign or leading blank, and reports a value too
    // large for Number as an error. Requiring stop to be the end refuses trailing text, but number
    // has been set by then: '12a' leaves 12 in it and returns false.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end;
}

// Digits where the pattern has '9', the pattern's own character elsewhere.
bool ReadFields(std::string_view text, std::string_view pattern, std::initializer_list<int*> fields)
{
    if (text.size() != pattern.size())
        return false;
    // The whole shape is checked before the first field is stored, so a refused value leaves the
    // targets untouched.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    auto field = fields.begin();
    // Each run of '9' goes to the next pointer, and the single character after it is skipped. In
    // '9999.99.99' the runs span 0 to 4, 5 to 7 and 8 to 10, so the caller must pass three
    // pointers; too few would be read past their end. ReadNumber's result can be dropped because
    // the runs are known to be digits, at most four in the patterns used here.
    for (std::size_t i = 0; i < pattern.size(); ++field) {
        const std::size_t end = std::min(pattern.find_first_not_of('9', i), pattern.size());
        ReadNumber(text.substr(i, end - i), **field);
        i = end + 1;
    }
    return true;
}

// Fails, worded to follow the key, when the value does not fit.
Outcome<> Expect(bool fits, std::string_view value, const char* what)
{
    return fits ? Outcome<> {} : Failed(Shown(value) + " is not " + what);
}

std::string WriteDate(const RecordFacts& facts)
{
    const LocalDateTime& t = facts.startTime;
    char date[16];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", t.year, t.month, t.day);
    return date;
}

Outcome<> ReadDate(std::string_view value, RecordFacts& facts)
{
    LocalDateTime& t = facts.startTime;
    return Expect(ReadFields(value, "9999.99.99", { &t.year, &t.month, &t.day }), value, "a date yyyy.mm.dd");
}

std::string WriteTime(const RecordFacts& facts)
{
    const LocalDateTime& t = facts.startTime;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    return time;
}

Outcome<> ReadTime(std::string_view value, RecordFacts& facts)
{
    LocalDateTime& t = facts.startTime;
    return Expect(ReadFields(value, "99:99:99.999", { &t.hour, &t.minute, &t.second, &t.millisecond }), value,
                  "a time hh:mm:ss.zzz");
}

std::string WriteDuration(const RecordFacts& facts)
{
    // Seven characters as analysis scripts expect; a longer run is written whole, never cut.
    const std::int64_t ms = facts.durationMs;
    // The upper limit is the largest seven-digit number, which also fits the 32-bit cast: 1234
    // gets three blanks in front, 12345678 keeps its eight digits.
    if (ms >= 0 && ms <= 9'999'999)
        return PadSpaces(static_cast<std::int32_t>(ms), 7);
    return std::to_string(ms);
}

Outcome<> ReadDuration(std::string_view value, RecordFacts& facts)
{
    // Short runs are right-aligned in seven characters.
    const std::size_t digits = std::min(value.find_first_not_of(' '), value.size());
    // For a value of blanks only, digits equals the size, so ReadNumber gets an empty text and the
    // value is refused; an unclamped npos would make substr throw.
    return Expect(ReadNumber(value.substr(digits), facts.durationMs), value, "a whole number of milliseconds");
}

// The member is a template argument, so the lambdas capture nothing and convert to the plain
// function pointers that RecordField holds.
template <std::string RecordFacts::*Text>
constexpr RecordField TextField(std::string_view key)
{
    return { key, [](const RecordFacts& facts) { return facts.*Text; },
             [](std::string_view value, RecordFacts& facts) {
                 facts.*Text = value;
                 return Outcome<> {};
             } };
}

// The same in every record this program writes; another value is another program's.
template <const char* Known>
constexpr RecordField ConstantField(std::string_view key)
{
    return { key, [](const RecordFacts&) { return std::string(Known); },
             [](std::string_view value, RecordFacts&) {
                 // The characters are compared, not the pointers. A match stores nothing, as
                 // RecordFacts has no member for these keys.
                 return value == Known ? Outcome<> {}
                                       : Failed("is " + Shown(value) + ", this reader knows only '" + Known + "'");
             } };
}

template <auto Number>
constexpr RecordField NumberField(std::string_view key)
{
    // Number is auto so that members of different integer types can use this. Negative values are
    // accepted here, unlike in CountField.
    return { key, [](const RecordFacts& facts) { return std::to_string(facts.*Number); },
             [](std::string_view value, RecordFacts& facts) {
                 return Expect(ReadNumber(value, facts.*Number), value, "a whole number");
             },
             false, false, ValueKind::Number };
}

template <int RecordFacts::*Count>
constexpr RecordField CountField(std::string_view key)
{
    return { key, [](const RecordFacts& facts) { return std::to_string(facts.*Count); },
             [](std::string_view value, RecordFacts& facts) {
                 // ReadNumber must come first: the test against 0 reads the member it has just
                 // stored.
                 return Expect(ReadNumber(value, facts.*Count) && facts.*Count >= 0, value,
                               "a count (a whole number, 0 or more)");
             },
             false, false, ValueKind::Number };
}

constexpr RecordField kFields[] = {
    { .key = "date", .write = WriteDate, .read = ReadDate, .kind = ValueKind::Date },
    { .key = "time", .write = WriteTime, .read = ReadTime, .kind = ValueKind::Time },
    TextField<&RecordFacts::outputPrefix>("file"),
    ConstantField<kSoft>("soft"),
    ConstantField<kSoftVersion>("soft_ver"),
    ConstantField<kSoftDate>("soft_date"),
    NumberField<&RecordFacts::screenNumber>("screen_no"),
    NumberField<&RecordFacts::screenWidth>("screen_x"),
    NumberField<&RecordFacts::screenHeight>("screen_y"),
    NumberField<&RecordFacts::refreshRate>("screen_fr"),
    TextField<&RecordFacts::compname>("compname"),
    TextField<&RecordFacts::compmac>("compmac"),
    TextField<&RecordFacts::username>("username"),
    { .key = "duration", .write = WriteDuration, .read = ReadDuration, .rightAligned = true, .separatorBefore = true,
      .kind = ValueKind::Number },
    CountField<&RecordFacts::latwe>("latwe"),
    CountField<&RecordFacts::srednie>("srednie"),
    CountField<&RecordFacts::trudne>("trudne"),
};

// A longer key, or one with a space, would not be read back as itself.
static_assert(std::all_of(std::begin(kFields), std::end(kFields), [](const RecordField& field) {
    // An empty key is ruled out because KeyOf returns an empty key to say that a line is not a key
    // line.
    return !field.key.empty() && field.key.size() <= kKeyWidth && field.key.find(' ') == std::string_view::npos;
}));

constexpr std::size_t kLineCount =
    std::size(kFields)
    + static_cast<std::size_t>(std::count_if(std::begin(kFields), std::end(kFields),
                                             [](const RecordField& field) { return field.separatorBefore; }));

// The field on each line of a record, none on the separator line.
constexpr std::array<const RecordField*, kLineCount> kLines = [] {
    std::array<const RecordField*, kLineCount> lines {};
    std::size_t i = 0;
    for (const RecordField& field : kFields) {
        // kLineCount counts the same flag, so i ends exactly at the array's size. A separator is
        // followed by its field, which is why the last entry is never null.
        if (field.separatorBefore)
            lines[i++] = nullptr;
        lines[i++] = &field;
    }
    return lines;
}();

// The key 'date' becomes four letters, ten spaces, a colon, a tab and the value. split must report
// at least one byte for text that is not empty, since the loop advances by that amount and would
// otherwise not end.
std::string KeyLine(std::string_view key, const std::string& value, LocalCharacter (*split)(std::string_view))
{
    std::string line(key);
    if (line.size() < kKeyWidth)
        line.append(kKeyWidth - line.size(), ' ');
    line += ":\t";
    // A value never leaves its line, nor hides characters that no name or number
    // holds: C0 and C1 controls and DEL. U+0085 ends a line for some readers.
    for (std::string_view rest = value; !rest.empty();) {
        const LocalCharacter character = split(rest);
        const std::int32_t code = character.code;
        // A negative code matches neither range, so those bytes are copied to the line unchanged.
        if ((code >= 0 && code < 0x20) || (code >= 0x7F && code <= 0x9F))
            line += '?';
        else
            line += rest.substr(0, character.bytes);
        rest.remove_prefix(character.bytes);
    }
    return line;
}

} // namespace

// constinit has the span set up before any code runs, so initialisers in other source files can
// already read it.
constinit const std::span<const RecordField> kRecordFields = kFields;

std::string FieldValue(const RecordField& field, const RecordFacts& facts)
{
    std::string value = field.write(facts);
    // The duration '   1234' becomes '1234'. ReadDuration skips leading blanks, so both forms read
    // back as the same number.
    if (field.rightAligned)
        value.erase(0, value.find_first_not_of(' '));
    return value;
}

std::vector<std::string> ResultRecordLines(const RecordFacts& facts, LocalCharacter (*split)(std::string_view))
{
    std::vector<std::string> lines;
    // write is called directly and not through FieldValue, so a right-aligned value keeps its
    // padding in the file.
    for (const RecordField* field : kLines)
        lines.push_back(field ? KeyLine(field->key, field->write(facts), split) : kSeparator);
    return lines;
}

std::string RecordFileBytes(const std::vector<std::string>& lines)
{
    std::string bytes;
    // The last line gets its line end too; the parser takes a missing one as the sign of a record
    // cut short.
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

namespace {

ParsedRecord Failure(std::size_t line, const std::string& what)
{
    return Failed<RecordFacts>("line " + std::to_string(line) + ": " + what);
}

// Lines split at LF, a CR before it dropped; the last piece is what follows the last LF.
std::vector<std::string_view> SplitLines(std::string_view bytes)
{
    // The views point into bytes, which must outlive them. There is one more piece than there are
    // LFs, so the result is never empty: 'a' and an LF give 'a' and an empty piece.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = bytes.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        std::size_t end = lf;
        // Without the first test an empty line would look at the byte before its own start, which
        // for the first line lies outside the text.
        if (end > start && bytes[end - 1] == '\r')
            --end;
        lines.push_back(bytes.substr(start, end - start));
    }
    lines.push_back(bytes.substr(start));
    return lines;
}

// Stores the value of field into facts, or fails with a reason that names the key.
Outcome<> ReadValue(const RecordField& field, std::string_view value, RecordFacts& facts)
{
    const Outcome<> read = field.read(value, facts);
    // The key goes in front here, so a read function words only the rest: "duration 'abc' is not a
    // whole number of milliseconds".
    return read.ok() ? read : Failed(std::string(field.key) + " " + read.reason);
}

// The key of a key line, empty when the line is not shaped like one.
std::string_view KeyOf(std::string_view line)
{
    // Sixteen characters is the shortest key line, one with an empty value; the size test also
    // guards the two lookups after it.
    if (line.size() < kKeyWidth + 2 || line[kKeyWidth] != ':' || line[kKeyWidth + 1] != '\t')
        return {};
    const std::string_view padded = line.substr(0, kKeyWidth);
    const std::string_view key = padded.substr(0, padded.find(' '));
    // Only blanks may follow the key within its 14 columns, so 'a b' is refused. A key of all 14
    // characters has no blank and passes whole.
    return padded.find_first_not_of(' ', key.size()) == std::string_view::npos ? key : std::string_view();
}

// Fails when line n (1-based) of lines is not the key line of key wanted; value gets
// what follows the tab. The lines after it tell a key out of order from a missing one.
Outcome<> ReadKey(const std::vector<std::string_view>& lines, std::size_t n, const std::string& wanted,
                  std::string_view& value)
{
    // n must lie between 1 and the number of lines.
    const std::string_view line = lines[n - 1];
    const std::string_view key = KeyOf(line);
    if (key.empty()) {
        const std::string layout =
            "the '" + wanted + "' key line (key padded with spaces to 14 characters, ':', a tab, the value) expected";
        return Failed(n == 1 ? "not a record: " + layout : "not a key line: " + layout);
    }
    // value is set before the key is compared, so it means something only when the result is a
    // success.
    value = line.substr(kKeyWidth + 2);
    if (key == wanted)
        return {};
    // The reasons run from unknown through missing to out of order. If screen_y stands where
    // screen_x belongs, a screen_x further down makes it out of order, and none makes screen_x
    // missing.
    if (std::none_of(std::begin(kFields), std::end(kFields),
                     [&](const RecordField& field) { return field.key == key; }))
        return Failed("unknown key " + Shown(key) + " where '" + wanted + "' belongs");
    const bool wantedLater = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end(),
                                         [&](std::string_view other) { return KeyOf(other) == wanted; });
    if (!wantedLater)
        return Failed("key '" + wanted + "' is missing ('" + std::string(key) + "' found in its place)");
    return Failed("key '" + std::string(key) + "' is out of order ('" + wanted + "' belongs here)");
}

} // namespace

ParsedRecord ParseResultRecord(const std::string& bytes)
{
    if (bytes.empty())
        return Failure(1, "the file is empty, not a record");
    const std::vector<std::string_view> lines = SplitLines(bytes);
    // This equals the number of LFs, and is also the index of the piece after the last one. A
    // whole record has 18 ended lines and an empty last piece.
    const std::size_t ended = lines.size() - 1;  // lines with their line end
    ParsedRecord parsed;
    for (std::size_t i = 0; i < kLineCount; ++i) {
        const std::size_t n = i + 1;
        const bool cutHere = i == ended;
        if (i > ended || (cutHere && lines[i].empty()))
            return Failure(n, "the file ends after " + std::to_string(i) + " of " + std::to_string(kLineCount)
                                  + " lines (cut short)");
        // A first line without a line end is more likely some other file than a cut record.
        if (cutHere && n > 1)
            return Failure(n, "the line has no line end (cut short)");
        const RecordField* field = kLines[i];
        if (!field) {
            if (lines[i] != kSeparator)
                return Failure(n, "the separator line '===[LOG]===...' expected, found " + Shown(lines[i]));
            continue;
        }
        std::string_view value;
        Outcome<> read = ReadKey(lines, n, std::string(field->key), value);
        if (read.ok() && cutHere)
            read = Failed("the line has no line end (cut short)");
        if (read.ok())
            read = ReadValue(*field, value, parsed.value);
        if (!read.ok())
            return Failure(n, read.reason);
    }
    const RecordFacts& f = parsed.value;
    // The first count is widened before adding, so three large int values cannot overflow the sum.
    if (const std::int64_t sum = std::int64_t{ f.latwe } + f.srednie + f.trudne; sum != kTargetSelections)
        return Failure(kLineCount, "latwe " + std::to_string(f.latwe) + " + srednie " + std::to_string(f.srednie)
                           + " + trudne " + std::to_string(f.trudne) + " = " + std::to_string(sum) + ", not "
                           + std::to_string(kTargetSelections));
    // The loop has proved at least 18 ended lines, so what is left to refuse is a further line or
    // loose bytes after the last line end.
    if (ended > kLineCount || !lines.back().empty())
        return Failure(kLineCount + 1, "more than " + std::to_string(kLineCount) + " lines: a record ends with the '"
                                           + std::string(kLines.back()->key) + "' line");
    return parsed;
}

std::string ResultFileName(const std::string& prefix, std::int64_t k)
{
    // Numbering starts at 1, so the names stay distinct: 7 gives 007, 1000 gives 000 and 1001
    // gives 1001.
    const std::string number = k <= 1000 ? PadZeros(static_cast<std::int32_t>(k), 3) : std::to_string(k);
    return prefix + "_" + number + ".txt";
}

std::string RecordFolder(const std::string& prefix)
{
    const std::string first = ResultFileName(prefix, 1);
    const std::size_t cut = first.find_last_of(PathSeparators());
    // The separator is kept so that a file name can be appended directly: with '/' as separator,
    // 'data/P01' gives 'data/'.
    return cut == std::string::npos ? std::string() : first.substr(0, cut + 1);
}

namespace {

// One below the largest 32-bit value, so that kLastNumber + 1, which stands for "none left", still
// fits in 32 bits.
constexpr std::int64_t kLastNumber = std::numeric_limits<std::int32_t>::max() - 1;

NewFile NumberedOrNone(const std::string& prefix, const NewFile& saved)
{
    // NameTaken means that the search reached kLastNumber without a free name. Callers get it as
    // Failed with a reason; any other outcome passes through unchanged.
    if (saved.status != NewFileStatus::NameTaken)
        return saved;
    return { NewFileStatus::Failed, ResultFileName(prefix, kLastNumber + 1), "no free file number is left" };
}

} // namespace

NewFile SaveResultRecord(const std::string& prefix, const std::string& bytes)
{
    return NumberedOrNone(prefix, WriteFirstFreeFile([&](std::int64_t k) { return ResultFileName(prefix, k); },
                                                     kLastNumber, bytes));
}

NewPair SaveResultRecord(const std::string& prefix, const std::string& bytes, const std::string& pressLog)
{
    const FileBeside log { [](const std::string& record) { return PressLogFileName(record); }, pressLog,
                           [](const std::string& lone, std::int64_t n) { return SetAsideLogFileName(lone, n); } };
    NewPair saved = WriteFirstFreeFile([&](std::int64_t k) { return ResultFileName(prefix, k); }, kLastNumber, bytes, log);
    // Only the NewFile part is replaced, so what the pair says about the log stays as the save
    // left it.
    static_cast<NewFile&>(saved) = NumberedOrNone(prefix, saved);
    return saved;
}

RecordNumbers FindRecordNumbers(const std::string& prefix, const std::function<bool(const std::string&)>& nameExists)
{
    RecordNumbers numbers;
    // The walk stops at the first gap: with 1, 2 and 4 present, earlier is 2 and next is 3. The
    // limit is tested first, so no name beyond kLastNumber is asked about.
    while (numbers.earlier < kLastNumber && nameExists(ResultFileName(prefix, numbers.earlier + 1)))
        ++numbers.earlier;
    // Every number up to earlier has its record, and earlier + 1's is free.
    numbers.next = numbers.earlier + 1;
    return numbers;
}
