#include "termination.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>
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
    std::thread([requests] {
        int signal = 0;
        while (sigwait(&requests, &signal) != 0) {
        }
        // A record being saved is finished first; none starts after this.
        SavingLock().lock();
        ::_exit(0);
    }).detach();
}
