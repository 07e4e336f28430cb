/*
 * Answers questions about paths with POSIX and std::filesystem calls, and passes path text through
 * byte for byte. A failed query gives an empty identity, an Outcome with a message or a null
 * stream. Nothing is kept between calls, so they may come in any order.
 */
#include "file_names.h"

#include <filesystem>
#include <sys/stat.h>

bool NamesDeviceOrOpenFile(std::string_view path)
{
    std::error_code error;
    // Made absolute and normalised by text alone, so /tmp/../dev/null counts as /dev/null; links
    // are not followed.
    const std::string full = std::filesystem::absolute(std::string(path), error).lexically_normal().string();
    return full.rfind("/dev/", 0) == 0 || full.rfind("/proc/", 0) == 0;
}

std::string FileIdentity(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // An inode number is unique only within its device, so both are needed.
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

std::string LocalTextOfPath(const std::filesystem::path& path)
{
    return path.native();
}

Outcome<FileKind> KindOfFile(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status))
        return Worked(FileKind::Folder);
    if (std::filesystem::is_regular_file(status))
        return Worked(FileKind::File);
    return Failed<FileKind>(error ? error.message() : "neither a file nor a directory");
}

Outcome<std::vector<FolderEntry>> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator found(folder, error);
    // A failed increment ends the loop through error, which is checked below: a partly read folder
    // counts as failed.
    for (; !error && found != std::filesystem::directory_iterator(); found.increment(error)) {
        std::error_code ignored;
        // is_directory follows a link and is_symlink does not, so a link to a folder sets both
        // flags.
        entries.push_back({ found->path(), found->is_directory(ignored), found->is_symlink(ignored) });
    }
    if (error)
        return Failed<std::vector<FolderEntry>>(error.message());
    return Worked(std::move(entries));
}

std::FILE* OpenForWriting(const std::filesystem::path& path)
{
    return std::fopen(path.c_str(), "wb");
}
