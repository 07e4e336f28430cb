#include "console.h"
#include "command_line.h"

#include <sstream>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments = ArgumentsInUtf8(argc, argv);
    std::ostringstream err;
    // Started from the file manager, by a double-click or with records dropped on it:
    // no command line to give options, and a window that would close unread.
    if (ConsoleClosesWithProgram()) {
        const int code = GatherBesideThem(arguments, err);
        WriteUtf8Text(err.str());
        WriteUtf8Text("\nPress a key to close this window.\n");
        WaitForKey();
        return code;
    }
    // The table is whole only once standard output is closed without a fault.
    const auto toStandardOutput = [](const std::string& text) {
        const Outcome<> written = WriteUtf8Text(text);
        return written.ok() ? CloseStandardOutput() : written;
    };
    const int code = RunRecordsTool(arguments, toStandardOutput, err);
    WriteUtf8Text(err.str(), true);
    return code;
}
