/*
 * Turns the kernel's counters in /proc and getrusage into milliseconds and MiB, so that a run's
 * processor time can be split between the benchmark and other work. Most figures are running
 * totals that mean something only as the difference of two readings, and ReadTimeBefore takes the
 * first of the pair. BusyFraction makes its own pair around a sleep, and WaitForQuiet repeats it.
 * Figures for single processes go through ReadProcessTime.
 */
#include "probe_load.h"

#include "probe_clock.h"
#include "probe_program.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace probe {
namespace {

// The share of the processors busy over sampleMs.
double BusyFraction(int sampleMs)
{
    const auto read = [] {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
        // Waiting for the disk counts as idle, since the processor is free meanwhile. The guest
        // fields after steal are not read: user and nice already include them.
        return std::pair<double, double>(double(user + nice + system + irq + softirq + steal), double(idle + iowait));
    };
    const auto [busy0, idle0] = read();
    usleep(useconds_t(sampleMs) * 1000);
    const auto [busy1, idle1] = read();
    const double total = (busy1 - busy0) + (idle1 - idle0);
    // A rise of 12 busy and 68 idle ticks gives 12 / 80 = 0.15. Two readings with no tick between
    // them give 0 instead of a division by zero.
    return total > 0 ? (busy1 - busy0) / total : 0;
}

struct ProcessTime {
    double cpuMs = 0;
    double rssMiB = 0;
};

// User + system time and resident set of a running process; zero when it is gone.
ProcessTime ReadProcessTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last parenthesis is sought because the name may hold one itself. A process that is gone
    // leaves the text empty, which ends here with zeros.
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 > text.size())
        return {};
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0, rss = 0;
    // Counting starts at 3 because the pid and the name are already cut off, so i matches the
    // kernel's field numbers: 14 utime, 15 stime, both in ticks, and 24 rss in pages.
    for (int i = 3; i <= 24 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
        if (i == 24)
            rss = std::stoull(field);
    }
    static const double pageMiB = double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    return { double(utime + stime) * TickMs(), double(rss) * pageMiB };
}

} // namespace

// One tick of the kernel's accounting (/proc/stat, /proc/PID/stat), in ms.
double TickMs()
{
    // At 100 ticks a second one tick is 10 ms, the finest step these figures can show.
    static const double ms = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return ms;
}

MachineTime ReadMachineTime()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double busy = double(user + nice + system + irq + softirq + steal);
    return { busy * TickMs(), (busy + double(idle + iowait)) * TickMs() };
}

double XServerCpuMs(pid_t xServerPid)
{
    return xServerPid > 0 ? ReadProcessTime(xServerPid).cpuMs : 0;
}

OwnProcesses ReadOwnProcesses(const std::string& ownEnvironment)
{
    OwnProcesses own;
    if (ownEnvironment.empty())
        return own;
    DIR* proc = opendir("/proc");
    if (!proc)
        return own;
    // Entries in environ end in NUL. With a NUL on both sides a whole entry must match: A=1 finds
    // neither A=10 nor XA=1. The NUL put before the text lets the first entry match too.
    const std::string wanted = ownEnvironment + '\0';
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Not the probe (started with the same environment) nor the program (its own figures).
        if (pid <= 0 || *end != '\0' || pid == long(getpid()) || pid == long(RunningProgram()))
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        const std::string environment = '\0' + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (environment.find('\0' + wanted) == std::string::npos)
            continue;
        const ProcessTime time = ReadProcessTime(pid_t(pid));
        ++own.count;
        own.cpuMs += time.cpuMs;
        own.rssMiB += time.rssMiB;
    }
    closedir(proc);
    return own;
}

double SelfCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

TimeBefore ReadTimeBefore(const ProbeOptions& options)
{
    TimeBefore before;
    before.machine = ReadMachineTime();
    before.xServerMs = XServerCpuMs(options.xServerPid);
    before.selfMs = SelfCpuMs();
    before.ownMs = ReadOwnProcesses(options.ownEnvironment).cpuMs;
    return before;
}

double WaitForQuiet(const ProbeOptions& options)
{
    const double until = NowMs() + options.quietWaitMs;
    double busy = BusyFraction(200);
    while (busy > options.quietBelow && NowMs() < until)
        busy = BusyFraction(200);
    // May still be above quietBelow when the time ran out, so the caller has to compare. At least
    // one sample is taken, even with a wait of 0.
    return busy;
}

} // namespace probe
