#include "records_table.h"

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // The table's rows end in CR LF already; text mode would add a second CR.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    return RunRecordsTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
