#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// A terminal outlives the programs run in it.
bool ConsoleClosesWithProgram()
{
    return false;
}

void WaitForKey() {}

Outcome<> WriteUtf8Text(const std::string& text, bool toErrors)
{
    return WriteLocalText(text, toErrors);
}

std::vector<std::string> ArgumentsInUtf8(int argc, char* argv[])
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Outcome<> WriteLocalText(const std::string& text, bool toErrors)
{
    std::FILE* stream = toErrors ? stderr : stdout;
    // A full disk may take part of the text first: only the whole of it counts.
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
        return Failed(std::strerror(errno));
    return {};
}

Outcome<> CloseStandardOutput()
{
    if (std::fclose(stdout) != 0)
        return Failed(std::strerror(errno));
    return {};
}
