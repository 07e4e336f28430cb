/*
 * Turns the facts of a session into lines of text and those into bytes, then stores them under the
 * first free numbered file name. It also computes the rounded duration that the facts carry. The
 * steps share no state; the caller passes each result to the next.
 */
#include "result_record.h"

#include "general.h"
#include "new_file.h"

#include <cstdio>
#include <limits>

// Frequency is in counts per second and must be above zero.
std::int64_t DurationMilliseconds(std::int64_t start, std::int64_t stop, std::int64_t frequency)
{
    // Whole seconds and the remainder apart, so that no product can overflow.
    const std::int64_t elapsed = stop - start;
    const std::int64_t seconds = elapsed / frequency;
    const std::int64_t scaledRemainder = (elapsed % frequency) * 1000;
    std::int64_t ms = seconds * 1000 + scaledRemainder / frequency;
    const std::int64_t leftOver = scaledRemainder % frequency;
    // A tie goes to the even millisecond. At 1,000,000 counts per second, 2,500,500 counts give
    // 2500 with half left over and stay 2500; 2,501,500 give 2501 and a half and become 2502.
    if (leftOver * 2 > frequency || (leftOver * 2 == frequency && ms % 2 != 0))
        ++ms;
    return ms;
}

namespace {

std::string KeyLine(const char* key, const std::string& value)
{
    // Exactly room for a key padded to 14 characters, the colon and the terminating null; a longer
    // key would lose its colon.
    char head[16];
    std::snprintf(head, sizeof head, "%-14s:", key);
    return head + std::string("\t") + value;
}

std::string DurationText(std::int64_t ms)
{
    // Seven characters as analysis scripts expect; a longer run is written whole, never cut.
    if (ms >= 0 && ms <= 9'999'999)
        return PadSpaces(static_cast<std::int32_t>(ms), 7);
    return std::to_string(ms);
}

} // namespace

std::vector<std::string> ResultRecordLines(const RecordFacts& facts)
{
    const LocalDateTime& t = facts.startTime;
    char date[16];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", t.year, t.month, t.day);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    return {
        KeyLine("date", date),
        KeyLine("time", time),
        KeyLine("file", facts.outputPrefix),
        KeyLine("soft", "Zizizod_udedivav"),
        KeyLine("soft_ver", "0.0.3"),
        KeyLine("soft_date", "2017.06.13"),
        KeyLine("screen_no", std::to_string(facts.screenNumber)),
        KeyLine("screen_x", std::to_string(facts.screenWidth)),
        KeyLine("screen_y", std::to_string(facts.screenHeight)),
        KeyLine("screen_fr", std::to_string(facts.refreshRate)),
        KeyLine("compname", facts.compname),
        KeyLine("compmac", facts.compmac),
        KeyLine("username", facts.username),
        "===[LOG]" + std::string(68, '='),
        KeyLine("duration", DurationText(facts.durationMs)),
        KeyLine("latwe", std::to_string(facts.latwe)),
        KeyLine("srednie", std::to_string(facts.srednie)),
        KeyLine("trudne", std::to_string(facts.trudne)),
    };
}

std::string RecordFileBytes(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

std::string ResultFileName(const std::string& prefix, std::int64_t k)
{
    // Numbers up to 1000 go through PadZeros; larger ones are written in full and never narrowed
    // to 32 bits.
    const std::string number = k <= 1000 ? PadZeros(static_cast<std::int32_t>(k), 3) : std::to_string(k);
    return prefix + "_" + number + ".txt";
}

SaveOutcome SaveResultRecord(const std::string& prefix, const std::string& bytes)
{
    // Each number is tried by creating the file itself, with no separate check for existence. A
    // failure ends the search at once with its reason; an outcome that is neither written nor
    // failed moves on to the next number.
    for (std::int64_t k = 1; k < std::numeric_limits<std::int32_t>::max(); ++k) {
        const std::string name = ResultFileName(prefix, k);
        const NewFileResult result = WriteNewFile(name, bytes);
        if (result.outcome == NewFileOutcome::Written)
            return { true, name, {} };
        if (result.outcome == NewFileOutcome::Failed)
            return { false, name, result.reason };
    }
    return { false, ResultFileName(prefix, std::numeric_limits<std::int32_t>::max()), "no free file number is left" };
}
