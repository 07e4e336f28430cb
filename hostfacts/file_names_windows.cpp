#include "file_names.h"

#include "file_names_windows.h"
#include "system_words_windows.h"
#include "utf16_windows.h"
#include "winapi.h"

#include <algorithm>
#include <array>
#include <cstdio>

std::string_view PathSeparators()
{
    return "\\/";
}

std::string_view NamesToCheck(std::string_view path)
{
    // No folder of such a name can exist there either; a drive letter's colon is its own.
    if (path.rfind("\\\\?\\", 0) == 0)
        path.remove_prefix(4);
    // \\?\C:\data leaves \data: the prefix goes first, because only then does the drive's colon
    // stand second.
    if (path.size() >= 2 && path[1] == ':')
        path.remove_prefix(2);
    return path;
}

Outcome<> CheckDriveNamesItsFolder(std::string_view path)
{
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path.size() < 3 || path[1] != ':' || path[2] == '\\' || path[2] == '/')
        return {};
    const std::string drive(path.substr(0, 2));
    return Failed("it names drive " + drive + " with no \\ after the colon, so the record would go to whichever folder "
                  "drive " + drive + " last used, not the study folder; write " + drive + "\\ and the folder for a "
                  "folder on that drive, or leave the colon out");
}

Outcome<> CheckNotReserved(std::string_view name)
{
    // Devices keep their names whatever follows the first dot.
    std::string stem(name.substr(0, name.find('.')));
    // Trailing blanks do not make a device name a different one: "nul .txt" is refused like NUL.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::string upper = stem;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::array<std::string_view, 4> plain = { "CON", "PRN", "AUX", "NUL" };
    // COM1 to COM9 and LPT1 to LPT9 count; COM0 and COM10 pass, the latter by its length of five.
    const bool numbered = upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0)
        && upper[3] >= '1' && upper[3] <= '9';
    if (!numbered && std::find(plain.begin(), plain.end(), upper) == plain.end())
        return {};
    return Failed("Windows keeps the name " + std::string(name.substr(0, name.find('.'))) + " for a device");
}

bool NamesDeviceOrOpenFile(std::string_view path)
{
    // The device namespace: \\.\COM1, //./pipe/x.
    return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')
        && path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

std::wstring LongPathForm(const std::filesystem::path& path)
{
    const std::wstring& given = path.native();
    // Short paths go as they are, so that they behave as they always did.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    // needed counts the terminating zero, so with MAX_PATH at 260 a full path of 247 characters is
    // the first to get the prefix. A failed call gives 0 and returns the path as given.
    if (needed < MAX_PATH - 12 || given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0)
        return given;
    std::wstring full(needed, L'\0');
    // The second call's result leaves out the terminating zero, so resizing drops it.
    full.resize(GetFullPathNameW(given.c_str(), needed, full.data(), nullptr));
    // The prefix turns off Windows' own path parsing, which is why the full path is needed.
    // \\server\share\x becomes \\?\UNC\server\share\x.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string FileIdentity(const std::filesystem::path& path)
{
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE file = CreateFileW(LongPathForm(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return {};
    // The file index is unique only on its volume, so the serial number goes with it.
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

std::string LocalTextOfPath(const std::filesystem::path& path)
{
    return AnsiFromWide(path.native());
}

Outcome<FileKind> KindOfFile(const std::filesystem::path& path)
{
    // Opening follows links to what they name, as reading will.
    const HANDLE file = CreateFileW(LongPathForm(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Failed<FileKind>(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                    ? "No such file or directory"
                                    : SystemWords(error));
    }
    BY_HANDLE_FILE_INFORMATION info {};
    // A device such as NUL or a pipe may open too, but is not of the disk type; folders are.
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    const bool known = disk && GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return Failed<FileKind>("neither a file nor a directory");
    return Worked(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::File);
}

Outcome<std::vector<FolderEntry>> FolderEntries(const std::filesystem::path& folder)
{
    WIN32_FIND_DATAW found {};
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads.
    const HANDLE search = FindFirstFileExW(LongPathForm(folder / L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return Failed<std::vector<FolderEntry>>(SystemWords(GetLastError()));
    std::vector<FolderEntry> entries;
    do {
        const std::wstring_view name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        // These two stand for the folder itself and its parent; a walk into subfolders would go
        // round for ever on them.
        if (name != L"." && name != L"..")
            entries.push_back({ folder / found.cFileName, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 });
    } while (FindNextFileW(search, &found));
    // FindNextFileW returns false at the end and on failure alike; the code tells them apart and
    // must be read before FindClose can change it.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return Failed<std::vector<FolderEntry>>(SystemWords(error));
    return Worked(std::move(entries));
}

std::FILE* OpenForWriting(const std::filesystem::path& path)
{
    // An existing file is emptied at once; the caller closes the stream, which is null on failure.
    return _wfopen(LongPathForm(path).c_str(), L"wb");
}
