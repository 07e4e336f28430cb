/*
 * Checks whether a session of the task can run from the working folder and reports the answer as
 * findings marked ok, warning or problem. RunStudyCheck drives it: it sorts out the arguments,
 * reads the pictures once, then gathers findings on pictures, record saving, press logs and the
 * machine into one list. Drawing the board comes last, because it takes the pictures away from the
 * caller. What depends on the platform (monitor, font, drawing) arrives through the callbacks in
 * CheckFrontEnd. Problems alone decide between exit status 0 and 1; WriteReport turns either into
 * 2 when the report cannot be put out.
 */
#include "study_check.h"

#include "console.h"
#include "file_names.h"
#include "new_file.h"
#include "press_log.h"
#include "result_record.h"
#include "start_rules.h"
#include "study_folder.h"
#include "task_clock.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace {

constexpr const char* kProgram = "tangram-check";

// The cell a picture has on the board; a larger one reaches into its neighbours'.
constexpr int kTilePlace = 100;
// Its widths are Calibri's, so it lays the labels out the same.
constexpr const char* kBoardFontStandIn = "Carlito";

constexpr const char* kUsage =
    "Usage: tangram-check [file=PREFIX]\n"
    "Checks the study folder (the working folder) before a session of the tangram\n"
    "task started there with the same file= argument: the thirty pictures in\n"
    "tangram/, saving a record under the prefix, and this machine as the record\n"
    "will show it. Where it can, it saves the board as the participant will see\n"
    "it, drawn with the study's pictures, to tangram-check-board.png.\n"
    "\n"
    "  -h, --help   show this help and leave\n"
    "\n"
    "One line per finding, marked ok, warning or problem, then a summary. A warning\n"
    "cannot change how a session goes; a problem means it cannot run as is.\n"
    "\n"
    "Exit status: 0 a session can run as is, 1 it cannot, 2 a usage error or a\n"
    "report that could not be written.\n";

std::string Size(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string Megabytes(std::uint64_t bytes)
{
    // Adding half a megabyte before the division rounds to the nearest one: 1,572,864 bytes (1.5
    // MB) become 2,097,152 / 1,048,576 = 2 MB. Anything under 524,288 bytes reads as 0 MB.
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

// A file in tangram/ that would be the picture wanted (tangram17.png) under its own
// name: tangram17.jpg or tangram17.PNG. The task reads any of its kinds by content.
std::string UnderAnotherName(const std::string& wanted)
{
    const Outcome<std::vector<FolderEntry>> listed = FolderEntries(PathOfLocalText("tangram"));
    // The stem keeps its dot: tangram17.png gives "tangram17.", so tangram170.png does not pass
    // for picture 17.
    const std::string stem = wanted.substr(0, wanted.find('.') + 1);
    // Folds ASCII letters alone, whatever the locale; other bytes pass through unchanged.
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    for (const FolderEntry& entry : listed.value) {
        const std::string name = Utf8OfPath(entry.path.filename());
        // Only printable ASCII without spaces is accepted, since the name goes into the message as
        // it stands and ASCII reads the same in UTF-8 and in local text. Bytes from 0x80 up fail
        // whether char is signed (they are negative) or unsigned (they are not below 0x7F).
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
        // The first match in listing order wins. Further ones are not returned, so
        // PicturesNotShown still reports them.
        if (!entry.folder && plain && name != wanted && lower(name).starts_with(stem))
            return name;
    }
    return {};
}

// Files in tangram/ the board never shows: anything named like a picture (tangram31.png,
// tangram5.png, tangram05.jpg beside tangram05.png) but the thirty names, less those
// already named as a missing picture's stand-in.
std::vector<std::string> PicturesNotShown(const std::vector<std::string>& named)
{
    const Outcome<std::vector<FolderEntry>> listed = FolderEntries(PathOfLocalText("tangram"));
    std::vector<std::string> unshown;
    for (const FolderEntry& entry : listed.value) {
        const std::string name = Utf8OfPath(entry.path.filename());
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // "tangram" is seven letters long, so index 7 is the character right after it and must be
        // a digit: tangram31.png is looked at, tangram.txt is not. The size test has to come
        // before the two reads of lower[7].
        if (entry.folder || !lower.starts_with("tangram") || lower.size() < 8 || lower[7] < '0' || lower[7] > '9')
            continue;
        bool shown = false;
        for (int n = 1; n <= kTileCount && !shown; ++n)
            shown = "tangram/" + name == StimulusPath(n);
        // The names in named are bare UTF-8 file names, as UnderAnotherName returns them, so the
        // bare name is what gets compared. The folder is put in front only for the report, and
        // there in local text.
        if (!shown && std::find(named.begin(), named.end(), name) == named.end())
            unshown.push_back("tangram/" + LocalTextOfPath(entry.path.filename()));
    }
    // Sorted so that the report does not depend on the order in which the folder is listed.
    std::sort(unshown.begin(), unshown.end());
    return unshown;
}

// Transparency is not shown: each pixel shows the colour stored under it, often black.
std::string TransparencyText(int n, const Picture& picture)
{
    std::string shows = "the colours stored under them";
    if (picture.transparentShows) {
        // Drops the top byte, which leaves at most six hex digits: 0xFF000000 becomes 0 and reads
        // "black (#000000)".
        const std::uint32_t colour = *picture.transparentShows & 0xFFFFFF;
        // Exactly enough for "#", six digits and the closing null; the mask above keeps it so.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(colour));
        const char* name = colour == 0 ? "black" : colour == 0xFFFFFF ? "white" : "";
        char named[32];
        // Both formats take two strings, so one call serves both cases. With no name the first
        // string is empty: 0xFF8000 gives just "#FF8000".
        std::snprintf(named, sizeof named, *name ? "%s (%s)" : "%s%s", name, hex);
        shows = named;
    }
    // Widened before multiplying, so that the product of a large width and height does not
    // overflow an int.
    const std::int64_t all = std::int64_t { picture.width } * picture.height;
    return StimulusPath(n) + " has transparent areas (" + std::to_string(picture.transparentPixels) + " of its "
        + std::to_string(all) + " pixels): the board shows them as " + shows
        + ", not see-through; " + kBoardPictureName + " shows how";
}

// Whole or not at all, and never through a link of that name onto a record.
Outcome<> SaveBoardPicture(const Outcome<std::string>& drawn)
{
    // A failed drawing returns here with its own reason, before the file is touched, so a picture
    // saved by an earlier check stays as it was.
    if (!drawn.ok())
        return Failed(drawn.reason);
    const NewFile saved = ReplaceFileWhole(PathOfLocalText(kBoardPictureName), drawn.value);
    return saved.ok() ? Outcome<> {} : Failed(saved.reason);
}

} // namespace

// Each picture falls into at most one case of the chain below (missing, refused by the task, too
// large, smaller than its place), tested in that order. Transparency is judged apart from the
// chain. Small pictures are gathered into a single warning, and the ok line appears only when no
// problem was found.
std::vector<Finding> PictureFindings(const Stimuli& stimuli)
{
    // Without the folder one finding says it all; going on would report thirty missing pictures
    // one by one.
    if (!IsFolder("tangram")) {
        const std::string what = NameExists("tangram") ? "tangram is not a folder" : "there is no folder tangram/ here";
        return { { Severity::Problem, what + ": the participant would see thirty empty frames" } };
    }
    std::vector<Finding> findings;
    std::int64_t decoded = 0;
    std::vector<std::string> standIns;  // named as a missing picture's
    std::vector<std::string> smaller;
    for (int n = 1; n <= kTileCount; ++n) {
        const PictureRead& read = stimuli[n];
        const Picture& picture = read.value;
        decoded += picture.bytes();
        if (read.status == PictureStatus::Missing) {
            std::string missing = StimulusPath(n) + " is missing: the participant would see an empty frame";
            // Cuts the path down to the bare file name, tangram/tangram17.png to tangram17.png,
            // which is the form UnderAnotherName compares and the user is told to rename to.
            const std::string wanted = StimulusPath(n).substr(StimulusPath(n).find_last_of('/') + 1);
            // Listed only for a missing picture: a whole folder needs no look.
            if (const std::string other = UnderAnotherName(wanted); !other.empty())
                standIns.push_back(other), missing += "; tangram/" + other + " is there: rename it " + wanted
                    + " (the task reads PNG, JPEG, GIF, BMP and Targa pictures by content, whatever the name's ending)";
            findings.push_back({ Severity::Problem, missing });
        } else if (const Outcome<> shown = CheckStimulus(stimuli, n); !shown.ok()) {
            findings.push_back({ Severity::Problem, shown.reason + " The task would stop with this message before the board." });
        } else if (picture.width > kTilePlace || picture.height > kTilePlace) {
            // One side over the limit is enough. A picture of 120 x 80 stops here and is not
            // listed as smaller too, while one of 100 x 80 goes on to the next case.
            findings.push_back({ Severity::Problem, StimulusPath(n) + " is " + Size(picture.width, picture.height)
                                     + " pixels, larger than its " + Size(kTilePlace, kTilePlace)
                                     + " place: it spills over its neighbours" });
        } else if (read.ok() && (picture.width < kTilePlace || picture.height < kTilePlace)) {
            // The frame is worked out from the picture's own size, so the warning can set it
            // against the frame of a full-sized picture.
            const Rect frame = FrameBounds(n, picture.width, picture.height);
            smaller.push_back(StimulusPath(n) + " (" + Size(picture.width, picture.height) + ", in a frame of "
                              + Size(frame.width, frame.height) + ")");
        }
        // Outside the chain, so a picture that is too large or too small can get this warning as
        // well.
        if (read.ok() && picture.transparentPixels > 0)
            findings.push_back({ Severity::Warning, TransparencyText(n, picture) });
    }
    if (!smaller.empty()) {
        // Number 1 stands for any picture here: only the width and height of the frame are used,
        // not its position.
        const Rect whole = FrameBounds(1, kTilePlace, kTilePlace);
        std::string list;
        for (const std::string& one : smaller)
            list += (list.empty() ? "" : ", ") + one;
        findings.push_back({ Severity::Warning, std::to_string(smaller.size())
                                 + (smaller.size() == 1 ? " picture is" : " pictures are") + " smaller than "
                                 + Size(kTilePlace, kTilePlace) + ": " + list
                                 + ". Each sits at the top left of its place and its frame shrinks to it, where a "
                                   "whole picture's frame is " + Size(whole.width, whole.height) + "; "
                                 + kBoardPictureName + " shows how" });
    }
    if (const std::vector<std::string> unshown = PicturesNotShown(standIns); !unshown.empty()) {
        std::string list;
        for (const std::string& one : unshown)
            list += (list.empty() ? "" : ", ") + one;
        findings.push_back({ Severity::Warning, list + (unshown.size() == 1 ? " is" : " are")
                                 + " not shown: the board shows tangram/tangram01.png to tangram30.png alone" });
    }
    // Warnings do not hold this line back: it can stand beside notes on small, transparent or
    // surplus pictures.
    if (std::none_of(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::Problem; }))
        findings.push_back({ Severity::Ok, "tangram/: all " + std::to_string(kTileCount) + " pictures are whole and fit their "
                                 + Size(kTilePlace, kTilePlace) + " places (" + Megabytes(decoded) + " decoded of the "
                                 + MegabytesText(kPictureBudgetBytes) + " allowed)" });
    return findings;
}

// Goes from the name to the folder, then to a trial save, then to the record numbers, and returns
// early where a later step would have nothing to stand on. With given false the prefix comes from
// the clock, and the numbers tell nothing about a participant.
std::vector<Finding> RecordFindings(const std::string& prefix, const std::string& unheld, bool given)
{
    std::vector<Finding> findings;
    const std::string named = "file=" + ShownPrefix(prefix);
    // A refused prefix does not end the check: the folder is still examined, so both faults show
    // in one run. The result is kept because the record numbers further down are sought only for a
    // usable prefix.
    const Outcome<> nameable = CheckOutputPrefix(prefix, unheld);
    if (!nameable.ok())
        findings.push_back({ Severity::Problem, named + " cannot name a record: " + nameable.reason });
    // An empty folder stands for the working folder, which needs no test for existence but is
    // spelled out in the messages.
    const std::string folder = RecordFolder(prefix);
    const std::string shownFolder = folder.empty() ? "the study folder " + WorkingFolder() : "the folder " + folder;
    if (!folder.empty() && !IsFolder(folder)) {
        findings.push_back({ Severity::Problem, shownFolder + " named by " + named
                                 + " does not exist: no record could be saved until it is made" });
        return findings;
    }
    // Tries a real file instead of judging by permissions, so whatever would stop a new file from
    // being made shows here with its reason.
    if (const Outcome<> probed = ProbeNewFile(folder); !probed.ok()) {
        findings.push_back({ Severity::Problem, "no record can be saved in " + shownFolder + ": " + probed.reason });
        return findings;
    }
    std::string written = "a new file can be made in " + shownFolder + ", forced to disk and removed, as a save does";
    // The free space is extra information: where it cannot be found out, the sentence simply ends
    // without it.
    if (const std::optional<std::uint64_t> free = FreeBytes(folder))
        written += " (" + Megabytes(*free) + " free)";
    findings.push_back({ Severity::Ok, written });
    // The folder has been judged by now; file names built from a refused prefix would mean
    // nothing.
    if (!nameable.ok())
        return findings;
    const RecordNumbers numbers = FindRecordNumbers(prefix, NameExists);
    const std::string next = ResultFileName(prefix, numbers.next);
    // A warning and not an ok, since a run without file= says nothing about the code the session
    // will use. It returns before the look at earlier records for the same reason.
    if (!given) {
        findings.push_back({ Severity::Warning, "no participant's code was checked, since none was given: without file=, "
                                 "records are named by the start time, as " + next
                                 + " now. To check one, run tangram-check file=P01 in the study folder, with the "
                                   "participant's code for P01 (on Windows, a shortcut to tangram-check.exe whose "
                                   "target ends in file=P01)" });
        return findings;
    }
    if (numbers.earlier > 0) {
        // Earlier records under this code: most often a code typed twice by mistake.
        std::string earlier = ResultFileName(prefix, 1);
        // Two earlier records are both named, joined by a comma; with five, the first and the
        // fifth are named with " ... " between them.
        if (numbers.earlier > 1)
            earlier += (numbers.earlier > 2 ? " ... " : ", ") + ResultFileName(prefix, numbers.earlier);
        findings.push_back({ Severity::Warning, "records for " + ShownPrefix(prefix) + " exist already: " + earlier
                                 + ". Is this participant's code right?" });
    }
    // Given even after the warning about earlier records, so the operator sees which name the
    // session would really get.
    findings.push_back({ Severity::Ok, "the first record would be " + next });
    return findings;
}

namespace {

// Names in a finding: the first few, then how many more.
std::string NameList(const std::vector<std::string>& names)
{
    constexpr std::size_t kShown = 3;
    std::string list;
    // With five names the result is the first three, joined by commas, then " and 2 more"; with
    // three or fewer nothing is added.
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        list += (i ? ", " : "") + names[i];
    if (names.size() > kShown)
        list += " and " + std::to_string(names.size() - kShown) + " more";
    return list;
}

// Members go from the largest unit to the smallest, so comparing the tuples compares the times:
// 10:05:00.000 comes before 10:05:00.001. The tuple holds references into t and must not outlive
// it; the callers compare it at once.
auto Ordered(const LocalDateTime& t)
{
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

} // namespace

// Pairs records with press logs by file name. It reports logs without a record, logs that were set
// aside, and records without a log that start no earlier than the first record that has one.
std::vector<Finding> PressLogFindings(const std::string& prefix)
{
    // 1 MiB. A .txt file that ReadWholeFile does not return as read under this limit is passed
    // over in silence.
    constexpr std::int64_t kLargestRecord = 1 << 20;
    const std::string folder = RecordFolder(prefix);
    const Outcome<std::vector<FolderEntry>> entries = FolderEntries(PathOfLocalText(folder.empty() ? "." : folder));
    std::map<std::string, std::string> names;  // UTF-8, which holds any name, to the name as shown
    // All names are collected before any is judged, because a file's partner may come later in the
    // listing. The map also hands them out in sorted order, which keeps the lists in the report
    // steady.
    for (const FolderEntry& entry : entries.value) {
        if (!entry.folder)
            names.emplace(Utf8OfPath(entry.path.filename()), LocalTextOfPath(entry.path.filename()));
    }
    const std::filesystem::path here = PathOfLocalText(folder);
    std::vector<std::string> alone;
    std::vector<std::string> setAside;
    struct Record {
        LocalDateTime start;
        std::string name;
        bool logged;
    };
    std::vector<Record> records;
    for (const auto& [name, shown] : names) {
        // Looks for the set-aside ending without its last four characters anywhere in the name, so
        // a name with something more between that part and .csv still counts. This test must come
        // before the one for plain press logs: a set-aside name that also met that one would be
        // reported as a log without a record.
        if (name.find(kSetAsideLogEnding.substr(0, kSetAsideLogEnding.size() - 4)) != std::string::npos
            && name.ends_with(".csv")) {
            setAside.push_back(folder + shown);
        } else if (name.ends_with(kPressLogEnding)) {
            // The record's name is the log's with the press log ending replaced by .txt.
            if (!names.contains(name.substr(0, name.size() - kPressLogEnding.size()) + ".txt"))
                alone.push_back(folder + shown);
        } else if (name.ends_with(".txt")) {
            const WholeFile file = ReadWholeFile(here / PathOfUtf8(name), kLargestRecord);
            if (file.status != WholeFileStatus::Read)
                continue;
            // The content decides what a record is: other .txt files in the folder fail to parse
            // and are left out without a finding.
            if (const ParsedRecord parsed = ParseResultRecord(file.value); parsed.ok())
                records.push_back({ parsed.value.startTime, folder + shown, names.contains(PressLogFileName(name)) });
        }
    }
    std::vector<Finding> findings;
    if (!alone.empty())
        findings.push_back({ Severity::Warning, std::to_string(alone.size()) + (alone.size() == 1 ? " press log has" : " press logs have")
                                 + " no record beside it: " + NameList(alone)
                                 + " (its record moved or removed by hand?); the collector leaves it out, and the "
                                   "next record saved under its number moves it aside, to a name ending in "
                                 + std::string(kSetAsideLogEnding) });
    if (!setAside.empty())
        findings.push_back({ Severity::Warning, std::to_string(setAside.size())
                                 + (setAside.size() == 1 ? " press log lost its record" : " press logs lost their records")
                                 + " and went aside when a new record took the number: " + NameList(setAside)
                                 + "; the collector leaves them out" });
    // Logged records sort before unlogged ones, and within each group the earlier start wins. So
    // the result is the earliest logged record if there is one: with A unlogged at 9:00, B logged
    // at 10:00 and C logged at 11:00, it is B.
    const auto first = std::min_element(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.logged != b.logged ? a.logged : Ordered(a.start) < Ordered(b.start);
    });
    // If the front runner has no log, no record has one, and there is no moment from which logs
    // could be expected. With no records at all the result is the end iterator, which must be
    // tested before it is followed.
    if (first != records.end() && first->logged) {
        std::vector<std::string> unlogged;
        for (const Record& record : records) {
            // Records older than the first logged one are passed over. With that one at 10:00, an
            // unlogged record from 9:00 is left alone and one from 12:00 is listed; an equal start
            // counts as listed.
            if (!record.logged && !(Ordered(record.start) < Ordered(first->start)))
                unlogged.push_back(record.name);
        }
        if (!unlogged.empty())
            findings.push_back({ Severity::Warning, std::to_string(unlogged.size())
                                     + (unlogged.size() == 1 ? " record has" : " records have")
                                     + " no press log, although saved since logs were kept (" + first->name + " has one): "
                                     + NameList(unlogged)
                                     + " (the log removed, or the save cut off between the two); their selected and presses stay empty" });
    }
    return findings;
}

// Works only on the values handed in and reads nothing from the machine itself. Empty strings and
// a missing monitor mean "could not be found out" and give warnings; only the monitor's size can
// give a problem.
std::vector<Finding> MachineFindings(const MachineIdentity& identity, const std::string& username,
                                     const std::optional<MonitorFacts>& monitor, const std::string& font)
{
    std::vector<Finding> findings;
    if (identity.compname.empty())
        findings.push_back({ Severity::Warning, "compname: the computer's name cannot be read; records will leave it empty" });
    else
        findings.push_back({ Severity::Ok, "compname: " + identity.compname });
    if (identity.compmac.empty())
        findings.push_back({ Severity::Warning, "compmac: this machine has no Ethernet-type interface; records will leave it empty" });
    else
        findings.push_back({ Severity::Ok, "compmac: " + identity.compmac });
    findings.push_back({ Severity::Ok, "username: " + username });
    if (!monitor) {
        findings.push_back({ Severity::Warning, "the monitor was not checked: there is no display (screen_x, screen_y and "
                                                "screen_fr are read when the task starts)" });
    } else {
        findings.push_back({ Severity::Ok, "screen_x, screen_y, screen_fr: " + std::to_string(monitor->width) + ", "
                                 + std::to_string(monitor->height) + ", " + std::to_string(monitor->refreshRate)
                                 + (monitor->refreshRate == 0 ? " (the display mode reports no refresh rate)" : "") });
        // The panel's place in the monitor's own coordinates, so a negative left or top means that
        // it starts off the screen.
        const Rect panel = PanelOnMonitor(monitor->width, monitor->height);
        const std::string screen = "the monitor's " + Size(monitor->width, monitor->height) + " pixels";
        // An edge that falls exactly on the monitor's border still fits. The hidden exit is tested
        // only for a board that fits, so a monitor gives one problem at most.
        if (panel.left < 0 || panel.top < 0 || panel.right() > monitor->width || panel.bottom() > monitor->height)
            findings.push_back({ Severity::Problem, screen + " cannot hold the " + Size(panel.width, panel.height)
                                     + " board: part of it would be cut off" });
        else if (panel.overlaps(kShape4))
            findings.push_back({ Severity::Problem, "on " + screen + " the board covers the hidden " + Size(kShape4.width, kShape4.height)
                                     + " exit in the top-left corner: a press there would end the task" });
    }
    // The family name must match exactly. Another font gives only a warning, because it may cut
    // labels but does not stop a session.
    if (font.empty())
        findings.push_back({ Severity::Warning, std::string("the board's font was not checked: the system did not say which font draws ") + kBoardFontFamily });
    else if (font == kBoardFontFamily || font == kBoardFontStandIn)
        findings.push_back({ Severity::Ok, "the board's font: " + font });
    else
        findings.push_back({ Severity::Warning, std::string("the board's font ") + kBoardFontFamily + " is not installed, nor "
                                 + kBoardFontStandIn + ", which has the same widths: " + font
                                 + " stands in and may cut the labels" });
    return findings;
}

void PrintFindings(const std::vector<Finding>& findings, std::ostream& out)
{
    int warnings = 0;
    int problems = 0;
    for (const Finding& finding : findings) {
        // Each mark is padded to nine characters, so the texts line up in one column.
        switch (finding.severity) {
        case Severity::Ok: out << "ok       "; break;
        case Severity::Warning: out << "warning  "; ++warnings; break;
        case Severity::Problem: out << "problem  "; ++problems; break;
        }
        out << finding.text << '\n';
    }
    // Only one is singular: 0 gives "0 warnings", 1 gives "1 warning".
    const auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    // Follows the same rule as the exit status in RunStudyCheck, any problem or none; the two must
    // be changed together.
    if (problems == 0)
        out << "A session can run as is (" << count(warnings, "warning") << ").\n";
    else
        out << "A session cannot run as is: " << count(problems, "problem") << ", " << count(warnings, "warning") << ".\n";
}

// Puts out the report, then the errors, and returns code only if the whole report got out. The
// errors are written even when the report failed.
int WriteReport(const std::string& report, const std::string& errors, int code)
{
    Outcome<> written = WriteLocalText(report);
    // Closing is part of writing: buffered output may fail only when it is flushed, for example on
    // a full disk. It is tried only after a good write, so written keeps the first reason.
    if (written.ok())
        written = CloseStandardOutput();
    WriteLocalText(errors, true);
    if (written.ok())
        return code;
    // Unread findings are no "can run as is".
    WriteLocalText(std::string(kProgram) + ": standard output: cannot write the report: " + written.reason + "\n", true);
    return 2;
}

// Returns 0 when a session can run or help was asked for, 1 when there is a problem, and 2 for a
// wrong argument. The monitor and boardFont callbacks are called without a test and must be set;
// drawBoard may be left empty, and then no picture is drawn or mentioned.
int RunStudyCheck(const std::vector<std::string>& arguments, const CheckFrontEnd& frontEnd, std::ostream& out,
                  std::ostream& err, const std::vector<std::string>& unheld)
{
    bool given = false;
    const std::size_t source = PrefixArgument(arguments);
    // Starts at 1 to skip the program's name, which is also why a source of 0 can mean that no
    // prefix argument was found. Arguments are taken in order: a wrong word before --help ends in
    // the usage error, not the help.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            out << kUsage;
            return 0;
        }
        // The task takes anything else without a word; here it is most likely a slip.
        // Words right after the name are the task's own refusal, told below.
        if (argument.find("file=") == std::string::npos && (source == 0 || i < source)) {
            // "tangram-check P01" ends here. In "tangram-check file=P01 b", with the prefix at
            // index 1, the word b passes and is left to CheckPrefixWords.
            err << kProgram << ": the task takes only file=PREFIX, not '" << ShownPrefix(argument)
                << "'\nTry '" << kProgram << " --help' for more information.\n";
            return 2;
        }
        given = true;
    }
    const std::string prefix = OutputPrefixFromArguments(arguments, ClockPrefix(LocalNow()));

    out << "Study folder: " << WorkingFolder() << '\n';
    // Read once and used for the findings, the test for a stop and the drawing, so the board is
    // drawn from the very pictures that were judged.
    Stimuli stimuli = ReadStimuli(kPictureBudgetBytes, true);
    std::vector<Finding> findings = PictureFindings(stimuli);
    const auto add = [&findings](const std::vector<Finding>& more) { findings.insert(findings.end(), more.begin(), more.end()); };
    if (const Outcome<> words = CheckPrefixWords(arguments); !words.ok())
        findings.push_back({ Severity::Problem, words.reason });
    // The entries of unheld are matched to the arguments by index. The bounds test covers a front
    // end that passes none, which gives an empty string.
    add(RecordFindings(prefix, source < unheld.size() ? unheld[source] : std::string(), given));
    add(PressLogFindings(prefix));
    add(MachineFindings(CaptureMachineIdentity(), CurrentUserName(), frontEnd.monitor(), frontEnd.boardFont()));
    // Worked out while the pictures are still here; the drawing below moves them away.
    bool stopped = false;
    for (int n = 1; n <= kTileCount; ++n)
        stopped = stopped || !CheckStimulus(stimuli, n).ok();
    // The form draws with the program's name alone, so under a name from the clock; one
    // it refuses would end the check unreported.
    const Outcome<> drawable = CheckOutputPrefix(ClockPrefix(LocalNow()));
    if (frontEnd.drawBoard && stopped) {
        findings.push_back({ Severity::Warning, std::string("the board's picture was not drawn: the task would stop before the board") });
    } else if (frontEnd.drawBoard && !drawable.ok()) {
        findings.push_back({ Severity::Warning, "the board's picture was not drawn: the task's form would end at once here, since "
                                 + drawable.reason });
    } else if (frontEnd.drawBoard) {
        // From here on stimuli is moved from and must not be read. The findings hold their own
        // text, so they are not affected.
        const Outcome<> drawn = SaveBoardPicture(frontEnd.drawBoard(std::move(stimuli)));
        if (drawn.ok())
            findings.push_back({ Severity::Ok, std::string("the board as the participant will see it: ") + kBoardPictureName });
        else
            findings.push_back({ Severity::Warning, std::string("the board's picture was not saved to ") + kBoardPictureName + ": " + drawn.reason });
    }
    PrintFindings(findings, out);
    return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::Problem; }) ? 1 : 0;
}
