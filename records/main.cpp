#include "file_names.h"
#include "records_table.h"

#include <iostream>

int main(int argc, char* argv[])
{
    // The table's rows end in CR LF already; text mode would add a second CR.
    UseBinaryStandardOutput();
    std::ios::sync_with_stdio(false);
    return RunRecordsTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
