#include "probe_run.h"

#include "probe_clock.h"
#include "probe_load.h"
#include "probe_marks.h"
#include "probe_program.h"
#include "probe_screen.h"
#include "press_log.h"
#include "result_record.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace probe {
namespace {

// Eleven frames from all three groups, so the record's counts can be checked: 5, 4, 2.
constexpr int Picks[] = { 1, 3, 5, 7, 9, 12, 14, 16, 18, 23, 27 };
constexpr int ExpectedCounts[] = { 5, 4, 2 };

constexpr double TimeoutMs = 15000;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The record is finished when its eighteenth line, the hard-group count, is whole.
bool RecordComplete(const std::string& bytes)
{
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
        return false;
    int lines = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
        ++lines;
    if (lines != 18)
        return false;
    const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3);
    return last != std::string::npos && bytes.compare(last + 2, 6, "trudne") == 0;
}

bool RecordCountsMatch(const std::string& bytes)
{
    const char* keys[] = { "latwe", "srednie", "trudne" };
    for (int g = 0; g < 3; ++g) {
        char line[64];
        std::snprintf(line, sizeof line, "%-14s:\t%d\r\n", keys[g], ExpectedCounts[g]);
        if (bytes.find(line) == std::string::npos)
            return false;
    }
    return true;
}

// Removes the run's record and its press log. A log left beside no record keeps the
// program from taking its number again, so a later run under the same prefix (the
// Windows program's after the Linux one's) would save under the next number.
void RemoveRecord(const std::string& recordPath)
{
    unlink(recordPath.c_str());
    unlink(PressLogFileName(recordPath).c_str());
}

// The first sightings of the black window and of the panel; -1 for one not seen.
struct Sightings {
    double blackAt = -1;
    double panelAt = -1;
};

// Watches both in one loop until the panel shows, the program ends or the deadline passes.
Sightings WatchStart(Child& child, double deadline, long gapUs)
{
    Sightings seen;
    while (NowMs() < deadline && seen.panelAt < 0) {
        const unsigned long window = Pixel(WindowSpotX, WindowSpotY);
        const unsigned long panel = Pixel(PanelSpotX, PanelSpotY);
        const double now = NowMs();
        if (seen.blackAt < 0 && window == Black)
            seen.blackAt = now;
        // The panel's own colour depends on the style; anything but the root's white and
        // the window's black is the panel.
        if (panel != White && panel != Black && panel != Unread)
            seen.panelAt = now;
        if (Reap(child, WNOHANG))
            break;
        Pause(gapUs);
    }
    return seen;
}

// Presses the eleven frames, each timed to its outline turning green; false, with the
// failure said, when one does not.
bool PressPicks(long gapUs, RunResult& result)
{
    for (int n : Picks) {
        MovePointer(FrameCentre(n));
        usleep(5 * 1000);
        const double pressed = NowMs();
        Button(true);
        const auto green = WaitForPixel(OutlineSpot(n), Green, pressed + 5000, gapUs);
        Button(false);
        Sync();
        if (!green) {
            result.failure = "frame " + std::to_string(n) + " did not turn green";
            return false;
        }
        result.pressMs.push_back(*green - pressed);
        usleep(40 * 1000);
    }
    return true;
}

// Presses "DALEJ >>" and times the whole record and the program's end from the
// release, which is returned; nothing, with the failure said, when either does not come.
std::optional<double> Confirm(long gapUs, Child& child, const std::string& recordPath, RunResult& result)
{
    // The button acts on release, as a click does; time from the release.
    MovePointer({ ConfirmX, ConfirmY });
    usleep(100 * 1000);
    Button(true);
    usleep(30 * 1000);
    const double released = NowMs();
    Button(false);
    double recordAt = -1;
    const double until = released + TimeoutMs;
    while (NowMs() < until && (recordAt < 0 || !child.exited)) {
        if (recordAt < 0) {
            struct stat info {};
            if (stat(recordPath.c_str(), &info) == 0 && info.st_size > 0 && RecordComplete(ReadAll(recordPath)))
                recordAt = NowMs();
        }
        Reap(child, WNOHANG);
        Pause(gapUs);
    }
    if (recordAt < 0) {
        result.failure = "no whole record appeared";
        return std::nullopt;
    }
    if (!child.exited) {
        result.failure = "the program did not end after saving";
        return std::nullopt;
    }
    if (!RecordCountsMatch(ReadAll(recordPath))) {
        result.failure = "the record's group counts are not 5, 4, 2";
        return std::nullopt;
    }
    result.recordMs = recordAt - released;
    result.exitMs = child.exitedAt - released;
    result.confirmMs = std::max(recordAt, child.exitedAt) - released;
    return released;
}

// The figures that need the program's marks; released is -1 in a run without a confirm.
void TakeMarks(const Marks& marks, double start, double panelAt, double released, RunResult& result)
{
    if (marks.prepare >= 0)
        result.prepareMs = marks.prepare - start;
    if (marks.tick >= 0) {
        result.tickMs = marks.tick - start;
        result.boardMs = panelAt - marks.tick;
        if (marks.prepare >= 0)
            result.preparationMs = marks.tick - marks.prepare;
        if (marks.built >= 0)
            result.handlerMs = marks.built - marks.tick;
    }
    if (marks.built >= 0)
        result.shownMs = panelAt - marks.built;
    if (marks.start >= 0) {
        result.clockToBoardMs = panelAt - marks.start;
        if (marks.prepare >= 0)
            result.clockToPrepareMs = marks.prepare - marks.start;
    }
    if (marks.stop >= 0 && released >= 0)
        result.releaseToStopMs = marks.stop - released;
}

// The program's memory and processor time, and the share other work took meanwhile.
void TakeUsage(const ProbeOptions& options, const Child& child, const TimeBefore& before, RunResult& result)
{
    // ru_maxrss is in KiB on Linux.
    result.maxRssMiB = double(child.usage.ru_maxrss) / 1024.0;
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    result.cpuMs = ms(child.usage.ru_utime) + ms(child.usage.ru_stime);
    const MachineTime machineAfter = ReadMachineTime();
    // Serving processes that ended during the run take their time with them; what is
    // missing counts as other work, which errs towards leaving a run out.
    result.ownCpuMs = std::max(0.0, ReadOwnProcesses(options.ownEnvironment).cpuMs - before.ownMs);
    const double others = (machineAfter.busy - before.machine.busy) - result.cpuMs
        - (XServerCpuMs(options.xServerPid) - before.xServerMs) - (SelfCpuMs() - before.selfMs) - result.ownCpuMs;
    const double total = machineAfter.total - before.machine.total;
    result.othersBusy = total > 0 ? std::max(0.0, others / total) : 0;
}

} // namespace

RunResult Run(const ProbeOptions& options, const std::string& dir, const std::string& prefix, bool full)
{
    RunResult result;
    if (!WaitForRoot(5000)) {
        result.failure = "the white root did not show before the run (is the X server started with -wr?)";
        return result;
    }
    const std::string recordPath = dir + "/" + ResultFileName(prefix, 1);
    RemoveRecord(recordPath);
    result.backgroundBusy = WaitForQuiet(options);

    const TimeBefore before = ReadTimeBefore(options);
    ErrorPipe errors(options.rawClockMarks);
    const double start = NowMs();
    Child child = Launch(options.launcher, options.exe, dir, prefix, errors.WriteEnd());
    errors.Start();
    result.startedAt = start;

    const Sightings seen = WatchStart(child, start + TimeoutMs, options.pollGapUs);
    if (seen.panelAt < 0) {
        result.failure = child.exited ? "the program ended before the board appeared" : "the board never appeared";
        Finish(child);
        return result;
    }
    result.launchMs = seen.panelAt - start;
    if (seen.blackAt >= 0) {
        result.blackMs = seen.blackAt - start;
        result.buildMs = seen.panelAt - seen.blackAt;
    }

    // Let start-up work that follows the first paint settle, as a participant's
    // first look at the board would.
    usleep(300 * 1000);

    double released = -1;  // the confirm button's release, in a full run
    if (!full) {
        PressEscape();
    } else {
        if (!PressPicks(options.pollGapUs, result)) {
            Finish(child);
            return result;
        }
        const std::optional<double> confirmed = Confirm(options.pollGapUs, child, recordPath, result);
        if (!confirmed) {
            Finish(child);
            return result;
        }
        released = *confirmed;
    }
    Finish(child);
    // The program is gone, so its marks are all in.
    TakeMarks(errors.Stop(), start, seen.panelAt, released, result);
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
        result.failure = "exit status " + std::to_string(child.status);
        return result;
    }
    TakeUsage(options, child, before, result);
    RemoveRecord(recordPath);
    result.ok = true;
    return result;
}

namespace {

std::string Join(const std::vector<double>& values)
{
    std::string text;
    char item[32];
    for (double v : values) {
        std::snprintf(item, sizeof item, "%s%.2f", text.empty() ? "" : ",", v);
        text += item;
    }
    return text;
}

} // namespace

void LogRun(FILE* log, const char* set, int index, const RunResult& r)
{
    if (!log)
        return;
    if (!r.ok) {
        std::fprintf(log, "%s run %d FAILED: %s\n", set, index, r.failure.c_str());
        return;
    }
    std::fprintf(log,
        "%s run %d launch_ms=%.2f black_ms=%.2f prepare_ms=%.2f tick_ms=%.2f board_ms=%.2f handler_ms=%.2f "
        "shown_after_handler_ms=%.2f preparation_ms=%.2f black_to_board_ms=%.2f "
        "press_ms=%s confirm_ms=%.2f record_ms=%.2f exit_ms=%.2f maxrss_mib=%.1f cpu_ms=%.1f own_cpu_ms=%.1f background_busy=%.2f "
        "others_busy=%.2f started_at_ms=%.3f clock_to_board_ms=%.2f clock_to_prepare_ms=%.2f release_to_stop_ms=%.2f\n",
        set, index, r.launchMs, r.blackMs, r.prepareMs, r.tickMs, r.boardMs, r.handlerMs, r.shownMs, r.preparationMs,
        r.buildMs, Join(r.pressMs).c_str(), r.confirmMs, r.recordMs, r.exitMs, r.maxRssMiB, r.cpuMs, r.ownCpuMs, r.backgroundBusy, r.othersBusy,
        r.startedAt, r.clockToBoardMs, r.clockToPrepareMs, r.releaseToStopMs);
    std::fflush(log);
}

} // namespace probe
