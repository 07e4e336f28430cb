#include "console.h"

bool ConsoleClosesWithProgram(unsigned long processes, bool keyboardInput)
{
    // Input from a file or a pipe means a script runs the program: nobody is there to press a key.
    return processes == 1 && keyboardInput;
}
