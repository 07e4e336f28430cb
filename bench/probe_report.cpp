/*
 * Prints what the two series of runs measured, first as a table and then as notes on how to read
 * it. In PrintTable each list of values goes through Row, which has Summarise reduce it to median,
 * minimum, maximum and count. PrintNotes takes its counts from the same series. Both functions ask
 * Marked, so the table and the notes agree on whether the program gave timing marks.
 */
#include "probe_report.h"

#include "probe_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace probe {
namespace {

// With n at 0 the other figures carry no meaning, and Row prints n/a instead of them.
struct Stats {
    std::size_t n = 0;
    double median = 0, min = 0, max = 0;
};

// The list is taken by value because sorting reorders it; the series keeps its own order.
Stats Summarise(std::vector<double> values)
{
    Stats s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // An even count takes the mean of the middle two: 3, 9, 4, 8 sorts to 3, 4, 8, 9, mid is 2,
    // and the median is (4 + 8) / 2 = 6.
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// Wide enough for the longest row name.
constexpr int LabelWidth = 61;

// A target of 0 means none, and leaves the last two columns blank. The unit is printed only with a
// target, so a row without one has to name any unit other than ms in its label.
void Row(const char* what, const std::vector<double>& values, const char* unit, double target, int decimals = 1)
{
    const Stats s = Summarise(values);
    // A full row takes about 110 characters; snprintf would cut a longer one rather than overrun.
    char line[160];
    if (s.n == 0) {
        std::snprintf(line, sizeof line, "%-*s %7s", LabelWidth, what, "n/a");
    } else {
        char targetText[32] = "";
        const char* verdict = "";
        if (target > 0) {
            std::snprintf(targetText, sizeof targetText, "<= %g %s", target, unit);
            // The median alone decides, and equality meets the target. It is compared before
            // rounding: with a target of 8, a median of 8.004 prints as 8.00 and still misses.
            verdict = s.median <= target ? "meets" : "misses";
        }
        std::snprintf(line, sizeof line, "%-*s %7.*f %7.*f %7.*f %4zu  %-11s %s", LabelWidth, what, decimals, s.median, decimals,
            s.min, decimals, s.max, s.n, targetText, verdict);
    }
    std::string text = line;
    // Blank target and verdict columns would otherwise leave spaces at the end of the line.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
}

// A program that printed no timing marks gets only the rows that need none.
bool Marked(const Series& small100, const Series& big600)
{
    // One mark in either series is enough to bring in the mark rows for both. A list that is still
    // empty then shows as n/a.
    return !small100.prepare.empty() || !small100.tick.empty() || !big600.prepare.empty() || !big600.tick.empty();
}

} // namespace

void PrintTable(const ProbeOptions& options, const Series& small100, const Series& big600)
{
    const bool marked = Marked(small100, big600);
    // Under --no-targets each goal becomes 0, which Row takes as no target, so the rows below need
    // no second form.
    const auto goal = [&](double target) { return options.targets ? target : 0.0; };
    // Leaves the row out altogether when there are no marks, where Row alone would print n/a.
    const auto markRow = [&](const char* what, const std::vector<double>& values) {
        if (marked)
            Row(what, values, "ms", 0);
    };
    // The widths here repeat those in Row's format, so the two have to change together.
    if (options.targets)
        std::printf("%-*s %7s %7s %7s %4s  %-11s %s\n", LabelWidth, "measure (ms unless stated)", "median", "min", "max", "n",
            "target", "verdict");
    else
        std::printf("%-*s %7s %7s %7s %4s\n", LabelWidth, "measure (ms unless stated)", "median", "min", "max", "n");
    // 54 and 30 are enough to cover the columns after the label, with and without target and
    // verdict.
    const std::string rule(LabelWidth + (options.targets ? 54 : 30), '-');
    std::printf("%s\n", rule.c_str());
    Row("1. launch to board visible", small100.launch, "ms", goal(150));
    Row("   launch to black window visible", small100.black, "ms", 0);
    markRow("   launch to preparation start", small100.prepare);
    markRow("   launch to timer tick", small100.tick);
    if (marked) {
        // Each row takes its own median, so the parts need not add up to the whole. Parts of 1, 2,
        // 9 and 9, 2, 1 in three runs have medians of 2 and 2, while their sums 10, 4, 10 have a
        // median of 10.
        Row("2. board build, 100x100: tick to board shown", small100.board, "ms", goal(10));
        Row("   100x100: tick to handler done", small100.handler, "ms", 0);
        Row("   100x100: handler done to board shown", small100.shown, "ms", 0);
        Row("   100x100: black window to board shown", small100.build, "ms", 0);
        Row("   100x100: preparation: pictures and fonts (prepare to tick)", small100.preparation, "ms", 0);
        Row("   board build, 600x600: tick to board shown", big600.board, "ms", 0);
        Row("   600x600: tick to handler done", big600.handler, "ms", 0);
        Row("   600x600: handler done to board shown", big600.shown, "ms", 0);
    } else {
        // Without marks item 2 starts at the black window instead of the timer tick. That is a
        // different span, so it gets no target and should not be compared with a marked item 2.
        Row("2. board build, 100x100: black window to board shown", small100.build, "ms", 0);
    }
    Row("   600x600: black window to board shown", big600.build, "ms", 0);
    markRow("   600x600: preparation: pictures and fonts (prepare to tick)", big600.preparation);
    Row("   600x600: launch to board visible", big600.launch, "ms", 0);
    // Here n counts presses, not runs, so it is larger than in the rows around it.
    Row("3. press to feedback (all presses)", small100.press, "ms", goal(8), 2);
    Row("   press to feedback (first press of a run)", small100.firstPress, "ms", 0, 2);
    markRow("   duration's start: task clock start to board visible", small100.clockToBoard);
    markRow("   task clock start to preparation start (first drawing)", small100.clockToPrepare);
    markRow("   600x600: task clock start to board visible", big600.clockToBoard);
    // Covers both ends, the record whole and the process gone; the rows below give each of them
    // from the same release.
    Row("4. confirm to record (whole + exited)", small100.confirm, "ms", goal(20), 2);
    if (marked)
        Row("   duration's end: release to the task clock's reading", small100.releaseToStop, "ms", 0, 2);
    Row("   release to record whole in the file", small100.record, "ms", 0, 2);
    Row("   release to process gone", small100.exitAfter, "ms", 0, 2);
    Row("5. peak resident memory, 100x100 (MiB)", small100.rss, "MiB", goal(60));
    Row("   peak resident memory, 600x600 (MiB)", big600.rss, "MiB", 0);
    Row("   CPU time of a whole run, 100x100 (ms)", small100.cpu, "ms", 0);
    Row("   CPU time of a 600x600 run to the board (ms)", big600.cpu, "ms", 0);
    // Without --own-env no serving process is looked for, and these rows would hold nothing but
    // zeros.
    if (!options.ownEnvironment.empty()) {
        Row("   serving processes' CPU time, whole run, 100x100 (ms)", small100.ownCpu, "ms", 0);
        Row("   serving processes' CPU time, 600x600 run (ms)", big600.ownCpu, "ms", 0);
    }
    std::printf("%s\n", rule.c_str());
}

// The conditions follow those of PrintTable: a note on marks or serving processes appears when its
// rows do. The own argument is a single reading taken after both series, so its count and memory
// describe that moment and not a run.
void PrintNotes(const ProbeOptions& options, const Series& small100, const Series& big600, const OwnProcesses& own)
{
    const bool marked = Marked(small100, big600);
    if (options.launcher.empty())
        std::printf("launch: from fork() of the program to the panel's colour at screen (%d,%d), read with XGetImage;\n"
                    "  \"board shown\" is that same first sighting.\n",
            PanelSpotX, PanelSpotY);
    else
        std::printf("launch: from fork() of %s PROGRAM file=... to the panel's colour at screen (%d,%d),\n"
                    "  read with XGetImage; \"board shown\" is that same first sighting.\n",
            options.launcher.c_str(), PanelSpotX, PanelSpotY);
    if (marked)
        std::printf(
            "prepare, tick, handler done: the program's own CLOCK_MONOTONIC marks on standard error\n"
            "  (QT_LOGGING_RULES=\"tangram.board.timing.debug=true\"): the start of decoding the pictures and\n"
            "  warming the fonts, queued after the window's first paint; the first line of the one-shot\n"
            "  timer's handler; and its return from showing the panel (tiles and frames made). Prepare to\n"
            "  tick includes the timer's 5 ms. Handler done to board shown is the event loop painting the\n"
            "  board, the X server putting it on screen, and the probe's next pixel read.\n");
    else
        std::printf("The program printed no timing marks: the rows that need them are left out.\n");
    // The size of the launch list stands for the number of runs. The arguments after the
    // coordinates go in pairs, late runs and then all runs, first for 100x100 and then for
    // 600x600.
    std::printf(
        "black window: screen (%d,%d) turning from the white root to black. Its rows count only runs\n"
        "  where it came before the board (board already in the first paint: %d of %zu at 100x100,\n"
        "  %d of %zu at 600x600).\n"
        "press: XTest press on a frame's centre to its outline turning green (0,128,0); 11 per run.\n"
        "confirm: XTest release on \"DALEJ >>\" (the button acts on release) to the 18-line record on disk\n"
        "  and the process reaped. Memory: the kernel's peak resident set of the process (wait4).\n",
        WindowSpotX, WindowSpotY, small100.blackLate, small100.launch.size(), big600.blackLate, big600.launch.size());
    if (!options.launcher.empty())
        std::printf("  The process is the one started as the launcher, which became the program's (wine execs its\n"
                    "  loader, which loads the program): Wine's loader and DLLs, the libraries they map (X11, fonts),\n"
                    "  the program and its heap.\n");
    if (!options.ownEnvironment.empty())
        std::printf("serving processes: those apart from the program with this in their environment:\n"
                    "  %s\n"
                    "  Not in the program's memory; after the runs %d of them held %.1f MiB resident together\n"
                    "  (pages they share counted in each). Their CPU time comes in steps of %.0f ms.\n",
            options.ownEnvironment.c_str(), own.count, own.rssMiB, TickMs());
    std::printf("Pixels are read every %ld us; each figure's resolution is about that plus one X round trip.\n",
        options.pollGapUs);
    // setAside and busyCounted are separate groups: runs left out for load, and runs kept in spite
    // of it. With 5 and 2 this line says 7, and the next note says that 2 of those were counted.
    // quietBelow is a share, so 0.15 prints as 15%.
    std::printf("Runs with other work using over %.0f%% of the processors, just before or during the run:\n"
                "%d at 100x100, %d at 600x600; left out and replaced (up to twice the number asked).\n",
        options.quietBelow * 100, small100.setAside + small100.busyCounted, big600.setAside + big600.busyCounted);
    if (small100.busyCounted + big600.busyCounted > 0)
        std::printf("The machine stayed busy: %d of the runs counted above started under load and are slower.\n",
            small100.busyCounted + big600.busyCounted);
    // Tested together with marked, because a program without any marks has already had its own
    // note above.
    if (marked && small100.unmarked + big600.unmarked > 0)
        std::printf("The program's timing marks were missing in %d run(s) at 100x100 and %d at 600x600;\n"
                    "their rows count only the runs that had them.\n",
            small100.unmarked, big600.unmarked);
    // The same sum makes main return 1, so a script can notice failed runs without reading the
    // notes.
    if (small100.failures + big600.failures > 0)
        std::printf("%d run(s) failed; see the log\n", small100.failures + big600.failures);
}

} // namespace probe
