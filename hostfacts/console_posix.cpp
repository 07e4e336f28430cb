#include "console.h"

#include <cstdio>

// A terminal outlives the programs run in it.
bool ConsoleClosesWithProgram()
{
    return false;
}

void WaitForKey() {}

void WriteUtf8Text(const std::string& text, bool toErrors)
{
    WriteLocalText(text, toErrors);
}

std::vector<std::string> ArgumentsInUtf8(int argc, char* argv[])
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void WriteLocalText(const std::string& text, bool toErrors)
{
    std::FILE* stream = toErrors ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
