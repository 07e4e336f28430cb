#include "new_file.h"

#include "winapi.h"

#include <string_view>

namespace {

NewFileResult Failure(DWORD error)
{
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    std::string reason(text, length);
    if (reason.empty())
        reason = "system error " + std::to_string(error);
    return { NewFileOutcome::Failed, reason };
}

} // namespace

NewFileResult WriteNewFile(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory of that name refuses access rather than saying it exists.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
            || (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES))
            return { NewFileOutcome::NameTaken, {} };
        return Failure(error);
    }
    DWORD error = 0;
    std::string_view rest = bytes;
    while (!rest.empty() && !error) {
        DWORD written = 0;
        const DWORD chunk = rest.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(rest.size());
        if (!WriteFile(file, rest.data(), chunk, &written, nullptr))
            error = GetLastError();
        else
            rest.remove_prefix(written);
    }
    if (!error && !FlushFileBuffers(file))
        error = GetLastError();
    if (!CloseHandle(file) && !error)
        error = GetLastError();
    if (error) {
        DeleteFileA(path.c_str());
        return Failure(error);
    }
    return { NewFileOutcome::Written, {} };
}
