#pragma once

#include "local_date_time.h"

#include <cstdint>
#include <string>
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

// The eighteen lines of the record, without line ends.
std::vector<std::string> ResultRecordLines(const RecordFacts& facts);

// The lines as the file holds them: each ended by CR LF.
std::string RecordFileBytes(const std::vector<std::string>& lines);

// prefix_001.txt for k = 1; the number keeps three digits up to k = 1000 (000), then goes on in full.
std::string ResultFileName(const std::string& prefix, std::int64_t k);

struct SaveOutcome {
    bool saved = false;
    std::string fileName;  // the file written, or the one that could not be
    std::string reason;    // the system's words when not saved
};

// Writes bytes to the first free ResultFileName of prefix, never replacing anything.
SaveOutcome SaveResultRecord(const std::string& prefix, const std::string& bytes);
