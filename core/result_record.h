#pragma once

#include "local_date_time.h"
#include "local_text.h"
#include "new_file.h"
#include "outcome.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Everything one result record reports.
struct RecordFacts {
    LocalDateTime startTime;
    std::string outputPrefix;
    int screenNumber = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    std::int32_t refreshRate = 0;
    std::string compname;
    std::string compmac;
    std::string username;
    std::int64_t durationMs = 0;
    int latwe = 0;
    int srednie = 0;
    int trudne = 0;
};

// Milliseconds between two counter readings, rounded half to even, without overflow.
std::int64_t DurationMilliseconds(std::int64_t start, std::int64_t stop, std::int64_t frequency);

// What a value is, for tables that keep types (a workbook's cells).
enum class ValueKind { Text, Number, Date, Time, DateTime };

// One field of a record: its key, its value from the facts, and how a value read back
// goes into them.
struct RecordField {
    std::string_view key;
    std::string (*write)(const RecordFacts& facts);
    // Stores value into facts, or fails with a reason worded to follow the key.
    Outcome<> (*read)(std::string_view value, RecordFacts& facts);
    // Padded on the left to a width, which lines records up by eye and is no part of the value.
    bool rightAligned = false;
    // The separator line stands just before the field's key line.
    bool separatorBefore = false;
    ValueKind kind = ValueKind::Text;
};

// The fields in file order; the writer, the reader and the collector all go by them.
extern const std::span<const RecordField> kRecordFields;

// A field's value as data holds it (a table's cell, a trial's value): as the record
// writes it, a right-aligned value without its padding.
std::string FieldValue(const RecordField& field, const RecordFacts& facts);

// The lines of the record, a key line for each field and the separator line, without
// line ends. Control characters in a value (CR, LF, tab and the rest of ASCII's, DEL
// too, and the C1 controls U+0080 to U+009F in the system's 8-bit text) are written as
// '?', one for each. split finds the characters: by default in the system's text; a
// test that makes another machine's records gives FirstUtf8Character, whose records
// are the same bytes on every system.
std::vector<std::string> ResultRecordLines(const RecordFacts& facts,
                                           LocalCharacter (*split)(std::string_view) = FirstLocalCharacter);

// The lines as the file holds them: each ended by CR LF.
std::string RecordFileBytes(const std::vector<std::string>& lines);

// A record read back: the facts, or why not, starting "line N: " with the 1-based
// line where it stops being one.
using ParsedRecord = Outcome<RecordFacts>;

// The inverse of RecordFileBytes(ResultRecordLines(...)); also takes lines ended by LF alone.
ParsedRecord ParseResultRecord(const std::string& bytes);

// prefix_001.txt for k = 1; the number keeps three digits up to k = 1000 (000), then goes on in full.
std::string ResultFileName(const std::string& prefix, std::int64_t k);

// Where records under prefix go: their folder with its separator, or "" for the working folder.
std::string RecordFolder(const std::string& prefix);

// Writes bytes to the first free ResultFileName of prefix, never replacing anything.
// The outcome's value is the file written, or the one that could not be.
NewFile SaveResultRecord(const std::string& prefix, const std::string& bytes);

// The same with its press log beside it (PressLogFileName of the record's): both or
// neither, or where a kill or the disk leaves no choice, the record alone (secondNamed
// says why). The number is the record's alone: a log left without its record under the
// number taken is first moved to a SetAsideLogFileName (setAside), never replaced.
NewPair SaveResultRecord(const std::string& prefix, const std::string& bytes, const std::string& pressLog);

// Where the numbers under prefix stand, told by nameExists (whether anything has the
// name) rather than by saving, as a check before a session sees them.
struct RecordNumbers {
    // Records 1 to earlier all exist, and earlier + 1's does not.
    std::int64_t earlier = 0;
    // The number the next save takes: the first whose record is free, as
    // SaveResultRecord finds it. One past the last number a save may take when none is left.
    std::int64_t next = 1;
};
RecordNumbers FindRecordNumbers(const std::string& prefix, const std::function<bool(const std::string&)>& nameExists);
