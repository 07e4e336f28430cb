#pragma once

#include <shared_mutex>

// Ends the process quietly with exit code 0 when it is asked to terminate from
// outside (session end, kill, Ctrl+C), so that such an exit leaves no record. On
// POSIX systems call it before any thread starts: the requests are then blocked in
// every thread and taken by one thread of their own.
void ExitQuietlyOnTerminationRequests();

// Held shared while a file is saved; a termination request takes it whole before the
// process ends, so it waits for saves under way and keeps new ones from starting.
inline std::shared_mutex& SavingLock()
{
    static std::shared_mutex lock;
    return lock;
}
