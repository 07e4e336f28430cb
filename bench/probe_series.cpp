/*
 * Repeats a session until enough quiet runs are in, then turns the runs into one list per figure.
 * Measure sorts finished runs into quiet and busy as it loops, and calls Count after the choice is
 * made, so the lists hold neither warm-up nor failed runs.
 */
#include "probe_series.h"

#include "probe_run.h"

#include <algorithm>
#include <string>
#include <utility>

namespace probe {
namespace {

void Count(Series& s, const RunResult& r, bool full)
{
    s.launch.push_back(r.launchMs);
    if (r.blackMs >= 0)
        s.black.push_back(r.blackMs);
    // When one polling pass first sees both the black window and the panel, they get the same time
    // and buildMs is 0; that counts as late, as does a black window that was not seen.
    if (r.blackMs >= 0 && r.buildMs > 0)
        s.build.push_back(r.buildMs);
    else
        ++s.blackLate;
    // A figure whose mark was missing is still -1 and is skipped, so these lists can be shorter
    // than launch.
    for (auto [value, series] : { std::pair { r.prepareMs, &s.prepare }, { r.tickMs, &s.tick },
             { r.boardMs, &s.board }, { r.handlerMs, &s.handler }, { r.shownMs, &s.shown },
             { r.preparationMs, &s.preparation }, { r.clockToBoardMs, &s.clockToBoard },
             { r.clockToPrepareMs, &s.clockToPrepare }, { r.releaseToStopMs, &s.releaseToStop } })
        if (value >= 0)
            series->push_back(value);
    if (r.prepareMs < 0 || r.tickMs < 0 || r.handlerMs < 0)
        ++s.unmarked;
    if (full) {
        s.press.insert(s.press.end(), r.pressMs.begin(), r.pressMs.end());
        // front() needs at least one press; a full run that succeeded has eleven.
        s.firstPress.push_back(r.pressMs.front());
        s.confirm.push_back(r.confirmMs);
        s.record.push_back(r.recordMs);
        s.exitAfter.push_back(r.exitMs);
    }
    s.rss.push_back(r.maxRssMiB);
    s.cpu.push_back(r.cpuMs);
    s.ownCpu.push_back(r.ownCpuMs);
}

} // namespace

Series Measure(const ProbeOptions& options, const std::string& dir, const char* name, bool full, FILE* log)
{
    Series s;
    std::vector<RunResult> quiet, busy;
    // Index -1 is the warm-up. With 10 runs asked, at most 20 more follow, failed ones included.
    for (int i = -1; i < 2 * options.runs && int(quiet.size()) < options.runs; ++i) {
        const std::string prefix = std::string("bench_") + name + "_" + std::to_string(i + 1);
        const RunResult r = Run(options, dir, prefix, full);
        const bool loaded = r.backgroundBusy > options.quietBelow || r.othersBusy > options.quietBelow;
        LogRun(log, i < 0 ? (std::string(name) + "(warm-up)").c_str() : loaded ? (std::string(name) + "(busy)").c_str() : name,
            i, r);
        if (i < 0)
            continue;
        if (!r.ok) {
            ++s.failures;
            std::fprintf(stderr, "probe: %s run %d failed: %s\n", name, i, r.failure.c_str());
            continue;
        }
        (loaded ? busy : quiet).push_back(r);
    }
    s.setAside = int(busy.size());
    if (int(quiet.size()) < options.runs) {
        // With 10 asked, 7 quiet and 5 busy, the first 3 busy runs are counted and 2 stay set
        // aside.
        s.busyCounted = std::min<int>(int(busy.size()), options.runs - int(quiet.size()));
        quiet.insert(quiet.end(), busy.begin(), busy.begin() + s.busyCounted);
        s.setAside -= s.busyCounted;
    }
    for (const RunResult& r : quiet)
        Count(s, r, full);
    return s;
}

} // namespace probe
