#include "file_names.h"

#include <filesystem>
#include <sys/stat.h>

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

std::string ReservedNameProblem(std::string_view)
{
    return {};
}

bool NamesDeviceOrOpenFile(std::string_view path)
{
    std::error_code error;
    const std::string full = std::filesystem::absolute(std::string(path), error).lexically_normal().string();
    return full.rfind("/dev/", 0) == 0 || full.rfind("/proc/", 0) == 0;
}

std::string FileIdentity(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::filesystem::path PathOfLocalText(const std::string& text)
{
    return text;
}

std::filesystem::path PathOfUtf8(const std::string& text)
{
    return text;
}

std::string Utf8OfPath(const std::filesystem::path& path)
{
    return path.native();
}

FileKind KindOfFile(const std::filesystem::path& path, std::string& reason)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status))
        return FileKind::Folder;
    if (std::filesystem::is_regular_file(status))
        return FileKind::File;
    reason = error ? error.message() : "neither a file nor a directory";
    return FileKind::Other;
}

std::optional<std::vector<FolderEntry>> FolderEntries(const std::filesystem::path& folder, std::string& reason)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator found(folder, error);
    for (; !error && found != std::filesystem::directory_iterator(); found.increment(error)) {
        std::error_code ignored;
        entries.push_back({ found->path(), found->is_directory(ignored), found->is_symlink(ignored) });
    }
    if (error) {
        reason = error.message();
        return std::nullopt;
    }
    return entries;
}

std::FILE* OpenForWriting(const std::filesystem::path& path)
{
    return std::fopen(path.c_str(), "wb");
}
