#pragma once

#include "jspsych_data.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Finding the sources of a run: the paths given, and in folders the records, the
// records under other names and the jsPsych data, each reached once.

// Whether a file name is that of a result record: *_NNN.txt with three or more digits.
bool IsRecordFileName(std::string_view name);

// Names of files still being written or set aside by a program that saves (a browser's
// download or swap file, a temporary file of ours or an editor's, a hidden file): none
// is a record, even where what it holds so far looks like one.
bool NamesFileInTheMaking(std::string_view name);

// Whether JSON starts as jsPsych data does: a trial object, or an array that is empty or
// starts with one.
bool StartsLikeTrials(std::string_view json);

// Whether a file is named as press logs are (*.presses.csv, in any case).
bool NamedLikePressLog(const std::filesystem::path& path);
// Named as a save names a press log it moved aside from a number whose record was missing.
bool NamedLikeSetAsideLog(const std::filesystem::path& path);

// What a file holds: jsPsych data's tangram trials, or else bytes to read as a record.
struct FileContent {
    DataFormat format = DataFormat::Other;
    std::string bytes;
    std::vector<DataItem> trials;
};

// The file read whole and told by its content.
Outcome<FileContent> ContentOf(const std::filesystem::path& path);

// A path to make rows of, found or given; reason says why it cannot be one.
struct Source {
    std::filesystem::path path;
    std::string reason;
    bool emptyFolder = false;  // a searched folder that held no record at all
    bool renamed = false;      // found by what it holds, under a name not a record's
    // The tangram trials of a data file found in a searched folder, read there already.
    std::optional<std::vector<DataItem>> trials {};
};

// The sources of one run, in the order their rows go into the table, with what was
// passed over or reached twice.
class Gathering {
public:
    // The tables it writes, by FileIdentity, are passed over in a search without a word
    // when they hold no data.
    Gathering(bool walkFolders, std::set<std::string> tablesWritten);

    void AddPath(const std::filesystem::path& path);

    // The file read under identity (FileIdentity's text), or null.
    const std::filesystem::path* FileRead(const std::string& identity) const;

    std::vector<Source> sources;
    // Said on standard error: what was reached twice and taken once.
    std::vector<std::string> notes;

private:
    // The folder's records in name order; anything named like a record that is no
    // file is named, as it would be when given directly.
    void AddFolder(const std::filesystem::path& dir);

    // A file found by its name that holds jsPsych data with tangram trials, or that looks
    // like it but cannot be read; other tables and JSON files are none of the collector's.
    void AddIfData(Source source);

    // A record under a name of its own (a copy a browser or a file manager renamed:
    // P01_001 (1).txt, P01_001.txt.txt), told by what it holds; other files are none of
    // the collector's.
    void AddIfRecord(Source source);

    // A file or folder given twice, or reached again through a link or a folder searched
    // already, would give the same rows twice.
    bool SeenBefore(const std::filesystem::path& path, const char* what);

    struct Seen {
        std::filesystem::path path;  // the first path it was reached by
        bool file = false;
    };
    bool recursive;
    std::set<std::string> outputs;
    std::map<std::string, Seen> seen;  // by FileIdentity
    std::size_t reached = 0;  // names of records met in folders, the same file twice included
};
