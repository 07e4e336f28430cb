#include "file_names.h"
#include "new_file_pending.h"
#include "study_folder.h"

Outcome<> ProbeNewFile(const std::string& folder)
{
    // The size of a record, so a nearly full disk fails here as a save would.
    const PendingFile pending(PathOfLocalText(folder), std::string(600, '\n'));
    return pending.onDisk();
}
