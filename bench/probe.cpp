// Measures, from outside the program, what a participant feels: how long the board
// takes to appear, how quickly a pressed frame turns green, how quickly "DALEJ >>"
// leaves a finished record, and how much memory a whole session holds.
//
// Everything is read from the X server's pixels (XGetImage on the root window), the
// file system and the kernel's accounting, so the program under test runs unchanged.
// The one exception is the board's making: the program is started with its timing
// marks switched on (QT_LOGGING_RULES) and they are read from its standard error.
// Times come from CLOCK_MONOTONIC, in the probe and in the program's marks alike.
//
// Usage: probe --exe PROGRAM --small DIR --big DIR [--runs N] [--log FILE] [--gap-us N]
//              [--quiet-below PERCENT] [--quiet-wait-ms N] [--xserver-pid PID]
//              [--launcher PATH] [--own-env NAME=VALUE] [--no-targets] [--raw-clock-marks]
//   DIR holds tangram/tangram01.png..tangram30.png (100x100 in --small, 600x600 in --big)
//   and receives the records. The X display comes from $DISPLAY: 1920x1080, 24-bit, with
//   a white root window (Xvfb -wr), so the program's first black paint can be told apart.
//   --gap-us is the pause between two pixel reads (default 250; 0 polls flat out).
//   A run that starts, or goes on, while other work uses more than --quiet-below percent
//   of the processors (default 15) is left out and replaced; --xserver-pid lets the X
//   server's own time count as the benchmark's rather than as other work.
//   --launcher runs the program through another one (wine for the Windows program:
//   "wine PROGRAM file=..."). --own-env names the processes that serve the program, by an
//   entry of their environment (WINEPREFIX=... for the Wine server and the prefix's own
//   processes): their time counts as the benchmark's, and is shown. --no-targets prints
//   the figures without targets or verdicts. --raw-clock-marks takes the program's marks
//   as CLOCK_MONOTONIC_RAW readings (the Windows program under Wine). A program that
//   prints no timing marks gets the rows that need none.
//
// Files by role: probe_screen (the X probe: pixels, presses, keys), probe_program (the
// program started and ended) and probe_marks (its marks), probe_load (other work on
// the machine), probe_run (one session), probe_series (a set's runs), probe_report
// (the table and its notes), probe_options (the command line).

#include "probe_load.h"
#include "probe_options.h"
#include "probe_program.h"
#include "probe_report.h"
#include "probe_screen.h"
#include "probe_series.h"

#include <cstdio>
#include <optional>

int main(int argc, char* argv[])
{
    using namespace probe;
    const std::optional<ProbeOptions> options = ReadOptions(argc, argv);
    if (!options)
        return 2;
    StopProgramOnSignals();
    if (!OpenDisplay())
        return 2;
    // Pointer away from the board, so no hover state is pending when a run starts.
    MovePointer({ 1900, 1060 });
    FILE* log = options->logPath.empty() ? nullptr : std::fopen(options->logPath.c_str(), "w");

    const Series small100 = Measure(*options, options->small, "100px", true, log);
    const Series big600 = Measure(*options, options->big, "600px", false, log);
    // The serving processes as they stand after the runs, for the memory note.
    const OwnProcesses own = ReadOwnProcesses(options->ownEnvironment);

    PrintTable(*options, small100, big600);
    PrintNotes(*options, small100, big600, own);
    if (log)
        std::fclose(log);
    CloseDisplay();
    return small100.failures + big600.failures > 0 ? 1 : 0;
}
