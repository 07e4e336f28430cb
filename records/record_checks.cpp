/*
 * Holds the values of an already parsed record against the calendar, the clock and the size of a
 * picture group. The first impossible value ends the check with a fault, while odd but possible
 * values only add notes. Both are worded through one helper, which finds the value's line by
 * walking the same field table that writes it.
 */
#include "record_checks.h"

#include "board.h"

#include <string_view>

namespace {

constexpr int kGroupSize = kTileCount / 3;

// The line of a record that holds key, counting from 1.
std::size_t LineOfKey(std::string_view key)
{
    std::size_t line = 0;
    for (const RecordField& field : kRecordFields) {
        line += field.separatorBefore ? 2 : 1;
        if (field.key == key)
            break;
    }
    return line;
}

// "line 16: latwe '11'", as the record has it.
std::string Quoted(std::string_view key, const RecordFacts& facts)
{
    for (const RecordField& field : kRecordFields)
        if (field.key == key)
            return "line " + std::to_string(LineOfKey(key)) + ": " + std::string(key) + " '" + field.write(facts) + "'";
    return std::string(key);
}

bool RealDate(const LocalDateTime& t)
{
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month's range is tested before it indexes kDays, so a month of 0 or 13 never reads
    // outside the array. 29 February passes in 2000 but not in 1900.
    return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1
        && t.day <= kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
}

} // namespace

RecordCheck CheckRecordFacts(const RecordFacts& facts)
{
    RecordCheck check;
    const LocalDateTime& t = facts.startTime;
    if (!RealDate(t)) {
        check.fault = Quoted("date", facts) + " is no day of the calendar";
        return check;
    }
    // A second of 60 is a leap second, which a clock may show.
    if (t.hour > 23 || t.minute > 59 || t.second > 60) {
        check.fault = Quoted("time", facts) + " is no time of day";
        return check;
    }
    // That they add up to eleven the reader has seen to already.
    for (const auto& [key, count] : { std::pair { "latwe", facts.latwe }, { "srednie", facts.srednie }, { "trudne", facts.trudne } }) {
        if (count > kGroupSize) {
            check.fault = Quoted(key, facts) + " is more than the " + std::to_string(kGroupSize) + " pictures of its group";
            return check;
        }
    }
    // Notes start only after the last fault check, so a faulted record carries none.
    if (t.second == 60)
        check.notes.push_back(Quoted("time", facts) + " is a leap second");
    if (facts.durationMs < 0)
        check.notes.push_back(Quoted("duration", facts)
                              + " is negative, as a run of over 24 days leaves it where its milliseconds overflow 32 bits");
    // Zero passes without a note.
    for (const auto& [key, value] : { std::pair { "screen_no", facts.screenNumber }, { "screen_x", facts.screenWidth },
                                       { "screen_y", facts.screenHeight }, { "screen_fr", facts.refreshRate } })
        if (value < 0)
            check.notes.push_back(Quoted(key, facts) + " is negative");
    return check;
}
