#include "termination.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

void ExitQuietlyOnTerminationRequests()
{
    // Blocked here, before any other thread exists, they stay blocked in every thread
    // started later, so that none is cut off in the middle of its work; only the
    // thread below takes them.
    sigset_t requests;
    sigemptyset(&requests);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&requests, signal);
    pthread_sigmask(SIG_BLOCK, &requests, nullptr);
    try {
        std::thread([requests] {
            int signal = 0;
            while (sigwait(&requests, &signal) != 0) {
            }
            // A record being saved is finished first; none starts after this.
            SavingLock().lock();
            ::_exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (a machine at its limit): the requests end the process
        // as they would anyway. A record is still whole or not there at all.
        pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
    }
}
