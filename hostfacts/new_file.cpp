#include "new_file.h"

#include "file_names.h"
#include "new_file_pending.h"
#include "termination.h"

NewFileResult WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                                 const std::string& bytes)
{
    const std::shared_lock saving(SavingLock());
    const std::string first = nameFor(1);
    PendingFile pending(FolderPart(PathOfLocalText(first)), bytes);
    if (!pending.failure().empty())
        return { NewFileOutcome::Failed, pending.failure(), first };
    for (std::int64_t k = 1; k <= last; ++k) {
        const std::string name = k == 1 ? first : nameFor(k);
        std::string reason;
        const NewFileOutcome outcome = pending.GiveName(PathOfLocalText(name), reason);
        if (outcome != NewFileOutcome::NameTaken)
            return { outcome, reason, name };
    }
    return { NewFileOutcome::NameTaken, {}, nameFor(last) };
}

NewFileResult WriteNewFile(const std::string& path, const std::string& bytes)
{
    return WriteFirstFreeFile([&](std::int64_t) { return path; }, 1, bytes);
}

NewFileResult ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes)
{
    PendingFile pending(FolderPart(path), bytes, true);
    if (!pending.failure().empty())
        return { NewFileOutcome::Failed, pending.failure(), Utf8OfPath(path) };
    std::string reason;
    const NewFileOutcome outcome = pending.ReplaceName(path, reason);
    return { outcome, reason, Utf8OfPath(path) };
}
