/*
 * Answers questions about a folder with one POSIX call each.
 */
#include "study_folder.h"

#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

std::string WorkingFolder()
{
    char path[PATH_MAX];
    return ::getcwd(path, sizeof path) ? path : ".";
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool NameExists(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself, so one that points nowhere still counts.
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0)
        return std::nullopt;
    // Widened before multiplying, so that the product is 64-bit: 1000 blocks of 4096 give 4096000.
    return std::uint64_t{ info.f_bavail } * info.f_frsize;
}
