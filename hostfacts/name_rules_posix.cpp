#include "file_names.h"

std::string_view PathSeparators()
{
    return "/";
}

std::string_view NamesToCheck(std::string_view path)
{
    // Folders are names the system already took; only the record's own is new.
    const std::size_t cut = path.find_last_of(PathSeparators());
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Outcome<> CheckNotReserved(std::string_view name)
{
    if (name.starts_with('.'))
        return Failed("it starts with a dot, which hides the file from the lab's file manager");
    return {};
}

Outcome<> CheckDriveNamesItsFolder(std::string_view)
{
    return {};
}
