#include "identity.h"

#include "winapi.h"

std::string CurrentUserName()
{
    char buffer[255];
    DWORD size = sizeof buffer;
    if (!GetUserNameA(buffer, &size) || size == 0)
        return "Unknown";
    // The size counts the terminating zero.
    return std::string(buffer, size - 1);
}
