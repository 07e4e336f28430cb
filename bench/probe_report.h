#pragma once

// The report: each figure's median, minimum and maximum over a set's runs, beside its
// target, and the notes on how each is taken and what the runs met.
#include "probe_load.h"
#include "probe_options.h"
#include "probe_series.h"

namespace probe {

void PrintTable(const ProbeOptions& options, const Series& small100, const Series& big600);
// Under the table: how each figure is taken, and what the runs met. own: the serving
// processes as they stood after the runs.
void PrintNotes(const ProbeOptions& options, const Series& small100, const Series& big600, const OwnProcesses& own);

} // namespace probe
