#include "termination.h"

#include "winapi.h"

#include <cstdlib>

namespace {

BOOL WINAPI ExitAtOnce(DWORD)
{
    // Runs on a thread of its own: a record being saved is finished first.
    SavingLock().lock();
    std::_Exit(0);
}

} // namespace

void ExitQuietlyOnTerminationRequests()
{
    // Session end reaches the window as a close; a console's Ctrl+C or close comes here.
    SetConsoleCtrlHandler(ExitAtOnce, TRUE);
}
