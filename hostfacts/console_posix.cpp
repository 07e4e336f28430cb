#include "console.h"

#include <cstdio>

// A terminal outlives the programs run in it.
bool ConsoleClosesWithProgram()
{
    return false;
}

void WaitForKey() {}

void WriteLocalText(const std::string& text, bool toErrors)
{
    std::FILE* stream = toErrors ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
