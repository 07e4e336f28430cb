#include "new_file_pending.h"

#include "file_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <unistd.h>

namespace {

// 0 when every byte is on the disk, else the error.
int WriteAndSync(int fd, std::string_view rest)
{
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR)
            return errno;
        if (written > 0)
            rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A name no record can have: a leading dot and ".tmp", always as long.
std::string TemporaryName(std::uint64_t number)
{
    char name[64];
    std::snprintf(name, sizeof name, ".tangram-save-%016llx.tmp", static_cast<unsigned long long>(number));
    return name;
}

// The file system lacks the call, as opposed to refusing it for this name.
bool Unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// A name not given: taken when anything has it, else failed in the system's words.
PendingFile::Naming NotNamed(int error)
{
    if (error == EEXIST)
        return { NewFileStatus::NameTaken, {}, {} };
    return { NewFileStatus::Failed, {}, std::strerror(error) };
}

const char* FolderOrHere(const std::filesystem::path& folder)
{
    return folder.empty() ? "." : folder.c_str();
}

} // namespace

std::filesystem::path FolderPart(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    const auto slash = text.find_last_of(PathSeparators());
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

PendingFile::PendingFile(const std::filesystem::path& folder, const std::string& bytes, bool named) : m_folder(folder)
{
    int error = 0;
#ifdef O_TMPFILE
    if (!named) {
        m_fd = ::open(FolderOrHere(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Only a file system without such files is a reason to go on with a named one.
        if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            error = errno;
    }
#endif
    if (m_fd < 0 && !error) {
        std::random_device seed;
        std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(::getpid()));
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const std::string name = TemporaryName(random());
            const std::string path = folder.native() + name;
            m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                m_temporary = path;
            else if (errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            error = errno;
    }
    if (!error)
        error = WriteAndSync(m_fd, bytes);
    if (error)
        m_onDisk = Failed(std::strerror(error));
}

PendingFile::~PendingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

PendingFile::Naming PendingFile::GiveName(const std::filesystem::path& name)
{
    int result = -1;
    if (m_temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
        // Without /proc; the kernel may then want privileges the task lacks.
        if (result != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            result = ::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
    } else {
        result = ::link(m_temporary.c_str(), name.c_str());
        // File systems without hard links (FAT on a memory stick) may still refuse to replace.
        if (result != 0 && Unsupported(errno)) {
#ifdef RENAME_NOREPLACE
            result = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
            if (result == 0)
                m_temporary.clear();
            else if (Unsupported(errno))
                return TakeNameThenReplace(name);
#else
            // A C library without the call (the browser's) has no file systems that need it.
            return TakeNameThenReplace(name);
#endif
        }
    }
    if (result != 0)
        return NotNamed(errno);
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    SyncFolder();
    return {};
}

PendingFile::Naming PendingFile::TakeNameThenReplace(const std::filesystem::path& name)
{
    // Neither step above exists here (FAT or exFAT through FUSE): an empty file made only
    // if nothing has the name keeps it for us, and the synced bytes then take its place.
    // A kill in between leaves that empty file, never part of a record.
    const int placeholder = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (placeholder < 0)
        return NotNamed(errno);
    ::close(placeholder);
    if (::rename(m_temporary.c_str(), name.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return { NewFileStatus::Failed, {}, std::strerror(error) };
    }
    m_temporary.clear();
    SyncFolder();
    return {};
}

PendingFile::Naming PendingFile::ReplaceName(const std::filesystem::path& name)
{
    if (::rename(m_temporary.c_str(), name.c_str()) != 0)
        return { NewFileStatus::Failed, {}, std::strerror(errno) };
    m_temporary.clear();
    SyncFolder();
    return {};
}

void PendingFile::SyncFolder() const
{
    // The new name must survive a power cut as well as the contents.
    const int directory = ::open(FolderOrHere(m_folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

PendingFile::Naming MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    int result = -1;
#ifdef RENAME_NOREPLACE
    result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !Unsupported(errno))
        return NotNamed(errno);
#endif
    if (result != 0) {
        // Under both names for a moment, never under neither.
        result = ::link(from.c_str(), to.c_str());
        if (result == 0)
            ::unlink(from.c_str());
        else if (!Unsupported(errno))
            return NotNamed(errno);
    }
    if (result != 0) {
        // As TakeNameThenReplace: an empty file claims the name, the file then takes its place.
        const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (placeholder < 0)
            return NotNamed(errno);
        ::close(placeholder);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return { NewFileStatus::Failed, {}, std::strerror(error) };
        }
    }
    const int directory = ::open(FolderOrHere(FolderPart(to)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

Outcome<> CheckPathLength(const std::string& path)
{
    // The kernel takes path strings shorter than PATH_MAX, relative ones included; the
    // save may make a temporary file beside the record first.
    const std::size_t longest = std::max(path.size(), FolderPart(path).native().size() + TemporaryName(0).size());
    if (longest < PATH_MAX)
        return {};
    return Failed("the path would be " + std::to_string(longest) + " bytes long, over the " + std::to_string(PATH_MAX - 1)
                  + " this system takes");
}
