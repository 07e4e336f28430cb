#include "new_file.h"

#include "file_names.h"
#include "new_file_pending.h"
#include "termination.h"

NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes)
{
    const std::shared_lock saving(SavingLock());
    const std::string first = nameFor(1);
    PendingFile pending(FolderPart(PathOfLocalText(first)), bytes);
    if (!pending.onDisk().ok())
        return { NewFileStatus::Failed, first, pending.onDisk().reason };
    for (std::int64_t k = 1; k <= last; ++k) {
        const std::string name = k == 1 ? first : nameFor(k);
        const PendingFile::Naming named = pending.GiveName(PathOfLocalText(name));
        if (named.status != NewFileStatus::NameTaken)
            return { named.status, name, named.reason };
    }
    return { NewFileStatus::NameTaken, nameFor(last), {} };
}

NewFile WriteNewFile(const std::string& path, const std::string& bytes)
{
    return WriteFirstFreeFile([&](std::int64_t) { return path; }, 1, bytes);
}

NewFile ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes)
{
    PendingFile pending(FolderPart(path), bytes, true);
    if (!pending.onDisk().ok())
        return { NewFileStatus::Failed, Utf8OfPath(path), pending.onDisk().reason };
    const PendingFile::Naming named = pending.ReplaceName(path);
    return { named.status, Utf8OfPath(path), named.reason };
}
