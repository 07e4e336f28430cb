#pragma once

// The program under test, started as a lab starts it (file=PREFIX, in the study
// folder), with its timing marks switched on, and never left running.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>

namespace probe {

struct Child {
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    rusage usage {};
    double exitedAt = 0;
};

// So that an interrupted benchmark leaves no program behind.
void StopProgramOnSignals();

// errorFd becomes the program's standard error (-1 leaves the probe's). With a
// launcher, the launcher is started with the program as its first argument.
Child Launch(const std::string& launcher, const std::string& exe, const std::string& dir, const std::string& prefix,
    int errorFd);
// Whether the child has ended, waiting for it with flags (WNOHANG or 0).
bool Reap(Child& child, int flags);
// Ends a child that did not finish by itself, so no run leaves a process behind.
void Finish(Child& child);
// The program running now, 0 when none.
pid_t RunningProgram();

} // namespace probe
