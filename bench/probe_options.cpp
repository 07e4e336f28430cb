/*
 * Turns the command line into a ProbeOptions, or into nothing after printing the usage.
 * ReadOptions goes through the arguments once: the two switches are tested by name, and any other
 * option is looked up in ValueOptions, whose entry converts and stores the argument after it. An
 * option given twice keeps its last value.
 */
#include "probe_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace probe {
namespace {

// The text is written by hand, so a new option has to be added here as well as to the table or the
// switches.
void PrintUsage(const char* self)
{
    std::fprintf(stderr,
        "usage: %s --exe PROGRAM --small DIR --big DIR [--runs N] [--log FILE] [--gap-us N]\n"
        "       [--quiet-below PERCENT] [--quiet-wait-ms N] [--xserver-pid PID] [--launcher PATH]\n"
        "       [--own-env NAME=VALUE] [--no-targets] [--raw-clock-marks]\n",
        self);
}

// The options that take a value, and where each goes.
struct ValueOption {
    std::string_view name;
    // A plain function pointer: the lambdas below capture nothing, which lets the table be
    // constexpr.
    void (*set)(ProbeOptions& o, const char* value);
};
// Numbers are converted by atoi and its kin, which give 0 for text that is no number. --runs 0
// therefore becomes 1, and --quiet-below 15 is stored as 0.15.
constexpr ValueOption ValueOptions[] = {
    { "--exe", [](ProbeOptions& o, const char* value) { o.exe = value; } },
    { "--small", [](ProbeOptions& o, const char* value) { o.small = value; } },
    { "--big", [](ProbeOptions& o, const char* value) { o.big = value; } },
    { "--runs", [](ProbeOptions& o, const char* value) { o.runs = std::max(1, std::atoi(value)); } },
    { "--log", [](ProbeOptions& o, const char* value) { o.logPath = value; } },
    { "--gap-us", [](ProbeOptions& o, const char* value) { o.pollGapUs = std::atol(value); } },
    { "--quiet-below", [](ProbeOptions& o, const char* value) { o.quietBelow = std::atof(value) / 100.0; } },
    { "--quiet-wait-ms", [](ProbeOptions& o, const char* value) { o.quietWaitMs = std::atof(value); } },
    { "--xserver-pid", [](ProbeOptions& o, const char* value) { o.xServerPid = pid_t(std::atol(value)); } },
    { "--launcher", [](ProbeOptions& o, const char* value) { o.launcher = value; } },
    { "--own-env", [](ProbeOptions& o, const char* value) { o.ownEnvironment = value; } },
};

} // namespace

std::optional<ProbeOptions> ReadOptions(int argc, char* argv[])
{
    ProbeOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-targets") {
            options.targets = false;
            continue;
        }
        if (option == "--raw-clock-marks") {
            options.rawClockMarks = true;
            continue;
        }
        const auto known = std::find_if(std::begin(ValueOptions), std::end(ValueOptions),
            [&](const ValueOption& candidate) { return candidate.name == option; });
        // The second test catches an option that stands last, before argv[++i] would reach past
        // the arguments.
        if (known == std::end(ValueOptions) || i + 1 >= argc) {
            std::fprintf(stderr, known == std::end(ValueOptions) ? "probe: unknown option %s\n" : "probe: %s needs a value\n",
                argv[i]);
            PrintUsage(argv[0]);
            return std::nullopt;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // two dashes.
        known->set(options, argv[++i]);
    }
    // Tested after the loop because the options may come in any order. An empty value counts as
    // missing.
    if (options.exe.empty() || options.small.empty() || options.big.empty()) {
        PrintUsage(argv[0]);
        return std::nullopt;
    }
    return options;
}

} // namespace probe
