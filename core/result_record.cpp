#include "result_record.h"

#include "board.h"
#include "general.h"
#include "new_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

std::int64_t DurationMilliseconds(std::int64_t start, std::int64_t stop, std::int64_t frequency)
{
    // Whole seconds and the remainder apart, so that no product can overflow.
    const std::int64_t elapsed = stop - start;
    const std::int64_t seconds = elapsed / frequency;
    const std::int64_t scaledRemainder = (elapsed % frequency) * 1000;
    std::int64_t ms = seconds * 1000 + scaledRemainder / frequency;
    const std::int64_t leftOver = scaledRemainder % frequency;
    if (leftOver * 2 > frequency || (leftOver * 2 == frequency && ms % 2 != 0))
        ++ms;
    return ms;
}

namespace {

constexpr const char* kSoft = "Zizizod_udedivav";
constexpr const char* kSoftVersion = "0.0.3";
constexpr const char* kSoftDate = "2017.06.13";
constexpr std::size_t kKeyWidth = 14;
constexpr std::size_t kDurationKey = 13;  // the separator line comes just before it
constexpr std::size_t kLineCount = kRecordKeys.size() + 1;
const std::string kSeparator = "===[LOG]" + std::string(68, '=');

std::string KeyLine(std::string_view key, const std::string& value)
{
    std::string line(key);
    if (line.size() < kKeyWidth)
        line.append(kKeyWidth - line.size(), ' ');
    line += ":\t";
    // A value never leaves its line, nor hides characters that no name or number holds.
    for (const char c : value) {
        const auto code = static_cast<unsigned char>(c);
        line += code < 0x20 || code == 0x7F ? '?' : c;
    }
    return line;
}

std::string DurationText(std::int64_t ms)
{
    // Seven characters as analysis scripts expect; a longer run is written whole, never cut.
    if (ms >= 0 && ms <= 9'999'999)
        return PadSpaces(static_cast<std::int32_t>(ms), 7);
    return std::to_string(ms);
}

} // namespace

std::vector<std::string> RecordValues(const RecordFacts& facts)
{
    const LocalDateTime& t = facts.startTime;
    char date[16];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", t.year, t.month, t.day);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    return {
        date,
        time,
        facts.outputPrefix,
        kSoft,
        kSoftVersion,
        kSoftDate,
        std::to_string(facts.screenNumber),
        std::to_string(facts.screenWidth),
        std::to_string(facts.screenHeight),
        std::to_string(facts.refreshRate),
        facts.compname,
        facts.compmac,
        facts.username,
        DurationText(facts.durationMs),
        std::to_string(facts.latwe),
        std::to_string(facts.srednie),
        std::to_string(facts.trudne),
    };
}

std::vector<std::string> ResultRecordLines(const RecordFacts& facts)
{
    const std::vector<std::string> values = RecordValues(facts);
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < kRecordKeys.size(); ++k) {
        if (k == kDurationKey)
            lines.push_back(kSeparator);
        lines.push_back(KeyLine(kRecordKeys[k], values[k]));
    }
    return lines;
}

std::string RecordFileBytes(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

namespace {

ParsedRecord Failure(std::size_t line, std::string what)
{
    ParsedRecord parsed;
    parsed.line = static_cast<int>(line);
    parsed.error = std::move(what);
    return parsed;
}

// Text from the file made safe for a message: control bytes escaped, long text cut.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kLongest = 40;
    std::string shown = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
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

// Lines split at LF, a CR before it dropped; the last piece is what follows the last LF.
std::vector<std::string_view> SplitLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = bytes.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        std::size_t end = lf;
        if (end > start && bytes[end - 1] == '\r')
            --end;
        lines.push_back(bytes.substr(start, end - start));
    }
    lines.push_back(bytes.substr(start));
    return lines;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& number)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end;
}

// Digits where the pattern has '9', the pattern's own character elsewhere.
bool ReadFields(std::string_view text, std::string_view pattern, std::initializer_list<int*> fields)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    auto field = fields.begin();
    for (std::size_t i = 0; i < pattern.size(); ++field) {
        const std::size_t end = std::min(pattern.find_first_not_of('9', i), pattern.size());
        ReadNumber(text.substr(i, end - i), **field);
        i = end + 1;
    }
    return true;
}

// Stores the value of key k into facts; the reason when it does not fit, else empty.
std::string ReadValue(std::size_t k, std::string_view value, RecordFacts& facts)
{
    LocalDateTime& t = facts.startTime;
    const std::string_view key = kRecordKeys[k];
    const auto expect = [&](bool fits, const char* what) {
        return fits ? std::string() : std::string(key) + " " + Shown(value) + " is not " + what;
    };
    const auto constant = [&](const char* known) {
        return value == known ? std::string()
                              : std::string(key) + " is " + Shown(value) + ", this reader knows only '" + known + "'";
    };
    switch (k) {
    case 0: return expect(ReadFields(value, "9999.99.99", { &t.year, &t.month, &t.day }), "a date yyyy.mm.dd");
    case 1:
        return expect(ReadFields(value, "99:99:99.999", { &t.hour, &t.minute, &t.second, &t.millisecond }),
                      "a time hh:mm:ss.zzz");
    case 2: facts.outputPrefix = value; return {};
    case 3: return constant(kSoft);
    case 4: return constant(kSoftVersion);
    case 5: return constant(kSoftDate);
    case 6: return expect(ReadNumber(value, facts.screenNumber), "a whole number");
    case 7: return expect(ReadNumber(value, facts.screenWidth), "a whole number");
    case 8: return expect(ReadNumber(value, facts.screenHeight), "a whole number");
    case 9: return expect(ReadNumber(value, facts.refreshRate), "a whole number");
    case 10: facts.compname = value; return {};
    case 11: facts.compmac = value; return {};
    case 12: facts.username = value; return {};
    case 13: {
        // Short runs are right-aligned in seven characters.
        const std::size_t digits = std::min(value.find_first_not_of(' '), value.size());
        return expect(ReadNumber(value.substr(digits), facts.durationMs), "a whole number of milliseconds");
    }
    default: {
        int& count = k == 14 ? facts.latwe : k == 15 ? facts.srednie : facts.trudne;
        return expect(ReadNumber(value, count) && count >= 0, "a count (a whole number, 0 or more)");
    }
    }
}

// The key of a key line, empty when the line is not shaped like one.
std::string_view KeyOf(std::string_view line)
{
    if (line.size() < kKeyWidth + 2 || line[kKeyWidth] != ':' || line[kKeyWidth + 1] != '\t')
        return {};
    const std::string_view padded = line.substr(0, kKeyWidth);
    const std::string_view key = padded.substr(0, padded.find(' '));
    return padded.find_first_not_of(' ', key.size()) == std::string_view::npos ? key : std::string_view();
}

// Why line n (1-based) of lines is not the key line of key k, or empty when it is; value gets
// what follows the tab. The lines after it tell a key out of order from a missing one.
std::string ReadKey(const std::vector<std::string_view>& lines, std::size_t n, std::size_t k, std::string_view& value)
{
    const std::string wanted(kRecordKeys[k]);
    const std::string_view line = lines[n - 1];
    const std::string_view key = KeyOf(line);
    if (key.empty()) {
        const std::string layout =
            "the '" + wanted + "' key line (key padded with spaces to 14 characters, ':', a tab, the value) expected";
        return n == 1 ? "not a record: " + layout : "not a key line: " + layout;
    }
    value = line.substr(kKeyWidth + 2);
    if (key == wanted)
        return {};
    if (std::find(kRecordKeys.begin(), kRecordKeys.end(), key) == kRecordKeys.end())
        return "unknown key " + Shown(key) + " where '" + wanted + "' belongs";
    const bool wantedLater = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end(),
                                         [&](std::string_view other) { return KeyOf(other) == wanted; });
    if (!wantedLater)
        return "key '" + wanted + "' is missing ('" + std::string(key) + "' found in its place)";
    return "key '" + std::string(key) + "' is out of order ('" + wanted + "' belongs here)";
}

} // namespace

ParsedRecord ParseResultRecord(const std::string& bytes)
{
    if (bytes.empty())
        return Failure(1, "the file is empty, not a record");
    const std::vector<std::string_view> lines = SplitLines(bytes);
    const std::size_t ended = lines.size() - 1;  // lines with their line end
    ParsedRecord parsed;
    for (std::size_t i = 0; i < kLineCount; ++i) {
        const std::size_t n = i + 1;
        const bool cutHere = i == ended;
        if (i > ended || (cutHere && lines[i].empty()))
            return Failure(n, "the file ends after " + std::to_string(i) + " of 18 lines (cut short)");
        // A first line without a line end is more likely some other file than a cut record.
        if (cutHere && n > 1)
            return Failure(n, "the line has no line end (cut short)");
        const std::size_t k = i < kDurationKey ? i : i - 1;
        if (i == kDurationKey) {
            if (lines[i] != kSeparator)
                return Failure(n, "the separator line '===[LOG]===...' expected, found " + Shown(lines[i]));
            continue;
        }
        std::string_view value;
        std::string wrong = ReadKey(lines, n, k, value);
        if (wrong.empty() && cutHere)
            wrong = "the line has no line end (cut short)";
        if (wrong.empty())
            wrong = ReadValue(k, value, parsed.facts);
        if (!wrong.empty())
            return Failure(n, std::move(wrong));
    }
    const RecordFacts& f = parsed.facts;
    if (const std::int64_t sum = std::int64_t{ f.latwe } + f.srednie + f.trudne; sum != kTargetSelections)
        return Failure(kLineCount, "latwe " + std::to_string(f.latwe) + " + srednie " + std::to_string(f.srednie)
                           + " + trudne " + std::to_string(f.trudne) + " = " + std::to_string(sum) + ", not "
                           + std::to_string(kTargetSelections));
    if (ended > kLineCount || !lines.back().empty())
        return Failure(kLineCount + 1, "more than 18 lines: a record ends with the 'trudne' line");
    parsed.ok = true;
    return parsed;
}

std::string ResultFileName(const std::string& prefix, std::int64_t k)
{
    const std::string number = k <= 1000 ? PadZeros(static_cast<std::int32_t>(k), 3) : std::to_string(k);
    return prefix + "_" + number + ".txt";
}

SaveOutcome SaveResultRecord(const std::string& prefix, const std::string& bytes)
{
    constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max() - 1;
    const NewFileResult result = WriteFirstFreeFile([&](std::int64_t k) { return ResultFileName(prefix, k); }, kLast, bytes);
    switch (result.outcome) {
    case NewFileOutcome::Written: return { true, result.path, {} };
    case NewFileOutcome::Failed: return { false, result.path, result.reason };
    case NewFileOutcome::NameTaken: break;
    }
    return { false, ResultFileName(prefix, kLast + 1), "no free file number is left" };
}
