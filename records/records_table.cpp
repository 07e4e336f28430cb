#include "records_table.h"

#include "file_names.h"

#include "csv.h"
#include "file_reading.h"
#include "result_record.h"

namespace fs = std::filesystem;

namespace {

// How a record file's name stands to the code in it.
enum class RecordName {
    Own,    // the code and a number: P01_001.txt for P01
    Copy,   // found under another name, or its own name with more around it: Copy of P01_001.txt
    Other,  // any other record's name
};

RecordName KindOfName(std::string_view name, const std::string& code, bool renamed)
{
    const std::string stem = code + "_";
    if (IsRecordFileName(name) && name.starts_with(stem)) {
        std::string_view number = name.substr(stem.size());
        number.remove_suffix(std::string_view(".txt").size());
        if (number.find_first_not_of("0123456789") == std::string_view::npos)
            return RecordName::Own;
    }
    return renamed || name.find(stem) != std::string_view::npos ? RecordName::Copy : RecordName::Other;
}

} // namespace

// How a record file's first row stands, so that a later one under its own name can take it.
struct GatheredTable::FileRow {
    std::string name;
    std::size_t slot = 0;
    RecordName kind = RecordName::Other;
};

GatheredTable::GatheredTable(TextEncoding recordEncoding, std::ostream& messages)
    : encoding(recordEncoding), err(messages), rows()
{
}

GatheredTable::~GatheredTable() = default;

std::string GatheredTable::Table(bool byteOrderMark) const
{
    return rows.Table(byteOrderMark);
}

std::string GatheredTable::PressesTable() const
{
    return rows.PressesTable();
}

std::size_t GatheredTable::Rows() const
{
    return rows.Count();
}

void GatheredTable::Skip(const std::string& name, const std::string& why)
{
    err << kProgram << ": " << name << ": " << why << "; skipped\n";
    ++skipped;
}

// Whole rows only, built before any of it is written. A row kept, its notes said.
std::size_t GatheredTable::Keep(const std::string& name, const std::string& row, const std::vector<std::string>& notes,
                                const Selection& selection)
{
    for (const std::string& note : notes)
        err << kProgram << ": " << name << ": " << note << "; kept\n";
    return rows.Add(row, PressRows(name, selection));
}

// A record under its own name is always a row; one under a copy's name (renamed, or its
// own name with more around it) only where it is no copy. A copy met before its record
// gives the record its row.
void GatheredTable::AddRecord(const fs::path& path, const std::string& name, const std::string& bytes, bool renamed)
{
    std::vector<std::string> notes;
    Selection selection = SelectionBeside(path, name, err);
    const std::string log = selection.source;
    std::string disagreement;
    const Outcome<std::string> row = RowOfRecord(name, bytes, encoding, selection, notes, disagreement);
    if (!row.ok())
        return Skip(name, row.reason);
    // Told by the record alone: a copy has no press log beside it.
    std::vector<std::string> unused;
    Selection none;
    std::string unusedDisagreement;
    const std::string recordAlone = RowOfRecord(name, bytes, encoding, none, unused, unusedDisagreement).value;
    const RecordName kind
        = KindOfName(Utf8OfPath(path.filename()), ParseResultRecord(ToUtf8(bytes, encoding)).value.outputPrefix, renamed);
    const std::string key = recordAlone.substr(CsvField(name).size());
    const auto [first, added] = filesRead.emplace(key, FileRow { name, 0, kind });
    const bool before = !added && kind == RecordName::Own && first->second.kind == RecordName::Copy;
    if (!added && kind == RecordName::Copy) {
        copiesMet.emplace_back(name, key);
        return;
    }
    if (before) {
        copiesMet.emplace_back(first->second.name, key);
        rows.Remove(first->second.slot);
    }
    if (!disagreement.empty())
        err << kProgram << ": " << log << ": " << disagreement << "; " << name << " has no selected or presses\n";
    const std::size_t slot = Keep(name, row.value, notes, selection);
    if (added || before)
        first->second = { name, slot, kind };
}

void GatheredTable::AddTrials(const std::string& dataFile, const std::vector<DataItem>& trials)
{
    for (const DataItem& trial : trials) {
        const std::string name = dataFile + trial.where;
        std::vector<std::string> notes;
        if (trial.kind == DataItem::Kind::Fault) {
            Skip(name, trial.text);
            continue;
        }
        if (trial.kind == DataItem::Kind::Left) {
            err << kProgram << ": " << name << ": the participant left without a record\n";
            continue;
        }
        Selection selection = SelectionOfTrial(trial, trial.text);
        std::string disagreement;
        const Outcome<std::string> row
            = RowOfRecord(name, trial.text, TextEncoding::Utf8, selection, notes, disagreement, trial.utcOffset);
        if (!row.ok()) {
            Skip(name, row.reason);
            continue;
        }
        if (const auto [first, added] = trialsRead.emplace(row.value.substr(CsvField(name).size()), name); !added) {
            err << kProgram << ": " << name << ": the same record as " << first->second << ", read once\n";
            continue;
        }
        if (trial.simulated || ParseResultRecord(trial.text).value.compmac == kSimulatedMachine)
            err << kProgram << ": " << name << ": simulated by jsPsych, no participant's (compmac " << kSimulatedMachine
                << ")\n";
        if (!disagreement.empty())
            notes.push_back("its presses and selected disagree: " + disagreement + "; no selected or presses");
        Keep(name, row.value, notes, selection);
    }
}

void GatheredTable::AddSource(const Source& source, const std::string& name)
{
    if (source.emptyFolder) {
        err << kProgram << ": " << name << ": no records (*_NNN.txt) or jsPsych data found\n";
        ++skipped;
        return;
    }
    if (!source.reason.empty())
        return Skip(name, source.reason);
    if (source.trials)
        return AddTrials(name, *source.trials);
    const Outcome<FileContent> content = ContentOf(source.path);
    if (!content.ok())
        return Skip(name, content.reason);
    switch (content.value.format) {
    case DataFormat::Json:
    case DataFormat::Csv:
        if (content.value.trials.empty())
            Skip(name, "JSON or jsPsych data that holds no tangram-selection trial");
        else
            AddTrials(name, content.value.trials);
        break;
    case DataFormat::OtherTable:
        Skip(name, "a table with a record column but no trial_type: no record and no jsPsych data "
                   "(a table this program wrote?)");
        break;
    case DataFormat::Other: AddRecord(source.path, name, content.value.bytes, source.renamed); break;
    }
}

void GatheredTable::Add(const Source& source)
{
    const std::string name = Shown(source.path);
    try {
        AddSource(source, name);
    } catch (const std::bad_alloc&) {
        Skip(name, "too large to read in the memory left");
    }
}

void GatheredTable::Finish(const std::vector<std::string>& notes)
{
    for (const auto& [copy, key] : copiesMet)
        err << kProgram << ": " << copy << ": the same record as " << filesRead.at(key).name << ", read once\n";
    for (const std::string& note : notes)
        err << kProgram << ": " << note << "\n";
}
