/*
 * Opens a file by the long form of its path, refuses folders and devices, and gives ReadToEnd the
 * size and a ReadFile callback. The handle is closed on every way out, and failures without a
 * fixed reason take theirs from SystemWords.
 */
#include "whole_file.h"

#include "file_names_windows.h"
#include "system_words_windows.h"
#include "winapi.h"

namespace {

struct Handle {
    HANDLE handle;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

WholeFile ReadWholeFile(const std::filesystem::path& path, std::int64_t largestBytes)
{
    const std::wstring name = LongPathForm(path);
    // Asked before opening because CreateFileW with these flags refuses a folder as access denied,
    // which would be reported as Unreadable instead of Missing.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RefusedFile(WholeFileStatus::Missing, "there is no such file (a folder has the name)");
    // Full sharing keeps this open from failing just because another program has the file open for
    // writing.
    const Handle file { CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) };
    if (file.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return RefusedFile(WholeFileStatus::Missing, "there is no such file");
        return RefusedFile(WholeFileStatus::Unreadable, SystemWords(error));
    }
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        return RefusedFile(WholeFileStatus::NotAFile, "it is a device, not a file");
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file.handle, &size))
        return RefusedFile(WholeFileStatus::Unreadable, SystemWords(GetLastError()));
    return ReadToEnd(size.QuadPart, largestBytes, [&](char* into, std::size_t room) {
        DWORD count = 0;
        // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; ReadToEnd's loop fetches
        // the rest.
        if (ReadFile(file.handle, into, room > 1u << 30 ? 1u << 30 : static_cast<DWORD>(room), &count, nullptr))
            return Worked<std::int64_t>(count);
        return Failed<std::int64_t>(SystemWords(GetLastError()));
    });
}
