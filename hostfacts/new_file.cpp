/*
 * Saves bytes in two steps: a PendingFile first puts them on disk, then gives them their name. The
 * functions that must not replace anything all end in WriteFirst, which tries numbered names in
 * turn, while ReplaceFileWhole renames over the old file. Bytes that got no name are dropped by
 * PendingFile's destructor on return.
 */
#include "new_file.h"

#include "file_names.h"
#include "new_file_pending.h"
#include "termination.h"

#include <optional>

namespace {

// Whether anything, a broken link included, has the name; a name that cannot be looked
// at is left for the naming step to judge.
bool Named(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status);
}

NewFile WriteFirst(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                   const std::string& bytes, const FileBeside* beside)
{
    // Declared before the pending files, so it is released last, after their destructors have
    // dropped what got no name.
    const std::shared_lock saving(SavingLock());
    const std::string first = nameFor(1);
    const std::filesystem::path folder = FolderPart(PathOfLocalText(first));
    PendingFile pending(folder, bytes);
    if (!pending.onDisk().ok())
        return { NewFileStatus::Failed, first, pending.onDisk().reason };
    std::optional<PendingFile> second;
    if (beside) {
        second.emplace(folder, beside->bytes);
        if (!second->onDisk().ok())
            return { NewFileStatus::Failed, beside->nameFor(first), second->onDisk().reason };
    }
    // The bytes are written once and tried under one number after another: with last 3, name 1
    // taken and name 2's second file present, they go under name 3.
    for (std::int64_t k = 1; k <= last; ++k) {
        const std::string name = k == 1 ? first : nameFor(k);
        // A second file left from elsewhere must not pass for this one's.
        const std::string secondName = beside ? beside->nameFor(name) : std::string();
        if (beside && Named(PathOfLocalText(secondName)))
            continue;
        const PendingFile::Naming named = pending.GiveName(PathOfLocalText(name));
        if (named.status == NewFileStatus::NameTaken)
            continue;
        // The result is not looked at: the first file is saved by now, and its status is the one
        // returned.
        if (named.ok() && second)
            second->GiveName(PathOfLocalText(secondName));
        return { named.status, name, named.reason };
    }
    // Every number was taken, or last was below 1.
    return { NewFileStatus::NameTaken, nameFor(last), {} };
}

} // namespace

NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes)
{
    return WriteFirst(nameFor, last, bytes, nullptr);
}

NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes, const FileBeside& beside)
{
    return WriteFirst(nameFor, last, bytes, &beside);
}

NewFile WriteNewFile(const std::string& path, const std::string& bytes)
{
    return WriteFirstFreeFile([&](std::int64_t) { return path; }, 1, bytes);
}

NewFile ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes)
{
    // True asks for a temporary name, which ReplaceName needs to rename from.
    PendingFile pending(FolderPart(path), bytes, true);
    if (!pending.onDisk().ok())
        return { NewFileStatus::Failed, Utf8OfPath(path), pending.onDisk().reason };
    const PendingFile::Naming named = pending.ReplaceName(path);
    return { named.status, Utf8OfPath(path), named.reason };
}
