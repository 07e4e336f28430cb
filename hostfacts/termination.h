#pragma once

// Ends the process quietly with exit code 0 when it is asked to terminate from
// outside (session end, kill, Ctrl+C), so that such an exit leaves no record.
void ExitQuietlyOnTerminationRequests();
