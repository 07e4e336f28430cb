#include "probe_program.h"

#include "probe_clock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

namespace probe {
namespace {

// The program running now, so that an interrupted benchmark leaves nothing behind.
volatile sig_atomic_t runningChild = 0;

extern "C" void StopOnSignal(int signal)
{
    if (runningChild > 0)
        kill(pid_t(runningChild), SIGKILL);
    _exit(128 + signal);
}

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

} // namespace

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

void StopProgramOnSignals()
{
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, StopOnSignal);
}

pid_t RunningProgram()
{
    return pid_t(runningChild);
}

} // namespace probe
