#include "new_file_pending.h"

#include "file_names.h"

#include "system_words_windows.h"
#include "winapi.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <string_view>

namespace {

// 0 when every byte is on the disk, else the error.
DWORD WriteAndFlush(HANDLE file, std::string_view rest)
{
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = rest.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(rest.size());
        if (!WriteFile(file, rest.data(), chunk, &written, nullptr))
            return GetLastError();
        rest.remove_prefix(written);
    }
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

// A name no record can have: a leading dot and ".tmp"; always as long, and short,
// so that a folder that takes the record's name takes it too.
std::wstring TemporaryName(unsigned serial)
{
    wchar_t name[16];
    const unsigned mixed = (GetCurrentProcessId() << 16) ^ GetTickCount() ^ (serial * 0x9E3779B9u);
    std::swprintf(name, std::size(name), L".tg%08x.tmp", mixed);
    return name;
}

bool LongPathsEnabled()
{
    // Where long paths are switched on (Windows 10 and later, by policy), the file calls
    // take them; the call that says so is looked up, as older systems lack it.
    using LongPathsQuery = BOOLEAN(WINAPI*)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto query =
        ntdll ? reinterpret_cast<LongPathsQuery>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlAreLongPathsEnabled")))
              : nullptr;
    return query && query();
}

// The length of path once the working folder is put before it, its end included.
DWORD FullLength(const std::wstring& path)
{
    return GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
}

// ERROR_FILENAME_EXCED_RANGE where Windows takes no path that long, else 0. The
// wide calls apply the limit themselves on Windows, but not under every emulation
// of it; here it holds alike everywhere, as the check at start-up expects.
DWORD LengthError(const std::wstring& path)
{
    return FullLength(path) > MAX_PATH && !LongPathsEnabled() ? ERROR_FILENAME_EXCED_RANGE : 0;
}

} // namespace

std::filesystem::path FolderPart(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    const auto cut = text.find_last_of(L"\\/");
    if (cut != std::wstring::npos)
        return text.substr(0, cut + 1);
    // A drive's own current folder: C:P01_001.txt.
    return text.size() >= 2 && text[1] == L':' ? text.substr(0, 2) : std::wstring();
}

// Always named here: the system has no unnamed files.
PendingFile::PendingFile(const std::filesystem::path& folder, const std::string& bytes, bool) : m_folder(folder)
{
    static std::atomic<unsigned> serial { 0 };
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        path = folder.native() + TemporaryName(serial++);
        if (const DWORD error = LengthError(path)) {
            m_onDisk = Failed(SystemWords(error));
            return;
        }
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        m_onDisk = Failed(SystemWords(GetLastError()));
        return;
    }
    m_temporary = path;
    DWORD error = WriteAndFlush(file, bytes);
    if (!CloseHandle(file) && !error)
        error = GetLastError();
    if (error)
        m_onDisk = Failed(SystemWords(error));
}

PendingFile::~PendingFile()
{
    if (!m_temporary.empty())
        DeleteFileW(m_temporary.c_str());
}

PendingFile::Naming PendingFile::GiveName(const std::filesystem::path& name)
{
    if (const DWORD error = LengthError(name.native()))
        return { NewFileStatus::Failed, {}, SystemWords(error) };
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
    if (MoveFileExW(m_temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
        m_temporary.clear();
        return {};
    }
    const DWORD error = GetLastError();
    // A directory of that name refuses access rather than saying it exists.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
        || (error == ERROR_ACCESS_DENIED && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES))
        return { NewFileStatus::NameTaken, {}, {} };
    return { NewFileStatus::Failed, {}, SystemWords(error) };
}

PendingFile::Naming PendingFile::ReplaceName(const std::filesystem::path& name)
{
    if (const DWORD error = LengthError(name.native()))
        return { NewFileStatus::Failed, {}, SystemWords(error) };
    if (MoveFileExW(m_temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_temporary.clear();
        return {};
    }
    return { NewFileStatus::Failed, {}, SystemWords(GetLastError()) };
}

void PendingFile::SyncFolder() const
{
    // MOVEFILE_WRITE_THROUGH has the move on disk before it returns.
}

PendingFile::Naming MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const DWORD error = LengthError(to.native()))
        return { NewFileStatus::Failed, {}, SystemWords(error) };
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
        || (error == ERROR_ACCESS_DENIED && GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES))
        return { NewFileStatus::NameTaken, {}, {} };
    return { NewFileStatus::Failed, {}, SystemWords(error) };
}

Outcome<> CheckPathLength(const std::string& path)
{
    if (LongPathsEnabled())
        return {};
    // The save makes its temporary file beside the record first.
    const std::wstring wide = PathOfLocalText(path).native();
    const DWORD full = std::max(FullLength(wide), FullLength(FolderPart(wide).native() + TemporaryName(0)));
    if (full <= MAX_PATH)
        return {};
    return Failed("the full path would be " + std::to_string(full - 1) + " characters long, over the "
                  + std::to_string(MAX_PATH - 1) + " Windows takes");
}
