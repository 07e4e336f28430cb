#include "file_names.h"

// A browser saves a record as one file, a download or a file in the chosen folder:
// the whole name is a file name and has no folders.
std::string_view PathSeparators()
{
    return "";
}

std::string_view NamesToCheck(std::string_view path)
{
    return path;
}

Outcome<> CheckNotReserved(std::string_view name)
{
    const std::size_t slash = name.find_first_of("/\\");
    if (slash == std::string_view::npos)
        return {};
    return Failed(std::string("it holds the character ") + name[slash]
                  + ", and a browser saves a record under a file name alone, without folders");
}
