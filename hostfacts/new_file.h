#pragma once

#include <string>

enum class NewFileOutcome { Written, NameTaken, Failed };

struct NewFileResult {
    NewFileOutcome outcome = NewFileOutcome::Failed;
    std::string reason;  // the system's words when the outcome is Failed
};

// Creates path only if nothing of that name exists, writes bytes and forces them
// to disk. On failure nothing is left behind under path. Requests to terminate the
// process wait until the file is complete or removed.
NewFileResult WriteNewFile(const std::string& path, const std::string& bytes);
