/*
 * Looks up the login name of the effective user in the password database.
 */
#include "identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string CurrentUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_name || !*found->pw_name)
        return "Unknown";
    return found->pw_name;
}
