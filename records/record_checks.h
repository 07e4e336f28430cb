#pragma once

#include "result_record.h"

#include <string>
#include <vector>

// What a record read whole says, held against what the task can write.
struct RecordCheck {
    // Why no run of the task could have written it, starting "line N: "; empty when one could.
    std::string fault;
    // What the task can write but an analysis may not expect, each starting "line N: ".
    std::vector<std::string> notes;
};
RecordCheck CheckRecordFacts(const RecordFacts& facts);
