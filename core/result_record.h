#pragma once

#include "local_date_time.h"

#include <array>
#include <cstdint>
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

// The keys of a record in file order; the separator line stands between "username" and "duration".
inline constexpr std::array<std::string_view, 17> kRecordKeys = {
    "date", "time", "file", "soft", "soft_ver", "soft_date",
    "screen_no", "screen_x", "screen_y", "screen_fr",
    "compname", "compmac", "username",
    "duration", "latwe", "srednie", "trudne",
};

// The value of each key, in kRecordKeys order, as the facts give it.
std::vector<std::string> RecordValues(const RecordFacts& facts);

// The eighteen lines of the record, without line ends. Control characters in a value
// (CR, LF, tab and the rest of ASCII's, DEL too) are written as '?'.
std::vector<std::string> ResultRecordLines(const RecordFacts& facts);

// The lines as the file holds them: each ended by CR LF.
std::string RecordFileBytes(const std::vector<std::string>& lines);

// A record read back: the facts, or the 1-based line where it stops being one and why.
struct ParsedRecord {
    bool ok = false;
    RecordFacts facts;
    int line = 0;
    std::string error;
};

// The inverse of RecordFileBytes(ResultRecordLines(...)); also takes lines ended by LF alone.
ParsedRecord ParseResultRecord(const std::string& bytes);

// prefix_001.txt for k = 1; the number keeps three digits up to k = 1000 (000), then goes on in full.
std::string ResultFileName(const std::string& prefix, std::int64_t k);

struct SaveOutcome {
    bool saved = false;
    std::string fileName;  // the file written, or the one that could not be
    std::string reason;    // the system's words when not saved
};

// Writes bytes to the first free ResultFileName of prefix, never replacing anything.
SaveOutcome SaveResultRecord(const std::string& prefix, const std::string& bytes);
