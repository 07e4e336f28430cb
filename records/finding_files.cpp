/*
 * Turns the paths given into the list of sources to read, along with notes on what was passed
 * over. AddPath takes a path as given, while AddFolder searches a directory and sorts what it
 * finds by name: names like records go straight in, names like data go through AddIfData, and
 * other names through AddIfRecord, which both look at the content. SeenBefore keeps one entry per
 * file identity, so a file reached by two ways is read once. The counter reached grows with each
 * candidate found, even a repeated one, and tells AddPath whether a folder held anything.
 */
#include "finding_files.h"

#include "file_names.h"
#include "whole_file.h"

#include "file_reading.h"
#include "press_log.h"
#include "record_rows.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

bool NamesFileInTheMaking(std::string_view name)
{
    // Hidden files and backups ending in ~ are passed over by the same test, and so is an empty
    // name.
    if (name.empty() || name[0] == '.' || name.back() == '~')
        return true;
    for (const std::string_view ending : { ".tmp", ".part", ".partial", ".crdownload", ".crswap", ".download" }) {
        if (name.size() >= ending.size()) {
            // Only the tail is lowered, so P01_001.txt.PART is recognised too. The cast to
            // unsigned char matters, as tolower is undefined for negative values.
            std::string tail(name.substr(name.size() - ending.size()));
            std::transform(tail.begin(), tail.end(), tail.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (tail == ending)
                return true;
        }
    }
    return false;
}

bool StartsLikeTrials(std::string_view json)
{
    constexpr const char* kSpace = " \t\r\n";
    if (json.starts_with("\xEF\xBB\xBF"))
        json.remove_prefix(3);
    // The min turns npos into the whole length, so text of nothing but spaces is emptied instead
    // of cut out of range.
    json.remove_prefix(std::min(json.find_first_not_of(kSpace), json.size()));
    if (json.starts_with('{'))
        return true;
    // Drops what is taken to be the opening bracket, since AddIfData asks only about text that
    // FormatOfData called JSON.
    json.remove_prefix(1);
    json.remove_prefix(std::min(json.find_first_not_of(kSpace), json.size()));
    // An array of objects or an empty array may be trials: [ { passes and [1, 2] does not. Text
    // that ends right after the bracket passes as well, because the start alone cannot decide it.
    return json.empty() || json.starts_with('{') || json.starts_with(']');
}

Outcome<FileContent> ContentOf(const fs::path& path)
{
    Outcome<std::string> bytes = ReadFileBytes(path);
    if (!bytes.ok())
        return Failed<FileContent>(bytes.reason);
    FileContent content;
    content.format = FormatOfData(bytes.value);
    content.trials = TangramTrialsIn(bytes.value, content.format, IsJsonLinesName(Utf8OfPath(path.filename())));
    // Moved last, as both calls above still read the bytes.
    content.bytes = std::move(bytes.value);
    return Worked(std::move(content));
}

bool NamedLikePressLog(const fs::path& path)
{
    return Lowered(Utf8OfPath(path.filename())).ends_with(kPressLogEnding);
}

bool NamedLikeSetAsideLog(const fs::path& path)
{
    const std::string name = Lowered(Utf8OfPath(path.filename()));
    std::string_view stem = kSetAsideLogEnding;
    stem.remove_suffix(std::string_view(".csv").size());
    // The stem may stand anywhere in the name, so a log with something added between the stem and
    // .csv is still recognised.
    return name.ends_with(".csv") && name.find(stem) != std::string::npos;
}

bool IsRecordFileName(std::string_view name)
{
    constexpr std::string_view extension = ".txt";
    if (name.size() < extension.size() || name.substr(name.size() - extension.size()) != extension)
        return false;
    name.remove_suffix(extension.size());
    // Finds the last character that is no digit, which has to be the underscore. For P01_001 that
    // is index 3 of 7 characters, leaving 7 - 3 - 1 = 3 digits, just enough; P01_12 leaves 2 and
    // fails. A name of digits alone has no such character and fails too.
    const std::size_t underscore = name.find_last_not_of("0123456789");
    return underscore != std::string_view::npos && name[underscore] == '_' && name.size() - underscore - 1 >= 3;
}

Gathering::Gathering(bool walkFolders, std::set<std::string> tablesWritten)
    : recursive(walkFolders), outputs(std::move(tablesWritten))
{
}

void Gathering::AddPath(const std::filesystem::path& path)
{
    // A pipe or a device could block the reader or never end: no kind, with the reason.
    const Outcome<FileKind> kind = KindOfFile(path);
    if (!kind.ok()) {
        // Kept as a source with its reason, so that a path the user named is reported and not
        // silently dropped.
        sources.push_back({ path, kind.reason });
        return;
    }
    switch (kind.value) {
    case FileKind::Folder: {
        if (SeenBefore(path, "folder"))
            break;
        // Compared with the counter and not with the size of sources: a folder whose records were
        // all read by another way adds no source, yet is not empty.
        const std::size_t before = reached;
        AddFolder(path);
        if (reached == before)
            sources.push_back({ path, {}, true });
        break;
    }
    case FileKind::File:
        if (!SeenBefore(path, "file"))
            sources.push_back({ path, {} });
        break;
    }
}

const std::filesystem::path* Gathering::FileRead(const std::string& identity) const
{
    const auto found = seen.find(identity);
    // Null both for an identity not met and for one that belongs to a folder, as folders share
    // this map.
    return found != seen.end() && found->second.file ? &found->second.path : nullptr;
}

void Gathering::AddFolder(const std::filesystem::path& dir)
{
    struct Entry {
        Source source;
        bool folder = false;
        bool data = false;  // named like jsPsych data, taken only when it is
        bool renamed = false;  // named like neither, taken only when it holds a record
    };
    // Collected first and handled after sorting, so the order of sources does not depend on the
    // order in which the system lists a directory.
    std::vector<Entry> found;
    const Outcome<std::vector<FolderEntry>> entries = FolderEntries(dir);
    for (const FolderEntry& entry : entries.value) {
        // Linked directories are left alone, so that a link loop cannot trap the search.
        if (entry.folder && !entry.link) {
            if (recursive)
                found.push_back({ { entry.path, {} }, true });
            continue;
        }
        const std::string name = Utf8OfPath(entry.path.filename());
        if (!IsRecordFileName(name)) {
            if (IsDataFileName(name))
                found.push_back({ { entry.path, {} }, false, true });
            else if (!NamesFileInTheMaking(name))
                found.push_back({ { entry.path, {} }, false, false, true });
            continue;
        }
        // A linked folder can get this far and is dropped here. Something that is no file, such as
        // a broken link, stays with its reason.
        if (const Outcome<FileKind> kind = KindOfFile(entry.path); !kind.ok() || kind.value != FileKind::Folder) {
            found.push_back({ { entry.path, kind.reason }, false });
            ++reached;
        }
    }
    if (!entries.ok()) {
        // Entries listed before the failure are still used. The directory's own path sorts ahead
        // of its contents, so the complaint comes first, and counting it keeps AddPath from also
        // calling the folder empty.
        found.push_back({ { dir, "cannot search the directory: " + entries.reason }, false });
        ++reached;
    }
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.source.path < b.source.path; });
    for (Entry& entry : found) {
        if (entry.folder) {
            if (!SeenBefore(entry.source.path, "folder"))
                AddFolder(entry.source.path);
        } else if (entry.data) {
            AddIfData(std::move(entry.source));
        } else if (entry.renamed) {
            AddIfRecord(std::move(entry.source));
        } else if (!entry.source.reason.empty() || !SeenBefore(entry.source.path, "file")) {
            // An entry with a reason will not be read, so it goes in without being entered in
            // seen.
            sources.push_back(std::move(entry.source));
        }
    }
}

void Gathering::AddIfData(Source source)
{
    const Outcome<FileKind> kind = KindOfFile(source.path);
    // A linked folder named like data reaches this point, as AddFolder takes out only real ones.
    if (kind.ok() && kind.value == FileKind::Folder)
        return;
    // Press logs are read beside their records; one without its record has no row to
    // join, and is named so that nobody takes it for a session's.
    if (NamedLikePressLog(source.path)) {
        // Two steps undo the double ending: P01_001.presses.csv becomes P01_001.presses, then
        // P01_001.txt.
        fs::path record = source.path;
        record.replace_extension();  // .csv
        record.replace_extension(".txt");  // .presses
        std::error_code error;
        // When the look itself fails, nothing is said, since the record may well be there.
        if (!fs::exists(record, error) && !error)
            notes.push_back(Utf8OfPath(source.path) + ": a press log without its record beside it; not read");
        return;
    }
    if (NamedLikeSetAsideLog(source.path)) {
        notes.push_back(Utf8OfPath(source.path) +
                        ": a press log whose record was missing when a later session took its number; not read");
        return;
    }
    // The tables it is about to write are none of its data, but no reason to speak.
    const auto passOver = [&](const std::string& path) {
        if (!outputs.contains(FileIdentity(source.path)))
            notes.push_back(path + ": holds no tangram-selection trial; passed over");
    };
    // Judged before it is read whole, so that a large file of something else costs
    // no memory: by its first bytes, then by whether it names the task at all.
    if (kind.ok()) {
        const std::string start = FileStart(source.path, kJudgedBytes);
        const DataFormat format = FormatOfData(start);
        if (format == DataFormat::OtherTable)
            return;  // a table of its own, such as this program writes
        if ((format != DataFormat::Csv && !(format == DataFormat::Json && StartsLikeTrials(start)))
            || !FileMentions(source.path, kTangramTrialType)) {
            passOver(Shown(source.path));
            return;
        }
    }
    // Starts as the failure to report: if ContentOf runs out of memory, the assignment never
    // happens and this reason stands, so one huge file does not end the run.
    Outcome<FileContent> content = Failed<FileContent>("too large to read in the memory left");
    try {
        content = ContentOf(source.path);
    } catch (const std::bad_alloc&) {
    }
    if (content.ok()) {
        // Data that cannot be read is named only when it mentions the task.
        if (content.value.trials.empty() || content.value.bytes.find(kTangramTrialType) == std::string::npos)
            return;
        source.trials = std::move(content.value.trials);
    } else {
        source.reason = content.reason;
    }
    // Counted before the check for repeats, as AddPath relies on it.
    ++reached;
    if (!source.reason.empty() || !SeenBefore(source.path, "file"))
        sources.push_back(std::move(source));
}

void Gathering::AddIfRecord(Source source)
{
    const WholeFile file = ReadWholeFile(source.path, kLargestRecord);
    // Returns without a note, because any file with an unrelated name comes through here, larger
    // ones than kLargestRecord included.
    if (file.status != WholeFileStatus::Read || !BeginsLikeRecord(file.value))
        return;
    ++reached;
    // WriteTable moves sources with this mark behind the others.
    source.renamed = true;
    if (!SeenBefore(source.path, "file"))
        sources.push_back(std::move(source));
}

bool Gathering::SeenBefore(const std::filesystem::path& path, const char* what)
{
    const std::string identity = FileIdentity(path);
    // Without an identity nothing can be compared, so the file counts as new.
    if (identity.empty())
        return false;
    const bool file = std::string_view(what) == "file";
    // Asking also enters the path, so a second call for the same path would report it as its own
    // repeat; call this once, when the source is about to be taken. emplace leaves an existing
    // entry alone, so the note names the path met first.
    const auto [first, added] = seen.emplace(identity, Seen { path, file });
    if (!added) {
        notes.push_back(Shown(path) + ": the same " + what + " as " + Shown(first->second.path) + ", "
                        + (file ? "read" : "searched") + " once");
    }
    return !added;
}
