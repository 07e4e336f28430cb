#include "file_names.h"

#include "utf16_windows.h"
#include "winapi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

std::string_view PathSeparators()
{
    return "\\/";
}

std::string_view NamesToCheck(std::string_view path)
{
    // No folder of such a name can exist there either; a drive letter's colon is its own.
    if (path.rfind("\\\\?\\", 0) == 0)
        path.remove_prefix(4);
    if (path.size() >= 2 && path[1] == ':')
        path.remove_prefix(2);
    return path;
}

std::string ReservedNameProblem(std::string_view name)
{
    // Devices keep their names whatever follows the first dot.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::string upper = stem;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::array<std::string_view, 4> plain = { "CON", "PRN", "AUX", "NUL" };
    const bool numbered = upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0)
        && upper[3] >= '1' && upper[3] <= '9';
    if (!numbered && std::find(plain.begin(), plain.end(), upper) == plain.end())
        return {};
    return "Windows keeps the name " + std::string(name.substr(0, name.find('.'))) + " for a device";
}

bool NamesDeviceOrOpenFile(std::string_view path)
{
    // The device namespace: \\.\COM1, //./pipe/x.
    return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')
        && path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

std::string FileIdentity(const std::filesystem::path& path)
{
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":"
        + std::to_string(info.nFileIndexLow);
}

// Never the path library's own conversions from narrow text: it takes each byte
// for a character of its own.
std::filesystem::path PathOfLocalText(const std::string& text)
{
    return WideFromAnsi(text);
}

std::filesystem::path PathOfUtf8(const std::string& text)
{
    return WideFromUtf8(text);
}

std::string Utf8OfPath(const std::filesystem::path& path)
{
    return Utf8FromWide(path.native());
}

std::FILE* OpenForWriting(const std::filesystem::path& path)
{
    return _wfopen(path.c_str(), L"wb");
}

void UseBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
}
