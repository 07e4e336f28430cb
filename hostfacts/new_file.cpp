#include "new_file.h"

#include "file_names.h"
#include "new_file_pending.h"
#include "termination.h"


namespace {

// Whether anything, a broken link included, has the name; a name that cannot be looked
// at is left for the naming step to judge.
bool Named(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status);
}

NewFile WriteAlone(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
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

// Moves a file left under a second's name to the first of beside.asideFor's names that
// is free: the name of the file it went to, or why it could not.
Outcome<std::string> SetAside(const FileBeside& beside, const std::string& second)
{
    for (std::int64_t n = 1; n < 1000; ++n) {
        const std::string aside = beside.asideFor(second, n);
        const PendingFile::Naming moved = MoveWithoutReplacing(PathOfLocalText(second), PathOfLocalText(aside));
        if (moved.ok())
            return Worked(aside);
        if (moved.status != NewFileStatus::NameTaken)
            return Failed<std::string>(moved.reason);
    }
    return Failed<std::string>("every name to move it to is taken");
}

NewPair WritePair(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                  const std::string& bytes, const FileBeside& beside)
{
    const std::shared_lock saving(SavingLock());
    const std::string first = nameFor(1);
    const std::filesystem::path folder = FolderPart(PathOfLocalText(first));
    PendingFile pending(folder, bytes);
    if (!pending.onDisk().ok())
        return { { NewFileStatus::Failed, first, pending.onDisk().reason }, {}, {}, {} };
    PendingFile second(folder, beside.bytes);
    if (!second.onDisk().ok())
        return { { NewFileStatus::Failed, beside.nameFor(first), second.onDisk().reason }, {}, {}, {} };
    for (std::int64_t k = 1; k <= last; ++k) {
        const std::string name = k == 1 ? first : nameFor(k);
        if (Named(PathOfLocalText(name)))
            continue;
        const std::string secondName = beside.nameFor(name);
        // A second left without its first must not pass for this one's: it goes aside
        // before the first is named, so a kill in between leaves it there, alone. One
        // that cannot go keeps this number from the pair.
        std::string setAside;
        if (Named(PathOfLocalText(secondName))) {
            // A saver beside this one names its first before its second, so a second
            // is alone only if its first is still missing once the second is seen;
            // else it may be that saver's, or one it is putting back.
            if (Named(PathOfLocalText(name)))
                continue;
            const Outcome<std::string> aside = SetAside(beside, secondName);
            if (!aside.ok())
                continue;
            // A saver beside this one names its first before its second: a first there
            // now may have had that second, which goes back.
            if (Named(PathOfLocalText(name))) {
                MoveWithoutReplacing(PathOfLocalText(aside.value), PathOfLocalText(secondName));
                continue;
            }
            setAside = aside.value;
        }
        const PendingFile::Naming named = pending.GiveName(PathOfLocalText(name));
        if (named.status == NewFileStatus::NameTaken)
            continue;
        Outcome<> secondNamed;
        if (named.ok()) {
            const PendingFile::Naming given = second.GiveName(PathOfLocalText(secondName));
            if (given.status == NewFileStatus::NameTaken)
                secondNamed = Failed("a file of that name appeared meanwhile");
            else if (!given.ok())
                secondNamed = Failed(given.reason);
        }
        return { { named.status, name, named.reason }, secondName, secondNamed, setAside };
    }
    return { { NewFileStatus::NameTaken, nameFor(last), {} }, {}, {}, {} };
}

} // namespace

NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes)
{
    return WriteAlone(nameFor, last, bytes);
}

NewPair WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes, const FileBeside& beside)
{
    return WritePair(nameFor, last, bytes, beside);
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
