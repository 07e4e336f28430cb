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

// The task's own layout and names. Before Xlib, whose macros (Status, Bool, True)
// would otherwise rewrite names in them.
#include "board.h"
#include "result_record.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ----------------------------------------------------------------- layout --
// The screen the probe is made for, and where the task puts things on it.
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
const Point Panel = PanelOrigin(ScreenWidth, ScreenHeight);
// A panel spot that nothing covers, even with 600x600 pictures: left margin, label row.
const int PanelSpotX = Panel.x + 4;
const int PanelSpotY = Panel.y + 40;
// A window spot outside the panel, black from the window's first paint.
constexpr int WindowSpotX = 5;
constexpr int WindowSpotY = 5;
// Centre of "DALEJ >>".
const int ConfirmX = Panel.x + kConfirmButton.left + kConfirmButton.width / 2;
const int ConfirmY = Panel.y + kConfirmButton.top + kConfirmButton.height / 2;

constexpr unsigned long Black = 0x000000;
// A selected frame's outline as a pixel of the 24-bit screen.
constexpr unsigned long Green = (unsigned long) kGreen.red << 16 | (unsigned long) kGreen.green << 8 | kGreen.blue;
constexpr unsigned long White = 0xFFFFFF; // the root window (Xvfb -wr)

// Frame n (1..30) on the screen, around a picture of 100x100: only that set is pressed.
Rect FrameOnScreen(int n)
{
    constexpr int PictureSide = 100;
    Rect frame = FrameBounds(n, PictureSide, PictureSide);
    frame.left += Panel.x;
    frame.top += Panel.y;
    return frame;
}

// Inside the outline on the frame's left edge, halfway down.
Point OutlineSpot(int n)
{
    const Rect frame = FrameOnScreen(n);
    return { frame.left + 1, frame.top + frame.height / 2 };
}

Point FrameCentre(int n)
{
    const Rect frame = FrameOnScreen(n);
    return { frame.left + frame.width / 2, frame.top + frame.height / 2 };
}

// Eleven frames from all three groups, so the record's counts can be checked: 5, 4, 2.
constexpr int Picks[] = { 1, 3, 5, 7, 9, 12, 14, 16, 18, 23, 27 };
constexpr int ExpectedCounts[] = { 5, 4, 2 };

constexpr double TimeoutMs = 15000;

// ---------------------------------------------------------------- options --
// What the command line asks for; read once, then handed down, never changed.
struct ProbeOptions {
    std::string exe, small, big, logPath, launcher;
    int runs = 12;
    bool targets = true;
    // Whether the program's marks are CLOCK_MONOTONIC_RAW readings: Wine's performance
    // counter runs on it, which the kernel never slews, so it parts from the probe's clock
    // by all the slewing since boot (about 200 ms on one machine here).
    bool rawClockMarks = false;
    // A flat-out loop would take one of the two processors from the program and the X
    // server and stretch what it measures; a short pause keeps the resolution near 0.3 ms.
    long pollGapUs = 250;
    double quietBelow = 0.15; // a share of the processors; the option gives it in percent
    double quietWaitMs = 10000;
    pid_t xServerPid = 0;
    // NAME=VALUE in the environment of the processes that serve the program without
    // being its children (the Wine server and the prefix's own processes).
    std::string ownEnvironment;
};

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
    void (*set)(ProbeOptions& o, const char* value);
};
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

// Nothing when the command line is not understood: the usage has then been printed.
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
        if (known == std::end(ValueOptions) || i + 1 >= argc) {
            std::fprintf(stderr, known == std::end(ValueOptions) ? "probe: unknown option %s\n" : "probe: %s needs a value\n",
                argv[i]);
            PrintUsage(argv[0]);
            return std::nullopt;
        }
        known->set(options, argv[++i]);
    }
    if (options.exe.empty() || options.small.empty() || options.big.empty()) {
        PrintUsage(argv[0]);
        return std::nullopt;
    }
    return options;
}

// ------------------------------------------------------------------ clock --
double NowMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CLOCK_MONOTONIC less CLOCK_MONOTONIC_RAW, now, in ms.
double MonotonicLessRawMs()
{
    const auto ms = [](clockid_t clock) {
        timespec t {};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double rawBefore = ms(CLOCK_MONOTONIC_RAW);
    const double monotonic = ms(CLOCK_MONOTONIC);
    const double rawAfter = ms(CLOCK_MONOTONIC_RAW);
    return monotonic - (rawBefore + rawAfter) / 2;
}

// -------------------------------------------------------------------- X11 --
Display* display = nullptr;
Window root = 0;

// The screen is 24-bit TrueColor (checked at start), so a pixel value is 0xRRGGBB.
constexpr unsigned long Unread = 0xFFFFFFFFul;

unsigned long Pixel(int x, int y)
{
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return Unread;
    const unsigned long rgb = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return rgb;
}

void Pause(long gapUs)
{
    if (gapUs > 0)
        usleep(useconds_t(gapUs));
}

// Polls until the pixel has the colour; returns the moment it was first seen.
std::optional<double> WaitForPixel(Point p, unsigned long colour, double deadline, long gapUs)
{
    while (NowMs() < deadline) {
        if (Pixel(p.x, p.y) == colour)
            return NowMs();
        Pause(gapUs);
    }
    return std::nullopt;
}

void MovePointer(Point p)
{
    XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
    XSync(display, False);
}

void Button(bool down)
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}

void Key(KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Opens $DISPLAY and checks that it is the screen the layout above is drawn for.
bool OpenDisplay()
{
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "probe: cannot open the display\n");
        return false;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "probe: the X server has no XTEST extension\n");
        return false;
    }
    root = DefaultRootWindow(display);
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    if (DefaultDepth(display, DefaultScreen(display)) != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00
        || visual->blue_mask != 0xFF) {
        std::fprintf(stderr, "probe: the screen must be 24-bit TrueColor\n");
        return false;
    }
    if (DisplayWidth(display, DefaultScreen(display)) != ScreenWidth
        || DisplayHeight(display, DefaultScreen(display)) != ScreenHeight) {
        std::fprintf(stderr, "probe: the screen must be %dx%d\n", ScreenWidth, ScreenHeight);
        return false;
    }
    return true;
}

// --------------------------------------------------------------- children --
// The program running now, so that an interrupted benchmark leaves nothing behind.
volatile sig_atomic_t runningChild = 0;

extern "C" void StopOnSignal(int signal)
{
    if (runningChild > 0)
        kill(pid_t(runningChild), SIGKILL);
    _exit(128 + signal);
}

struct Child {
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    rusage usage {};
    double exitedAt = 0;
};

// The probe's environment with the program's timing marks switched on (after any
// rules already given, so they win) and sent to standard error in the plain
// "category: message" form, even with no terminal attached.
std::vector<std::string> ProgramEnvironment()
{
    std::vector<std::string> environment;
    std::string rules;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("QT_LOGGING_RULES="))
            rules = std::string(text.substr(text.find('=') + 1)) + ";";
        else if (!text.starts_with("QT_MESSAGE_PATTERN=") && !text.starts_with("QT_FORCE_STDERR_LOGGING="))
            environment.emplace_back(text);
    }
    environment.push_back("QT_LOGGING_RULES=" + rules + "tangram.board.timing.debug=true");
    environment.push_back("QT_FORCE_STDERR_LOGGING=1");
    // The Windows program's switch for the same marks; under Wine its counter is this clock.
    environment.push_back("TANGRAM_BOARD_TIMING=1");
    return environment;
}

// errorFd becomes the program's standard error (-1 leaves the probe's). With a
// launcher, the launcher is started with the program as its first argument.
Child Launch(const std::string& launcher, const std::string& exe, const std::string& dir, const std::string& prefix,
    int errorFd)
{
    // Built before the fork: the child may only make async-signal-safe calls.
    std::string argument = "file=" + prefix;
    std::string program = exe;
    std::string start = launcher.empty() ? exe : launcher;
    std::vector<char*> argv { start.data() };
    if (!launcher.empty())
        argv.push_back(program.data());
    argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = ProgramEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        if (errorFd >= 0 && dup2(errorFd, STDERR_FILENO) < 0)
            _exit(127);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execve(start.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    runningChild = child.pid;
    return child;
}

bool Reap(Child& child, int flags)
{
    if (child.exited)
        return true;
    const pid_t done = wait4(child.pid, &child.status, flags, &child.usage);
    if (done == child.pid) {
        child.exited = true;
        child.exitedAt = NowMs();
        runningChild = 0;
    }
    return child.exited;
}

// Ends a child that did not finish by itself, so no run leaves a process behind.
void Finish(Child& child)
{
    if (child.pid <= 0 || child.exited)
        return;
    const double deadline = NowMs() + 3000;
    while (!Reap(child, WNOHANG) && NowMs() < deadline)
        usleep(1000);
    if (!child.exited) {
        kill(child.pid, SIGKILL);
        Reap(child, 0);
    }
}

// ----------------------------------------------------------- timing marks --
// The program's own marks of the board's making, in ms on CLOCK_MONOTONIC; -1 when
// a mark did not come.
struct Marks {
    double start = -1;   // the task clock's start, the reading a record's duration counts from
    double prepare = -1; // PrepareBoard starts: pictures decoded, fonts warmed
    double tick = -1;    // the one-shot timer's handler starts
    double built = -1;   // the handler has shown the panel; painting follows
    double stop = -1;    // the confirm press's clock reading, where the duration ends
};

constexpr std::string_view MarkPrefix = "tangram.board.timing:";

// The program's standard error, read on a thread of its own until the program is
// gone, so the program never waits on a full pipe and the pixel polls never wait on
// the pipe. Mark lines are kept; anything else goes on to the probe's standard error,
// where the program's messages went before.
class ErrorPipe {
public:
    // rawMarks: the program's marks are CLOCK_MONOTONIC_RAW readings (--raw-clock-marks).
    explicit ErrorPipe(bool rawMarks)
        : rawClockMarks(rawMarks)
    {
        if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(wake, O_CLOEXEC) != 0)
            return;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }

    int WriteEnd() const { return fds[1]; }

    // After the fork: the probe keeps only the reading end, so the pipe ends with the program.
    void Start()
    {
        Close(fds[1]);
        if (fds[0] >= 0 && wake[0] >= 0)
            reader = std::thread([this] { Read(); });
    }

    // Call once the program is gone; a child of it that kept the pipe open does not hold the probe up.
    Marks Stop()
    {
        if (reader.joinable()) {
            const char byte = 0;
            (void)!write(wake[1], &byte, 1);
            reader.join();
        }
        for (int* f : { &fds[0], &fds[1], &wake[0], &wake[1] })
            Close(*f);
        return marks;
    }

    ~ErrorPipe() { Stop(); }

private:
    static void Close(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void Read()
    {
        pollfd polled[2] = { { fds[0], POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        for (;;) {
            if (poll(polled, 2, -1) < 0 && errno != EINTR)
                break;
            // What the pipe holds is read before a call to stop is heeded.
            if (!Drain() || polled[1].revents)
                break;
        }
        if (!pending.empty())
            Line(pending);
    }

    // Reads all the pipe holds now; false at its end.
    bool Drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got > 0) {
                pending.append(buffer, std::size_t(got));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    Line(pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0 && errno == EAGAIN;
        }
    }

    void Line(const std::string& line)
    {
        if (!std::string_view(line).starts_with(MarkPrefix)) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return;
        }
        char name[16] = "";
        long long ns = 0;
        if (std::sscanf(line.c_str() + MarkPrefix.size(), " %15s %lld", name, &ns) != 2)
            return;
        // Read within milliseconds of the mark: the slewing in between is negligible.
        const double ms = double(ns) / 1e6 + (rawClockMarks ? MonotonicLessRawMs() : 0.0);
        const std::string_view which = name;
        // The first of each counts.
        double* mark = which == "start"     ? &marks.start
            : which == "prepare"            ? &marks.prepare
            : which == "tick"               ? &marks.tick
            : which == "built"              ? &marks.built
            : which == "stop"               ? &marks.stop
                                            : nullptr;
        if (mark && *mark < 0)
            *mark = ms;
    }

    const bool rawClockMarks;
    int fds[2] = { -1, -1 };
    int wake[2] = { -1, -1 };
    std::thread reader;
    std::string pending;
    Marks marks; // written by the reader only; read after join
};

// ------------------------------------------------------------------ files --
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

// ------------------------------------------------------- background load --
// Other work on the machine stretches every figure; each run waits, for a while,
// for the processors to be nearly idle, and the load it started under is noted.
double BusyFraction(int sampleMs)
{
    const auto read = [] {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
        return std::pair<double, double>(double(user + nice + system + irq + softirq + steal), double(idle + iowait));
    };
    const auto [busy0, idle0] = read();
    usleep(useconds_t(sampleMs) * 1000);
    const auto [busy1, idle1] = read();
    const double total = (busy1 - busy0) + (idle1 - idle0);
    return total > 0 ? (busy1 - busy0) / total : 0;
}

// Processor time in milliseconds: the whole machine's busy and total time from
// /proc/stat, and the X server's own from /proc/PID/stat.
struct MachineTime {
    double busy = 0, total = 0;
};

double TickMs()
{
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

struct ProcessTime {
    double cpuMs = 0;
    double rssMiB = 0;
};

// User + system time and resident set of a running process; zero when it is gone.
ProcessTime ReadProcessTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 > text.size())
        return {};
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0, rss = 0;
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

double XServerCpuMs(pid_t xServerPid)
{
    return xServerPid > 0 ? ReadProcessTime(xServerPid).cpuMs : 0;
}

struct OwnProcesses {
    int count = 0;
    double cpuMs = 0;
    double rssMiB = 0;
};

// The processes that serve the program without being its children (the Wine server
// and the prefix's own processes), told apart by an entry of their environment.
OwnProcesses ReadOwnProcesses(const std::string& ownEnvironment)
{
    OwnProcesses own;
    if (ownEnvironment.empty())
        return own;
    DIR* proc = opendir("/proc");
    if (!proc)
        return own;
    const std::string wanted = ownEnvironment + '\0';
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Not the probe (started with the same environment) nor the program (its own figures).
        if (pid <= 0 || *end != '\0' || pid == long(getpid()) || pid == long(runningChild))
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

double WaitForQuiet(const ProbeOptions& options)
{
    const double until = NowMs() + options.quietWaitMs;
    double busy = BusyFraction(200);
    while (busy > options.quietBelow && NowMs() < until)
        busy = BusyFraction(200);
    return busy;
}

// -------------------------------------------------------------------- run --
struct RunResult {
    bool ok = false;
    std::string failure;
    double launchMs = -1;     // process start to panel on screen
    double blackMs = -1;      // process start to the black window on screen
    double buildMs = -1;      // black window to panel
    double prepareMs = -1;    // process start to the "prepare" mark
    double tickMs = -1;       // process start to the "tick" mark
    double boardMs = -1;      // "tick" mark to panel
    double handlerMs = -1;    // "tick" to "built": the timer handler's own time
    double shownMs = -1;      // "built" to panel: painting and the X server
    double preparationMs = -1; // "prepare" to "tick": pictures, fonts, the timer's 5 ms
    double clockToBoardMs = -1; // "start" to panel: what a duration holds before the board is seen
    double clockToPrepareMs = -1; // "start" to "prepare": the window's first drawing
    double releaseToStopMs = -1; // button release to "stop": what a duration holds after the press
    std::vector<double> pressMs;
    double confirmMs = -1;    // button release to record whole and process gone
    double recordMs = -1;     // button release to record whole
    double exitMs = -1;       // button release to process gone
    double maxRssMiB = -1;
    double cpuMs = -1;        // user + system time the program used, whole run
    double ownCpuMs = 0;      // the same for the processes that serve it (--own-env)
    double startedAt = -1;    // CLOCK_MONOTONIC, for lining the log up with a trace
    double backgroundBusy = 0; // share of both processors busy just before the run
    double othersBusy = 0;     // share used during the run by anything but the program, X and probe
};

bool WaitForRoot(double timeoutMs)
{
    const double deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        if (Pixel(WindowSpotX, WindowSpotY) == White && Pixel(PanelSpotX, PanelSpotY) == White)
            return true;
        usleep(2000);
    }
    return false;
}

// One session. full: select eleven frames and confirm; otherwise leave with Escape
// once the board is up.
RunResult Run(const ProbeOptions& options, const std::string& dir, const std::string& prefix, bool full)
{
    RunResult result;
    double released = -1;  // the confirm button's release, in a full run
    if (!WaitForRoot(5000)) {
        result.failure = "the white root did not show before the run (is the X server started with -wr?)";
        return result;
    }
    const std::string recordPath = dir + "/" + ResultFileName(prefix, 1);
    unlink(recordPath.c_str());
    result.backgroundBusy = WaitForQuiet(options);

    const MachineTime machineBefore = ReadMachineTime();
    const double xServerBefore = XServerCpuMs(options.xServerPid);
    const double selfBefore = SelfCpuMs();
    const double ownBefore = ReadOwnProcesses(options.ownEnvironment).cpuMs;
    ErrorPipe errors(options.rawClockMarks);
    const double start = NowMs();
    Child child = Launch(options.launcher, options.exe, dir, prefix, errors.WriteEnd());
    errors.Start();
    const double deadline = start + TimeoutMs;
    result.startedAt = start;

    // Both the black window and the panel are watched in one loop; the first
    // sighting of each counts.
    double blackAt = -1;
    double panelAt = -1;
    while (NowMs() < deadline && panelAt < 0) {
        const unsigned long window = Pixel(WindowSpotX, WindowSpotY);
        const unsigned long panel = Pixel(PanelSpotX, PanelSpotY);
        const double now = NowMs();
        if (blackAt < 0 && window == Black)
            blackAt = now;
        // The panel's own colour depends on the style; anything but the root's white and
        // the window's black is the panel.
        if (panel != White && panel != Black && panel != Unread)
            panelAt = now;
        if (Reap(child, WNOHANG))
            break;
        Pause(options.pollGapUs);
    }
    if (panelAt < 0) {
        result.failure = child.exited ? "the program ended before the board appeared" : "the board never appeared";
        Finish(child);
        return result;
    }
    result.launchMs = panelAt - start;
    if (blackAt >= 0) {
        result.blackMs = blackAt - start;
        result.buildMs = panelAt - blackAt;
    }

    // Let start-up work that follows the first paint settle, as a participant's
    // first look at the board would.
    usleep(300 * 1000);

    if (!full) {
        Key(XK_Escape);
    } else {
        for (int n : Picks) {
            MovePointer(FrameCentre(n));
            usleep(5 * 1000);
            const double pressed = NowMs();
            Button(true);
            const auto green = WaitForPixel(OutlineSpot(n), Green, pressed + 5000, options.pollGapUs);
            Button(false);
            XSync(display, False);
            if (!green) {
                result.failure = "frame " + std::to_string(n) + " did not turn green";
                Finish(child);
                return result;
            }
            result.pressMs.push_back(*green - pressed);
            usleep(40 * 1000);
        }
        // The button acts on release, as a click does; time from the release.
        MovePointer({ ConfirmX, ConfirmY });
        usleep(100 * 1000);
        Button(true);
        usleep(30 * 1000);
        released = NowMs();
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
            Pause(options.pollGapUs);
        }
        if (recordAt < 0) {
            result.failure = "no whole record appeared";
            Finish(child);
            return result;
        }
        if (!child.exited) {
            result.failure = "the program did not end after saving";
            Finish(child);
            return result;
        }
        if (!RecordCountsMatch(ReadAll(recordPath))) {
            result.failure = "the record's group counts are not 5, 4, 2";
            return result;
        }
        result.recordMs = recordAt - released;
        result.exitMs = child.exitedAt - released;
        result.confirmMs = std::max(recordAt, child.exitedAt) - released;
    }
    Finish(child);
    // The program is gone, so its marks are all in.
    const Marks marks = errors.Stop();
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
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
        result.failure = "exit status " + std::to_string(child.status);
        return result;
    }
    // ru_maxrss is in KiB on Linux.
    result.maxRssMiB = double(child.usage.ru_maxrss) / 1024.0;
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    result.cpuMs = ms(child.usage.ru_utime) + ms(child.usage.ru_stime);
    const MachineTime machineAfter = ReadMachineTime();
    // Serving processes that ended during the run take their time with them; what is
    // missing counts as other work, which errs towards leaving a run out.
    result.ownCpuMs = std::max(0.0, ReadOwnProcesses(options.ownEnvironment).cpuMs - ownBefore);
    const double others = (machineAfter.busy - machineBefore.busy) - result.cpuMs
        - (XServerCpuMs(options.xServerPid) - xServerBefore) - (SelfCpuMs() - selfBefore) - result.ownCpuMs;
    const double total = machineAfter.total - machineBefore.total;
    result.othersBusy = total > 0 ? std::max(0.0, others / total) : 0;
    unlink(recordPath.c_str());
    result.ok = true;
    return result;
}

// ------------------------------------------------------------------ stats --
struct Stats {
    std::size_t n = 0;
    double median = 0, min = 0, max = 0;
};

Stats Summarise(std::vector<double> values)
{
    Stats s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// Wide enough for the longest row name.
constexpr int LabelWidth = 61;

void Row(const char* what, const std::vector<double>& values, const char* unit, double target, int decimals = 1)
{
    const Stats s = Summarise(values);
    char line[160];
    if (s.n == 0) {
        std::snprintf(line, sizeof line, "%-*s %7s", LabelWidth, what, "n/a");
    } else {
        char targetText[32] = "";
        const char* verdict = "";
        if (target > 0) {
            std::snprintf(targetText, sizeof targetText, "<= %g %s", target, unit);
            verdict = s.median <= target ? "meets" : "misses";
        }
        std::snprintf(line, sizeof line, "%-*s %7.*f %7.*f %7.*f %4zu  %-11s %s", LabelWidth, what, decimals, s.median, decimals,
            s.min, decimals, s.max, s.n, targetText, verdict);
    }
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
}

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

void Log(FILE* log, const char* set, int index, const RunResult& r)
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

// ----------------------------------------------------------- picture sets --
// The counted runs of one picture set, figure by figure.
struct Series {
    std::vector<double> launch, black, prepare, tick, board, handler, shown, preparation, build, press, firstPress,
        confirm, record, exitAfter, rss, cpu, ownCpu, clockToBoard, clockToPrepare, releaseToStop;
    int blackLate = 0;   // runs whose first paint already held the board
    int unmarked = 0;    // runs that lacked one of the program's marks
    int failures = 0;
    int setAside = 0;    // busy runs left out of the figures
    int busyCounted = 0; // busy runs counted for want of quiet ones
};

void Count(Series& s, const RunResult& r, bool full)
{
    s.launch.push_back(r.launchMs);
    if (r.blackMs >= 0)
        s.black.push_back(r.blackMs);
    if (r.blackMs >= 0 && r.buildMs > 0)
        s.build.push_back(r.buildMs);
    else
        ++s.blackLate;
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
        s.firstPress.push_back(r.pressMs.front());
        s.confirm.push_back(r.confirmMs);
        s.record.push_back(r.recordMs);
        s.exitAfter.push_back(r.exitMs);
    }
    s.rss.push_back(r.maxRssMiB);
    s.cpu.push_back(r.cpuMs);
    s.ownCpu.push_back(r.ownCpuMs);
}

// One unrecorded run of each kind first: it fills the file and font caches.
// Runs that start while other work keeps the processors busy are set aside, and
// replaced, up to twice the asked number of runs; if too few quiet runs come,
// the busy ones are counted after all, and the note under the table says so.
Series Measure(const ProbeOptions& options, const std::string& dir, const char* name, bool full, FILE* log)
{
    Series s;
    std::vector<RunResult> quiet, busy;
    for (int i = -1; i < 2 * options.runs && int(quiet.size()) < options.runs; ++i) {
        const std::string prefix = std::string("bench_") + name + "_" + std::to_string(i + 1);
        const RunResult r = Run(options, dir, prefix, full);
        const bool loaded = r.backgroundBusy > options.quietBelow || r.othersBusy > options.quietBelow;
        Log(log, i < 0 ? (std::string(name) + "(warm-up)").c_str() : loaded ? (std::string(name) + "(busy)").c_str() : name,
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
        s.busyCounted = std::min<int>(int(busy.size()), options.runs - int(quiet.size()));
        quiet.insert(quiet.end(), busy.begin(), busy.begin() + s.busyCounted);
        s.setAside -= s.busyCounted;
    }
    for (const RunResult& r : quiet)
        Count(s, r, full);
    return s;
}

// ----------------------------------------------------------------- report --
// A program that printed no timing marks gets only the rows that need none.
bool Marked(const Series& small100, const Series& big600)
{
    return !small100.prepare.empty() || !small100.tick.empty() || !big600.prepare.empty() || !big600.tick.empty();
}

void PrintTable(const ProbeOptions& options, const Series& small100, const Series& big600)
{
    const bool marked = Marked(small100, big600);
    const auto goal = [&](double target) { return options.targets ? target : 0.0; };
    const auto markRow = [&](const char* what, const std::vector<double>& values) {
        if (marked)
            Row(what, values, "ms", 0);
    };
    if (options.targets)
        std::printf("%-*s %7s %7s %7s %4s  %-11s %s\n", LabelWidth, "measure (ms unless stated)", "median", "min", "max", "n",
            "target", "verdict");
    else
        std::printf("%-*s %7s %7s %7s %4s\n", LabelWidth, "measure (ms unless stated)", "median", "min", "max", "n");
    const std::string rule(LabelWidth + (options.targets ? 54 : 30), '-');
    std::printf("%s\n", rule.c_str());
    Row("1. launch to board visible", small100.launch, "ms", goal(150));
    Row("   launch to black window visible", small100.black, "ms", 0);
    markRow("   launch to preparation start", small100.prepare);
    markRow("   launch to timer tick", small100.tick);
    if (marked) {
        Row("2. board build, 100x100: tick to board shown", small100.board, "ms", goal(10));
        Row("   100x100: tick to handler done", small100.handler, "ms", 0);
        Row("   100x100: handler done to board shown", small100.shown, "ms", 0);
        Row("   100x100: black window to board shown", small100.build, "ms", 0);
        Row("   100x100: preparation: pictures and fonts (prepare to tick)", small100.preparation, "ms", 0);
        Row("   board build, 600x600: tick to board shown", big600.board, "ms", 0);
        Row("   600x600: tick to handler done", big600.handler, "ms", 0);
        Row("   600x600: handler done to board shown", big600.shown, "ms", 0);
    } else {
        Row("2. board build, 100x100: black window to board shown", small100.build, "ms", 0);
    }
    Row("   600x600: black window to board shown", big600.build, "ms", 0);
    markRow("   600x600: preparation: pictures and fonts (prepare to tick)", big600.preparation);
    Row("   600x600: launch to board visible", big600.launch, "ms", 0);
    Row("3. press to feedback (all presses)", small100.press, "ms", goal(8), 2);
    Row("   press to feedback (first press of a run)", small100.firstPress, "ms", 0, 2);
    markRow("   duration's start: task clock start to board visible", small100.clockToBoard);
    markRow("   task clock start to preparation start (first drawing)", small100.clockToPrepare);
    markRow("   600x600: task clock start to board visible", big600.clockToBoard);
    Row("4. confirm to record (whole + exited)", small100.confirm, "ms", goal(20), 2);
    if (marked)
        Row("   duration's end: release to the task clock's reading", small100.releaseToStop, "ms", 0, 2);
    Row("   release to record whole in the file", small100.record, "ms", 0, 2);
    Row("   release to process gone", small100.exitAfter, "ms", 0, 2);
    Row("5. peak resident memory, 100x100 (MiB)", small100.rss, "MiB", goal(60));
    Row("   peak resident memory, 600x600 (MiB)", big600.rss, "MiB", 0);
    Row("   CPU time of a whole run, 100x100 (ms)", small100.cpu, "ms", 0);
    Row("   CPU time of a 600x600 run to the board (ms)", big600.cpu, "ms", 0);
    if (!options.ownEnvironment.empty()) {
        Row("   serving processes' CPU time, whole run, 100x100 (ms)", small100.ownCpu, "ms", 0);
        Row("   serving processes' CPU time, 600x600 run (ms)", big600.ownCpu, "ms", 0);
    }
    std::printf("%s\n", rule.c_str());
}

// Under the table: how each figure is taken, and what the runs met. own: the serving
// processes as they stood after the runs.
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
    std::printf("Runs with other work using over %.0f%% of the processors, just before or during the run:\n"
                "%d at 100x100, %d at 600x600; left out and replaced (up to twice the number asked).\n",
        options.quietBelow * 100, small100.setAside + small100.busyCounted, big600.setAside + big600.busyCounted);
    if (small100.busyCounted + big600.busyCounted > 0)
        std::printf("The machine stayed busy: %d of the runs counted above started under load and are slower.\n",
            small100.busyCounted + big600.busyCounted);
    if (marked && small100.unmarked + big600.unmarked > 0)
        std::printf("The program's timing marks were missing in %d run(s) at 100x100 and %d at 600x600;\n"
                    "their rows count only the runs that had them.\n",
            small100.unmarked, big600.unmarked);
    if (small100.failures + big600.failures > 0)
        std::printf("%d run(s) failed; see the log\n", small100.failures + big600.failures);
}

} // namespace

int main(int argc, char* argv[])
{
    const std::optional<ProbeOptions> options = ReadOptions(argc, argv);
    if (!options)
        return 2;
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, StopOnSignal);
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
    XCloseDisplay(display);
    return small100.failures + big600.failures > 0 ? 1 : 0;
}
