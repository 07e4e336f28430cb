#include "table_output.h"

#include "file_names.h"
#include "new_file.h"

#include "file_reading.h"
#include "jspsych_data.h"
#include "press_log.h"
#include "record_rows.h"
#include "workbook_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// What a file there already holds that the collector could read, judged by its first
// bytes: a record under any name, a press log, JSON (jsPsych's, JATOS's) or a jsPsych
// CSV. Empty for anything else, such as an older table of its own.
std::string ReadableContent(const fs::path& path)
{
    if (const Outcome<FileKind> kind = KindOfFile(path); !kind.ok() || kind.value != FileKind::File)
        return {};
    const std::string start = FileStart(path, kJudgedBytes);
    if (BeginsLikeRecord(start))
        return "holds a record";
    if (start.starts_with(kPressLogHeader))
        return "holds a press log";
    switch (FormatOfData(start)) {
    case DataFormat::Json: return "holds JSON, as jsPsych and JATOS save their data";
    case DataFormat::Csv: return "holds jsPsych data";
    default: return {};
    }
}

Outcome<> WriteInto(const fs::path& target, const std::string& bytes)
{
    std::FILE* file = OpenForWriting(target);
    if (!file)
        return Failed(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return Failed(std::strerror(written ? errno : writeError));
    return {};
}

// The table's file: gathered in memory, then put in place whole through a synced
// temporary file beside it (a leading dot and ".tmp", a name no search takes), so that
// a failed, stopped or powered-off run leaves the old file as it was.
class TableFile {
public:
    explicit TableFile(const fs::path& path) : target(path) {}

    // Puts the table in place, or fails with the system's reason.
    Outcome<> Place(const std::string& table) const
    {
        const TableTarget where = TargetOf(target);
        if (where.intoItself)
            return WriteInto(where.path, table);
        const NewFile written = ReplaceFileWhole(where.path, table);
        if (!written.ok())
            return Failed(written.reason);
        return {};
    }

private:
    fs::path target;
};

} // namespace

TableTarget TargetOf(const fs::path& given)
{
    constexpr int kLinksFollowed = 40;
    fs::path path = given;
    for (int link = 0; link < kLinksFollowed; ++link) {
        if (NamesDeviceOrOpenFile(Utf8OfPath(path)))
            return { path, true };
        std::error_code error;
        if (!fs::is_symlink(path, error))
            break;
        const fs::path next = fs::read_symlink(path, error);
        if (error)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    std::error_code error;
    return { path, fs::exists(path, error) && !KindOfFile(path).ok() };
}

Outcome<> CheckOutput(const fs::path& output, const Gathering& gathering)
{
    const fs::path target = TargetOf(output).path;
    if (IsRecordFileName(Utf8OfPath(output.filename())) || IsRecordFileName(Utf8OfPath(target.filename())))
        return Failed("will not write the table over a file named like a record (*_NNN.txt)");
    if (NamedLikePressLog(output) || NamedLikePressLog(target))
        return Failed("will not write the table over a file named like a press log (*.presses.csv)");
    if (const std::string identity = FileIdentity(output); !identity.empty()) {
        if (const fs::path* read = gathering.FileRead(identity))
            return Failed("will not write the table over " + Shown(*read) + ", which it reads");
        for (const Source& source : gathering.sources) {
            if (!source.trials && FileIdentity(PressLogPathOf(source.path)) == identity)
                return Failed("will not write the table over " + Shown(PressLogPathOf(source.path))
                              + ", the press log of " + Shown(source.path) + ", which it reads");
        }
    }
    if (const std::string holds = ReadableContent(target); !holds.empty())
        return Failed("will not write the table over " + Shown(target) + ", which " + holds);
    return {};
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    const fs::path first = TargetOf(a).path, second = TargetOf(b).path;
    const std::string one = FileIdentity(first), other = FileIdentity(second);
    if (!one.empty() || !other.empty())
        return one == other;
    const auto folder = [](const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); };
    const std::string inOne = FileIdentity(folder(first));
    return !inOne.empty() && inOne == FileIdentity(folder(second)) && first.filename() == second.filename();
}

std::set<std::string> TableOutputs::Identities() const
{
    std::set<std::string> identities;
    for (const std::optional<fs::path>& output : { table, presses, workbook }) {
        if (output)
            identities.insert(FileIdentity(TargetOf(*output).path));
    }
    identities.erase(std::string());
    return identities;
}

bool OutputsAllowed(const TableOutputs& outputs, const Gathering& gathering, std::ostream& err)
{
    for (const std::optional<fs::path>& given : { outputs.table, outputs.presses, outputs.workbook }) {
        if (!given)
            continue;
        if (const Outcome<> allowed = CheckOutput(*given, gathering); !allowed.ok()) {
            err << kProgram << ": " << Shown(*given) << ": " << allowed.reason << "\n";
            return false;
        }
    }
    if (outputs.table && outputs.presses && SameFile(*outputs.table, *outputs.presses)) {
        err << kProgram << ": " << Shown(*outputs.presses) << ": the same file as the table\n";
        return false;
    }
    return true;
}

bool PlaceTables(const TableOutputs& outputs, const std::string& table, const std::string& pressesTable,
                 const TextOutput& out, std::ostream& err, std::vector<fs::path>& placed)
{
    const auto bytesFor = [&](const fs::path& path, bool presses) -> Outcome<std::string> {
        if (!NamesWorkbook(path))
            return Worked(presses ? pressesTable : table);
        std::vector<WorkbookSheet> sheets;
        if (!presses)
            sheets.push_back({ "records", TableKinds(), table });
        if (outputs.presses)
            sheets.push_back({ "presses", PressKinds(), pressesTable });
        return WorkbookBytes(sheets);
    };
    const auto place = [&](const fs::path& path, bool presses, const char* what) {
        const Outcome<std::string> bytes = bytesFor(path, presses);
        const Outcome<> done = bytes.ok() ? TableFile(path).Place(bytes.value) : Failed(bytes.reason);
        if (!done.ok())
            err << kProgram << ": " << Shown(path) << ": cannot write the " << what << ": " << done.reason << "\n";
        else
            placed.push_back(path);
        return done.ok();
    };
    if (outputs.presses) {
        if (!place(*outputs.presses, true, "presses table"))
            return false;
        // Two names of a file not there before that the system takes for one (OUT.csv
        // and out.csv on Windows) are told only once it is there: the new file goes again.
        if (const std::string placedAt = FileIdentity(TargetOf(*outputs.presses).path);
            outputs.table && !placedAt.empty() && FileIdentity(TargetOf(*outputs.table).path) == placedAt) {
            std::error_code ignored;
            fs::remove(TargetOf(*outputs.presses).path, ignored);
            placed.clear();
            err << kProgram << ": " << Shown(*outputs.table) << ": the same file as the presses table\n";
            return false;
        }
    }
    if (outputs.table) {
        if (!place(*outputs.table, false, "table"))
            return false;
    } else if (const Outcome<> written = out(table); !written.ok()) {
        err << kProgram << ": standard output: cannot write the table: " << written.reason << "\n";
        return false;
    }
    return !outputs.workbook || place(*outputs.workbook, false, "workbook");
}
