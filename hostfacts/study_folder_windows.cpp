/*
 * Answers questions about a folder through the ANSI calls, which take paths in the system's code
 * page.
 */
#include "study_folder.h"

#include "winapi.h"

std::string WorkingFolder()
{
    char path[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    // When the buffer is too small, length is the size needed, so both that and a failure's 0 give
    // ".".
    return length > 0 && length < sizeof path ? std::string(path, length) : ".";
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.empty() ? "." : path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool NameExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder)
{
    // Receives what the calling user may use, quotas included.
    ULARGE_INTEGER available {};
    if (!GetDiskFreeSpaceExA(folder.empty() ? "." : folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}
