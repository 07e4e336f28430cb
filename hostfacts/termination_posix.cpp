#include "termination.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace {

extern "C" void ExitAtOnce(int)
{
    ::_exit(0);
}

} // namespace

void ExitQuietlyOnTerminationRequests()
{
    struct sigaction action {};
    action.sa_handler = ExitAtOnce;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}
